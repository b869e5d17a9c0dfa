// SPDX-License-Identifier: GPL-3.0-or-later
// state_dump.h -- the JSON dump of the named state after a headless run, and the map dump
#pragma once
#include <string>

#include "core/json_writer.h"

// Each subsystem adds its own named values (in its own folder's *_dump.cpp).
void DumpShellState(JsonWriter& j);
void DumpSettings(JsonWriter& j);
void DumpEngineState(JsonWriter& j);
void DumpEffectsState(JsonWriter& j);
void DumpSoundState(JsonWriter& j);
void DumpDisplayState(JsonWriter& j);

// The whole dump as one JSON object.
std::string StateDumpJson();

// Writes the dump (atomically). False when the file cannot be written.
bool WriteStateDump(const std::string& path);

// Writes the warp map in use, 8 bytes per pixel of the whole frame. False on failure.
bool WriteMapDump(const std::string& path);

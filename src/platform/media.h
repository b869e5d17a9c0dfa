// SPDX-License-Identifier: GPL-3.0-or-later
// media.h -- media control: the CD command strings ("open cdaudio wait", "status cdaudio mode
// wait", "play cdaudio", "seek cdaudio to 3", ...) answered like a CD audio device would, by
// a player behind them. Backends: "mpris" (a desktop music player over the D-Bus session bus),
// "cdio" (an audio CD in the drive), "none" (every status query answers an empty text) and
// "recording" (a simulated drive that keeps every command string, for tests). "auto" takes
// the first of mpris and cdio that finds something to control, else none.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Chooses the backend used from the next "open" on ("auto", "mpris", "cdio", "none",
// "recording"); the variable KYVEL_MEDIA overrides the name. Closes an open backend first.
// False (and nothing changed) for an unknown name. Called once by the run's start-up.
bool Media_SelectBackend(const char* name);

// The backend in use after the first "open" (before it: the one chosen, e.g. "auto").
const char* Media_BackendName();

// The player to prefer on the bus: "vlc" or "org.mpris.MediaPlayer2.vlc"; empty for none.
// False (and no preference kept) when it is not a valid D-Bus name. Called at start-up.
bool Media_SetPlayerName(const std::string& name);

// The players on the session bus to choose from, as their short names ("vlc" for
// org.mpris.MediaPlayer2.vlc), in the bus's order. Called by the settings dialog.
std::vector<std::string> Media_ListPlayers();

// Sends one command string. reply (when not null and size > 0) receives the answer of a status
// query, cut to size - 1 bytes and terminated; other commands leave it empty. Returns 0 when
// the command was understood and taken, else a non-zero error code (which callers ignore).
// Never blocks on a player: real backends answer from what they last heard and carry the
// commands out in order on their own thread. Called by the CD control only.
int Media_SendString(const char* cmd, char* reply, size_t size);

// The song of the player: "Artist - Title" (or the title alone), and a number that grows each
// time the song changes. False when no song is known or its number is still `seen`, so the
// once-per-frame call of the now-playing popup copies the text only when the song changed.
bool Media_NowPlaying(uint64_t seen, std::string* text, uint64_t* serial);

// Stops the backend's thread and lets the player go; the next "open" starts afresh. Called
// by the shutdown and by tests. Safe to call at any time; returns within 80 ms whatever the
// bus or the drive does (a thread stuck in a drive's kernel call is left to the process's end).
void Media_Close();

// True when name is a valid D-Bus bus name (well-known or unique).
bool Media_IsValidBusName(const std::string& name);

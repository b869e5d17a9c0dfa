// SPDX-License-Identifier: GPL-3.0-or-later
// display_headless.h -- the headless display backend: memory surfaces, chosen frames written
// as PNG files or piped to ffmpeg as a video
#pragma once
#include "platform/display.h"

bool Null_DesktopSize(int* w, int* h);
bool Null_CreateWindow(bool windowed, int w, int h);
bool Null_GrabInput(std::string* why);
void Null_ResizeWindow(int w, int h);
bool Null_EnumDevices(int (*cb)(const uint8_t[16], const char*, const char*, void*), void* ctx);
int Null_CreateDevice(const uint8_t id[16]);
int Null_SetExclusive();
bool Null_CurrentMode(int* w, int* h, int* bits);
bool Null_EnumModes(void (*cb)(const VideoModeDesc&, void*), void* ctx);
bool Null_SetMode(int w, int h, int bits, bool is555);
bool Null_CreateSurfaces(int w, int h, int bits, bool is555);
int Null_SurfaceMemory(SurfaceId s);
bool Null_CreatePalette(const PaletteEntry e[256]);
bool Null_Lock(SurfaceId s, uint8_t** bits, int* pitch);
bool Null_Unlock(SurfaceId s);
bool Null_Flip();
// The surface last shown (the front), its pitch, size and layout. False before the surfaces.
bool Null_Front(const uint8_t** px, int* pitch, int* w, int* h, int* bits, bool* is555);
bool Null_Restore(SurfaceId s);
bool Null_SetPaletteEntries(const PaletteEntry e[256]);
void Null_RestoreDisplayMode();
void Null_Release();
bool Null_IsCreated();
void Null_SetOutput(const HeadlessOutput& out);
bool Null_OutputFailed();

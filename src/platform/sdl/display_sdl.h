// display_sdl.h -- the SDL2 display backend: a full-screen or desktop window showing the
// emulated surfaces through a streaming texture, scaled with the aspect kept
#pragma once
#include "platform/display.h"

bool Sdl_DesktopSize(int* w, int* h);
bool Sdl_CreateWindow(bool windowed, int w, int h);
bool Sdl_EnumModes(void (*cb)(const VideoModeDesc&, void*), void* ctx);
bool Sdl_SetMode(int w, int h, int bits, bool is555);
bool Sdl_CreateSurfaces();
bool Sdl_CreatePalette();
bool Sdl_Lock(SurfaceId s, uint8_t** bits, int* pitch);
void Sdl_Unlock(SurfaceId s);
bool Sdl_Flip();
bool Sdl_Restore(SurfaceId s);
bool Sdl_SetPaletteEntries(const PaletteEntry e[256]);
void Sdl_RestoreDisplayMode();
void Sdl_Release();
bool Sdl_IsCreated();

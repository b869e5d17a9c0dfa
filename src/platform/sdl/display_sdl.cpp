// display_sdl.cpp -- the SDL2 display backend (not yet available: every operation fails)
#include "platform/sdl/display_sdl.h"

bool Sdl_DesktopSize(int*, int*) { return false; }
bool Sdl_CreateWindow(bool, int, int) { return false; }
bool Sdl_EnumModes(void (*)(const VideoModeDesc&, void*), void*) { return false; }
bool Sdl_SetMode(int, int, int, bool) { return false; }
bool Sdl_CreateSurfaces() { return false; }
bool Sdl_CreatePalette() { return false; }
bool Sdl_Lock(SurfaceId, uint8_t**, int*) { return false; }
void Sdl_Unlock(SurfaceId) {}
bool Sdl_Flip() { return false; }
bool Sdl_Restore(SurfaceId) { return false; }
bool Sdl_SetPaletteEntries(const PaletteEntry[256]) { return false; }
void Sdl_RestoreDisplayMode() {}
void Sdl_Release() {}
bool Sdl_IsCreated() { return false; }

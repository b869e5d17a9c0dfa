// SPDX-License-Identifier: GPL-3.0-or-later
// display_sdl.h -- the SDL2 display backend: a full-screen or desktop window showing the
// emulated surfaces through a streaming texture, scaled with the aspect kept
#pragma once
#include "platform/display.h"

bool Sdl_DesktopSize(int* w, int* h);
bool Sdl_CreateWindow(bool windowed, int w, int h);
// Starts SDL's video; false with SDL's reason in why when no display can be used.
bool Sdl_VideoUsable(std::string* why);
void Sdl_UseHostWindow(uint64_t window);
void Sdl_LeaveEndSignalsToProcess();
void Sdl_LetDesktopIdle();
bool Sdl_HostWindowGone();
int Sdl_RefreshHz();
bool Sdl_GrabInput(std::string* why);
bool Sdl_GrabCannotHold(std::string* why);
bool Sdl_BecomeLock(std::string* why);

// Keeps the full-screen window on top, mapped, grabbed and over the whole screen (the lock's is
// made again when destroyed); called before every event poll. Cheap when nothing happened. True
// when a window without the lock was destroyed by another program: the run is to end.
bool Sdl_GuardWindow();
void Sdl_ResizeWindow(int w, int h);
bool Sdl_ToggleFullscreen();
int Sdl_CoverOtherMonitors(bool picture);
bool Sdl_EnumDevices(int (*cb)(const uint8_t[16], const char*, const char*, void*), void* ctx);
int Sdl_CreateDevice(const uint8_t id[16]);
int Sdl_SetExclusive();
bool Sdl_CurrentMode(int* w, int* h, int* bits);
bool Sdl_EnumModes(void (*cb)(const VideoModeDesc&, void*), void* ctx);
bool Sdl_SetMode(int w, int h, int bits, bool is555);
bool Sdl_CreateSurfaces(int w, int h, int bits, bool is555);
int Sdl_SurfaceMemory(SurfaceId s);
bool Sdl_CreatePalette(const PaletteEntry e[256]);
bool Sdl_Lock(SurfaceId s, uint8_t** bits, int* pitch);
bool Sdl_Unlock(SurfaceId s);
bool Sdl_Flip();
bool Sdl_Restore(SurfaceId s);
bool Sdl_SetPaletteEntries(const PaletteEntry e[256]);
void Sdl_RestoreDisplayMode();
void Sdl_Release();
bool Sdl_IsCreated();

// The renderer lost its device (an SDL event): the next flip fails and Restore rebuilds it.
void Sdl_NoteDeviceReset();

// The window lost the focus (an SDL event): a grab of Sdl_GrabInput, which SDL has just let go,
// is taken again.
void Sdl_NoteFocusLost();

// A window position in frame coordinates (the scaling undone, clamped into the frame).
// False before the surfaces exist.
bool Sdl_WindowToFrame(int wx, int wy, int* fx, int* fy);

// Red, green and blue of the shown picture at a point of the renderer output (tests).
bool Sdl_ReadShownPixel(int x, int y, uint8_t rgb[3]);

// A modal message box over the window (if any). False when it cannot be shown.
bool Sdl_MessageBox(const char* text, const char* caption);

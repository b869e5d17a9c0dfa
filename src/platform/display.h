// display.h -- display operations: window, video modes, a flipping pair of surfaces with
// Lock/Unlock, Flip and Restore, and a 256-entry palette. Two backends: "sdl" (a real window)
// and "headless" (memory surfaces; chosen frames written as PNG or piped to ffmpeg).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VideoModeDesc {
    int width = 0, height = 0, bits = 0;       // bits per pixel: 8, 16, 24 or 32
    uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;  // channel masks (16-bit layouts)
};

struct PaletteEntry {
    uint8_t peRed, peGreen, peBlue, peFlags;
};

enum SurfaceId { kSurfPrimary = 0, kSurfBack = 1 };

// Where a headless run sends its frames.
struct HeadlessOutput {
    std::string path;              // folder (PNG frames), .mp4/.webm/.mkv (ffmpeg), or /dev/null
    std::string audioPath;         // muxed into a video when set
    double fps = 30.0;
    std::vector<int> saveFrames;   // PNG frames to write (1-based); empty with saveEvery 0 = all
    int saveEvery = 0;             // write every n-th frame when > 0
    bool saveLast = false;         // write the last frame (at Disp_Release)
};

// Selects the backend by name ("sdl" or "headless"); KYVEL_BACKEND overrides. False if unknown.
bool Disp_SelectBackend(const char* name);
const char* Disp_BackendName();

// Headless output settings; used by the headless backend only.
void Disp_SetHeadlessOutput(const HeadlessOutput& out);

// Desktop size before any mode is set (SDL: the current display mode). False when unknown.
bool Disp_DesktopSize(int* w, int* h);

// Creates the window: full screen, or a desktop window of winW x winH when windowed.
bool Disp_CreateWindow(bool windowed, int winW, int winH);

// Calls cb once per available video mode. Returns false when the list cannot be made.
bool Disp_EnumModes(void (*cb)(const VideoModeDesc& mode, void* ctx), void* ctx);

// Sets the video mode (the frame size and depth; 16 bits with the 5-5-5 or 5-6-5 layout).
bool Disp_SetMode(int width, int height, int bits, bool is555);

// Creates the flipping pair (primary and one back surface) for the mode set.
bool Disp_CreateSurfaces();

// Creates the 8-bit palette object and attaches it to the primary surface.
bool Disp_CreatePalette();

// Locks a whole surface: address of its top-left pixel and its pitch in bytes.
bool Disp_Lock(SurfaceId s, uint8_t** bits, int* pitch);
void Disp_Unlock(SurfaceId s);

// Shows the back surface; afterwards the back surface holds what was visible before.
bool Disp_Flip();

// Makes a lost surface usable again (its contents undefined).
bool Disp_Restore(SurfaceId s);

// Sets all 256 palette entries; the shown colours change at once. False when the entries
// could not be set (the palette fade then repeats its step on a later frame).
bool Disp_SetPaletteEntries(const PaletteEntry entries[256]);

// Gives the desktop mode back and releases surfaces, palette and window. Safe to call twice.
void Disp_RestoreDisplayMode();
void Disp_Release();

// True when a headless run could not write some of its frames or its video (reported on
// standard error as it happened). Stays set after Disp_Release.
bool Disp_OutputFailed();

// Whether display objects exist (the DirectDraw object of the design).
bool Disp_IsCreated();

// Headless test hooks: the next n flips (or restores) fail; the mode list offered.
void Headless_FailFlips(int n);
void Headless_FailRestores(int n);
void Headless_FailLocks(int n);
void Headless_FailPaletteSets(int n);
void Headless_SetModeList(const std::vector<VideoModeDesc>& modes);
// Number of flips attempted, successful flips, and the last presented frame (tests).
int Headless_FlipCount();
const std::vector<uint8_t>& Headless_FrontPixels(int* pitch, int* bits);
const PaletteEntry* Headless_Palette();

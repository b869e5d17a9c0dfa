// SPDX-License-Identifier: GPL-3.0-or-later
// display.h -- display operations: window, video modes, a flipping pair of surfaces with
// Lock/Unlock, Flip and Restore, and a 256-entry palette. Two backends: "sdl" (a real window)
// and "headless" (memory surfaces; chosen frames written as PNG or piped to ffmpeg).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct VideoModeDesc {
    int width = 0, height = 0, bits = 0;                  // bits per pixel: 8, 16, 24 or 32
    uint32_t rmask = 0, gmask = 0, bmask = 0, amask = 0;  // channel masks (16-bit layouts)
};

struct PaletteEntry {
    uint8_t peRed, peGreen, peBlue, peFlags;
};

enum SurfaceId { kSurfPrimary = 0, kSurfBack = 1 };

// Where a headless run sends its frames.
struct HeadlessOutput {
    std::string path;       // folder (PNG frames), .mp4/.webm/.mkv (ffmpeg), or /dev/null
    std::string audioPath;  // muxed into a video when set
    double fps = 30.0;
    int frames = 0;               // frames the render makes: a video's sound ends with the last
    std::vector<int> saveFrames;  // PNG frames to write (1-based); empty with saveEvery 0 = all
    int saveEvery = 0;            // write every n-th frame when > 0
    bool saveLast = false;        // write the last frame (at Disp_Release)
};

// Selects the backend by name ("sdl" or "headless"); KYVEL_BACKEND overrides. False if unknown.
bool Disp_SelectBackend(const char* name);
const char* Disp_BackendName();

// Headless output settings; used by the headless backend only.
void Disp_SetHeadlessOutput(const HeadlessOutput& out);

// Desktop size before any mode is set (SDL: the current display mode). False when unknown.
bool Disp_DesktopSize(int* w, int* h);

// Whether a window can be shown at all (the headless backend: always). False with a line for
// the user in why (what is missing and what to do). Call after Disp_LetDesktopIdle.
bool Disp_Usable(std::string* why);

// Creates the window: full screen, or a desktop window of winW x winH when windowed.
bool Disp_CreateWindow(bool windowed, int winW, int winH);

// Draws into a window another program owns (an X window id: a screen-saver host's window, the
// root window, a preview pane) instead of a window of our own, following its size; no input
// is taken from it and the desktop's screen saver is left alone. Call before anything else of
// the display (SDL backend only). 0: our own window again.
void Disp_UseHostWindow(uint64_t window);

// For a process that shows dialogs and never runs the picture: SDL (started for the device and
// mode lists) installs no handlers for SIGINT and SIGTERM, whose quit events nothing would read,
// so Ctrl-C and kill end the process as usual. Call before anything starts SDL.
void Disp_LeaveEndSignalsToProcess();

// For a screen-saver run: the desktop's own screen saver and power saving (the monitor's sleep,
// an idle lock) stay free to act while the picture shows, as over any screen saver. Other runs
// hold them off while their window exists, since a visualiser is being watched. Call before
// anything starts SDL's video.
void Disp_LetDesktopIdle();

// True when the host's window no longer exists (the run then ends as if its window closed).
bool Disp_HostWindowGone();

// The refresh rate in hertz of the display the frames go to, as it stood at the last flip; 0
// when the display does not give it (or for memory surfaces).
int Disp_RefreshHz();

// Holds the keyboard and the pointer for the window until Disp_Release (the screen saver's
// lock): no other program gets them, so neither a window manager's shortcuts nor the pointer
// moving to another monitor leads away from the picture. Only a full-screen window of our own
// is held; a desktop window and a host's window are left alone. False when the display refused
// (why then says which grab and what the display answered). The headless backend has nothing to
// hold: true.
bool Disp_GrabInput(std::string* why);

// True when a grab of Disp_GrabInput could not hold the desktop's own shortcuts whatever the
// display answers: X11 inside a Wayland session (Xwayland), whose compositor never sees an X
// grab. why then says so for the user. Meaningful once the window exists.
bool Disp_GrabCannotHold(std::string* why);
// The next full-screen window is the screen lock's (call before Disp_CreateWindow): it stays
// above every other window, is mapped and grabbed again when another program unmaps it, keeps
// covering the screen, and is made again when another program destroys it. False, with *why,
// when another run already locks this display (nothing is changed then). The headless backend
// has nothing to guard: true.
bool Disp_BecomeLock(std::string* why);

// Resizes the window (no move); a full-screen window keeps covering its display.
void Disp_ResizeWindow(int w, int h);
// A desktop window run: full screen on the monitor the window is on, or back to the window it
// was (F11, Alt+Return). False (nothing changed) for a full-screen or a host's window.
bool Disp_ToggleFullscreen();
// A full-screen run of our own: every other monitor covered by a window of its own, black, or
// with picture showing the frame too (each flip). Once the surfaces exist. Returns how many.
int Disp_CoverOtherMonitors(bool picture);

// Calls cb once per display device, the primary first: its 16-byte id (all zero for the
// primary; for the others made from the display's name, so the same monitor keeps its id from
// run to run), a description (the display's name) and a driver name ("display" for the
// primary, "\\.\DISPLAY" and the display's number from 1 for the others). cb returns nonzero
// to go on. False when the list cannot be made. Used by the configuration dialog.
bool Disp_EnumDevices(int (*cb)(const uint8_t id[16], const char* description, const char* driver, void* ctx),
                      void* ctx);

// The id of a secondary display from its name; occurrence tells apart displays of the same
// name (0 for the first). Never all zero.
void Disp_MakeDeviceId(const char* name, int occurrence, uint8_t out[16]);

// Opens the display device named by a 16-byte id (all zero: the default display; otherwise an
// id Disp_EnumDevices gave). 0 on success, negative when that device is not present, positive
// for any other failure.
int Disp_CreateDevice(const uint8_t deviceId[16]);

// Takes the display for exclusive full-screen use (a desktop window stays as it is).
// 0 on success, else an error code.
int Disp_SetExclusive();

// The current display mode of the device: width, height and bits per pixel.
bool Disp_CurrentMode(int* w, int* h, int* bits);

// Calls cb once per available video mode. Returns false when the list cannot be made.
bool Disp_EnumModes(void (*cb)(const VideoModeDesc& mode, void* ctx), void* ctx);

// Sets the video mode (the frame size and depth; 16 bits with the 5-5-5 or 5-6-5 layout).
bool Disp_SetMode(int width, int height, int bits, bool is555);

// Creates the flipping pair (primary and one back surface) for a frame of width x height at
// the given depth (16 bits: 5-5-5 or 5-6-5). The surfaces always have the frame's size and
// layout; the display shows them scaled to the mode in force.
bool Disp_CreateSurfaces(int width, int height, int bits, bool is555);

// Where a surface's memory is (bits of SurfaceMemory), for the start-up log.
enum SurfaceMemory { kMemVideo = 1, kMemLocalVideo = 2, kMemSystem = 4 };
int Disp_SurfaceMemory(SurfaceId s);

// Creates the 8-bit palette object from 256 entries and attaches it to the primary surface.
bool Disp_CreatePalette(const PaletteEntry entries[256]);

// Locks a whole surface: address of its top-left pixel and its pitch in bytes.
bool Disp_Lock(SurfaceId s, uint8_t** bits, int* pitch);
bool Disp_Unlock(SurfaceId s);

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

// The headless surfaces' palette (8-bit frames): the session lock shows them through it, tests
// read it.
const PaletteEntry* Headless_Palette();

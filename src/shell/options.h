// SPDX-License-Identifier: GPL-3.0-or-later
// options.h -- the Linux long options: headless rendering, a desktop window, test hooks
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/events.h"

struct RunOptions {
    bool bLongOptions = false;  // the command line used long options (not the screen-saver switches)
    bool bHeadless = false;     // --render: no display, virtual clock
    bool bWindow = false;       // --window: the normal run in a desktop window
    bool bScreenSaver = false;  // the /s run (set by the entry): every monitor covered
    int winW = 0, winH = 0;     // --window=WxH
    std::string render;         // --render=OUT
    int frames = -1;            // --frames=N; -1 = from the audio length
    int sizeW = 0, sizeH = 0;   // --size=WxH; 0 = from the settings (640 x 480 without)
    int bits = 0;               // --bits; 0 = from the settings
    bool bSeedSet = false;      // --seed given
    uint32_t seed = 0;
    double fps = 30.0;  // --fps: the virtual clock's frame rate
    std::string audio;  // --audio=FILE
    std::string keys;   // --keys=SCRIPT as given
    std::vector<KeyScriptEntry> script;
    std::string save;  // --save=LIST as given
    std::vector<int> saveFrames;
    int saveEvery = 0;
    bool saveLast = false;
    std::string dumpState;     // --dump-state=FILE
    std::string dumpMap;       // --dump-map=FILE
    std::string frameTimes;    // --frame-times=FILE: each frame's number, work and present time
    std::string warp;          // --warp=ENGINE (hidden): forces a warp engine
    int threads = 0;           // --threads=N: the frame's threads; 0 = both cores where there are two
    bool bNowPlaying = false;  // --now-playing: the player's song as a popup on each change
    bool bRoot = false;        // --root: draw into the screen-saver host's window (or the root)
    uint64_t hostWindow = 0;   // --window-id=ID, /p ID: the X window to draw into; 0 = none
    int idleMinutes = 0;       // --idle=MINUTES: the saver (or lock) on the compositor's idle
    bool bLock = false;        // --lock: the Wayland session lock, the picture on every output
    int monitor = 0;           // --monitor=N: full screen on display N (1 = the first); 0 = settings
};

extern RunOptions opts;

void ResetOptions();

// Reads an X window id, decimal or 0x hex (XSCREENSAVER_WINDOW is written in hex). False when
// it is not a number from 1 to 0xffffffff.
bool ParseWindowId(const std::string& s, uint64_t* out);

enum ParseResult { kParseRun = 0, kParseDone = 1, kParseError = 2 };

// Parses long options (argv[1...]). kParseDone after --help or --version (printed to out),
// kParseError with *error set to a one-line explanation.
ParseResult ParseLongOptions(int argc, char** argv, std::string* out, std::string* error);

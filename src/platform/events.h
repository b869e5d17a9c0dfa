// SPDX-License-Identifier: GPL-3.0-or-later
// events.h -- the event source between frames: characters, Ctrl down, mouse moves and clicks,
// window destruction and quit, from SDL or from a key script
#pragma once
#include <string>
#include <vector>

enum EventType {
    kEvChar,
    kEvCtrlDown,
    kEvMouseMove,
    kEvMouseButton,
    kEvDestroy,
    kEvQuit,
    kEvClose,          // the window manager asks the window to close (it stays unless exiting)
    kEvKillFocus,      // the window lost the keyboard focus
    kEvNcActivate,     // the window is being activated or deactivated
    kEvFullscreenKey,  // F11 or Alt+Return: full screen on or off (window runs)
};

struct Event {
    EventType type = kEvChar;
    int ch = 0;        // kEvChar: the character's code point, up to 0x10FFFF (Esc 27, Tab 9)
    int x = 0, y = 0;  // kEvMouseMove: position in frame coordinates
    int button = 1;    // kEvMouseButton: 1 left, 2 middle, 3 right, 4 and 5 the side buttons
};

// One entry of a key script: characters delivered just before frame `frame`.
struct KeyScriptEntry {
    int frame = 0;
    std::u32string chars;  // code points
};

// Parses "FRAME:CHARS,..." with the escapes \e (Esc), \t (Tab), \r (Enter), \, (comma)
// and \\. CHARS are read as UTF-8; a byte that starts no well-formed character is taken as
// the character of its value, as a Latin-1 text would mean it.
// False (and *error set) when malformed.
bool ParseKeyScript(const std::string& text, std::vector<KeyScriptEntry>* out, std::string* error);

// Headless source: delivers the script's characters before their frames, then a quit once
// `lastFrame` frames have been produced (lastFrame <= 0: never).
void Events_UseScript(const std::vector<KeyScriptEntry>& script, int lastFrame);

// Takes the next waiting event. framesDone is the number of frames produced so far.
// False when none waits.
bool Events_Poll(Event* ev, int framesDone);

// Drops every event waiting now (the window system's queue included); a quit is kept for the
// next poll. Called after a password check, whose typed-ahead keys are not for the run.
void Events_Discard();

// Puts an event back to be taken first by the next poll (the key that opened a prompt).
void Events_Requeue(const Event& ev);

// Forgets the script (tests).
void Events_Reset();

// SPDX-License-Identifier: GPL-3.0-or-later
// session_lock.h -- the Wayland session lock: a connection of our own that takes the
// compositor's lock (ext-session-lock-v1), covers every output with a lock surface showing the
// frame, and reads the keyboard of the seat (libxkbcommon) as characters
#pragma once
#include <cstdint>
#include <string>

struct Event;

// Connects to WAYLAND_DISPLAY and looks for the lock manager, shared memory and a seat. False
// with *why (one line for the user) when there is no compositor or it offers no session lock.
bool WlLock_Connect(std::string* why);
// Asks for the lock and creates a lock surface for every output (outputs added later get theirs
// as they come). False with *why when the compositor refused at once.
bool WlLock_Begin(std::string* why);
// Shows the frame (the surfaces' layout, as WlPresent_Convert reads it) on every lock surface:
// with the viewporter the buffer is the frame in the output's aspect and the compositor scales
// it to the configured size; without, it is scaled here to that size. Waits for the outputs'
// frame callbacks (at most about two refresh periods). False when the connection broke.
bool WlLock_Show(const uint8_t* px, int pitch, int w, int h, int bits, bool is555, const uint32_t lut[256]);
// The next typed character (kEvChar) of the seat's keyboard, key repeat included, or kEvDestroy
// once the compositor ended the lock (finished). False when none waits.
bool WlLock_PollEvent(Event* ev);
// True once the compositor said the lock is held and every output has its first buffer.
bool WlLock_Locked();
// True when the compositor ended the lock or refused it (another locker holds it).
bool WlLock_Finished();
// The password was accepted: the next WlLock_Release unlocks.
void WlLock_AllowUnlock();
// Unlocks (unlock_and_destroy, then a round trip) when allowed; otherwise leaves the session
// locked, as the compositor keeps it when its locker goes away. Then closes the connection.
// Returns true when the session was unlocked.
bool WlLock_Release();
bool WlLock_Active();

// Asks the login manager to lock the session (loginctl lock-session, found on PATH, no shell).
// True when it said it did.
bool WlLock_AskLoginManager();

// True when the display would be native Wayland (WAYLAND_DISPLAY set, neither KYVEL_DISPLAY nor
// SDL_VIDEODRIVER asking for X11) and the compositor offers the session lock; the connection
// then stays open for the lock.
bool WlLock_Offered();

// Where the picture last shown can be had again (the display's front surface), for an output
// that needs one between two frames (one added or resized while the prompt waits for a key).
using WlLockFrameSource = bool (*)(const uint8_t** px, int* pitch, int* w, int* h, int* bits, bool* is555,
                                   uint32_t lut[256]);
void WlLock_SetFrameSource(WlLockFrameSource source);

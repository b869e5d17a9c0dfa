// SPDX-License-Identifier: GPL-3.0-or-later
// lock_guard.h -- what keeps a full-screen window in front of the desktop whatever other X
// clients do: watched on a connection of its own, it is raised again when another window is
// mapped or raised above it, mapped again when unmapped, put back over the whole screen when
// moved, resized or when the screen's size changes, and reported when destroyed. One claim per
// display marks the running lock. One backend, x11/lock_guard_x11.cpp; elsewhere nothing is
// watched and every claim succeeds.
#pragma once
#include <cstdint>
#include <string>

// Claims the display's screen lock for this process (an X selection, freed by the X server when
// the process ends). False, with *why, when another process holds it.
bool LockGuard_Claim(std::string* why);

// Watches window (an X window id on the display of $DISPLAY). locked: the lock's window (kept on
// top and mapped); otherwise it is only kept covering the screen. Replaces an earlier watch.
void LockGuard_Watch(uint64_t window, bool locked);

// What LockGuard_Step did or saw.
enum LockGuardSeen : unsigned {
    kGuardNothing = 0,
    kGuardRepaint = 1,  // the window was raised, mapped or resized: its picture is wanted again
    kGuardRegrab = 2,   // the window was mapped again: input grabs are to be taken again
    kGuardGone = 4,     // the window was destroyed
};

// The part of the screen the window is kept over, in root coordinates; w <= 0 (the default):
// the whole screen, whatever its size. With several monitors the display backend names the
// picture's own monitor here (other monitors have windows of their own).
void LockGuard_SetArea(int x, int y, int w, int h);

// Handles everything that happened since the last call; cheap when nothing did. Returns a set
// of LockGuardSeen flags.
unsigned LockGuard_Step();

// Stops watching and closes the connection (the claim ends with it).
void LockGuard_End();

// SPDX-License-Identifier: GPL-3.0-or-later
// events_sdl.h -- SDL events turned into the window procedure's events
#pragma once
#include "platform/events.h"

// Takes the next SDL event that maps to one of ours. False when none waits.
bool Sdl_PollEvent(Event* ev);

// Drops the characters not yet taken and SDL's whole queue but a quit.
void Sdl_DiscardEvents();

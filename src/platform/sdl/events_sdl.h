// SPDX-License-Identifier: GPL-3.0-or-later
// events_sdl.h -- SDL events turned into the window procedure's events
#pragma once
#include "platform/events.h"

// Takes the next SDL event that maps to one of ours. False when none waits.
bool Sdl_PollEvent(Event* ev);

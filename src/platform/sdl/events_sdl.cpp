// events_sdl.cpp -- SDL events turned into the window procedure's events (not yet available)
#include "platform/sdl/events_sdl.h"

bool Sdl_PollEvent(Event*) { return false; }

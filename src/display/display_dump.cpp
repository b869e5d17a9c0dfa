// display_dump.cpp -- the display and overlay state in the state dump
#include "shell/state_dump.h"

void DumpDisplayState(JsonWriter&) {}

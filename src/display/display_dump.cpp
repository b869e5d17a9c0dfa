// display_dump.cpp -- the display and overlay state in the state dump
#include "display/display.h"
#include "shell/state_dump.h"

void DumpDisplayState(JsonWriter& j) {
    j.Int("iClearEdgeFrames", disp.iClearEdgeFrames);
    j.Int("iNumVidModes", disp.iNumVidModes);
    j.Int("iBestVidMode", disp.iBestVidMode);
}

// palette_stubs.cpp -- scheduling and palettes not yet built
#include "engine/fx.h"

void FX_Pick_Random_Mode() {}
void FX_Choose_Effects() {}
void FX_New_Palette(bool) {}
void FX_Fade_Step() {}

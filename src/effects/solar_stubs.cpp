// solar_stubs.cpp -- the solar specks not yet built
#include "effects/effects.h"

void FX_Draw_Solar(int) {}

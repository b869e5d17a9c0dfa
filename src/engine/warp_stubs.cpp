// warp_stubs.cpp -- the warp executor not yet built
#include "engine/fx.h"

void FX_Warp_Frame(const uint8_t*, uint8_t*) {}

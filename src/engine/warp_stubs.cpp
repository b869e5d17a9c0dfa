// warp_stubs.cpp -- the warp engines not yet built (the reference loop stands in for them)
#include "engine/warp.h"

bool Warp_AVX512Supported() { return false; }
bool Warp_AVX512(const WarpJob&) { return false; }

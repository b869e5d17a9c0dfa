// warp_stubs.cpp -- the warp engines not yet built (the reference loop stands in for them)
#include "engine/warp.h"

bool Warp_SSE2Supported() { return false; }
bool Warp_AVX2Supported() { return false; }
bool Warp_AVX512Supported() { return false; }
bool Warp_SSE2(const WarpJob&) { return false; }
bool Warp_AVX2(const WarpJob&) { return false; }
bool Warp_AVX512(const WarpJob&) { return false; }

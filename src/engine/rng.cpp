// SPDX-License-Identifier: GPL-3.0-or-later
// rng.cpp -- linear congruential generator giving 15-bit draws
#include "engine/rng.h"

namespace {
uint32_t g_state = 1;  // generator state; advanced by every draw
}

void SeedRandom(uint32_t seed) { g_state = seed; }

int Random() {
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & 0x7fffu);
}

uint32_t RandomState() { return g_state; }
void SetRandomState(uint32_t s) { g_state = s; }

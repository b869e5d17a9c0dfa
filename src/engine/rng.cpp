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

uint32_t RandomStateAfter(uint32_t s, uint64_t n) {
    // A draw is x -> a x + c (mod 2^32); n draws compose to x -> A x + C, found by squaring.
    uint32_t a = 214013u, c = 2531011u, A = 1u, C = 0u;
    for (; n; n >>= 1) {
        if (n & 1) {
            A = A * a;
            C = C * a + c;
        }
        c = c * a + c;
        a = a * a;
    }
    return A * s + C;
}
void SetRandomState(uint32_t s) { g_state = s; }

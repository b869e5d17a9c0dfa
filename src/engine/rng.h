// SPDX-License-Identifier: GPL-3.0-or-later
// rng.h -- the process-wide pseudo-random generator: uniform integers 0 ... 32767
#pragma once
#include <cstdint>

constexpr int kRandMax = 32767;

// Seeds the generator (FX_Init seeds it with the time, or with --seed).
void SeedRandom(uint32_t seed);

// Next draw, 0 ... 32767.
int Random();

// The generator's state, so a parallel map build can run the same draws (read and restore).
uint32_t RandomState();
void SetRandomState(uint32_t s);

// The state n draws after state s (without making them): a map built on another thread takes
// its draws from a copy, and the generator goes on from where they would have left it.
uint32_t RandomStateAfter(uint32_t s, uint64_t n);

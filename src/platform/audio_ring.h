// SPDX-License-Identifier: GPL-3.0-or-later
// audio_ring.h -- the capture ring shared by the capture sources; the backends append to it
// from their own threads
#pragma once
#include <cstdint>

// Appends captured bytes at the read cursor, wrapping at the ring's end, and moves the cursor
// behind them. Safe to call from an audio thread.
void AudioRing_Append(const void* data, uint32_t bytes);

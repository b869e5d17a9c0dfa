// SPDX-License-Identifier: GPL-3.0-or-later
// warp_readahead.h -- read-ahead of the source along the warp map for the vector loops: a
// second cursor runs a fixed number of pixels in front and touches the two source rows it will
// read, so maps that cross the source's rows (swirls, steep turns) do not wait on every line
#pragma once
#include <emmintrin.h>
#include <cstdint>
#include <cstring>

#include "engine/warp.h"

// How far in front the read-ahead runs, in pixels: far enough to cover the memory
// latency at the loops' speed, near enough that the lines are still cached when used.
constexpr int kWarpReadAheadPixels = 256;

// How far in front of the read-ahead's entries the 32-bit loops ask for the map, in bytes.
// Those loops read the map at two places (the entries they warp and the ones the read-ahead
// sums) besides the source rows, the touches and the destination; among so many streams the
// processor's own prefetchers fall behind on the map, and the read-ahead's loads then wait on
// memory. (The 8-bit loops, whose source mostly stays cached, were slower with it.)
constexpr int kWarpMapAheadBytes = 4096;

// The band pixel up to which the loops read ahead: from there on the cursor in front would
// leave the band, and the loops go on without it.
inline int WarpReadAheadEnd(int bandPixels) {
    return bandPixels > kWarpReadAheadPixels ? bandPixels - kWarpReadAheadPixels : 0;
}

// Runs a vector loop in two parts: with the read-ahead up to where it would leave the band,
// then without it to the band end. Each part takes (job, cursor, end pixel).
template <auto Ahead, auto Plain>
void WarpRunLoop(const WarpJob& job, WarpCursor& cur) {
    Ahead(job, cur, WarpReadAheadEnd(job.bandPixels));
    Plain(job, cur, job.bandPixels);
}

// A vector engine's whole band: its loop for the job's carry rule (a Loop<true> and
// Loop<false> pair per rule, with and without the read-ahead), then the reference loop for the
// last pixels that do not fill a block.
template <auto BandAhead, auto Band, auto ChannelsAhead, auto Channels, auto LanesAhead, auto Lanes>
void WarpRunVectorBand(const WarpJob& job) {
    WarpCursor cur = WarpStart(job);
    switch (job.carry) {
        case kCarryBand: WarpRunLoop<BandAhead, Band>(job, cur); break;
        case kCarryChannels: WarpRunLoop<ChannelsAhead, Channels>(job, cur); break;
        case kCarryLanes: WarpRunLoop<LanesAhead, Lanes>(job, cur); break;
    }
    Warp_ReferenceRange(job, cur, job.bandPixels);
}

// The source position kWarpReadAheadPixels in front of the pixel whose entry is e, from the
// position p before that pixel's advance. The entries up to there must lie in the band.
inline int64_t WarpReadAheadStart(const uint8_t* e, int64_t p) {
    for (int i = 0; i < kWarpReadAheadPixels; ++i) {
        int32_t a;
        std::memcpy(&a, e + 8 * i + 4, 4);
        p += a;
    }
    return p;
}

// The sum of the advances of the n entries at e (n a multiple of 4), and of the first n/2 of
// them, added in vector registers: dwords 1 and 3 of each 16-byte load are advances.
template <int n>
inline void WarpAdvanceSums(const uint8_t* e, int32_t* all, int32_t* half) {
    static_assert(n % 4 == 0, "whole pairs of 16-byte loads");
    __m128i h = _mm_setzero_si128(), t = _mm_setzero_si128();
    for (int i = 0; i < n / 2; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e + 16 * i));
        if (i < n / 4)
            h = _mm_add_epi32(h, x);
        else
            t = _mm_add_epi32(t, x);
    }
    h = _mm_add_epi32(h, _mm_unpackhi_epi64(h, h));  // dword 1: the first half's advances
    t = _mm_add_epi32(t, _mm_unpackhi_epi64(t, t));
    // Added as the vector lanes add (modulo 2^32): a read-ahead that is off only touches the
    // wrong lines.
    const __m128i sum = _mm_add_epi32(h, t);
    *half = _mm_cvtsi128_si32(_mm_srli_si128(h, 4));
    *all = _mm_cvtsi128_si32(_mm_srli_si128(sum, 4));
}

// Touches the two source rows (row bytes R apart) at position p. The address is formed as an
// integer: it may lie outside the image, which a prefetch allows and a pointer would not.
inline void WarpTouchSource(const uint8_t* S, ptrdiff_t R, int64_t p) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(S) + static_cast<uintptr_t>(p);
    _mm_prefetch(reinterpret_cast<const char*>(a), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(a + static_cast<uintptr_t>(R)), _MM_HINT_T0);
}

// Asks for the map's lines kWarpMapAheadBytes in front of the read-ahead's entries, for the
// block of n pixels whose first entry is e: one line of 64 bytes per 8 pixels (at least one a
// block). The address is formed as an integer: it may lie past the map's end, which a prefetch
// allows and a pointer would not.
template <int n>
inline void WarpTouchMap(const uint8_t* e) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(e) + 8 * kWarpReadAheadPixels + kWarpMapAheadBytes;
    for (int b = 0; b < 8 * n; b += 64) _mm_prefetch(reinterpret_cast<const char*>(a + b), _MM_HINT_T0);
}

// For the block of n pixels (n a multiple of 4) whose first entry is e: touches the source
// rows the pixel kWarpReadAheadPixels in front reads (and, where `twice`, those of the middle
// pixel of that later block) and moves the position pa in front on by n pixels.
// In a scattered map (every) each pixel's rows are touched instead.
template <int n, bool twice>
inline void WarpReadAheadStep(const uint8_t* e, int64_t& pa, const uint8_t* S, ptrdiff_t R, bool every) {
    const uint8_t* ea = e + 8 * kWarpReadAheadPixels;
    if (every) {
        for (int i = 0; i < n; ++i) {
            int32_t a;
            std::memcpy(&a, ea + 8 * i + 4, 4);
            pa += a;
            WarpTouchSource(S, R, pa);
        }
        return;
    }
    int32_t all, half;
    WarpAdvanceSums<n>(ea, &all, &half);
    WarpTouchSource(S, R, pa);
    if (twice) WarpTouchSource(S, R, pa + half);
    pa += all;
}

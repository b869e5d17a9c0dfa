// warp_readahead.h -- read-ahead of the source along the warp map for the vector loops: a
// second cursor runs a fixed number of pixels in front and touches the two source rows it will
// read, so maps that cross the source's rows (swirls, steep turns) do not wait on every line
#pragma once
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

#include "engine/warp.h"

// How far in front the read-ahead cursor runs, in pixels: far enough to cover the memory
// latency at the loops' speed, near enough that the lines are still cached when used.
constexpr int kWarpReadAheadPixels = 128;

struct WarpReadAhead {
    const uint8_t* e = nullptr;  // map entry of the next pixel the cursor reaches
    int64_t p = 0;               // source position in bytes before that pixel's advance
    int k = 0;                   // band pixel of that entry
    int end = 0;                 // band pixels; the cursor never reads an entry beyond them
};

// Starts the cursor kWarpReadAheadPixels (or up to the band end) in front of band pixel k,
// whose entry is e and whose position before the advance is p.
inline WarpReadAhead WarpReadAheadStart(const uint8_t* e, int64_t p, int k, int bandPixels) {
    WarpReadAhead ra;
    ra.end = bandPixels;
    const int stop = k + kWarpReadAheadPixels < bandPixels ? k + kWarpReadAheadPixels : bandPixels;
    for (; k < stop; ++k, e += 8) {
        int32_t a;
        std::memcpy(&a, e + 4, 4);
        p += a;
    }
    ra.e = e;
    ra.p = p;
    ra.k = k;
    return ra;
}

// Moves the cursor n pixels on, touching the source rows it reads (row and row below, row
// bytes R) at every pixel that is a multiple of `every` into the step. The addresses are
// formed as integers: they may lie outside the image, which a prefetch allows and a pointer
// would not.
template <int n, int every>
inline void WarpReadAheadStep(WarpReadAhead& ra, const uint8_t* S, ptrdiff_t R) {
    if (ra.k + n > ra.end) return;
    int64_t p = ra.p;
    for (int i = 0; i < n; ++i) {
        if (i % every == 0) {
            const uintptr_t a = reinterpret_cast<uintptr_t>(S) + static_cast<uintptr_t>(p);
            _mm_prefetch(reinterpret_cast<const char*>(a), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(a + static_cast<uintptr_t>(R)), _MM_HINT_T0);
        }
        int32_t adv;
        std::memcpy(&adv, ra.e + 8 * i + 4, 4);
        p += adv;
    }
    ra.p = p;
    ra.e += 8 * n;
    ra.k += n;
}

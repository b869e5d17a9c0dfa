// SPDX-License-Identifier: GPL-3.0-or-later
// warp_packed.cpp -- engine 3: the fixed packed-integer loop that blends the four channel bytes
// of a pixel side by side in 16-bit lanes, each channel with its own carry
#include <cstring>

#include "engine/warp.h"

#if defined(__x86_64__)
#include <mmintrin.h>
#include <xmmintrin.h>
#endif

bool Warp_PackedSupported() {
#if defined(__x86_64__)
    return true;  // every x86-64 processor has the packed-integer instructions
#else
    return false;
#endif
}

bool Warp_Packed(const WarpJob& job) {
    if (job.carry != kCarryLanes || !Warp_PackedSupported()) return false;
#if defined(__x86_64__)
    const ptrdiff_t R = 4 * static_cast<ptrdiff_t>(job.fxw);
    const uint8_t* e = job.map + 8 * static_cast<size_t>(job.bandStartPixel);
    const uint8_t* s = job.src + 4 * static_cast<ptrdiff_t>(job.shift);
    uint8_t* d = job.dst + 4 * static_cast<size_t>(job.bandStartPixel);
    const __m64 zero = _mm_setzero_si64();
    const __m64 low = _mm_set1_pi16(0x00FF);
    __m64 carry = zero;
    auto load = [](const uint8_t* a) {
        int32_t v;
        std::memcpy(&v, a, 4);
        return _mm_cvtsi32_si64(v);
    };
    for (int k = 0; k < job.bandPixels; ++k, e += 8, d += 4) {
        // Every 1024 bytes of output, warm the 2 KB of the map that follow.
        if ((reinterpret_cast<uintptr_t>(d) & 1023) == 0)
            for (int ahead = 2048; ahead > 0; ahead -= 64) {
                _mm_prefetch(reinterpret_cast<const char*>(e + ahead), _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(e + ahead + 32), _MM_HINT_T0);
            }
        int32_t adv;
        std::memcpy(&adv, e + 4, 4);
        s += adv;
        const __m64 w = _mm_unpacklo_pi8(load(e), zero);  // w0 w1 w2 w3 as 16-bit lanes
        const __m64 w0 = _mm_shuffle_pi16(w, 0x00), w1 = _mm_shuffle_pi16(w, 0x55);
        const __m64 w2 = _mm_shuffle_pi16(w, 0xAA), w3 = _mm_shuffle_pi16(w, 0xFF);
        __m64 sum = _mm_mullo_pi16(w0, _mm_unpacklo_pi8(load(s), zero));
        sum = _mm_add_pi16(sum, _mm_mullo_pi16(w1, _mm_unpacklo_pi8(load(s + 4), zero)));
        sum = _mm_add_pi16(sum, carry);
        sum = _mm_add_pi16(sum, _mm_mullo_pi16(w2, _mm_unpacklo_pi8(load(s + R), zero)));
        sum = _mm_add_pi16(sum, _mm_mullo_pi16(w3, _mm_unpacklo_pi8(load(s + R + 4), zero)));
        const int32_t out = _mm_cvtsi64_si32(_mm_packs_pu16(_mm_srli_pi16(sum, 8), zero));
        std::memcpy(d, &out, 4);
        carry = _mm_and_si64(sum, low);
    }
    _mm_empty();
    return true;
#else
    return false;
#endif
}

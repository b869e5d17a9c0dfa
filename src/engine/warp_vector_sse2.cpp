// SPDX-License-Identifier: GPL-3.0-or-later
// warp_vector_sse2.cpp -- the vector warp loops with 128-bit SSE2: several pixels per step,
// the carry chains resolved by prefix sums instead of one pixel after another
//
// Along a carry chain let T be the running total of the weighted sums, started at the carry
// that enters the step. The carry in front of each sum is then the low byte of the total
// before it, P = T - s, and the output byte is ((P & 255) + s) >> 8 taken modulo 256: exactly
// the serial rule, so a prefix sum over the pixels of a vector gives every output at once.
// Totals are kept modulo 2^16 or 2^32, which leaves the low byte and the outputs unchanged.
#include <cstring>

#include "engine/warp.h"
#include "engine/warp_readahead.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace {

inline int32_t Adv(const uint8_t* e) {
    int32_t d;
    std::memcpy(&d, e + 4, 4);
    return d;
}

inline __m128i Load64(const uint8_t* a) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)); }

inline __m128i Load128(const uint8_t* a) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)); }

// The weights of two entries (16 bytes at e) spread over the channel lanes of two pixels:
// wt = (w0 x4, w1 x4) and wb = (w2 x4, w3 x4) for pixel 0 (suffix 0) and pixel 1 (suffix 1).
inline void PairWeights(const uint8_t* e, __m128i* wt0, __m128i* wb0, __m128i* wt1, __m128i* wb1) {
    const __m128i z = _mm_setzero_si128();
    const __m128i w = _mm_unpacklo_epi8(_mm_shuffle_epi32(Load128(e), 0x88), z);
    const __m128i y0 = _mm_unpacklo_epi16(w, w), y1 = _mm_unpackhi_epi16(w, w);
    *wt0 = _mm_unpacklo_epi32(y0, y0);
    *wb0 = _mm_unpackhi_epi32(y0, y0);
    *wt1 = _mm_unpacklo_epi32(y1, y1);
    *wb1 = _mm_unpackhi_epi32(y1, y1);
}

// The four channel sums of two 32-bit pixels (taps at source offsets p0, p1) as 16-bit lanes:
// pixel 0 in lanes 0-3, pixel 1 in lanes 4-7.
inline __m128i PairSums32(const uint8_t* S, ptrdiff_t R, int64_t p0, int64_t p1, const uint8_t* e) {
    const __m128i z = _mm_setzero_si128();
    __m128i wt0, wb0, wt1, wb1;
    PairWeights(e, &wt0, &wb0, &wt1, &wb1);
    const __m128i top = _mm_unpacklo_epi64(Load64(S + p0), Load64(S + p1));
    const __m128i bot = _mm_unpacklo_epi64(Load64(S + p0 + R), Load64(S + p1 + R));
    // (w0 a + w2 c, w1 b + w3 d) per channel, then the two halves added.
    const __m128i x0 = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, z), wt0),
                                     _mm_mullo_epi16(_mm_unpacklo_epi8(bot, z), wb0));
    const __m128i x1 = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(top, z), wt1),
                                     _mm_mullo_epi16(_mm_unpackhi_epi8(bot, z), wb1));
    return _mm_add_epi16(_mm_unpacklo_epi64(x0, x1), _mm_unpackhi_epi64(x0, x1));
}

// Output bytes (in 16-bit lanes) from the sums s and the inclusive totals t.
inline __m128i Outputs16(__m128i s, __m128i t) {
    const __m128i carry = _mm_and_si128(_mm_sub_epi16(t, s), _mm_set1_epi16(0xFF));
    return _mm_srli_epi16(_mm_add_epi16(carry, s), 8);
}

// ---- Four carries, one per channel (32-bit pixels) ----
template <bool kAhead>
void Lanes(const WarpJob& job, WarpCursor& cur, int kEnd) {
    const uint8_t* S = job.src;
    const ptrdiff_t R = 4 * static_cast<ptrdiff_t>(job.fxw);
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    uint8_t* d = job.dst + 4 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    int64_t p = cur.p;
    // Running totals of the four channels, in both pixel halves.
    __m128i run = _mm_set_epi16(cur.carry[3], cur.carry[2], cur.carry[1], cur.carry[0], cur.carry[3],
                                cur.carry[2], cur.carry[1], cur.carry[0]);
    int k = cur.k;
    int64_t pa = 0;
    if constexpr (kAhead)
        if (k < kEnd) pa = WarpReadAheadStart(e, p);
    for (; k + 4 <= kEnd; k += 4, e += 32, d += 16) {
        if constexpr (kAhead) {
            WarpReadAheadStep<4, false>(e, pa, S, R, job.scattered);
            WarpTouchMap<4>(e);
        }
        const int64_t p0 = p + Adv(e), p1 = p0 + Adv(e + 8);
        const int64_t p2 = p1 + Adv(e + 16), p3 = p2 + Adv(e + 24);
        p = p3;
        const __m128i s01 = PairSums32(S, R, p0, p1, e);
        const __m128i s23 = PairSums32(S, R, p2, p3, e + 16);
        // Prefix over the pixels of each register (lanes 4-7 += lanes 0-3), then chained.
        const __m128i t01 = _mm_add_epi16(_mm_add_epi16(s01, _mm_slli_si128(s01, 8)), run);
        const __m128i c01 = _mm_unpackhi_epi64(t01, t01);
        const __m128i t23 = _mm_add_epi16(_mm_add_epi16(s23, _mm_slli_si128(s23, 8)), c01);
        run = _mm_unpackhi_epi64(t23, t23);
        const __m128i out = _mm_packus_epi16(Outputs16(s01, t01), Outputs16(s23, t23));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
    }
    alignas(16) uint16_t last[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(last), run);
    for (int ch = 0; ch < 4; ++ch) cur.carry[ch] = last[ch] & 0xFF;
    cur.p = p;
    cur.k = k;
}

// ---- One carry through channels 0, 1, 2 (32-bit pixels; byte 3 kept) ----

// Inclusive prefix over the eight 16-bit lanes of x, plus the running total.
inline __m128i Prefix16x8(__m128i x, __m128i run) {
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 8));
    return _mm_add_epi16(x, run);
}

inline __m128i LastLane16(__m128i t) {
    const __m128i h = _mm_shufflehi_epi16(t, 0xFF);
    return _mm_unpackhi_epi64(h, h);
}

template <bool kAhead>
void Channels(const WarpJob& job, WarpCursor& cur, int kEnd) {
    const uint8_t* S = job.src;
    const ptrdiff_t R = 4 * static_cast<ptrdiff_t>(job.fxw);
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    uint8_t* d = job.dst + 4 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    int64_t p = cur.p;
    // Channel 3 adds nothing to the chain and its destination byte is kept.
    const __m128i rgb = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    __m128i run = _mm_set1_epi16(static_cast<short>(cur.carry[0]));
    int k = cur.k;
    int64_t pa = 0;
    if constexpr (kAhead)
        if (k < kEnd) pa = WarpReadAheadStart(e, p);
    for (; k + 4 <= kEnd; k += 4, e += 32, d += 16) {
        if constexpr (kAhead) {
            WarpReadAheadStep<4, false>(e, pa, S, R, job.scattered);
            WarpTouchMap<4>(e);
        }
        const int64_t p0 = p + Adv(e), p1 = p0 + Adv(e + 8);
        const int64_t p2 = p1 + Adv(e + 16), p3 = p2 + Adv(e + 24);
        p = p3;
        const __m128i s01 = _mm_and_si128(PairSums32(S, R, p0, p1, e), rgb);
        const __m128i s23 = _mm_and_si128(PairSums32(S, R, p2, p3, e + 16), rgb);
        const __m128i t01 = Prefix16x8(s01, run);
        const __m128i t23 = Prefix16x8(s23, LastLane16(t01));
        run = LastLane16(t23);
        const __m128i out = _mm_packus_epi16(Outputs16(s01, t01), Outputs16(s23, t23));
        const __m128i old = Load128(d);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                         _mm_or_si128(_mm_andnot_si128(keep, out), _mm_and_si128(keep, old)));
    }
    cur.carry[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(run)) & 0xFF;
    cur.p = p;
    cur.k = k;
}

// ---- One carry along the band (8-bit pixels) ----
template <bool kAhead>
void Band(const WarpJob& job, WarpCursor& cur, int kEnd) {
    const uint8_t* S = job.src;
    const ptrdiff_t R = job.fxw;
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    uint8_t* d = job.dst + job.bandStartPixel + cur.k;
    int64_t p = cur.p;
    const __m128i z = _mm_setzero_si128();
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    __m128i run = _mm_set1_epi32(static_cast<int>(cur.carry[0]));
    int k = cur.k;
    auto tap16 = [](const uint8_t* a) {
        uint16_t v;
        std::memcpy(&v, a, 2);
        return static_cast<int>(v);
    };
    int64_t pa = 0;
    if constexpr (kAhead)
        if (k < kEnd) pa = WarpReadAheadStart(e, p);
    for (; k + 8 <= kEnd; k += 8, e += 64, d += 8) {
        if constexpr (kAhead) WarpReadAheadStep<8, false>(e, pa, S, R, job.scattered);
        // (a, b) and (c, d) of eight pixels as 16-bit lanes.
        __m128i ab = z, cd = z;
        // Eight taps unrolled by a macro that ends its own statements: kept as laid out.
        // clang-format off
#define KYVEL_TAP(i)                                   \
    p += Adv(e + 8 * (i));                             \
    ab = _mm_insert_epi16(ab, tap16(S + p), i);        \
    cd = _mm_insert_epi16(cd, tap16(S + p + R), i);
        KYVEL_TAP(0) KYVEL_TAP(1) KYVEL_TAP(2) KYVEL_TAP(3)
        KYVEL_TAP(4) KYVEL_TAP(5) KYVEL_TAP(6) KYVEL_TAP(7)
#undef KYVEL_TAP
            // clang-format on
            // Weight dwords of pixels 0-3 and 4-7, split into (w0, w1) and (w2, w3) word pairs.
            const __m128 e01 = _mm_castsi128_ps(Load128(e)),
                         e23 = _mm_castsi128_ps(Load128(e + 16));
        const __m128 e45 = _mm_castsi128_ps(Load128(e + 32)), e67 = _mm_castsi128_ps(Load128(e + 48));
        const __m128i wA = _mm_castps_si128(_mm_shuffle_ps(e01, e23, 0x88));
        const __m128i wB = _mm_castps_si128(_mm_shuffle_ps(e45, e67, 0x88));
        auto sums = [&](__m128i w, __m128i abw, __m128i cdw) {
            const __m128i lo = _mm_shuffle_epi32(_mm_unpacklo_epi8(w, z), 0xD8);
            const __m128i hi = _mm_shuffle_epi32(_mm_unpackhi_epi8(w, z), 0xD8);
            const __m128i w01 = _mm_unpacklo_epi64(lo, hi), w23 = _mm_unpackhi_epi64(lo, hi);
            return _mm_add_epi32(_mm_madd_epi16(abw, w01), _mm_madd_epi16(cdw, w23));
        };
        const __m128i sA = sums(wA, _mm_unpacklo_epi8(ab, z), _mm_unpacklo_epi8(cd, z));
        const __m128i sB = sums(wB, _mm_unpackhi_epi8(ab, z), _mm_unpackhi_epi8(cd, z));
        __m128i tA = _mm_add_epi32(sA, _mm_slli_si128(sA, 4));
        tA = _mm_add_epi32(_mm_add_epi32(tA, _mm_slli_si128(tA, 8)), run);
        __m128i tB = _mm_add_epi32(sB, _mm_slli_si128(sB, 4));
        tB = _mm_add_epi32(_mm_add_epi32(tB, _mm_slli_si128(tB, 8)), _mm_shuffle_epi32(tA, 0xFF));
        run = _mm_shuffle_epi32(tB, 0xFF);
        auto outputs = [&](__m128i s, __m128i t) {
            const __m128i c = _mm_and_si128(_mm_sub_epi32(t, s), lowByte);
            return _mm_and_si128(_mm_srli_epi32(_mm_add_epi32(c, s), 8), lowByte);
        };
        const __m128i o16 = _mm_packs_epi32(outputs(sA, tA), outputs(sB, tB));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(d), _mm_packus_epi16(o16, o16));
    }
    cur.carry[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(run)) & 0xFF;
    cur.p = p;
    cur.k = k;
}

}  // namespace

bool Warp_SSE2Supported() { return __builtin_cpu_supports("sse2"); }

bool Warp_SSE2(const WarpJob& job) {
    if (!Warp_SSE2Supported()) return false;
    WarpRunVectorBand<Band<true>, Band<false>, Channels<true>, Channels<false>, Lanes<true>, Lanes<false>>(
        job);
    return true;
}

#else
bool Warp_SSE2Supported() { return false; }
bool Warp_SSE2(const WarpJob&) { return false; }
#endif

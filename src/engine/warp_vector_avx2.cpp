// SPDX-License-Identifier: GPL-3.0-or-later
// warp_vector_avx2.cpp -- the vector warp loops with 256-bit AVX2, chosen at run time when the
// processor has it; the carry chains are resolved by prefix sums as in warp_vector_sse2.cpp
#include <algorithm>
#include <cstring>

#include "engine/warp.h"
#include "engine/warp_readahead.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 headers (the 512-bit four-carry loop below) leave the don't-care operand of
// some conversions undefined on purpose, which its own uninitialised-use check then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#define KYVEL_AVX2 __attribute__((target("avx2")))

namespace {

inline int32_t Adv(const uint8_t* e) {
    int32_t d;
    std::memcpy(&d, e + 4, 4);
    return d;
}

inline uint32_t Tap16(const uint8_t* a) {
    uint16_t v;
    std::memcpy(&v, a, 2);
    return v;
}

KYVEL_AVX2 inline __m128i Load64(const uint8_t* a) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a));
}

KYVEL_AVX2 inline __m256i Load256(const uint8_t* a) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
}

// Two 8-byte loads side by side (the second loaded straight into the high half).
KYVEL_AVX2 inline __m128i Pair64(const uint8_t* a, const uint8_t* b) {
    return _mm_castps_si128(_mm_loadh_pi(_mm_castsi128_ps(Load64(a)), reinterpret_cast<const __m64*>(b)));
}

// A byte shuffle that makes 16-bit lanes of byte i (lanes 0-3) and byte j (lanes 4-7) of
// each 128-bit half, zero-extended.
KYVEL_AVX2 inline __m256i Spread16(char i, char j) {
    const char z = static_cast<char>(0x80);
    return _mm256_setr_epi8(i, z, i, z, i, z, i, z, j, z, j, z, j, z, j, z, i, z, i, z, i, z, i, z, j, z, j,
                            z, j, z, j, z);
}

// The four channel sums of four 32-bit pixels (16-bit lanes, pixel i in lanes 4i ... 4i+3).
KYVEL_AVX2 inline __m256i QuadSums32(const uint8_t* S, ptrdiff_t R, const int64_t* p, const uint8_t* e) {
    const __m256i z = _mm256_setzero_si256();
    // Per 128-bit half (two entries): each entry's weights as 16-bit lanes (w0 x4, w1 x4)
    // for the upper row and (w2 x4, w3 x4) for the lower one, one byte shuffle each.
    const __m256i w = Load256(e);
    const __m256i wt0 = _mm256_shuffle_epi8(w, Spread16(0, 1)), wb0 = _mm256_shuffle_epi8(w, Spread16(2, 3));
    const __m256i wt1 = _mm256_shuffle_epi8(w, Spread16(8, 9)),
                  wb1 = _mm256_shuffle_epi8(w, Spread16(10, 11));
    const __m256i top = _mm256_set_m128i(Pair64(S + p[2], S + p[3]), Pair64(S + p[0], S + p[1]));
    const __m256i bot =
        _mm256_set_m128i(Pair64(S + p[2] + R, S + p[3] + R), Pair64(S + p[0] + R, S + p[1] + R));
    const __m256i x0 = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(top, z), wt0),
                                        _mm256_mullo_epi16(_mm256_unpacklo_epi8(bot, z), wb0));
    const __m256i x1 = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(top, z), wt1),
                                        _mm256_mullo_epi16(_mm256_unpackhi_epi8(bot, z), wb1));
    return _mm256_add_epi16(_mm256_unpacklo_epi64(x0, x1), _mm256_unpackhi_epi64(x0, x1));
}

KYVEL_AVX2 inline __m256i Outputs16(__m256i s, __m256i t) {
    const __m256i carry = _mm256_and_si256(_mm256_sub_epi16(t, s), _mm256_set1_epi16(0xFF));
    return _mm256_srli_epi16(_mm256_add_epi16(carry, s), 8);
}

// Positions of the next n pixels (advances applied one after another).
inline void Positions(const uint8_t* e, int n, int64_t& p, int64_t* out) {
    for (int i = 0; i < n; ++i) {
        p += Adv(e + 8 * i);
        out[i] = p;
    }
}

// ---- Four carries, one per channel (32-bit pixels) ----

// Inclusive prefix over the four pixels of s (channel by channel), plus the running totals.
KYVEL_AVX2 inline __m256i PixelPrefix(__m256i s, __m256i run) {
    __m256i t = _mm256_add_epi16(s, _mm256_slli_si256(s, 8));
    const __m256i lowHalf = _mm256_permute2x128_si256(t, t, 0x08);  // [0 | low half]
    t = _mm256_add_epi16(t, _mm256_shuffle_epi32(lowHalf, 0xEE));
    return _mm256_add_epi16(t, run);
}

// The low bytes of the running totals of sixteen 16-bit lanes each, as 32 bytes in pixel order.
KYVEL_AVX2 inline __m256i LowBytes16(__m256i tA, __m256i tB) {
    const __m256i low = _mm256_set1_epi16(0xFF);
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(_mm256_and_si256(tA, low), _mm256_and_si256(tB, low)),
                                    0xD8);
}

template <bool kAhead, bool kRem = false>
KYVEL_AVX2 void Lanes(const WarpJob& job, WarpCursor& cur, int kEnd) {
    const uint8_t* S = job.src;
    const ptrdiff_t R = 4 * static_cast<ptrdiff_t>(job.fxw);
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    uint8_t* d = job.dst + 4 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    int64_t p = cur.p;
    const __m128i c4 =
        _mm_set_epi16(0, 0, 0, 0, static_cast<short>(cur.carry[3]), static_cast<short>(cur.carry[2]),
                      static_cast<short>(cur.carry[1]), static_cast<short>(cur.carry[0]));
    __m256i run = _mm256_broadcastq_epi64(c4);
    int k = cur.k;
    int64_t pos[8];
    int64_t pa = 0;
    if constexpr (kAhead)
        if (k < kEnd) pa = WarpReadAheadStart(e, p);
    for (; k + 8 <= kEnd; k += 8, e += 64, d += 32) {
        if constexpr (kAhead) {
            WarpReadAheadStep<8, true>(e, pa, S, R, job.scattered);
            WarpTouchMap<8>(e);
        }
        Positions(e, 8, p, pos);
        const __m256i sA = QuadSums32(S, R, pos, e);
        const __m256i sB = QuadSums32(S, R, pos + 4, e + 32);
        const __m256i tA = PixelPrefix(sA, run);
        const __m256i tB = PixelPrefix(sB, _mm256_permute4x64_epi64(tA, 0xFF));
        run = _mm256_permute4x64_epi64(tB, 0xFF);
        const __m256i out = _mm256_packus_epi16(Outputs16(sA, tA), Outputs16(sB, tB));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_permute4x64_epi64(out, 0xD8));
        if constexpr (kRem)
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(job.rem + 4 * static_cast<ptrdiff_t>(k - job.remStart)),
                LowBytes16(tA, tB));
    }
    const uint64_t last = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(run)));
    for (int ch = 0; ch < 4; ++ch) cur.carry[ch] = (last >> (16 * ch)) & 0xFF;
    cur.p = p;
    cur.k = k;
}

// ---- Four carries with 512-bit registers, where the processor has them ----
//
// One pixel per 128-bit lane: its 2 x 2 block (upper pair a b from a load at the tap, lower
// pair c d from a load that ends with the pair below, so only bytes of the taps' two rows are
// read), reordered so that each 32-bit lane holds one channel's four taps; one dot product of
// the entry's four weights with the taps gives the channel's sum, exact in 32 bits. The dot
// product takes unsigned by signed bytes, so the taps enter as (t - 128) and the sum starts
// at 128 times the weight sum.

#define KYVEL_AVX512W __attribute__((target("avx2,avx512f,avx512bw,avx512vl,avx512vnni")))

// S2 is S + R - 8: the lower pair's load ends with it.
KYVEL_AVX512W inline __m512i Blocks4(const uint8_t* S, const uint8_t* S2, const int64_t* p) {
    auto at = [](const uint8_t* a) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)); };
    __m512i top = _mm512_castsi128_si512(at(S + p[0]));
    __m512i bot = _mm512_castsi128_si512(at(S2 + p[0]));
    top = _mm512_inserti32x4(top, at(S + p[1]), 1);
    bot = _mm512_inserti32x4(bot, at(S2 + p[1]), 1);
    top = _mm512_inserti32x4(top, at(S + p[2]), 2);
    bot = _mm512_inserti32x4(bot, at(S2 + p[2]), 2);
    top = _mm512_inserti32x4(top, at(S + p[3]), 3);
    bot = _mm512_inserti32x4(bot, at(S2 + p[3]), 3);
    return _mm512_mask_blend_epi32(0xCCCC, top, bot);  // a b from the upper row, c d from the lower
}

// The channel sums of the four pixels whose entries are at e (one pixel per 128-bit lane).
KYVEL_AVX512W inline __m512i QuadSumsDot(__m512i blocks, const uint8_t* e) {
    const __m512i order =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
    const __m512i x =
        _mm512_xor_si512(_mm512_shuffle_epi8(blocks, order), _mm512_set1_epi8(static_cast<char>(0x80)));
    const __m512i w =
        _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 0, 0, 0, 2, 2, 2, 2, 4, 4, 4, 4, 6, 6, 6, 6),
                                 _mm512_castsi256_si512(Load256(e)));
    const __m512i bias =
        _mm512_slli_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), w, _mm512_set1_epi8(1)), 7);
    return _mm512_dpbusd_epi32(bias, w, x);
}

// x moved up by one and two 128-bit lanes, zeros shifted in.
KYVEL_AVX512W inline __m512i UpLane1(__m512i x) { return _mm512_alignr_epi64(x, _mm512_setzero_si512(), 6); }
KYVEL_AVX512W inline __m512i UpLane2(__m512i x) { return _mm512_alignr_epi64(x, _mm512_setzero_si512(), 4); }

KYVEL_AVX512W inline __m512i Outputs32W(__m512i s, __m512i t) {
    const __m512i carry = _mm512_and_si512(_mm512_sub_epi32(t, s), _mm512_set1_epi32(0xFF));
    return _mm512_srli_epi32(_mm512_add_epi32(carry, s), 8);
}

// Four pixels: their sums, running totals (run: the totals so far, in every lane; left at
// the fourth pixel's), outputs at d and, where r is set, the low bytes of the totals.
KYVEL_AVX512W inline void Wide4(const uint8_t* S, const uint8_t* S2, const int64_t* pos, const uint8_t* e,
                                uint8_t* d, uint8_t* r, __m512i& run) {
    const __m512i s = QuadSumsDot(Blocks4(S, S2, pos), e);
    __m512i t = _mm512_add_epi32(s, UpLane1(s));
    t = _mm512_add_epi32(_mm512_add_epi32(t, UpLane2(t)), run);
    run = _mm512_shuffle_i32x4(t, t, 0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm512_cvtepi32_epi8(Outputs32W(s, t)));
    if (r) _mm_storeu_si128(reinterpret_cast<__m128i*>(r), _mm512_cvtepi32_epi8(t));
}

// Eight pixels a step, with the read-ahead's two touches (a step of sixteen with two touches
// saves instructions but leaves swirling maps waiting on their source lines).
template <bool kAhead, bool kRem = false, int kStep = 8>
KYVEL_AVX512W void LanesWide(const WarpJob& job, WarpCursor& cur, int kEnd) {
    const uint8_t* S = job.src;
    const ptrdiff_t R = 4 * static_cast<ptrdiff_t>(job.fxw);
    const uint8_t* S2 = S + R - 8;
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    uint8_t* d = job.dst + 4 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    int64_t p = cur.p;
    // The running totals of the four channels, in every 128-bit lane.
    __m512i run = _mm512_broadcast_i32x4(
        _mm_setr_epi32(static_cast<int>(cur.carry[0]), static_cast<int>(cur.carry[1]),
                       static_cast<int>(cur.carry[2]), static_cast<int>(cur.carry[3])));
    int k = cur.k;
    int64_t pos[4];
    int64_t pa = 0;
    if constexpr (kAhead)
        if (k < kEnd) pa = WarpReadAheadStart(e, p);
    for (; k + kStep <= kEnd; k += kStep, e += 8 * kStep, d += 4 * kStep) {
        if constexpr (kAhead) {
            WarpReadAheadStep<kStep, true>(e, pa, S, R, job.scattered);
            WarpTouchMap<kStep>(e);
        }
        for (int q = 0; q < kStep; q += 4) {
            Positions(e + 8 * q, 4, p, pos);
            uint8_t* r = nullptr;
            if constexpr (kRem) r = job.rem + 4 * static_cast<ptrdiff_t>(k + q - job.remStart);
            Wide4(S, S2, pos, e + 8 * q, d + 4 * q, r, run);
        }
    }
    alignas(16) uint32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm512_castsi512_si128(run));
    for (int ch = 0; ch < 4; ++ch) cur.carry[ch] = c[ch] & 0xFF;
    cur.p = p;
    cur.k = k;
}

// ---- One carry through channels 0, 1, 2 (32-bit pixels; byte 3 kept) ----

// Each 128-bit half filled with its own last 16-bit lane.
KYVEL_AVX2 inline __m256i HalfLast16(__m256i t) {
    const __m256i h = _mm256_shufflehi_epi16(t, 0xFF);
    return _mm256_unpackhi_epi64(h, h);
}

// Inclusive prefix over the sixteen 16-bit lanes of x, plus the running total.
KYVEL_AVX2 inline __m256i Prefix16x16(__m256i x, __m256i run) {
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 2));
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 4));
    x = _mm256_add_epi16(x, _mm256_slli_si256(x, 8));
    const __m256i h = HalfLast16(x);
    x = _mm256_add_epi16(x, _mm256_permute2x128_si256(h, h, 0x08));
    return _mm256_add_epi16(x, run);
}

KYVEL_AVX2 inline __m256i AllLast16(__m256i t) { return _mm256_permute4x64_epi64(HalfLast16(t), 0xFF); }

template <bool kAhead, bool kRem = false>
KYVEL_AVX2 void Channels(const WarpJob& job, WarpCursor& cur, int kEnd) {
    const uint8_t* S = job.src;
    const ptrdiff_t R = 4 * static_cast<ptrdiff_t>(job.fxw);
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    uint8_t* d = job.dst + 4 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    int64_t p = cur.p;
    const __m256i rgb = _mm256_set1_epi64x(0x0000FFFFFFFFFFFFll);
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    __m256i run = _mm256_set1_epi16(static_cast<short>(cur.carry[0]));
    int k = cur.k;
    int64_t pos[8];
    int64_t pa = 0;
    if constexpr (kAhead)
        if (k < kEnd) pa = WarpReadAheadStart(e, p);
    for (; k + 8 <= kEnd; k += 8, e += 64, d += 32) {
        if constexpr (kAhead) {
            WarpReadAheadStep<8, true>(e, pa, S, R, job.scattered);
            WarpTouchMap<8>(e);
        }
        Positions(e, 8, p, pos);
        const __m256i sA = _mm256_and_si256(QuadSums32(S, R, pos, e), rgb);
        const __m256i sB = _mm256_and_si256(QuadSums32(S, R, pos + 4, e + 32), rgb);
        const __m256i tA = Prefix16x16(sA, run);
        const __m256i tB = Prefix16x16(sB, AllLast16(tA));
        run = AllLast16(tB);
        const __m256i out =
            _mm256_permute4x64_epi64(_mm256_packus_epi16(Outputs16(sA, tA), Outputs16(sB, tB)), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(out, Load256(d), keep));
        // Lane 3 of each pixel adds 0, so its total is the one after channel 2.
        if constexpr (kRem)
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(job.rem + 4 * static_cast<ptrdiff_t>(k - job.remStart)),
                LowBytes16(tA, tB));
    }
    cur.carry[0] = static_cast<uint32_t>(_mm256_cvtsi256_si32(run)) & 0xFF;
    cur.p = p;
    cur.k = k;
}

// ---- One carry along the band (8-bit pixels) ----

// Sums of eight 8-bit pixels from their tap dwords (a, b, c, d) and weight dwords.
KYVEL_AVX2 inline __m256i OctSums8(__m256i taps, __m256i w) {
    const __m256i z = _mm256_setzero_si256();
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(taps, z), _mm256_unpacklo_epi8(w, z));
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(taps, z), _mm256_unpackhi_epi8(w, z));
    return _mm256_hadd_epi32(lo, hi);
}

// The weight dwords of eight entries in pixel order.
KYVEL_AVX2 inline __m256i OctWeights(const uint8_t* e) {
    const __m256 a = _mm256_castsi256_ps(Load256(e)), b = _mm256_castsi256_ps(Load256(e + 32));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(a, b, 0x88)), 0xD8);
}

KYVEL_AVX2 inline __m256i Prefix32x8(__m256i s, __m256i run) {
    __m256i t = _mm256_add_epi32(s, _mm256_slli_si256(s, 4));
    t = _mm256_add_epi32(t, _mm256_slli_si256(t, 8));
    const __m256i lowHalf = _mm256_permute2x128_si256(t, t, 0x08);
    t = _mm256_add_epi32(t, _mm256_shuffle_epi32(lowHalf, 0xFF));
    return _mm256_add_epi32(t, run);
}

KYVEL_AVX2 inline __m256i Outputs32(__m256i s, __m256i t) {
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    const __m256i c = _mm256_and_si256(_mm256_sub_epi32(t, s), lowByte);
    return _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(c, s), 8), lowByte);
}

template <bool kAhead, bool kRem = false>
KYVEL_AVX2 void Band(const WarpJob& job, WarpCursor& cur, int kEnd) {
    const uint8_t* S = job.src;
    const ptrdiff_t R = job.fxw;
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    uint8_t* d = job.dst + job.bandStartPixel + cur.k;
    int64_t p = cur.p;
    __m256i run = _mm256_set1_epi32(static_cast<int>(cur.carry[0]));
    const __m256i last = _mm256_set1_epi32(7);
    int k = cur.k;
    int64_t pa = 0;
    if constexpr (kAhead)
        if (k < kEnd) pa = WarpReadAheadStart(e, p);
    for (; k + 16 <= kEnd; k += 16, e += 128, d += 16) {
        if constexpr (kAhead) WarpReadAheadStep<16, false>(e, pa, S, R, job.scattered);
        // The four taps of a pixel as one dword (a, b, c, d), built in registers.
        uint32_t t[16];
        for (int i = 0; i < 16; ++i) {
            p += Adv(e + 8 * i);
            t[i] = Tap16(S + p) | Tap16(S + p + R) << 16;
        }
        const __m256i tapsA = _mm256_setr_epi32(
            static_cast<int>(t[0]), static_cast<int>(t[1]), static_cast<int>(t[2]), static_cast<int>(t[3]),
            static_cast<int>(t[4]), static_cast<int>(t[5]), static_cast<int>(t[6]), static_cast<int>(t[7]));
        const __m256i tapsB =
            _mm256_setr_epi32(static_cast<int>(t[8]), static_cast<int>(t[9]), static_cast<int>(t[10]),
                              static_cast<int>(t[11]), static_cast<int>(t[12]), static_cast<int>(t[13]),
                              static_cast<int>(t[14]), static_cast<int>(t[15]));
        const __m256i sA = OctSums8(tapsA, OctWeights(e));
        const __m256i sB = OctSums8(tapsB, OctWeights(e + 64));
        const __m256i tA = Prefix32x8(sA, run);
        const __m256i tB = Prefix32x8(sB, _mm256_permutevar8x32_epi32(tA, last));
        run = _mm256_permutevar8x32_epi32(tB, last);
        const __m256i w16 =
            _mm256_permute4x64_epi64(_mm256_packs_epi32(Outputs32(sA, tA), Outputs32(sB, tB)), 0xD8);
        const __m256i b8 = _mm256_permute4x64_epi64(_mm256_packus_epi16(w16, w16), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(b8));
        if constexpr (kRem) {
            const __m256i low = _mm256_set1_epi32(0xFF);
            const __m256i r16 = _mm256_permute4x64_epi64(
                _mm256_packs_epi32(_mm256_and_si256(tA, low), _mm256_and_si256(tB, low)), 0xD8);
            const __m256i r8 = _mm256_permute4x64_epi64(_mm256_packus_epi16(r16, r16), 0x08);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(job.rem + (k - job.remStart)),
                             _mm256_castsi256_si128(r8));
        }
    }
    cur.carry[0] = static_cast<uint32_t>(_mm256_cvtsi256_si32(run)) & 0xFF;
    cur.p = p;
    cur.k = k;
}

// A range of the band with one carry rule's loops: with the read-ahead as far as it stays in
// the band, then without it; the vector loops stop at their last whole block.
template <auto Ahead, auto Plain>
void RangeLoops(const WarpJob& job, WarpCursor& cur, int kEnd) {
    Ahead(job, cur, std::min(kEnd, WarpReadAheadEnd(job.bandPixels)));
    Plain(job, cur, kEnd);
}

}  // namespace

bool Warp_AVX2Supported() { return __builtin_cpu_supports("avx2"); }

namespace {
bool bUseWide = true;

// The 512-bit four-carry loop runs where the processor has it and rows are at least two pixels
// wide (its loads then stay within the bytes the taps' two rows span).
bool WideFor(const WarpJob& job) {
    static const bool bHave = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                              __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
    return bUseWide && bHave && job.carry == kCarryLanes && job.fxw >= 2;
}
}  // namespace

void Warp_AVX2UseWide(bool bOn) { bUseWide = bOn; }

bool Warp_AVX2Range(const WarpJob& job, WarpCursor& cur, int kEnd) {
    if (!Warp_AVX2Supported()) return false;
    const bool rem = job.rem != nullptr;
    switch (job.carry) {
        case kCarryBand:
            if (rem)
                RangeLoops<Band<true, true>, Band<false, true>>(job, cur, kEnd);
            else
                RangeLoops<Band<true>, Band<false>>(job, cur, kEnd);
            break;
        case kCarryChannels:
            if (rem)
                RangeLoops<Channels<true, true>, Channels<false, true>>(job, cur, kEnd);
            else
                RangeLoops<Channels<true>, Channels<false>>(job, cur, kEnd);
            break;
        case kCarryLanes:
            if (WideFor(job)) {
                if (rem)
                    RangeLoops<LanesWide<true, true>, LanesWide<false, true>>(job, cur, kEnd);
                else
                    RangeLoops<LanesWide<true>, LanesWide<false>>(job, cur, kEnd);
            } else {
                if (rem)
                    RangeLoops<Lanes<true, true>, Lanes<false, true>>(job, cur, kEnd);
                else
                    RangeLoops<Lanes<true>, Lanes<false>>(job, cur, kEnd);
            }
            break;
    }
    Warp_ReferenceRange(job, cur, kEnd);
    return true;
}

bool Warp_AVX2(const WarpJob& job) {
    if (!Warp_AVX2Supported()) return false;
    if (WideFor(job)) {
        WarpCursor cur = WarpStart(job);
        WarpRunLoop<LanesWide<true>, LanesWide<false>>(job, cur);
        Warp_ReferenceRange(job, cur, job.bandPixels);
        return true;
    }
    WarpRunVectorBand<Band<true>, Band<false>, Channels<true>, Channels<false>, Lanes<true>, Lanes<false>>(
        job);
    return true;
}

#else
bool Warp_AVX2Supported() { return false; }
void Warp_AVX2UseWide(bool) {}
bool Warp_AVX2(const WarpJob&) { return false; }
bool Warp_AVX2Range(const WarpJob&, WarpCursor&, int) { return false; }
#endif

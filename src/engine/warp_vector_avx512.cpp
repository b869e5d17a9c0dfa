// SPDX-License-Identifier: GPL-3.0-or-later
// warp_vector_avx512.cpp -- the vector warp loops with 512-bit AVX-512 (byte permutes and dot
// products), chosen at run time when the processor has them
//
// The carry chains are resolved by prefix sums as in warp_vector_sse2.cpp. The taps of a block
// of pixels are picked out of two 128-byte windows of the source (the rows at the block's first
// position and one row below) with byte permutes, when every tap of the block lies inside
// them; that holds for nearly every block of a smooth map. Other blocks load their taps one by
// one (or gather them).
#include <cstring>

#include "engine/warp.h"
#include "engine/warp_readahead.h"

#if defined(__x86_64__)
// GCC 12's AVX-512 headers leave the don't-care operand of some conversions undefined on
// purpose, which its own uninitialised-use check then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#define KYVEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vnni")))

namespace {

// Bytes a window reaches before the block's first tap (maps that run backwards).
constexpr int kWindowLead = 32;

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

KYVEL_AVX512 inline __m512i Load512(const void* a) { return _mm512_loadu_si512(a); }

// x moved up by n 32-bit (or 64-bit) lanes, zeros shifted in.
template <int n>
KYVEL_AVX512 inline __m512i Up32(__m512i x) {
    return _mm512_alignr_epi32(x, _mm512_setzero_si512(), 16 - n);
}
template <int n>
KYVEL_AVX512 inline __m512i Up64(__m512i x) {
    return _mm512_alignr_epi64(x, _mm512_setzero_si512(), 8 - n);
}

KYVEL_AVX512 inline __m512i Prefix32(__m512i x) {
    x = _mm512_add_epi32(x, Up32<1>(x));
    x = _mm512_add_epi32(x, Up32<2>(x));
    x = _mm512_add_epi32(x, Up32<4>(x));
    return _mm512_add_epi32(x, Up32<8>(x));
}

KYVEL_AVX512 inline __m512i Prefix64Lanes16(__m512i x) {  // per 16-bit channel, over 8 pixels
    x = _mm512_add_epi16(x, Up64<1>(x));
    x = _mm512_add_epi16(x, Up64<2>(x));
    return _mm512_add_epi16(x, Up64<4>(x));
}

KYVEL_AVX512 inline __m512i Prefix64(__m512i x) {  // 64-bit lanes
    x = _mm512_add_epi64(x, Up64<1>(x));
    x = _mm512_add_epi64(x, Up64<2>(x));
    return _mm512_add_epi64(x, Up64<4>(x));
}

// The two 128-byte windows (row at base, and one row down) if they lie inside the source.
struct Windows {
    __m512i topLo, topHi, botLo, botHi;
};

KYVEL_AVX512 inline bool LoadWindows(const WarpJob& job, ptrdiff_t R, int64_t base, Windows* w) {
    if (base < 0 || static_cast<uint64_t>(base + R + 128) > job.srcBytes) return false;
    const uint8_t* a = job.src + base;
    w->topLo = Load512(a);
    w->topHi = Load512(a + 64);
    w->botLo = Load512(a + R);
    w->botHi = Load512(a + R + 64);
    return true;
}

// ---- One carry along the band (8-bit pixels), 16 pixels per step ----
template <bool kAhead>
KYVEL_AVX512 void Band(const WarpJob& job, WarpCursor& cur, int kEnd) {
    const uint8_t* S = job.src;
    const ptrdiff_t R = job.fxw;
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    uint8_t* d = job.dst + job.bandStartPixel + cur.k;
    const __m512i evenIdx = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    const __m512i oddIdx = _mm512_add_epi32(evenIdx, _mm512_set1_epi32(1));
    const __m512i last = _mm512_set1_epi32(15);
    const __m512i flip = _mm512_set1_epi32(static_cast<int>(0x80808080u));
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i lowByte = _mm512_set1_epi32(0xFF);
    // Byte i of each dword reads window offset (off, off + 1, off, off + 1)[i].
    const __m512i spread = _mm512_set4_epi32(0x0C0C0C0C, 0x08080808, 0x04040404, 0x00000000);
    const __m512i step = _mm512_set1_epi32(0x01000100);
    const __m512i lead = _mm512_set1_epi32(kWindowLead);
    const __m512i span = _mm512_set1_epi32(126);
    __m512i pos = _mm512_set1_epi32(static_cast<int>(cur.p));
    __m512i run = _mm512_set1_epi32(static_cast<int>(cur.carry[0]));
    int k = cur.k;
    int64_t pa = 0;
    if constexpr (kAhead)
        if (k < kEnd) pa = WarpReadAheadStart(e, cur.p);
    for (; k + 16 <= kEnd; k += 16, e += 128, d += 16) {
        if constexpr (kAhead) WarpReadAheadStep<16, false>(e, pa, job.src, R, job.scattered);
        const __m512i e0 = Load512(e), e1 = Load512(e + 64);
        const __m512i w = _mm512_permutex2var_epi32(e0, evenIdx, e1);
        pos = _mm512_add_epi32(Prefix32(_mm512_permutex2var_epi32(e0, oddIdx, e1)), pos);
        const int64_t p0 = _mm_cvtsi128_si32(_mm512_castsi512_si128(pos));
        const __m512i off =
            _mm512_add_epi32(_mm512_sub_epi32(pos, _mm512_set1_epi32(static_cast<int>(p0))), lead);
        Windows win;
        __m512i x;
        if (_mm512_cmpgt_epu32_mask(off, span) == 0 && LoadWindows(job, R, p0 - kWindowLead, &win)) {
            const __m512i idx = _mm512_add_epi8(_mm512_shuffle_epi8(off, spread), step);
            const __m512i top = _mm512_permutex2var_epi8(win.topLo, idx, win.topHi);
            const __m512i bot = _mm512_permutex2var_epi8(win.botLo, idx, win.botHi);
            x = _mm512_mask_blend_epi16(0xAAAAAAAA, top, bot);  // (a, b, c, d) per pixel
        } else {
            // Positions again one after another (reading them back from the vector would wait
            // for its store), taps loaded one by one.
            int64_t q = p0;
            int t[16];
            for (int i = 0; i < 16; ++i) {
                if (i) q += Adv(e + 8 * i);
                t[i] = static_cast<int>(Tap16(S + q) | Tap16(S + q + R) << 16);
            }
            x = _mm512_setr_epi32(t[0], t[1], t[2], t[3], t[4], t[5], t[6], t[7], t[8], t[9], t[10], t[11],
                                  t[12], t[13], t[14], t[15]);
        }
        pos = _mm512_permutexvar_epi32(last, pos);
        // Unsigned by unsigned bytes through the unsigned-by-signed dot product:
        // sum a w = sum a (w - 128) + 128 sum a.
        const __m512i dot = _mm512_dpbusd_epi32(_mm512_setzero_si512(), x, _mm512_xor_si512(w, flip));
        const __m512i plain = _mm512_dpbusd_epi32(_mm512_setzero_si512(), x, ones);
        const __m512i s = _mm512_add_epi32(dot, _mm512_slli_epi32(plain, 7));
        const __m512i t = _mm512_add_epi32(Prefix32(s), run);
        run = _mm512_permutexvar_epi32(last, t);
        const __m512i c = _mm512_and_si512(_mm512_sub_epi32(t, s), lowByte);
        const __m512i out = _mm512_srli_epi32(_mm512_add_epi32(c, s), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm512_cvtepi32_epi8(out));
    }
    cur.carry[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(run))) & 0xFF;
    cur.p = _mm_cvtsi128_si32(_mm512_castsi512_si128(pos));
    cur.k = k;
}

// ---- 32-bit pixels, 8 per step ----

// Eight 8-byte loads, one per 64-bit lane.
KYVEL_AVX512 inline __m512i Quads(const uint8_t* base, const int64_t* at) {
    auto pair = [base, at](int i) {
        const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + at[i]));
        return _mm_castpd_si128(
            _mm_loadh_pd(_mm_castsi128_pd(lo), reinterpret_cast<const double*>(base + at[i + 1])));
    };
    const __m256i a = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(0)), pair(2), 1);
    const __m256i b = _mm256_inserti128_si256(_mm256_castsi128_si256(pair(4)), pair(6), 1);
    return _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
}

// The taps of eight pixels at 64-bit positions: (tap, right) and (below, below right) per
// 64-bit lane.
KYVEL_AVX512 inline void Taps32(const WarpJob& job, ptrdiff_t R, const uint8_t* e, __m512i pos, __m512i* top,
                                __m512i* bot) {
    const int64_t p0 = _mm_cvtsi128_si64(_mm512_castsi512_si128(pos));
    const __m512i off =
        _mm512_add_epi64(_mm512_sub_epi64(pos, _mm512_set1_epi64(p0)), _mm512_set1_epi64(kWindowLead));
    Windows win;
    if (_mm512_cmpgt_epu64_mask(off, _mm512_set1_epi64(120)) == 0 &&
        LoadWindows(job, R, p0 - kWindowLead, &win)) {
        // Every byte of a 64-bit lane reads window offset off + 0 ... off + 7.
        const __m512i spread = _mm512_set_epi64(
            0x0808080808080808ll, 0x0000000000000000ll, 0x0808080808080808ll, 0x0000000000000000ll,
            0x0808080808080808ll, 0x0000000000000000ll, 0x0808080808080808ll, 0x0000000000000000ll);
        const __m512i idx =
            _mm512_add_epi8(_mm512_shuffle_epi8(off, spread), _mm512_set1_epi64(0x0706050403020100ll));
        *top = _mm512_permutex2var_epi8(win.topLo, idx, win.topHi);
        *bot = _mm512_permutex2var_epi8(win.botLo, idx, win.botHi);
    } else {
        // Loaded one by one (faster here than the gather instructions), at positions stepped
        // again from the first.
        int64_t at[8];
        at[0] = p0;
        for (int i = 1; i < 8; ++i) at[i] = at[i - 1] + Adv(e + 8 * i);
        *top = Quads(job.src, at);
        *bot = Quads(job.src + R, at);
    }
}

// The four channel sums of eight pixels (16-bit lanes, pixel i in lanes 4i ... 4i+3) from
// their taps and their entries.
KYVEL_AVX512 inline __m512i OctSums32(__m512i top, __m512i bot, __m512i entries) {
    const __m512i z = _mm512_setzero_si512();
    // Per 128-bit lane, two pixels: weights as (w0 x4, w1 x4) and (w2 x4, w3 x4).
    const __m512i w = _mm512_unpacklo_epi8(_mm512_shuffle_epi32(entries, _MM_PERM_CACA), z);
    const __m512i y0 = _mm512_unpacklo_epi16(w, w), y1 = _mm512_unpackhi_epi16(w, w);
    const __m512i wt0 = _mm512_unpacklo_epi32(y0, y0), wb0 = _mm512_unpackhi_epi32(y0, y0);
    const __m512i wt1 = _mm512_unpacklo_epi32(y1, y1), wb1 = _mm512_unpackhi_epi32(y1, y1);
    const __m512i x0 = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpacklo_epi8(top, z), wt0),
                                        _mm512_mullo_epi16(_mm512_unpacklo_epi8(bot, z), wb0));
    const __m512i x1 = _mm512_add_epi16(_mm512_mullo_epi16(_mm512_unpackhi_epi8(top, z), wt1),
                                        _mm512_mullo_epi16(_mm512_unpackhi_epi8(bot, z), wb1));
    return _mm512_add_epi16(_mm512_unpacklo_epi64(x0, x1), _mm512_unpackhi_epi64(x0, x1));
}

KYVEL_AVX512 inline __m512i Outputs16(__m512i s, __m512i t) {
    const __m512i carry = _mm512_and_si512(_mm512_sub_epi16(t, s), _mm512_set1_epi16(0xFF));
    return _mm512_srli_epi16(_mm512_add_epi16(carry, s), 8);
}

// The channel sums of eight pixels as 32-bit lanes, pixels 0, 2, 4, 6 in *even and 1, 3, 5, 7
// in *odd (one pixel per 128-bit lane, channel c in lane c). Each channel's four taps are
// gathered into one 32-bit lane and multiplied with the entry's four weights by one dot
// product of unsigned weights and signed bytes: the taps enter as (tap - 128), and the sum
// starts at 128 times the weight sum.
KYVEL_AVX512 inline void OctSumsDot(__m512i top, __m512i bot, __m512i entries, __m512i* even, __m512i* odd) {
    const __m512i flip = _mm512_set1_epi8(static_cast<char>(0x80));
    top = _mm512_xor_si512(top, flip);
    bot = _mm512_xor_si512(bot, flip);
    // After interleaving the two rows: a0 c0 a1 c1 a2 c2 a3 c3 b0 d0 b1 d1 ... (a tap, b right,
    // c below, d below right); gathered per channel as a b c d.
    const __m512i order =
        _mm512_broadcast_i32x4(_mm_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15));
    const __m512i xe = _mm512_shuffle_epi8(_mm512_unpacklo_epi8(top, bot), order);
    const __m512i xo = _mm512_shuffle_epi8(_mm512_unpackhi_epi8(top, bot), order);
    const __m512i bias =
        _mm512_slli_epi32(_mm512_dpbusd_epi32(_mm512_setzero_si512(), entries, _mm512_set1_epi8(1)), 7);
    *even = _mm512_dpbusd_epi32(_mm512_shuffle_epi32(bias, _MM_PERM_AAAA),
                                _mm512_shuffle_epi32(entries, _MM_PERM_AAAA), xe);
    *odd = _mm512_dpbusd_epi32(_mm512_shuffle_epi32(bias, _MM_PERM_CCCC),
                               _mm512_shuffle_epi32(entries, _MM_PERM_CCCC), xo);
}

KYVEL_AVX512 inline __m512i Outputs32(__m512i s, __m512i t) {
    const __m512i carry = _mm512_and_si512(_mm512_sub_epi32(t, s), _mm512_set1_epi32(0xFF));
    return _mm512_srli_epi32(_mm512_add_epi32(carry, s), 8);
}

// Four carries, one per channel.
template <bool kAhead>
KYVEL_AVX512 void Lanes(const WarpJob& job, WarpCursor& cur, int kEnd) {
    const ptrdiff_t R = 4 * static_cast<ptrdiff_t>(job.fxw);
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    uint8_t* d = job.dst + 4 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    const __m512i last = _mm512_set1_epi64(7);
    __m512i pos = _mm512_set1_epi64(cur.p);
    // Running totals of the four channels, in every 128-bit lane.
    __m512i run = _mm512_broadcast_i32x4(
        _mm_setr_epi32(static_cast<int>(cur.carry[0]), static_cast<int>(cur.carry[1]),
                       static_cast<int>(cur.carry[2]), static_cast<int>(cur.carry[3])));
    int k = cur.k;
    int64_t pa = 0;
    if constexpr (kAhead)
        if (k < kEnd) pa = WarpReadAheadStart(e, cur.p);
    for (; k + 8 <= kEnd; k += 8, e += 64, d += 32) {
        if constexpr (kAhead) {
            WarpReadAheadStep<8, true>(e, pa, job.src, R, job.scattered);
            WarpTouchMap<8>(e);
        }
        const __m512i entries = Load512(e);
        pos = _mm512_add_epi64(Prefix64(_mm512_srai_epi64(entries, 32)), pos);
        __m512i top, bot;
        Taps32(job, R, e, pos, &top, &bot);
        pos = _mm512_permutexvar_epi64(last, pos);
        __m512i se, so;
        OctSumsDot(top, bot, entries, &se, &so);
        // Totals in pixel order: pairs (2j, 2j + 1) summed, then carried over the lanes.
        const __m512i pairs = _mm512_add_epi32(se, so);
        __m512i incl = _mm512_add_epi32(pairs, Up64<2>(pairs));
        incl = _mm512_add_epi32(incl, Up64<4>(incl));
        const __m512i te = _mm512_add_epi32(_mm512_add_epi32(_mm512_sub_epi32(incl, pairs), se), run);
        const __m512i to = _mm512_add_epi32(incl, run);
        run = _mm512_shuffle_i32x4(to, to, 0xFF);
        const __m512i words = _mm512_packus_epi32(Outputs32(se, te), Outputs32(so, to));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm512_cvtepi16_epi8(words));
    }
    alignas(16) uint32_t c[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm512_castsi512_si128(run));
    for (int ch = 0; ch < 4; ++ch) cur.carry[ch] = c[ch] & 0xFF;
    cur.p = _mm_cvtsi128_si64(_mm512_castsi512_si128(pos));
    cur.k = k;
}

// Each 128-bit lane filled with its own last 16-bit lane.
KYVEL_AVX512 inline __m512i LaneLast16(__m512i t) {
    const __m512i h = _mm512_shufflehi_epi16(t, 0xFF);
    return _mm512_unpackhi_epi64(h, h);
}

// One carry through channels 0, 1, 2; byte 3 of the destination is kept.
template <bool kAhead>
KYVEL_AVX512 void Channels(const WarpJob& job, WarpCursor& cur, int kEnd) {
    const ptrdiff_t R = 4 * static_cast<ptrdiff_t>(job.fxw);
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    uint8_t* d = job.dst + 4 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    const __m512i last = _mm512_set1_epi64(7);
    const __m512i rgb = _mm512_set1_epi64(0x0000FFFFFFFFFFFFll);
    __m512i pos = _mm512_set1_epi64(cur.p);
    __m512i run = _mm512_set1_epi16(static_cast<short>(cur.carry[0]));
    int k = cur.k;
    int64_t pa = 0;
    if constexpr (kAhead)
        if (k < kEnd) pa = WarpReadAheadStart(e, cur.p);
    for (; k + 8 <= kEnd; k += 8, e += 64, d += 32) {
        if constexpr (kAhead) {
            WarpReadAheadStep<8, true>(e, pa, job.src, R, job.scattered);
            WarpTouchMap<8>(e);
        }
        const __m512i entries = Load512(e);
        pos = _mm512_add_epi64(Prefix64(_mm512_srai_epi64(entries, 32)), pos);
        __m512i top, bot;
        Taps32(job, R, e, pos, &top, &bot);
        pos = _mm512_permutexvar_epi64(last, pos);
        const __m512i s = _mm512_and_si512(OctSums32(top, bot, entries), rgb);
        // Prefix over all 32 lanes: within each 128-bit lane, then lane totals carried over.
        __m512i t = _mm512_add_epi16(s, _mm512_bslli_epi128(s, 2));
        t = _mm512_add_epi16(t, _mm512_bslli_epi128(t, 4));
        t = _mm512_add_epi16(t, _mm512_bslli_epi128(t, 8));
        t = _mm512_add_epi16(t, Up64<2>(LaneLast16(t)));
        t = _mm512_add_epi16(t, Up64<4>(LaneLast16(t)));
        t = _mm512_add_epi16(t, run);
        run = _mm512_permutexvar_epi64(last, LaneLast16(t));
        _mm256_mask_storeu_epi8(d, 0x77777777u, _mm512_cvtepi16_epi8(Outputs16(s, t)));
    }
    cur.carry[0] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(run))) & 0xFF;
    cur.p = _mm_cvtsi128_si64(_mm512_castsi512_si128(pos));
    cur.k = k;
}

}  // namespace

bool Warp_AVX512Supported() {
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vnni");
}

bool Warp_AVX512(const WarpJob& job) {
    if (!Warp_AVX512Supported()) return false;
    WarpRunVectorBand<Band<true>, Band<false>, Channels<true>, Channels<false>, Lanes<true>, Lanes<false>>(
        job);
    return true;
}

#else
bool Warp_AVX512Supported() { return false; }
bool Warp_AVX512(const WarpJob&) { return false; }
#endif

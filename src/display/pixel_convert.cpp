// SPDX-License-Identifier: GPL-3.0-or-later
// pixel_convert.cpp -- row converters of the presentation: table paths and vector fast paths
// (SSE2/SSSE3 and AVX2 chosen at run time), equal in every colour byte
#include "display/pixel_convert.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KYVEL_X86 1
#endif

namespace {

inline unsigned Sat2(unsigned v) { return v >= 128 ? 255u : v * 2u; }

inline uint16_t Pixel16(const uint8_t* p, bool is555) {
    const unsigned b = Sat2(p[0]), g = Sat2(p[1]), r = Sat2(p[2]);
    return is555 ? static_cast<uint16_t>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))
                 : static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
}

inline void Store16(uint8_t* d, uint16_t v) {
    d[0] = static_cast<uint8_t>(v);
    d[1] = static_cast<uint8_t>(v >> 8);
}

// Plain code for the pixels a vector step does not cover.
void Tail16(const uint8_t* src, uint8_t* dst, int from, int n, bool is555) {
    for (int x = from; x < n; ++x) Store16(dst + 2 * x, Pixel16(src + 4 * x, is555));
}
void Tail24(const uint8_t* src, uint8_t* dst, int from, int n) {
    for (int x = from; x < n; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
}
void Tail32(const uint8_t* src, uint8_t* dst, int from, int n) {
    for (int x = from; x < n; ++x)
        for (int c = 0; c < 4; ++c) dst[4 * x + c] = static_cast<uint8_t>(Sat2(src[4 * x + c]));
}

int MaxLevel() {
#ifdef KYVEL_X86
    if (__builtin_cpu_supports("avx2")) return 2;
    if (__builtin_cpu_supports("ssse3")) return 1;
#endif
    return 0;
}

// -1: not chosen yet. Both threads of a two-thread frame may choose it at once (the same value).
std::atomic<int> g_level{-1};

#ifdef KYVEL_X86

// ---- SSE2 / SSSE3: 4 pixels per 128-bit register ----

// Four doubled pixels to four 16-bit values in the low halves of 32-bit lanes.
__attribute__((target("sse2"))) inline __m128i Pack16Lanes_Sse2(__m128i px, bool is555) {
    const __m128i s = _mm_adds_epu8(px, px);
    const __m128i m5 = _mm_set1_epi32(0x1f);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(s, 3), m5);
    if (is555) {
        const __m128i g = _mm_and_si128(_mm_srli_epi32(s, 11), m5);
        const __m128i r = _mm_and_si128(_mm_srli_epi32(s, 19), m5);
        return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 10), _mm_slli_epi32(g, 5)), b);
    }
    const __m128i g = _mm_and_si128(_mm_srli_epi32(s, 10), _mm_set1_epi32(0x3f));
    const __m128i r = _mm_and_si128(_mm_srli_epi32(s, 19), m5);
    return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 11), _mm_slli_epi32(g, 5)), b);
}

// Two registers of 32-bit lanes holding 16-bit values to one register of eight 16-bit values
// (sign-extended first so the signed pack keeps every bit).
__attribute__((target("sse2"))) inline __m128i Narrow_Sse2(__m128i a, __m128i b) {
    a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
    return _mm_packs_epi32(a, b);
}

__attribute__((target("sse2"))) void Convert16_Sse2(const uint8_t* src, uint8_t* dst, int n, bool is555) {
    int x = 0;
    for (; x + 8 <= n; x += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * x),
                         Narrow_Sse2(Pack16Lanes_Sse2(a, is555), Pack16Lanes_Sse2(b, is555)));
    }
    Tail16(src, dst, x, n, is555);
}

__attribute__((target("sse2"))) void Convert32_Sse2(const uint8_t* src, uint8_t* dst, int n) {
    int x = 0;
    for (; x + 4 <= n; x += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 4 * x), _mm_adds_epu8(a, a));
    }
    Tail32(src, dst, x, n);
}

// 16 pixels (64 bytes) become 48 bytes: each register of four pixels gives 12 bytes, and the
// four 12-byte pieces are joined into three full registers.
__attribute__((target("ssse3"))) void Convert24_Ssse3(const uint8_t* src, uint8_t* dst, int n) {
    const __m128i drop4th = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m128i* s = reinterpret_cast<const __m128i*>(src + 4 * x);
        const __m128i p0 = _mm_shuffle_epi8(_mm_loadu_si128(s + 0), drop4th);
        const __m128i p1 = _mm_shuffle_epi8(_mm_loadu_si128(s + 1), drop4th);
        const __m128i p2 = _mm_shuffle_epi8(_mm_loadu_si128(s + 2), drop4th);
        const __m128i p3 = _mm_shuffle_epi8(_mm_loadu_si128(s + 3), drop4th);
        __m128i* d = reinterpret_cast<__m128i*>(dst + 3 * x);
        _mm_storeu_si128(d + 0, _mm_or_si128(p0, _mm_slli_si128(p1, 12)));
        _mm_storeu_si128(d + 1, _mm_or_si128(_mm_srli_si128(p1, 4), _mm_slli_si128(p2, 8)));
        _mm_storeu_si128(d + 2, _mm_or_si128(_mm_srli_si128(p2, 8), _mm_slli_si128(p3, 4)));
    }
    Tail24(src, dst, x, n);
}

// ---- AVX2: 8 pixels per 256-bit register ----

__attribute__((target("avx2"))) inline __m256i Pack16Lanes_Avx2(__m256i px, bool is555) {
    const __m256i s = _mm256_adds_epu8(px, px);
    const __m256i m5 = _mm256_set1_epi32(0x1f);
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(s, 3), m5);
    if (is555) {
        const __m256i g = _mm256_and_si256(_mm256_srli_epi32(s, 11), m5);
        const __m256i r = _mm256_and_si256(_mm256_srli_epi32(s, 19), m5);
        return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 10), _mm256_slli_epi32(g, 5)), b);
    }
    const __m256i g = _mm256_and_si256(_mm256_srli_epi32(s, 10), _mm256_set1_epi32(0x3f));
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(s, 19), m5);
    return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(r, 11), _mm256_slli_epi32(g, 5)), b);
}

__attribute__((target("avx2"))) void Convert16_Avx2(const uint8_t* src, uint8_t* dst, int n, bool is555) {
    int x = 0;
    for (; x + 16 <= n; x += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x + 32));
        __m256i pa = Pack16Lanes_Avx2(a, is555), pb = Pack16Lanes_Avx2(b, is555);
        pa = _mm256_srai_epi32(_mm256_slli_epi32(pa, 16), 16);
        pb = _mm256_srai_epi32(_mm256_slli_epi32(pb, 16), 16);
        // The pack works per 128-bit half: a0 b0 a1 b1 in quarters; put them back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(pa, pb), 0xd8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * x), packed);
    }
    Convert16_Sse2(src + 4 * x, dst + 2 * x, n - x, is555);
}

// The surface is only read again by the display, never by the next frame, so its rows are
// written with streaming stores where they are aligned: they then do not push the working
// picture, which the next warp reads, out of the caches. ConvertFinish orders them.
__attribute__((target("avx2"))) void Convert32_Avx2(const uint8_t* src, uint8_t* dst, int n) {
    int x = 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(dst);
    if ((at & 3) == 0 && n >= 64) {
        const int head = static_cast<int>(((32 - (at & 31)) & 31) / 4);  // pixels to a 32-byte edge
        Convert32_Sse2(src, dst, head);
        for (x = head; x + 8 <= n; x += 8) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
            _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 4 * x), _mm256_adds_epu8(a, a));
        }
    }
    for (; x + 8 <= n; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 4 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x), _mm256_adds_epu8(a, a));
    }
    Convert32_Sse2(src + 4 * x, dst + 4 * x, n - x);
}

#endif  // KYVEL_X86

}  // namespace

void Convert8_Row(const uint8_t* src, uint8_t* dst, int n) {
    if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n));
}

void Convert16_Table(const uint8_t* src, uint8_t* dst, int n, bool is555, const uint8_t* t1,
                     const uint8_t* t2) {
    for (int x = 0; x < n; ++x) {
        const uint8_t* p = src + 4 * x;
        const uint16_t v =
            is555 ? static_cast<uint16_t>(t1[p[2]] << 10 | t1[p[1]] << 5 | t1[p[0]])
                  : static_cast<uint16_t>((t2[p[2]] >> 1) << 11 | t2[p[1]] << 5 | (t2[p[0]] >> 1));
        Store16(dst + 2 * x, v);
    }
}

void Convert24_Table(const uint8_t* src, uint8_t* dst, int n) { Tail24(src, dst, 0, n); }

void Convert32_Table(const uint8_t* src, uint8_t* dst, int n, const uint8_t* t1) {
    for (int x = 0; x < n; ++x) {
        const uint8_t* p = src + 4 * x;
        uint8_t* d = dst + 4 * x;
        d[0] = t1[p[0]];
        d[1] = t1[p[1]];
        d[2] = t1[p[2]];
        d[3] = 0;
    }
}

int ConvertVectorLevel() {
    int level = g_level.load(std::memory_order_relaxed);
    if (level < 0) {
        level = MaxLevel();
        g_level.store(level, std::memory_order_relaxed);
    }
    return level;
}

void SetConvertVectorLevel(int level) { g_level = std::clamp(level, 0, MaxLevel()); }

void Convert16_Fast(const uint8_t* src, uint8_t* dst, int n, bool is555) {
#ifdef KYVEL_X86
    switch (ConvertVectorLevel()) {
        case 2: return Convert16_Avx2(src, dst, n, is555);
        case 1: return Convert16_Sse2(src, dst, n, is555);
        default: break;
    }
#endif
    Tail16(src, dst, 0, n, is555);
}

void Convert24_Fast(const uint8_t* src, uint8_t* dst, int n) {
#ifdef KYVEL_X86
    if (ConvertVectorLevel() >= 1) return Convert24_Ssse3(src, dst, n);
#endif
    Tail24(src, dst, 0, n);
}

void ConvertFinish() {
#ifdef KYVEL_X86
    _mm_sfence();
#endif
}

void Convert32_Fast(const uint8_t* src, uint8_t* dst, int n) {
#ifdef KYVEL_X86
    switch (ConvertVectorLevel()) {
        case 2: return Convert32_Avx2(src, dst, n);
        case 1: return Convert32_Sse2(src, dst, n);
        default: break;
    }
#endif
    Tail32(src, dst, 0, n);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// warp_sums.cpp -- the warp band on two threads by carry sums: the carries entering a band pixel
// found from one streaming pass over the source, so that both halves are warped exactly and
// at once, with nothing warped twice or corrected afterwards
#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/warp.h"
#include "engine/worker.h"
#include "platform/large_mem.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The tap unit (source pixel, 8-bit frames: byte) of source position pos (bytes, the image's
// shift included), or -1 where its 2 x 2 block would reach outside the source or the tap lies
// between two pixels.
inline int64_t TapUnit(const WarpSums& s, int64_t pos) {
    if (pos < 0 || (pos & (s.bpp - 1)) != 0) return -1;
    const int64_t q = s.bpp == 4 ? pos >> 2 : pos;
    return q + s.fxw + 1 < static_cast<int64_t>(s.units) ? q : -1;
}

// Moves the split to band pixel to, adding (going up) or taking away (going down) the weights
// of the pixels between. False where a tap falls outside (the split then stands at that pixel,
// with the weights of the pixels before it).
bool MoveSplit(WarpSums& s, const WarpJob& job, int to) {
    const int64_t base = static_cast<int64_t>(s.shift) * s.bpp;
    const uint8_t* band = job.map + 8 * static_cast<size_t>(job.bandStartPixel);
    const int64_t row = s.fxw;
    uint8_t* w = s.w;
    int64_t lo = s.lo, hi = s.hi, p = s.p;
    int k = s.split;
    auto advance = [](const uint8_t* entry) {
        int32_t a;
        std::memcpy(&a, entry + 4, 4);
        return a;
    };
    // Adds four sums (modulo 256) to the image at tap q.
    auto add = [&](int64_t q, uint32_t u0, uint32_t u1, uint32_t u2, uint32_t u3) {
        w[q] = static_cast<uint8_t>(w[q] + u0);
        w[q + 1] = static_cast<uint8_t>(w[q + 1] + u1);
        w[q + row] = static_cast<uint8_t>(w[q + row] + u2);
        w[q + row + 1] = static_cast<uint8_t>(w[q + row + 1] + u3);
        lo = std::min(lo, q);
        hi = std::max(hi, q + row + 2);
    };
    bool ok = true;
    // Going up, pixel k's tap is the sum before it plus its own advance; going down, pixel
    // k - 1's tap is the sum before pixel k.
    // Going up, the weights of pixels that share a tap, or whose tap is one pixel on from the
    // last, are gathered first (a0 a1: the upper row's two pixels, b0 b1: the lower row's) and
    // added once the tap moves further: the neighbouring pixels of a smooth map then do not wait
    // on each other's additions through memory.
    int64_t q0 = -1;
    uint32_t a0 = 0, a1 = 0, b0 = 0, b1 = 0;
    for (; k < to; ++k) {
        const uint8_t* entry = band + 8 * static_cast<size_t>(k);
        const int64_t at = p + advance(entry);
        const int64_t q = TapUnit(s, base + at);
        if (q < 0) {
            ok = false;
            break;
        }
        if (q == q0) {
            a0 += entry[0];
            a1 += entry[1];
            b0 += entry[2];
            b1 += entry[3];
        } else if (q == q0 + 1) {
            w[q0] = static_cast<uint8_t>(w[q0] + a0);
            w[q0 + row] = static_cast<uint8_t>(w[q0 + row] + b0);
            a0 = a1 + entry[0];
            a1 = entry[1];
            b0 = b1 + entry[2];
            b1 = entry[3];
            q0 = q;
            hi = std::max(hi, q + row + 2);
        } else {
            if (q0 >= 0) add(q0, a0, a1, b0, b1);
            a0 = entry[0];
            a1 = entry[1];
            b0 = entry[2];
            b1 = entry[3];
            q0 = q;
            lo = std::min(lo, q);
            hi = std::max(hi, q + row + 2);
        }
        p = at;
    }
    if (q0 >= 0) add(q0, a0, a1, b0, b1);
    for (; ok && k > to; --k) {
        const uint8_t* entry = band + 8 * static_cast<size_t>(k - 1);
        const int64_t q = TapUnit(s, base + p);
        if (q < 0) {
            ok = false;
            break;
        }
        add(q, 0u - entry[0], 0u - entry[1], 0u - entry[2], 0u - entry[3]);
        p -= advance(entry);
    }
    s.lo = lo;
    s.hi = hi;
    s.p = p;
    s.split = k;
    return ok;
}

// Where the split may lie: whole 64-pixel blocks of the frame from the band's start (so the two
// threads never write into one cache line), kept away from the band's ends.
int AlignSplit(const WarpJob& job, int64_t want) {
    const int n = job.bandPixels;
    want = std::clamp<int64_t>(want, n / 16, n - n / 16);
    const int64_t frame = job.bandStartPixel + want;
    const int64_t aligned = (frame + 32) / 64 * 64 - job.bandStartPixel;
    return static_cast<int>(std::clamp<int64_t>(aligned, 1, n - 1));
}

// The per-channel sums of w[i] * src[4 i + ch] (ch 0 ... 3) over n pixels, modulo 256.
void Dot32(const uint8_t* w, const uint8_t* src, size_t n, uint32_t out[4]);
// The sum of w[i] * src[i] over n bytes, modulo 256.
uint32_t Dot8(const uint8_t* w, const uint8_t* src, size_t n);

#if defined(__x86_64__)
// The 32-bit dot products stream the weight image and the source once each; asking for both
// this many pixels in front spares them a wait at the start of every page, where the
// processor's own prefetchers begin again.
constexpr size_t kDotAheadPixels = 1024;

// Asks for the source's line kDotAheadPixels in front of pixel i of a 32-bit dot product, and
// the weight image's where i begins one of its lines (i a multiple of 64). The addresses are
// formed as integers: they may lie past the ends, which a prefetch allows and a pointer would
// not.
inline void Dot32TouchAhead(const uint8_t* w, const uint8_t* src, size_t i) {
    const uintptr_t s = reinterpret_cast<uintptr_t>(src) + 4 * (i + kDotAheadPixels);
    _mm_prefetch(reinterpret_cast<const char*>(s), _MM_HINT_T0);
    if (i % 64 == 0)
        _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(w) + i + kDotAheadPixels),
                     _MM_HINT_T0);
}

__attribute__((target("avx2"))) size_t Dot32Avx2(const uint8_t* w, const uint8_t* src, size_t n,
                                                 uint32_t out[4]) {
    // Each weight spread over its pixel's four channel words; products and sums in 16 bits,
    // whose low bytes are those of the true sums.
    const __m128i spreadLo = _mm_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const __m128i spreadHi = _mm_setr_epi8(4, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7);
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        Dot32TouchAhead(w, src, i);
        const __m128i wv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(w + i));
        const __m256i w0 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(wv, spreadLo));
        const __m256i w1 = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(wv, spreadHi));
        const __m256i s0 =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i)));
        const __m256i s1 =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 16)));
        acc0 = _mm256_add_epi16(acc0, _mm256_mullo_epi16(w0, s0));
        acc1 = _mm256_add_epi16(acc1, _mm256_mullo_epi16(w1, s1));
    }
    alignas(32) uint16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi16(acc0, acc1));
    for (int j = 0; j < 16; ++j) out[j & 3] += lanes[j];
    return i;
}

__attribute__((target("avx2"))) size_t Dot8Avx2(const uint8_t* w, const uint8_t* src, size_t n,
                                                uint32_t* out) {
    __m256i acc0 = _mm256_setzero_si256(), acc1 = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i w0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i)));
        const __m256i w1 =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i + 16)));
        const __m256i s0 = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        const __m256i s1 =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16)));
        acc0 = _mm256_add_epi16(acc0, _mm256_mullo_epi16(w0, s0));
        acc1 = _mm256_add_epi16(acc1, _mm256_mullo_epi16(w1, s1));
    }
    alignas(32) uint16_t lanes[16];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), _mm256_add_epi16(acc0, acc1));
    for (int j = 0; j < 16; ++j) *out += lanes[j];
    return i;
}

#define KYVEL_AVX512BW __attribute__((target("avx512f,avx512bw")))

// acc0 and acc1 gain the 16-bit products of the source bytes sv, widened within each 128-bit
// lane (its low eight bytes to acc0's words, its high eight to acc1's), with the weight words
// wLo and wHi.
KYVEL_AVX512BW inline void AddProducts(__m512i& acc0, __m512i& acc1, __m512i sv, __m512i wLo, __m512i wHi) {
    const __m512i zero = _mm512_setzero_si512();
    acc0 = _mm512_add_epi16(acc0, _mm512_mullo_epi16(_mm512_unpacklo_epi8(sv, zero), wLo));
    acc1 = _mm512_add_epi16(acc1, _mm512_mullo_epi16(_mm512_unpackhi_epi8(sv, zero), wHi));
}

// The 32 words of acc0 + acc1.
KYVEL_AVX512BW inline void SumWords(__m512i acc0, __m512i acc1, uint16_t words[32]) {
    _mm512_storeu_si512(words, _mm512_add_epi16(acc0, acc1));
}

// 512 bits wide: sixteen pixels a step. The source bytes are widened within each 128-bit lane
// (pixels 4L, 4L + 1 in the low words, 4L + 2, 4L + 3 in the high ones), and the weights are
// spread over the same words from a copy of all sixteen in every lane; only the words' channel
// (their index modulo 4) matters for the sums.
KYVEL_AVX512BW size_t Dot32Avx512(const uint8_t* w, const uint8_t* src, size_t n, uint32_t out[4]) {
    const __m512i zero = _mm512_setzero_si512();
    alignas(64) int8_t lo[64], hi[64];
    for (int lane = 0; lane < 4; ++lane)
        for (int b = 0; b < 16; ++b) {
            const int pixel = 4 * lane + b / 8, hiPixel = pixel + 2;
            lo[16 * lane + b] = b % 2 ? -128 : static_cast<int8_t>(pixel);  // -128: a zero byte
            hi[16 * lane + b] = b % 2 ? -128 : static_cast<int8_t>(hiPixel);
        }
    const __m512i spreadLo = _mm512_load_si512(lo), spreadHi = _mm512_load_si512(hi);
    __m512i acc0 = zero, acc1 = zero;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        Dot32TouchAhead(w, src, i);
        // (The masked form: GCC 12 warns of the unmasked one's undefined input.)
        const __m512i wv =
            _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i)));
        AddProducts(acc0, acc1, _mm512_loadu_si512(src + 4 * i), _mm512_shuffle_epi8(wv, spreadLo),
                    _mm512_shuffle_epi8(wv, spreadHi));
    }
    uint16_t words[32];
    SumWords(acc0, acc1, words);
    for (int j = 0; j < 32; ++j) out[j & 3] += words[j];
    return i;
}

KYVEL_AVX512BW size_t Dot8Avx512(const uint8_t* w, const uint8_t* src, size_t n, uint32_t* out) {
    const __m512i zero = _mm512_setzero_si512();
    __m512i acc0 = zero, acc1 = zero;
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i wv = _mm512_loadu_si512(w + i);
        AddProducts(acc0, acc1, _mm512_loadu_si512(src + i), _mm512_unpacklo_epi8(wv, zero),
                    _mm512_unpackhi_epi8(wv, zero));
    }
    uint16_t words[32];
    SumWords(acc0, acc1, words);
    for (int j = 0; j < 32; ++j) *out += words[j];
    return i;
}

bool HaveAvx512BW() {
    static const bool bHave = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return bHave;
}
#endif

// Tests and bench/ compare the widths: 2 the widest this processor has, 1 256 bits, 0 plain.
int dotWidth = 2;

void Dot32(const uint8_t* w, const uint8_t* src, size_t n, uint32_t out[4]) {
    for (int ch = 0; ch < 4; ++ch) out[ch] = 0;
    size_t i = 0;
#if defined(__x86_64__)
    if (dotWidth >= 2 && HaveAvx512BW()) i = Dot32Avx512(w, src, n, out);
    if (dotWidth >= 1 && __builtin_cpu_supports("avx2")) i += Dot32Avx2(w + i, src + 4 * i, n - i, out);
#endif
    for (; i < n; ++i)
        for (int ch = 0; ch < 4; ++ch) out[ch] += static_cast<uint32_t>(w[i]) * src[4 * i + ch];
    for (int ch = 0; ch < 4; ++ch) out[ch] &= 0xFF;
}

uint32_t Dot8(const uint8_t* w, const uint8_t* src, size_t n) {
    uint32_t sum = 0;
    size_t i = 0;
#if defined(__x86_64__)
    if (dotWidth >= 2 && HaveAvx512BW()) i = Dot8Avx512(w, src, n, &sum);
    if (dotWidth >= 1 && __builtin_cpu_supports("avx2")) i += Dot8Avx2(w + i, src + i, n - i, &sum);
#endif
    for (; i < n; ++i) sum += static_cast<uint32_t>(w[i]) * src[i];
    return sum & 0xFF;
}

// The longest carries' pass (bytes of the source and the weight image) the frame's thread makes
// itself: about what one core's caches keep of the rows it presented the frame before.
constexpr size_t kCallerPassBytes = size_t(16) << 20;

struct SumsCall {
    WarpEngine e;
    const WarpJob* job;
    WarpSums* sums;
    int split = 0;  // this frame's split, taken before the image moves
    int64_t p = 0;
    int moveTo = 0;  // where the image moves once this frame's carries are taken (0: stays)
    int64_t start = 0, end = 0, dotNs = 0, moveNs = 0;  // the second thread's times
    // Where the frame's thread takes the carries (callerCarries), it leaves them in carry and
    // then sets carriesReady to 1.
    bool callerCarries = false;
    WorkerSignal carriesReady;
    uint32_t carry[4] = {0, 0, 0, 0};
};

// The second thread's share: the carries entering the split (taken by the frame's thread, or
// here), then the image moved to the next frame's split (it is not read again this frame, and
// the move then costs the frame no wait), then the band from the split on.
void SecondHalfRun(SumsCall& call) {
    const WarpJob& job = *call.job;
    WarpSums& s = *call.sums;
    WarpCursor cur;
    if (call.callerCarries) {
        // Usually a wait of about as long as the pass takes on the other core (this thread is
        // often still waking up): spun, with a sleep only if the other thread is held up.
        Signal_WaitAtLeast(call.carriesReady, 1, 4096);
        std::memcpy(cur.carry, call.carry, sizeof cur.carry);
        call.start = NowNs();
    } else {
        call.start = NowNs();
        WarpSums_Carries(s, job, cur.carry);
    }
    const int64_t dotEnd = NowNs();
    call.dotNs = dotEnd - call.start;
    if (call.moveTo > 0 && call.moveTo != s.split) {
        if (!MoveSplit(s, job, call.moveTo)) s.usable = false;  // a tap outside: the pieces
        call.moveNs = NowNs() - dotEnd;
    }
    cur.k = call.split;
    cur.p = static_cast<int64_t>(job.shift) * s.bpp + call.p;
    Warp_RangeRun(call.e, job, cur, job.bandPixels);
    call.end = NowNs();
}

void SecondHalf(void* arg) { SecondHalfRun(*static_cast<SumsCall*>(arg)); }

}  // namespace

void WarpSums_DotWidth(int width) { dotWidth = width; }

void WarpSums_Release(WarpSums& s) {
    LargeMem_Release(s.w);
    s = WarpSums{};
}

bool WarpSums_Fit(WarpSums& s, const WarpJob& job, uint64_t serial, int split) {
    const int B = WarpBytesPerPixel(job.carry);
    const size_t units = job.srcBytes / static_cast<size_t>(B);
    if (job.bandPixels < 2 || job.fxw <= 0 || units == 0) return false;
    split = std::clamp(split, 1, job.bandPixels - 1);
    const bool same = s.usable && s.map == job.map && s.serial == serial && s.fxw == job.fxw &&
                      s.bandStart == job.bandStartPixel && s.bandPixels == job.bandPixels && s.bpp == B &&
                      s.units == units;
    if (same) {
        if (split == s.split) return true;
        if (MoveSplit(s, job, split)) return true;
        s.usable = false;  // a tap outside: this map stays with the pieces
        s.serial = serial;
        return false;
    }
    if (!s.usable && s.map == job.map && s.serial == serial && s.bandPixels == job.bandPixels) return false;
    // A new map (or geometry): the image is made afresh.
    if (s.capacity < units) {
        LargeMem_Release(s.w);
        s.w = static_cast<uint8_t*>(LargeMem_Obtain(units));
        s.capacity = s.w ? units : 0;
        if (!s.w) return false;
    } else if (s.hi > s.lo) {
        std::memset(s.w + s.lo, 0, static_cast<size_t>(s.hi - s.lo));
    }
    s.map = job.map;
    s.serial = serial;
    s.fxw = job.fxw;
    s.bandStart = job.bandStartPixel;
    s.bandPixels = job.bandPixels;
    s.bpp = B;
    s.units = units;
    s.shift = job.shift;
    s.split = 0;
    s.p = 0;
    s.lo = static_cast<int64_t>(units);
    s.hi = 0;
    s.balanced = split;
    s.usable = MoveSplit(s, job, split);
    if (!s.usable && s.hi > s.lo) {
        std::memset(s.w + s.lo, 0, static_cast<size_t>(s.hi - s.lo));
        s.hi = s.lo = 0;
    }
    return s.usable;
}

bool WarpSums_Begin(WarpSums& s, const WarpJob& job, uint64_t serial, int target) {
    const int B = WarpBytesPerPixel(job.carry);
    const size_t units = job.srcBytes / static_cast<size_t>(B);
    s.usable = false;
    if (job.bandPixels < 2 || job.fxw <= 0 || units == 0 || target < 1 || target >= job.bandPixels)
        return false;
    if (s.capacity < units) {
        LargeMem_Release(s.w);
        s.w = static_cast<uint8_t*>(LargeMem_Obtain(units));
        s.capacity = s.w ? units : 0;
        s.lo = s.hi = 0;
        if (!s.w) return false;
    } else if (s.hi > s.lo) {
        std::memset(s.w + s.lo, 0, static_cast<size_t>(s.hi - s.lo));
    }
    s.map = job.map;
    s.serial = serial;
    s.fxw = job.fxw;
    s.bandStart = job.bandStartPixel;
    s.bandPixels = job.bandPixels;
    s.bpp = B;
    s.units = units;
    s.shift = job.shift;
    s.split = 0;
    s.p = 0;
    s.lo = static_cast<int64_t>(units);
    s.hi = 0;
    s.balanced = target;
    s.usable = true;
    return true;
}

bool WarpSums_Grow(WarpSums& s, const WarpJob& job, int target, int built) {
    if (!s.usable || s.map != job.map) return false;
    const int to = std::clamp(std::min(target, built), 0, s.bandPixels - 1);
    if (to <= s.split) return true;
    if (MoveSplit(s, job, to)) return true;
    s.usable = false;
    if (s.hi > s.lo) std::memset(s.w + s.lo, 0, static_cast<size_t>(s.hi - s.lo));
    s.hi = s.lo = 0;
    return false;
}

bool WarpSums_Carries(const WarpSums& s, const WarpJob& job, uint32_t c[4]) {
    for (int i = 0; i < 4; ++i) c[i] = 0;
    if (!WarpSums_Ready(s, job)) return false;
    if (s.hi <= s.lo) return true;
    // The image's positions hold the shift it was made with; the source is read where this
    // job's shift puts the same taps.
    const int64_t delta = static_cast<int64_t>(job.shift) - s.shift;
    const size_t n = static_cast<size_t>(s.hi - s.lo);
    const uint8_t* w = s.w + s.lo;
    const uint8_t* src = job.src + static_cast<size_t>(s.lo + delta) * s.bpp;
    switch (job.carry) {
        case kCarryBand: c[0] = Dot8(w, src, n); break;
        case kCarryChannels: {
            uint32_t ch[4];
            Dot32(w, src, n, ch);
            c[0] = (ch[0] + ch[1] + ch[2]) & 0xFF;  // one chain through channels 0, 1, 2
            break;
        }
        case kCarryLanes: Dot32(w, src, n, c); break;
    }
    return true;
}

bool WarpSums_Ready(const WarpSums& s, const WarpJob& job) {
    const int64_t delta = static_cast<int64_t>(job.shift) - s.shift;
    return s.usable && (s.hi <= s.lo || (s.lo + delta >= 0 && s.hi + delta <= static_cast<int64_t>(s.units)));
}

int WarpSums_NextSplit(WarpSums& s, const WarpJob& job, const WarpSumsTimes& t) {
    const int n = job.bandPixels, split = t.split;
    const double callerNs = static_cast<double>(t.callerEnd - t.callerStart);
    // A move of the image is the second thread's once, not a cost of its share of pixels.
    const double workerNs = static_cast<double>(t.workerEnd - t.workerStart - t.dotNs - t.moveNs);
    // Where the image stands now (the second thread may have moved it during the frame these
    // times are from): without times (one thread) it stays there.
    const int now = s.split > 0 ? s.split : split;
    if (callerNs <= 0 || workerNs <= 0 || split <= 0 || split >= n) return now;
    // Each thread's time per pixel as measured; the second thread also pays its start and the
    // carries' pass where it makes it (times from after the pass where this thread does),
    // which do not depend on the split. The split where both would finish
    // together, smoothed over frames: single slow frames (the other core busy a moment) move
    // it little.
    const double a1 = callerNs / split, a2 = workerNs / (n - split);
    const double fixed = static_cast<double>(t.workerStart - t.callerStart + t.dotNs);
    const double best = std::clamp((fixed + a2 * n) / (a1 + a2), 0.0, static_cast<double>(n));
    s.balanced = s.balanced > 0 ? 0.9 * s.balanced + 0.1 * best : best;
    // Within a fiftieth of the band the two finish close enough together: a move costs its
    // pixels' weights moved in the image, more than it would save. A move goes at most a
    // thirty-second of the band a frame.
    if (std::abs(s.balanced - now) < n / 50.0) return now;
    const double step = std::clamp(s.balanced - now, -n / 32.0, n / 32.0);
    return AlignSplit(job, static_cast<int64_t>(now + step));
}

int WarpSums_FirstSplit(const WarpJob& job, const WarpSums& s) {
    // The share the last map settled on, where there was one.
    if (s.bandPixels > 0 && s.split > 0)
        return AlignSplit(job,
                          static_cast<int64_t>(static_cast<double>(s.split) / s.bandPixels * job.bandPixels));
    return AlignSplit(job, job.bandPixels / 2);
}

void Warp_SplitAtSums(WarpEngine e, const WarpJob& job, WarpSums& s, bool useWorker, WarpSumsTimes* times,
                      int moveTo) {
    if (!Warp_HasRangeForm(e)) e = kWarpReference;
    SumsCall call;
    call.e = e;
    call.job = &job;
    call.sums = &s;
    call.split = s.split;
    call.p = s.p;
    call.moveTo = moveTo;
    WarpSumsTimes t;
    t.split = call.split;
    // Where the pass is short, the frame's thread takes the carries itself: the first part's
    // rows of the source are then in its own caches (it warped and presented them the frame
    // before), where the second thread would read them from memory, the cores sharing no cache
    // on some machines, and the second thread wakes up meanwhile. A long pass reads memory on
    // either thread, and the second one would only wait for it.
    call.callerCarries = useWorker && static_cast<size_t>(s.hi - s.lo) * (s.bpp + 1) <= kCallerPassBytes;
    const bool posted = useWorker && Worker_Post(SecondHalf, &call);
    if (!posted) {
        call.callerCarries = false;  // no second thread: this one runs its share below
    } else if (call.callerCarries) {
        WarpSums_Carries(s, job, call.carry);
        Signal_Set(call.carriesReady, 1);
    }
    t.callerStart = NowNs();
    WarpCursor cur = WarpStart(job);
    Warp_RangeRun(e, job, cur, call.split);
    t.callerEnd = NowNs();
    if (posted)
        Worker_Wait();
    else
        SecondHalfRun(call);
    t.workerStart = call.start;
    t.workerEnd = call.end;
    t.dotNs = call.dotNs;
    t.moveNs = call.moveNs;
    if (!posted) t = WarpSumsTimes{t.split};  // one thread: nothing to balance
    if (times) *times = t;
}

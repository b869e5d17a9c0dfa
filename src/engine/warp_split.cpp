// SPDX-License-Identifier: GPL-3.0-or-later
// warp_split.cpp -- the warp band on two threads: pieces taken in turn, those whose entering
// carries are unknown warped with carries 0 and corrected from their remainders once known
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/warp.h"
#include "engine/worker.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Who holds a piece: free, the calling thread, the second thread while it warps it, or the
// second thread with its warp done and its leaving carries (for entering carries 0, or exact)
// in split.workerLeaving.
enum PieceState : uint8_t { kPieceFree = 0, kPieceCaller, kPieceWorker, kPieceWarped };

// The second thread keeps up to this many pieces warped ahead of their carries and not yet
// corrected, so it never waits for the caller while there is a piece left to warp.
constexpr int kWorkerBuffers = 48;
// How many pieces the second thread may run ahead of the caller's published carries before it
// takes pieces from the end of the band instead.
constexpr uint32_t kLead = 6;

// The carries leaving each piece (four bytes), what the second thread recorded of its pieces,
// the pieces' holders, and the remainder buffers (the caller's one, the second thread's ring):
// grown when a band needs more, never per call once the geometry is settled.
struct SplitState {
    std::vector<uint32_t> carries;
    std::vector<uint32_t> workerLeaving;  // leaving carries of the second thread's warp
    std::vector<uint8_t> workerExact;     // 1 where that warp had its entering carries
    std::unique_ptr<std::atomic<uint8_t>[]> holder;
    size_t holders = 0;
    std::vector<uint8_t> rem[1 + kWorkerBuffers];
    int spins = 512;  // how long the frame's thread waits for a piece of the second thread's
};

constexpr int kMaxSpins = 512, kMinSpins = 8;

SplitState split;

struct SplitCall {
    WarpEngine e;
    const WarpJob* job;
    const WarpCut* cuts;
    int pieces;
    bool bForceFixup;
    // Pieces 0 ... known - 1 have their leaving carries in split.carries. Only the calling
    // thread publishes, in order.
    WorkerSignal known;
    // The pieces the second thread has warped so far (the caller sleeps on it).
    WorkerSignal warped;
};

uint32_t PackCarries(const uint32_t c[4]) {
    return (c[0] & 0xFF) | (c[1] & 0xFF) << 8 | (c[2] & 0xFF) << 16 | (c[3] & 0xFF) << 24;
}

void UnpackCarries(uint32_t v, uint32_t c[4]) {
    for (int i = 0; i < 4; ++i) c[i] = (v >> (8 * i)) & 0xFF;
}

// The carries leaving a piece warped with entering carries 0, once those entering it are known.
uint32_t AddCarries(uint32_t entering, uint32_t leavingFromZero, WarpCarry rule) {
    if (rule != kCarryLanes) return (entering + leavingFromZero) & 0xFF;
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
        out |= (((entering >> (8 * i)) + (leavingFromZero >> (8 * i))) & 0xFF) << (8 * i);
    return out;
}

void Publish(SplitCall& call, int j, uint32_t carries) {
    split.carries[j] = carries;
    Signal_Set(call.known, static_cast<uint32_t>(j + 1));
}

bool Take(int j, PieceState who) {
    uint8_t free = kPieceFree;
    return split.holder[j].compare_exchange_strong(free, who, std::memory_order_acq_rel);
}

WarpCursor PieceStart(const SplitCall& call, int j) {
    WarpCursor cur;
    cur.k = call.cuts[j].k;
    cur.p = static_cast<int64_t>(call.job->shift) * WarpBytesPerPixel(call.job->carry) + call.cuts[j].p;
    return cur;
}

// Warps piece j from entering carries (packed); returns its leaving carries. With rem, the
// remainders are kept for a later correction.
uint32_t WarpPiece(const SplitCall& call, int j, uint32_t entering, uint8_t* rem) {
    WarpCursor cur = PieceStart(call, j);
    UnpackCarries(entering, cur.carry);
    WarpJob job = *call.job;
    job.rem = rem;
    job.remStart = cur.k;
    Warp_RangeRun(call.e, job, cur, call.cuts[j + 1].k);
    return PackCarries(cur.carry);
}

// Corrects piece j, warped with carries 0 into remainders rem, for its entering carries.
void FixUpPiece(const SplitCall& call, int j, const uint8_t* rem) {
    const WarpJob& job = *call.job;
    const int B = WarpBytesPerPixel(job.carry);
    uint32_t c[4];
    UnpackCarries(split.carries[j - 1], c);
    const size_t first = static_cast<size_t>(job.bandStartPixel) + call.cuts[j].k;
    Warp_FixUp(job.dst + B * first, rem, static_cast<size_t>(call.cuts[j + 1].k - call.cuts[j].k) * B,
               job.carry, c);
}

// For a piece the second thread holds: whether its warp is done.
bool WorkerWarped(int j) { return split.holder[j].load(std::memory_order_acquire) == kPieceWarped; }

// Waits until the second thread has warped its piece j, spinning up to spins pauses first.
void WaitWorkerWarped(SplitCall& call, int j, int spins) {
    for (int i = 0; i < spins; ++i) {
        if (WorkerWarped(j)) return;
        Worker_Pause();
    }
    for (;;) {
        const uint32_t seen = call.warped.value.load(std::memory_order_acquire);
        if (WorkerWarped(j)) return;
        Signal_WaitChange(call.warped, seen, 0);
    }
}

// The calling thread publishes the leaving carries of the second thread's pieces from the first
// unpublished one up to (not including) piece end, as far as their warps are done (all of them
// with wait, waiting for each). Pieces the caller holds below end are published already.
void CatchUp(SplitCall& call, int end, bool wait) {
    for (int i = static_cast<int>(call.known.value.load(std::memory_order_relaxed)); i < end; ++i) {
        if (!WorkerWarped(i)) {
            if (!wait) return;
            WaitWorkerWarped(call, i, 256);
        }
        const uint32_t leaving = split.workerExact[i] ? split.workerLeaving[i]
                                                      : AddCarries(i > 0 ? split.carries[i - 1] : 0,
                                                                   split.workerLeaving[i], call.job->carry);
        Publish(call, i, leaving);
    }
}

bool Published(SplitCall& call, int j) {
    return call.known.value.load(std::memory_order_relaxed) >= static_cast<uint32_t>(j);
}

// The calling thread goes through the pieces in order, warps every one it can take and
// publishes every piece's leaving carries, the second thread's included. The second thread
// takes the odd pieces (cut smaller) and runs ahead on them, so by the time the caller reaches
// the piece after one of them, its warp is usually done and its leaving carries follow from
// those the caller has just published. Only where the second thread is still warping after a
// few microseconds does the caller warp ahead of the carries too, and correct afterwards. A
// piece the second thread has not yet taken (it wakes late, or is not scheduled) the caller
// takes itself; pieces the second thread took from the end of the band it skips.
void CallerPieces(SplitCall& call) {
    for (int j = 0; j < call.pieces; ++j) {
        if (!Take(j, kPieceCaller)) continue;
        CatchUp(call, j, false);
        if (!Published(call, j)) {
            for (int i = 0; i < split.spins && !Published(call, j); ++i) {
                Worker_Pause();
                CatchUp(call, j, false);
            }
            // Where the second thread keeps not finishing in time (the other core is busy with
            // other work and it is not scheduled), spinning only burns the time the frame's
            // thread could warp in: spin less each time it does not come, more when it does.
            split.spins = Published(call, j) ? std::min(split.spins * 2, kMaxSpins)
                                             : std::max(split.spins / 2, kMinSpins);
        }
        const bool exact = Published(call, j);
        if (exact && !(call.bForceFixup && j > 0)) {
            Publish(call, j, WarpPiece(call, j, j > 0 ? split.carries[j - 1] : 0, nullptr));
            continue;
        }
        uint8_t* rem = split.rem[0].data();
        const uint32_t fromZero = WarpPiece(call, j, 0, rem);
        CatchUp(call, j, true);
        Publish(call, j, AddCarries(split.carries[j - 1], fromZero, call.job->carry));
        FixUpPiece(call, j, rem);
    }
    // The second thread corrects its last pieces once the carries entering them are known.
    CatchUp(call, call.pieces, true);
}

// The second thread: the odd pieces the caller has not taken, warped ahead of their carries
// into a ring of remainder buffers, each corrected once the caller has published the carries
// entering it; then, while the caller has pieces left, more of them from the end of the band,
// so that both threads finish together. It waits for the caller only when the ring is full
// and at the end.
void WorkerPiecesRun(SplitCall& call) {
    int pendingPiece[kWorkerBuffers];
    bool slotBusy[kWorkerBuffers] = {};
    int pendingSlot[kWorkerBuffers];
    int count = 0;
    // Corrects pending piece n (an index into the pending lists) if its carries are known, or
    // after waiting for them.
    auto fix = [&](int n, bool wait) {
        const int j = pendingPiece[n];
        if (!wait && call.known.value.load(std::memory_order_acquire) < static_cast<uint32_t>(j))
            return false;
        Signal_WaitAtLeast(call.known, static_cast<uint32_t>(j), 256);
        FixUpPiece(call, j, split.rem[1 + pendingSlot[n]].data());
        slotBusy[pendingSlot[n]] = false;
        --count;
        pendingPiece[n] = pendingPiece[count];
        pendingSlot[n] = pendingSlot[count];
        return true;
    };
    auto lowest = [&] {
        int n = 0;
        for (int i = 1; i < count; ++i)
            if (pendingPiece[i] < pendingPiece[n]) n = i;
        return n;
    };
    auto warp = [&](int j) {
        const bool known = call.known.value.load(std::memory_order_acquire) >= static_cast<uint32_t>(j);
        if (known && !call.bForceFixup) {
            split.workerLeaving[j] = WarpPiece(call, j, j > 0 ? split.carries[j - 1] : 0, nullptr);
            split.workerExact[j] = 1;
        } else {
            int slot = 0;
            while (slotBusy[slot]) ++slot;
            slotBusy[slot] = true;
            split.workerLeaving[j] = WarpPiece(call, j, 0, split.rem[1 + slot].data());
            split.workerExact[j] = 0;
            pendingPiece[count] = j;
            pendingSlot[count] = slot;
            ++count;
        }
        split.holder[j].store(kPieceWarped, std::memory_order_release);
        Signal_Set(call.warped, call.warped.value.load(std::memory_order_relaxed) + 1);
        for (int n = 0; n < count;)
            if (!fix(n, false)) ++n;
    };
    // In steady running the frame's thread is the slower one: it warps the bigger pieces,
    // and it publishes. Where this thread is more than kLead pieces ahead of it, it takes a
    // piece from the end of the band instead of its next one, so that both finish together.
    int next = 1, last = call.pieces - 1;
    while (next <= last) {
        if (count == kWorkerBuffers) {
            fix(lowest(), true);
            continue;
        }
        const uint32_t known = call.known.value.load(std::memory_order_acquire);
        if (last > next && static_cast<uint32_t>(next) > known + kLead) {
            // The caller takes pieces in order: one it holds here means it has come this far.
            if (!Take(last, kPieceWorker)) break;
            warp(last--);
            continue;
        }
        if (Take(next, kPieceWorker)) warp(next);
        next += 2;
    }
    // From the end, while there is room: a full ring here waits for nothing, so the caller,
    // which may need one of these pieces, is never held up by a wait of ours.
    for (int j = last; j > 0 && count < kWorkerBuffers; --j)
        if (Take(j, kPieceWorker)) warp(j);
    while (count > 0) fix(lowest(), true);
}

void WorkerPieces(void* arg) { WorkerPiecesRun(*static_cast<SplitCall*>(arg)); }

// One byte of the correction: m is 1 where the remainder plus the entering carry reaches 256.
inline int Overflow(uint8_t r, uint32_t c) { return r + c >= 256 ? 1 : 0; }

#if defined(__x86_64__)
// Sixteen bytes at a time; lag is the distance to a byte's predecessor in its chain.
template <int lag>
size_t FixUpVector(uint8_t* d, const uint8_t* r, size_t n, __m128i c, __m128i keep, __m128i* mLast) {
    const __m128i ones = _mm_set1_epi8(-1);
    __m128i prev = *mLast;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i rv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        const __m128i sum = _mm_add_epi8(rv, c);
        // Overflow where the byte sum wrapped: sum < r. m is -1 there, 0 elsewhere.
        const __m128i m = _mm_xor_si128(_mm_cmpeq_epi8(_mm_max_epu8(sum, rv), sum), ones);
        const __m128i mPrev = _mm_or_si128(_mm_slli_si128(m, lag), _mm_srli_si128(prev, 16 - lag));
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i fixed = _mm_add_epi8(_mm_sub_epi8(old, m), mPrev);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_or_si128(_mm_and_si128(keep, old), _mm_andnot_si128(keep, fixed)));
        prev = m;
    }
    *mLast = prev;
    return i;
}

// Thirty-two bytes at a time with AVX2; the predecessors come across the 128-bit halves by
// aligning against the previous vector.
template <int lag>
__attribute__((target("avx2"))) size_t FixUpAvx2(uint8_t* d, const uint8_t* r, size_t n, uint32_t pattern,
                                                 uint32_t keep32, __m128i* mLast) {
    const __m256i c = _mm256_set1_epi32(static_cast<int>(pattern));
    const __m256i keep = _mm256_set1_epi32(static_cast<int>(keep32));
    const __m256i ones = _mm256_set1_epi8(-1);
    __m256i prev = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i rv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + i));
        const __m256i sum = _mm256_add_epi8(rv, c);
        const __m256i m = _mm256_xor_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(sum, rv), sum), ones);
        // [prev high half | m low half], then m shifted up by lag bytes with prev's last ones.
        const __m256i across = _mm256_permute2x128_si256(prev, m, 0x21);
        const __m256i mPrev = _mm256_alignr_epi8(m, across, 16 - lag);
        const __m256i old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
        const __m256i fixed = _mm256_add_epi8(_mm256_sub_epi8(old, m), mPrev);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_blendv_epi8(fixed, old, keep));
        prev = m;
    }
    *mLast = _mm256_extracti128_si256(prev, 1);
    return i;
}
#endif

}  // namespace

void Warp_FixUp(uint8_t* d, const uint8_t* r, size_t n, WarpCarry rule, const uint32_t c[4]) {
    const int lag = rule == kCarryLanes ? 4 : 1;
    uint8_t cb[4];
    for (int i = 0; i < 4; ++i) cb[i] = static_cast<uint8_t>(rule == kCarryLanes ? c[i] : c[0]);
    if ((cb[0] | cb[1] | cb[2] | cb[3]) == 0) return;
    const bool keep3 = rule == kCarryChannels;  // byte 3 is not the warp's
    size_t i = 0;
    uint8_t mPrev[4] = {0, 0, 0, 0};  // overflow flags of the last lag bytes before i
#if defined(__x86_64__)
    {
        const uint32_t pattern = cb[0] | cb[1] << 8 | cb[2] << 16 | static_cast<uint32_t>(cb[3]) << 24;
        const __m128i cv = _mm_set1_epi32(static_cast<int>(pattern));
        const __m128i keep = keep3 ? _mm_set1_epi32(static_cast<int>(0xFF000000u)) : _mm_setzero_si128();
        __m128i mLast = _mm_setzero_si128();
        if (Warp_AVX2Supported()) {
            const uint32_t keep32 = keep3 ? 0xFF000000u : 0u;
            i = lag == 4 ? FixUpAvx2<4>(d, r, n, pattern, keep32, &mLast)
                         : FixUpAvx2<1>(d, r, n, pattern, keep32, &mLast);
        } else {
            i = lag == 4 ? FixUpVector<4>(d, r, n, cv, keep, &mLast)
                         : FixUpVector<1>(d, r, n, cv, keep, &mLast);
        }
        if (i > 0) {
            alignas(16) uint8_t last[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(last), mLast);
            for (int b = 0; b < 4; ++b) mPrev[b] = last[12 + b] & 1;
        }
    }
#endif
    // The rest one byte at a time; mPrev[b] holds the flag of byte (i - 4 + b).
    for (; i < n; ++i) {
        const int ch = static_cast<int>(i & 3);
        const int m = Overflow(r[i], cb[ch]);
        const int before = mPrev[4 - lag];
        if (!(keep3 && ch == 3)) d[i] = static_cast<uint8_t>(d[i] + m - before);
        mPrev[0] = mPrev[1];
        mPrev[1] = mPrev[2];
        mPrev[2] = mPrev[3];
        mPrev[3] = static_cast<uint8_t>(m);
    }
}

void Warp_BandCuts(const uint8_t* map, int fxw, int bandStartPixel, int bandPixels, int evenPixels,
                   int oddPixels, std::vector<WarpCut>* cuts) {
    cuts->clear();
    if (bandPixels <= 0 || fxw <= 0) {
        cuts->push_back({0, 0});
        cuts->push_back({std::max(bandPixels, 0), 0});
        return;
    }
    auto rowsOf = [fxw](int pixels) { return std::max(1, (std::max(pixels, 1) + fxw - 1) / fxw); };
    const int steps[2] = {rowsOf(evenPixels) * fxw, rowsOf(oddPixels) * fxw};
    int64_t p = 0;
    int next = 0;
    const uint8_t* e = map + 8 * static_cast<size_t>(bandStartPixel);
    for (int k = 0; k < bandPixels; ++k) {
        if (k == next) {
            next += steps[cuts->size() & 1];
            cuts->push_back({k, p});
        }
        int32_t a;
        std::memcpy(&a, e + 8 * static_cast<size_t>(k) + 4, 4);
        p += a;
    }
    cuts->push_back({bandPixels, p});
}

void Warp_Split(WarpEngine e, const WarpJob& job, const WarpCut* cuts, int pieces, bool useWorker,
                bool bForceFixup) {
    if (pieces <= 0 || job.bandPixels <= 0) return;
    if (!Warp_HasRangeForm(e)) e = kWarpReference;
    if (split.carries.size() < static_cast<size_t>(pieces)) {
        split.carries.resize(static_cast<size_t>(pieces));
        split.workerLeaving.resize(static_cast<size_t>(pieces));
        split.workerExact.resize(static_cast<size_t>(pieces));
    }
    size_t largest = 0;
    for (int j = 0; j < pieces; ++j)
        largest = std::max(largest, static_cast<size_t>(cuts[j + 1].k - cuts[j].k));
    const size_t need = largest * WarpBytesPerPixel(job.carry);
    for (auto& r : split.rem)
        if (r.size() < need) r.resize(need);
    if (split.holders < static_cast<size_t>(pieces)) {
        split.holder = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(pieces));
        split.holders = static_cast<size_t>(pieces);
    }
    for (int j = 0; j < pieces; ++j) split.holder[j].store(kPieceFree, std::memory_order_relaxed);
    SplitCall call;
    call.e = e;
    call.job = &job;
    call.cuts = cuts;
    call.pieces = pieces;
    call.bForceFixup = bForceFixup;
    const bool posted = useWorker && pieces > 1 && Worker_Post(WorkerPieces, &call);
    CallerPieces(call);
    if (posted) Worker_Wait();
}

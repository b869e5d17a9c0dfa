// SPDX-License-Identifier: GPL-3.0-or-later
// warp_reference.cpp -- the plain warp loop, written from the per-pixel arithmetic with each
// engine's carry rule; the other engines are held to its bytes and finish their bands with it
#include <cstring>

#include "engine/warp.h"

namespace {

inline int32_t Advance(const uint8_t* e) {
    int32_t d;
    std::memcpy(&d, e + 4, 4);
    return d;
}

// One channel byte: the carry plus the four weighted taps, modulo 65536 (each product is
// 8 by 8 bits). The high byte is the output, the low byte the next carry.
inline uint32_t Blend(const uint8_t* e, const uint8_t* s, ptrdiff_t right, ptrdiff_t down, uint32_t carry) {
    return (carry + e[0] * s[0] + e[1] * s[right] + e[2] * s[down] + e[3] * s[down + right]) & 0xFFFFu;
}

}  // namespace

WarpCursor WarpStart(const WarpJob& job) {
    WarpCursor c;
    c.p = static_cast<int64_t>(job.shift) * WarpBytesPerPixel(job.carry);
    return c;
}

void Warp_ReferenceRange(const WarpJob& job, WarpCursor& cur, int kEnd) {
    if (kEnd <= cur.k) return;
    const uint8_t* S = job.src;
    const uint8_t* e = job.map + 8 * (static_cast<size_t>(job.bandStartPixel) + cur.k);
    int64_t p = cur.p;
    // Remainders, where asked for: the carry after every step, at the step's own byte.
    uint8_t* r = job.rem
                     ? job.rem + WarpBytesPerPixel(job.carry) * static_cast<ptrdiff_t>(cur.k - job.remStart)
                     : nullptr;
    switch (job.carry) {
        case kCarryBand: {
            const ptrdiff_t R = job.fxw;
            uint8_t* d = job.dst + job.bandStartPixel;
            uint32_t c = cur.carry[0];
            for (int k = cur.k; k < kEnd; ++k, e += 8) {
                p += Advance(e);
                const uint32_t sum = Blend(e, S + p, 1, R, c);
                d[k] = static_cast<uint8_t>(sum >> 8);
                c = sum & 0xFF;
                if (r) *r++ = static_cast<uint8_t>(c);
            }
            cur.carry[0] = c;
            break;
        }
        case kCarryChannels: {
            // One chain through channels 0, 1, 2; channel 3 is neither computed nor written.
            const ptrdiff_t R = 4 * static_cast<ptrdiff_t>(job.fxw);
            uint8_t* d = job.dst + 4 * static_cast<size_t>(job.bandStartPixel);
            uint32_t c = cur.carry[0];
            for (int k = cur.k; k < kEnd; ++k, e += 8) {
                p += Advance(e);
                for (int ch = 0; ch < 3; ++ch) {
                    const uint32_t sum = Blend(e, S + p + ch, 4, R, c);
                    d[4 * static_cast<size_t>(k) + ch] = static_cast<uint8_t>(sum >> 8);
                    c = sum & 0xFF;
                    if (r) *r++ = static_cast<uint8_t>(c);
                }
                if (r) *r++ = static_cast<uint8_t>(c);  // byte 3: the carry channel 0 receives next
            }
            cur.carry[0] = c;
            break;
        }
        case kCarryLanes: {
            // Four chains, one per channel, each passed to the same channel of the next pixel.
            const ptrdiff_t R = 4 * static_cast<ptrdiff_t>(job.fxw);
            uint8_t* d = job.dst + 4 * static_cast<size_t>(job.bandStartPixel);
            for (int k = cur.k; k < kEnd; ++k, e += 8) {
                p += Advance(e);
                for (int ch = 0; ch < 4; ++ch) {
                    const uint32_t sum = Blend(e, S + p + ch, 4, R, cur.carry[ch]);
                    d[4 * static_cast<size_t>(k) + ch] = static_cast<uint8_t>(sum >> 8);
                    cur.carry[ch] = sum & 0xFF;
                    if (r) *r++ = static_cast<uint8_t>(cur.carry[ch]);
                }
            }
            break;
        }
    }
    cur.p = p;
    cur.k = kEnd;
}

void Warp_Reference(const WarpJob& job) {
    WarpCursor cur = WarpStart(job);
    Warp_ReferenceRange(job, cur, job.bandPixels);
}

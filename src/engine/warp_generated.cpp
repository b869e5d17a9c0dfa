// SPDX-License-Identifier: GPL-3.0-or-later
// warp_generated.cpp -- engines 1 and 2: the loop assembled from snippets into a fresh block of
// executable memory for every frame, patched with the frame width, run once and released
#include <cstring>

#include "engine/warp.h"
#include "platform/exec_mem.h"

#if defined(__x86_64__)
#include <mmintrin.h>
#endif

bool Warp_GeneratedSupported() {
#if defined(__x86_64__)
    return true;
#else
    return false;  // the snippets are x86-64 machine code
#endif
}

bool Warp_Generated(const WarpJob& job) {
    if (job.carry == kCarryLanes || !Warp_GeneratedSupported()) return false;
    const bool b8bit = job.carry == kCarryBand;
    // The loops test their counter after the first iteration, so they need at least one.
    const int iterations = b8bit ? job.bandPixels / 2 : job.bandPixels;
    if (iterations <= 0) {
        Warp_Reference(job);
        return true;
    }
    uint8_t* code = static_cast<uint8_t*>(ExecMem_Obtain(kCodeBufferBytes));
    if (!code) return false;
    if (Warp_BuildLoop(b8bit, job.fxw, code, kCodeBufferBytes) == 0 ||
        !ExecMem_MakeExecutable(code, kCodeBufferBytes)) {
        ExecMem_Release(code, kCodeBufferBytes);
        return false;
    }
    warpVars.src = job.src;
    warpVars.dst = job.dst;
    warpVars.map = job.map;
    warpVars.bandPixels = job.bandPixels;
    warpVars.bandStartByte = 8 * static_cast<int64_t>(job.bandStartPixel);
    warpVars.bandStartPixel = job.bandStartPixel;
    warpVars.shift = job.shift;
#if defined(__x86_64__)
    void (*routine)(WarpGenVars*);
    std::memcpy(&routine, &code, sizeof routine);
    routine(&warpVars);
    _mm_empty();
#endif
    ExecMem_Release(code, kCodeBufferBytes);
    if (b8bit && job.bandPixels % 2 != 0) {
        // Two pixels per iteration leave an odd band's last pixel: finish it from where the
        // loop stopped, so that every pixel of the band is written.
        WarpCursor cur;
        cur.k = job.bandPixels - 1;
        cur.p = warpVars.srcOut - reinterpret_cast<intptr_t>(job.src);
        cur.carry[0] = static_cast<uint32_t>(warpVars.carryOut);
        Warp_ReferenceRange(job, cur, job.bandPixels);
    }
    return true;
}

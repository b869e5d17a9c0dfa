// SPDX-License-Identifier: GPL-3.0-or-later
// warp.h -- the warp executor's engines: the carry rules, the reference loop, the generated
// loops with their snippet library, the packed-integer loop and the vector loops
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The engines that FX_Warp_Frame can run (eng.iWarpEngine, --warp). kWarpAuto runs the
// fastest exact engine for the depth; every engine gives the reference loop's bytes.
enum WarpEngine {
    kWarpAuto = 0,
    kWarpReference,  // the plain loop
    kWarpGenerated,  // built at run time from snippets: 8-bit, and 32-bit without packed integers
    kWarpPacked,     // the fixed packed-integer loop, four channels side by side (32-bit)
    kWarpSSE2,       // vector loops with the carry resolved by prefix sums
    kWarpAVX2,
    kWarpAVX512,
    kWarpEngineCount
};

// How the rounding remainder of each sum is passed on.
enum WarpCarry {
    kCarryBand,      // 8-bit pixels: one carry from pixel to pixel along the whole band
    kCarryChannels,  // 32-bit, no packed integers: one carry through channels 0, 1, 2 of a pixel
                     // and on to the next pixel; byte 3 of the destination is left untouched
    kCarryLanes,     // 32-bit with packed integers: four independent carries, one per channel
};

// Everything one warp reads and writes. The map entry of frame pixel i is at map + 8 * i:
// weights w0 (tap), w1 (right), w2 (below), w3 (below right), then the signed 32-bit advance
// of the source position in bytes. Band pixel k is frame pixel bandStartPixel + k.
struct WarpJob {
    const uint8_t* src = nullptr;  // source image, fxw pixels per row
    uint8_t* dst = nullptr;        // destination image, same geometry
    const uint8_t* map = nullptr;  // warp map of the whole frame (DATA_FX)
    int fxw = 0;                   // pixels per row
    int bandStartPixel = 0;        // FXW * M
    int bandPixels = 0;            // N = FXW * (FXH - 2M)
    int shift = 0;                 // iShiftOffset, pixels
    WarpCarry carry = kCarryBand;
    size_t srcBytes = 0;     // size of the source image; loops that read whole windows of
                             // it stay inside (0: such windows are never read)
    bool scattered = false;  // the vector loops read every pixel's source lines ahead, not
                             // two per block (Warp_MapScattered); the bytes are the same
    // Where set, the range loops that have a remainder form (Warp_RangeRun) also store the carry
    // left after every step of each chain: rem[B * (k - remStart) + ch] for band pixel k.
    // With kCarryChannels byte 3 holds the carry after channel 2 (the one channel 0 of the next
    // pixel receives), so along memory every byte's predecessor in its chain is the byte before.
    uint8_t* rem = nullptr;
    int remStart = 0;
};

// Whether a map's taps jump between source lines from one pixel to the next (per-pixel noise)
// for a good part of its band: a fixed sample of the band's advances, read only.
bool Warp_MapScattered(const uint8_t* map, int fxw, int bytesPerPixel, int bandStartPixel, int bandPixels);

inline int WarpBytesPerPixel(WarpCarry c) { return c == kCarryBand ? 1 : 4; }

// Where a warp stands between two pixels: next band pixel, source position in bytes from the
// start of the source image, and the carries (carry[0] for the single-chain rules, one per
// channel for kCarryLanes; each below 256).
struct WarpCursor {
    int k = 0;
    int64_t p = 0;
    uint32_t carry[4] = {0, 0, 0, 0};
};

// The cursor before the first pixel: position iShiftOffset * B, carries 0.
WarpCursor WarpStart(const WarpJob& job);

// The reference loop from cur.k up to (not including) band pixel kEnd, straight from the
// per-pixel arithmetic; cur is left at kEnd. The vector loops finish their bands with it.
void Warp_ReferenceRange(const WarpJob& job, WarpCursor& cur, int kEnd);

// The whole band with the reference loop.
void Warp_Reference(const WarpJob& job);

// Runs engine e (kWarpAVX2 or kWarpReference; see Warp_HasRangeForm) from cur.k up to band pixel
// kEnd, with cur's position and carries, storing the remainders where job.rem is set.
bool Warp_HasRangeForm(WarpEngine e);
void Warp_RangeRun(WarpEngine e, const WarpJob& job, WarpCursor& cur, int kEnd);
bool Warp_AVX2Range(const WarpJob& job, WarpCursor& cur, int kEnd);

// The AVX2 engine's four-carry loop (kCarryLanes) runs with 512-bit registers and dot products
// where the processor has AVX-512 with VNNI: the same bytes, fewer instructions. On unless
// turned off (tests and bench/ compare both loops on such a processor).
void Warp_AVX2UseWide(bool bOn);

// Engines 1 and 2 built into executable memory and run (8-bit: kCarryBand; 32-bit:
// kCarryChannels). False, with nothing written, when code cannot be generated here (another
// processor, or executable memory refused).
bool Warp_Generated(const WarpJob& job);

// The packed-integer loop (kCarryLanes only). False when this build has none.
bool Warp_Packed(const WarpJob& job);

// The vector loops, any carry rule. False when the processor lacks the instructions.
bool Warp_SSE2(const WarpJob& job);
bool Warp_AVX2(const WarpJob& job);
bool Warp_AVX512(const WarpJob& job);

// Whether this build and processor have what an engine needs (any carry rule).
bool Warp_GeneratedSupported();
bool Warp_PackedSupported();
bool Warp_SSE2Supported();
bool Warp_AVX2Supported();
bool Warp_AVX512Supported();

// Whether an engine can run the given carry rule on this processor and build.
bool Warp_EngineAvailable(WarpEngine e, WarpCarry c);

// The engine kWarpAuto stands for with this carry rule: the fastest exact one available.
WarpEngine Warp_DefaultEngine(WarpCarry c);

// Runs one engine on a job; false, with nothing written, when it cannot run it here.
bool Warp_TryRun(WarpEngine e, const WarpJob& job);

// Runs one engine on a job; an engine that cannot run it here is replaced by the reference
// loop, so the band is always written.
void Warp_Run(WarpEngine e, const WarpJob& job);

// ---- The band on two threads in pieces (where the split by carry sums, below, cannot be made) ----
//
// The band is cut into pieces that the two threads take in order, each as soon as it is free.
// A piece whose entering carries are already known is warped exactly. Otherwise it is warped
// with carries 0, keeping the remainder r_k after every step; once the carry c that really
// enters it is known (the end of the piece before), each output byte is corrected by
// [r_k + c >= 256] - [r_(k-1) + c >= 256] along its chain (r before the first step is 0), and
// the carry leaving the piece is (r_last + c) mod 256. The bytes are those of one thread.

// Where a piece begins: its first band pixel and the sum of the advances of the band pixels
// before it (the source position before its first advance, less the shift's).
struct WarpCut {
    int k = 0;
    int64_t p = 0;
};

// The frame's split: pieces of whole rows, alternately about this many pixels (the calling
// thread's, warped with their carries known) and fewer (the second thread's, warped ahead of
// their carries and corrected, which costs more a pixel); small enough that a piece's output
// and remainders stay in the core's own cache for the correction, large enough that the
// hand-over between the threads costs little. Bands below the minimum stay on one thread.
constexpr int kWarpSplitPiecePixels = 40960;
constexpr int kWarpSplitAheadPixels = 28672;
constexpr int kWarpSplitMinPixels = 65536;

// Cuts the band of a map into pieces of whole rows, alternately about evenPixels and oddPixels
// each: cuts[0 ... n], the last one at the band's end (k = bandPixels). Reads every advance of
// the band once.
void Warp_BandCuts(const uint8_t* map, int fxw, int bandStartPixel, int bandPixels, int evenPixels,
                   int oddPixels, std::vector<WarpCut>* cuts);

// Says that DATA_FX was exchanged or refilled: FX_Warp_Frame then finds its pieces afresh.
void Warp_MapChanged();

// The weight image of the map being built into `table` (DATA_FX2), made beside its slices so the
// first frame of the new map does not make it: Begin at the map's start, Built after each slice
// (frame pixel `end`: the entries before it are final). Warp_MapChanged takes a complete image
// over with the map. Called by whoever builds the map, one thread at a time; Forget drops it
// (the tables are freed or made anew).
void Warp_NextMapBegin(const uint8_t* table);
void Warp_NextMapBuilt(const uint8_t* table, int end);
void Warp_NextMapForget();

// Warps job's band in the pieces between cuts[0 ... pieces] (cuts[0].k = 0, ascending,
// cuts[pieces].k = bandPixels) with engine e (one that Warp_HasRangeForm), on this thread
// and, with useWorker, the frame's second thread (which takes odd pieces, ahead of this one). bForceFixup warps every piece after the
// first with carries 0 and corrects it afterwards even where its carries were known (tests).
void Warp_Split(WarpEngine e, const WarpJob& job, const WarpCut* cuts, int pieces, bool useWorker,
                bool bForceFixup = false);

// ---- The band on two threads by carry sums ----
//
// Along each chain the carry entering band pixel s is the low byte of the sum of every weighted
// tap of the band pixels before it (the outputs take the high bytes; the low bytes add up).
// Grouped by source pixel, that sum is a dot product of the source image with an image of the
// weights each source pixel gives to the pixels before s, modulo 256: an image that depends on
// the map alone. So one streaming pass over the source finds the carries entering s (a short
// one on the calling thread, while the second one wakes up; a long one on the second thread),
// and the second thread warps the band from s on exactly while the calling thread warps it up
// to s: nothing is warped twice or corrected afterwards. The split moves from frame to frame so
// that both finish together; a move adds or takes away the weights of the pixels it passes.

// The weight image of one map and split (a block of one byte per source pixel, 8-bit frames
// one per source byte; only its touched pages take memory).
struct WarpSums {
    const uint8_t* map = nullptr;
    uint64_t serial = 0;
    int fxw = 0, bandStart = 0, bandPixels = 0, bpp = 0;
    size_t units = 0;  // source pixels (8-bit: bytes)
    int shift = 0;     // the shift the image's positions were made with
    int split = 0;     // band pixel s: the second thread warps from here on
    int64_t p = 0;     // the sum of the advances of the band pixels before s
    uint8_t* w = nullptr;
    size_t capacity = 0;
    int64_t lo = 0, hi = 0;  // the image's touched units are within [lo, hi)
    bool usable = false;     // false where a tap of this map falls outside the source
    double balanced = 0;     // the split where both threads would finish together, smoothed
};

// One frame's split and the times of the two threads (steady clock, nanoseconds): the second
// thread's carries' pass and its move of the image are part of its span.
struct WarpSumsTimes {
    int split = 0;
    int64_t callerStart = 0, callerEnd = 0, workerStart = 0, workerEnd = 0, dotNs = 0, moveNs = 0;
};

// Makes s hold the weight image of job's map (serial: Warp_MapChanged's count) split at band
// pixel split: made afresh for a new map, otherwise moved. False where this map cannot be split
// so (a tap outside the source, or no memory): the band then goes in pieces.
bool WarpSums_Fit(WarpSums& s, const WarpJob& job, uint64_t serial, int split);

// The same image made while the map is still being built, a slice at a time: Begin makes it
// empty (split 0) for the split `target`, Grow adds the band pixels before min(target, built)
// (band pixels whose entries are final). False where the map cannot be split so (the image is
// then unusable). WarpSums_Fit with the same map and serial takes a grown image as it stands.
bool WarpSums_Begin(WarpSums& s, const WarpJob& job, uint64_t serial, int target);
bool WarpSums_Grow(WarpSums& s, const WarpJob& job, int target, int built);

// Whether the carries for job (its source, its shift) can be taken from s.
bool WarpSums_Ready(const WarpSums& s, const WarpJob& job);

// The carries entering band pixel s.split for job's source and shift (c[0] for the
// single-chain rules, one per channel for kCarryLanes).
bool WarpSums_Carries(const WarpSums& s, const WarpJob& job, uint32_t c[4]);

// The carries' pass runs as wide as the processor allows (2), 256 bits wide (1) or plain (0):
// tests and bench/ compare them.
void WarpSums_DotWidth(int width);

// The split for the next frame from this one's times (their split the one they were taken
// with); the first split of a new map.
int WarpSums_NextSplit(WarpSums& s, const WarpJob& job, const WarpSumsTimes& t);
int WarpSums_FirstSplit(const WarpJob& job, const WarpSums& s);

// Warps job's band with engine e: the carries' pass, then up to s.split on this thread, from
// there on on the second thread with useWorker (else here too). With moveTo, the second
// thread then moves the image to that split for the next frame (as WarpSums_Fit would; a tap
// outside leaves s unusable). Times where asked for.
void Warp_SplitAtSums(WarpEngine e, const WarpJob& job, WarpSums& s, bool useWorker,
                      WarpSumsTimes* times = nullptr, int moveTo = 0);

// Gives the image back (tests, and where a frame's geometry shrinks).
void WarpSums_Release(WarpSums& s);

// Corrects n bytes of output d warped with carries 0 (remainders r, rule's layout) for the
// carries c[0 ... 3] that really entered (c[0] alone for the single-chain rules).
void Warp_FixUp(uint8_t* d, const uint8_t* r, size_t n, WarpCarry rule, const uint32_t c[4]);

// The carry rule and engine that FX_Warp_Frame uses for a depth, the packed-integer flag and
// a requested engine: the generated loop implies engine 2's rule in 32-bit frames, the packed
// loop engine 3's; otherwise 8-bit frames use kCarryBand and 32-bit frames kCarryLanes with
// packed integers, kCarryChannels without. A request that cannot run becomes kWarpAuto.
void Warp_Choose(int iDispBits, bool bMMX, int requested, WarpEngine* engine, WarpCarry* carry);

// Engine names as --warp spells them ("auto", "reference", "generated", "packed", "sse2",
// "avx2", "avx512"); -1 for an unknown name.
int WarpEngineFromName(const std::string& name);
const char* WarpEngineName(int engine);

// Sets eng.iWarpEngine from a --warp name (empty = auto). Returns an empty string, or a
// one-line reason why this processor or depth cannot run the engine.
std::string SelectWarpEngine(const std::string& name, int iDispBits);

// ---- The snippet library of the generated loops ----

// A machine-code fragment: its instruction bytes, then the 5-byte end marker.
struct Snippet {
    const uint8_t* bytes;
    size_t size;  // including the end marker
    const char* name;
};

constexpr uint8_t kSnippetEndMarker[5] = {0x68, 0xEF, 0xBE, 0xAD, 0xDE};  // push 0xDEADBEEF
constexpr uint32_t kPlaceRow32 = 17387;                                   // 4 * FXW in the 32-bit snippets
constexpr uint32_t kPlaceRowRight32 = 17388;                              // 4 * FXW + 4
constexpr uint32_t kPlaceRow8 = 23456;                                    // FXW in the 8-bit snippets
constexpr uint32_t kPlaceRowRight8 = 23457;                               // FXW + 1
constexpr size_t kCodeBufferBytes = 8192;

// One row of an engine's assembly table: the snippet, the row its placeholder jump reaches
// (-1: none) and its displacement placeholder (0: none), replaced by rowBytes * FXW + extra.
struct SnippetRow {
    Snippet snip;
    int branchTo;
    uint32_t placeholder;
    int rowBytes;
    int extra;
};

// The rows of engine 1 (b8bit) or engine 2 in the order they are copied.
const SnippetRow* Warp_SnippetTable(bool b8bit, size_t* rows);

// Copies a snippet, end marker included, to target; returns the bytes before the marker
// (where the next snippet goes). The snippet's size bounds the search; without a marker
// nothing is copied and 0 is returned.
size_t Copy_Snippet(const Snippet& snip, uint8_t* target);

// Writes 0x90 no-ops at target until its address is a multiple of alignment; returns how many.
size_t Pad_To_Boundary(size_t alignment, uint8_t* target);

// Finds the first placeholder jump (0F 85 00 00 00 00) at offset i, start <= i, i + 6 <= end,
// points it at target and returns i + 6; 0 when there is none. Offsets from buf.
size_t Patch_Branch(uint8_t* buf, size_t start, size_t end, size_t target);

// Replaces the first 32-bit little-endian placeholder in [start, end - 4) by value. Returns
// whether one was found.
bool Patch_Displacement(uint8_t* buf, size_t start, size_t end, uint32_t placeholder, uint32_t value);

// Assembles engine 1 (b8bit) or engine 2 for a frame width into buf (at least
// kCodeBufferBytes, already writable). Returns the number of bytes used, 0 on failure.
// The routine takes one argument, the address of the WarpGenVars record.
size_t Warp_BuildLoop(bool b8bit, int fxw, uint8_t* buf, size_t bufSize);

// The engine variables the generated prologues read (their offsets are part of the snippets),
// and what the loop end leaves behind.
struct WarpGenVars {
    const uint8_t* src;      // +0  source image of the current call
    uint8_t* dst;            // +8  destination image of the current call
    const uint8_t* map;      // +16 DATA_FX
    int64_t bandPixels;      // +24 N
    int64_t bandStartByte;   // +32 8 * FXW * M
    int64_t bandStartPixel;  // +40 FXW * M
    int64_t shift;           // +48 iShiftOffset, pixels
    int64_t carryOut;        // +56 written by the loop end: the carry after the last pixel
    int64_t srcOut;          // +64 written by the loop end: the source cursor (address)
};
extern WarpGenVars warpVars;

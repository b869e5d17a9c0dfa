// SPDX-License-Identifier: GPL-3.0-or-later
// display_headless.cpp -- memory surfaces in place of a screen; presented frames go to PNG
// files or to an ffmpeg pipe
#include "platform/headless/display_headless.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <new>
#include <vector>

#include "platform/image_out.h"
#include "platform/paths.h"
#include "platform/test_hooks.h"

namespace {

// Emulates a display in memory: a mode is set, a front and back surface are made, callers draw
// through Null_Lock, and Null_Flip swaps the pair and hands the new front to Output. Output
// converts that surface to RGB and writes a PNG or feeds a video pipe, depending on the output
// path. Display state lives in nd, which Null_Release resets except for the output settings; test
// settings live in nh and outlast it. Surfaces must exist before a lock, flip or palette creation
// succeeds. The hook declared here supplies surface memory when its obtain function is set.
HeadlessSurfaceMemory g_surfaceMemory = {nullptr, nullptr};

// The pixels of one surface, zeroed when made; from the heap or from g_surfaceMemory's
// blocks (the one that gave a block takes it back).
struct Pixels {
    uint8_t* p = nullptr;
    size_t n = 0;
    // Kept with each block rather than read from g_surfaceMemory at free time, so a block goes
    // back to its own source even if the hook has been replaced since. Null means the block came
    // from operator new.
    void (*release)(void*) = nullptr;

    Pixels() = default;
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;
    // The source must lose its pointer, or both destructors would free the same block.
    Pixels(Pixels&& o) noexcept : p(o.p), n(o.n), release(o.release) { o.p = nullptr, o.n = 0; }
    Pixels& operator=(Pixels&& o) noexcept {
        if (this != &o) {
            Free();
            p = o.p, n = o.n, release = o.release;
            o.p = nullptr, o.n = 0;
        }
        return *this;
    }
    ~Pixels() { Free(); }

    void Free() {
        if (p) {
            if (release)
                release(p);
            else
                ::operator delete(p);
        }
        p = nullptr, n = 0;
    }
    // A failed allocation ends as any other failed allocation of the program does.
    void Make(size_t bytes) {
        // Releasing first leaves the object empty (null, 0) if the allocation below throws, so the
        // destructor has nothing to free twice.
        Free();
        if (g_surfaceMemory.obtain) {
            p = static_cast<uint8_t*>(g_surfaceMemory.obtain(bytes));
            if (!p) throw std::bad_alloc();
            release = g_surfaceMemory.release;
        } else {
            p = static_cast<uint8_t*>(::operator new(bytes));
            release = nullptr;
        }
        n = bytes;
        // Blocks from either source may hold old bytes; clearing them makes a new surface start at
        // zero, including any padding at the row ends.
        std::memset(p, 0, bytes);
    }
    uint8_t* data() const { return p; }
};

// State of one display session. Null_Release assigns a fresh value over it, which frees both
// surfaces and zeroes the counters and the palette, so a field added here is reset as well unless
// it is saved there as out is.
struct NullDisplay {
    bool created = false;   // window made
    bool surfaces = false;  // flipping pair made
    int w = 0, h = 0, bits = 0;
    bool is555 = false;
    int bytesPerPixel = 0;
    int pitch = 0;  // bytes per surface row
    Pixels front, back;
    PaletteEntry pal[256] = {};
    // Each counter is the number of coming calls that are to fail; the matching Null_ function
    // takes one off per failure.
    int failFlips = 0, failRestores = 0, failLocks = 0, failPaletteSets = 0;
    int flips = 0;      // flips attempted
    int presented = 0;  // successful flips = frames shown
    HeadlessOutput out;
    VideoPipe pipe;
    bool pipeFailed = false;
    std::vector<uint8_t> rgb;  // conversion scratch, sized once per mode
};
NullDisplay nd;
// Kept outside nd so that the result can still be asked for after Null_Release, which may itself
// set it.
bool g_outputFailed = false;  // some frame or the video could not be written

// Test settings; they survive Null_Release and are cleared by Headless_ResetTestHooks.
struct NullHooks {
    std::vector<VideoModeDesc> modes;
    bool modesSet = false;
    // Indexed directly by HeadlessFault, so kFaultSetMode has to stay the highest value that is
    // queued or taken.
    std::deque<int> faults[kFaultSetMode + 1];  // per operation: results of its next calls
    int pitchPad = 0;                           // bytes added to every surface row
    int curW = 0, curH = 0, curBits = 0;        // the current mode Null_CurrentMode reports
    std::vector<VideoModeDesc> setModeCalls;    // modes asked of Null_SetMode
    std::vector<HeadlessDevice> devices;        // display devices; empty: the primary alone
};
NullHooks nh;

enum OutKind { kOutNone, kOutPng, kOutVideo };

// Worked out from the path at each call, so a new path from Null_SetOutput counts from the next
// frame on.
OutKind Kind() {
    switch (RenderKindOf(nd.out.path)) {
        case kRenderPng: return kOutPng;
        case kRenderVideo: return kOutVideo;
        default: return kOutNone;
    }
}

// 16-bit modes are listed twice per size, once with a five-bit green mask (0x03e0) and once with a
// six-bit one (0x07e0); the green mask is what tells the two layouts apart elsewhere in this code.
std::vector<VideoModeDesc> DefaultModes() {
    std::vector<VideoModeDesc> m;
    const int sizes[][2] = {{320, 200},   {640, 480},   {800, 600},   {1024, 768}, {1280, 720},
                            {1280, 1024}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    for (auto& s : sizes) {
        m.push_back({s[0], s[1], 8, 0, 0, 0, 0});
        m.push_back({s[0], s[1], 16, 0x7c00, 0x03e0, 0x001f, 0});
        m.push_back({s[0], s[1], 16, 0xf800, 0x07e0, 0x001f, 0});
        m.push_back({s[0], s[1], 24, 0xff0000, 0x00ff00, 0x0000ff, 0});
        m.push_back({s[0], s[1], 32, 0xff0000, 0x00ff00, 0x0000ff, 0});
    }
    return m;
}

// Converts the front surface to RGB as a screen would show it.
void FrontToRgb() {
    // The cast comes first so that the product is computed in size_t and not in int. The result is
    // packed, three bytes per pixel with no row padding, unlike the surface, whose rows are pitch
    // bytes apart.
    nd.rgb.resize(static_cast<size_t>(nd.w) * nd.h * 3);
    const int pitch = nd.pitch;
    for (int y = 0; y < nd.h; ++y) {
        const uint8_t* s = nd.front.data() + static_cast<size_t>(y) * pitch;
        uint8_t* d = nd.rgb.data() + static_cast<size_t>(y) * nd.w * 3;
        for (int x = 0; x < nd.w; ++x, d += 3) {
            switch (nd.bits) {
                case 8: {
                    // Colours are looked up at conversion time, so an 8-bit frame is written with
                    // the palette in force then, not the one set when its pixels were drawn.
                    const PaletteEntry& e = nd.pal[s[x]];
                    d[0] = e.peRed, d[1] = e.peGreen, d[2] = e.peBlue;
                    break;
                }
                case 16: {
                    // Pixels are stored low byte first: bytes 0x00, 0xf8 give 0xf800, which in the
                    // 565 layout is red 31, green 0, blue 0.
                    unsigned v = s[2 * x] | (s[2 * x + 1] << 8);
                    unsigned r, g, b;
                    if (nd.is555) {
                        r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                        d[1] = static_cast<uint8_t>((g << 3) | (g >> 2));
                    } else {
                        r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
                        d[1] = static_cast<uint8_t>((g << 2) | (g >> 4));
                    }
                    // Repeating the top bits in the low ones stretches five bits over the full
                    // range: 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. A plain shift
                    // would leave white at 248.
                    d[0] = static_cast<uint8_t>((r << 3) | (r >> 2));
                    d[2] = static_cast<uint8_t>((b << 3) | (b >> 2));
                    break;
                }
                default: {  // 24 and 32 bits: blue, green, red (, reserved)
                    const uint8_t* p = s + x * nd.bytesPerPixel;
                    d[0] = p[2], d[1] = p[1], d[2] = p[0];
                    break;
                }
            }
        }
    }
}

// Takes an injected fault: true (and *result set) when one was pending for op.
// Takes the next injected result of op: true (and *result set) when it is a failure.
bool TakeFault(HeadlessFault op, int* result) {
    // An empty queue leaves *result untouched, so callers may read it only after a true return.
    if (nh.faults[op].empty()) return false;
    *result = nh.faults[op].front();
    // A queued 0 is used up too but reports no failure, which lets a test delay a fault: with 0,
    // 0, 5 queued, two calls succeed and the third fails with 5.
    nh.faults[op].pop_front();
    return *result != 0;
}

bool IsListed(int w, int h, int bits, bool is555) {
    for (const VideoModeDesc& m : nh.modes) {
        if (m.width != w || m.height != h || m.bits != bits) continue;
        // Width, height and depth are the same for both 16-bit layouts, so the green mask decides;
        // for other depths is555 is ignored.
        if (bits == 16 && ((m.gmask == 0x03e0) != is555)) continue;
        return true;
    }
    return false;
}

// Frames count from 1, because Null_Flip raises presented before calling Output. With saveEvery 10
// and saveFrames {3}, frames 3, 10, 20 and so on are written; the two choices add up.
bool WantPng(int frame) {
    const bool listed =
        std::find(nd.out.saveFrames.begin(), nd.out.saveFrames.end(), frame) != nd.out.saveFrames.end();
    if (nd.out.saveEvery > 0 && frame % nd.out.saveEvery == 0) return true;
    if (listed) return true;
    // No choice at all: every frame.
    return nd.out.saveEvery == 0 && nd.out.saveFrames.empty() && !nd.out.saveLast;
}

void WriteFramePng(int frame) {
    FrontToRgb();
    char name[32];
    // The number is padded to six digits so that names sort in frame order: frame 7 gives
    // /frame000007.png.
    std::snprintf(name, sizeof name, "/frame%06d.png", frame);
    if (!WritePngRgb(nd.out.path + name, nd.rgb.data(), nd.w, nd.h)) {
        g_outputFailed = true;
        std::fprintf(stderr, "kyvel: cannot write %s%s\n", nd.out.path.c_str(), name);
    }
}

void Output() {
    switch (Kind()) {
        case kOutNone: return;
        case kOutPng:
            if (WantPng(nd.presented)) WriteFramePng(nd.presented);
            return;
        case kOutVideo:
            // After one failure the video is given up for the rest of the session, so the message
            // appears once and not at every frame.
            if (nd.pipeFailed) return;
            // The pipe is opened at the first presented frame, when the surface size is known; a
            // session without a successful flip starts no video.
            if (nd.pipe.fd < 0 && !VideoPipe_Open(&nd.pipe, nd.out.path, nd.w, nd.h, nd.out.fps,
                                                  nd.out.frames, nd.out.audioPath)) {
                std::fprintf(stderr, "kyvel: cannot start ffmpeg to write %s\n", nd.out.path.c_str());
                nd.pipeFailed = true;
                g_outputFailed = true;
                return;
            }
            FrontToRgb();
            if (!VideoPipe_Write(&nd.pipe, nd.rgb.data())) {
                std::fprintf(stderr, "kyvel: ffmpeg stopped taking frames for %s\n", nd.out.path.c_str());
                nd.pipeFailed = true;
                g_outputFailed = true;
            }
            return;
    }
}

}  // namespace

void Null_SetOutput(const HeadlessOutput& out) { nd.out = out; }

bool Null_DesktopSize(int*, int*) { return false; }

bool Null_CreateWindow(bool, int, int) {
    int r;
    // Only the fact of a fault matters here; its value is dropped because the function returns a
    // bool.
    if (TakeFault(kFaultWindow, &r)) return false;
    nd.created = true;
    return true;
}

void Null_ResizeWindow(int, int) {}

bool Null_GrabInput(std::string*) { return true; }  // memory surfaces take no input

bool Null_EnumDevices(int (*cb)(const uint8_t[16], const char*, const char*, void*), void* ctx) {
    if (nh.devices.empty()) {
        static const uint8_t kPrimary[16] = {};
        cb(kPrimary, "Primary Display Driver", "display", ctx);
        return true;
    }
    // A callback result of 0 ends the enumeration early, which still counts as success.
    for (const HeadlessDevice& dev : nh.devices)
        if (!cb(dev.id, dev.description.c_str(), dev.driver.c_str(), ctx)) break;
    return true;
}

int Null_CreateDevice(const uint8_t* id) {
    int r;
    if (TakeFault(kFaultDevice, &r)) return r;
    // Without a device list every id is accepted and id is not read; with one, it must match a
    // listed device in all 16 bytes.
    if (nh.devices.empty()) return 0;
    for (const HeadlessDevice& dev : nh.devices)
        if (std::memcmp(dev.id, id, 16) == 0) return 0;
    return -1;
}

int Null_SetExclusive() {
    int r;
    if (TakeFault(kFaultExclusive, &r)) return r;
    return 0;
}

bool Null_CurrentMode(int* w, int* h, int* bits) {
    // Until Headless_SetCurrentMode gives a positive size, there is no current mode to report and
    // the outputs stay unwritten.
    if (nh.curW <= 0 || nh.curH <= 0) return false;
    *w = nh.curW, *h = nh.curH, *bits = nh.curBits;
    return true;
}

bool Null_EnumModes(void (*cb)(const VideoModeDesc&, void*), void* ctx) {
    int r;
    if (TakeFault(kFaultEnum, &r)) return false;
    // The conditional yields a temporary vector in both cases, a copy of nh.modes or the default
    // list, and the reference keeps it alive. A callback may therefore change the mode list
    // without disturbing this loop.
    const std::vector<VideoModeDesc>& list = nh.modesSet ? nh.modes : DefaultModes();
    for (const VideoModeDesc& m : list) cb(m, ctx);
    return true;
}

bool Null_SetMode(int w, int h, int bits, bool is555) {
    VideoModeDesc asked;
    asked.width = w, asked.height = h, asked.bits = bits;
    asked.gmask = bits == 16 ? (is555 ? 0x03e0 : 0x07e0) : 0;
    // Recorded before any check, so tests also see the requests that are refused.
    nh.setModeCalls.push_back(asked);
    int r;
    if (TakeFault(kFaultSetMode, &r)) return false;
    if (w <= 0 || h <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
    // The list restricts modes only once a test has set one; otherwise any positive size at a
    // supported depth is accepted, even if DefaultModes lacks it. A list set to empty refuses
    // everything.
    if (nh.modesSet && !IsListed(w, h, bits, is555)) return false;
    return true;
}

bool Null_CreateSurfaces(int w, int h, int bits, bool is555) {
    int r;
    if (TakeFault(kFaultSurfaces, &r)) return false;
    if (w <= 0 || h <= 0 || (bits != 8 && bits != 16 && bits != 24 && bits != 32)) return false;
    nd.w = w, nd.h = h, nd.bits = bits, nd.is555 = is555;
    nd.bytesPerPixel = bits / 8;
    // Rows have no alignment of their own: 640 pixels at 16 bits take 1280 bytes, or 1312 with a
    // padding of 32. Padding exposes callers that assume pitch equals width times pixel size.
    nd.pitch = nd.w * nd.bytesPerPixel + nh.pitchPad;
    size_t n = static_cast<size_t>(nd.pitch) * nd.h;
    // Make frees the earlier block first, so pointers obtained from Null_Lock or Null_Front before
    // this call are no longer valid.
    nd.front.Make(n);
    nd.back.Make(n);
    nd.surfaces = true;
    // The folder to create is the output path itself; the added "/x" makes it the parent of a file
    // name.
    if (Kind() == kOutPng && !EnsureParentDir(nd.out.path + "/x")) {
        std::fprintf(stderr, "kyvel: cannot create the folder %s\n", nd.out.path.c_str());
        return false;
    }
    return true;
}

int Null_SurfaceMemory(SurfaceId) { return kMemSystem; }

bool Null_CreatePalette(const PaletteEntry e[256]) {
    if (!nd.surfaces) return false;
    std::memcpy(nd.pal, e, sizeof nd.pal);
    return true;
}

bool Null_Lock(SurfaceId s, uint8_t** bits, int* pitch) {
    if (!nd.surfaces) return false;
    if (nd.failLocks > 0) {
        --nd.failLocks;
        return false;
    }
    *bits = (s == kSurfPrimary ? nd.front : nd.back).data();
    *pitch = nd.pitch;
    return true;
}

bool Null_Unlock(SurfaceId) { return true; }

bool Null_Flip() {
    // Counted before the checks, so Headless_FlipCount includes failed flips, while presented does
    // not.
    ++nd.flips;
    if (!nd.surfaces) return false;
    if (nd.failFlips > 0) {
        --nd.failFlips;
        return false;
    }
    // The blocks change owners and no pixels are copied: the back surface now holds the previously
    // shown frame, and a pointer taken before the flip refers to the other surface afterwards.
    std::swap(nd.front, nd.back);
    ++nd.presented;
    Output();
    return true;
}

bool Null_Front(const uint8_t** px, int* pitch, int* w, int* h, int* bits, bool* is555) {
    if (!nd.surfaces) return false;
    *px = nd.front.data();
    *pitch = nd.pitch, *w = nd.w, *h = nd.h, *bits = nd.bits, *is555 = nd.is555;
    return true;
}

bool Null_Restore(SurfaceId) {
    // A pending failure is used up even when there are no surfaces.
    if (nd.failRestores > 0) {
        --nd.failRestores;
        return false;
    }
    return nd.surfaces;
}

// Takes effect for frames converted later; changing the palette alone writes no new frame.
bool Null_SetPaletteEntries(const PaletteEntry e[256]) {
    if (nd.failPaletteSets > 0) {
        --nd.failPaletteSets;
        return false;
    }
    std::memcpy(nd.pal, e, sizeof nd.pal);
    return true;
}

void Null_RestoreDisplayMode() {}

void Null_Release() {
    // Must run before nd is reset, since it reads the front surface. The WantPng test skips a
    // final frame that Output has already written.
    if (nd.surfaces && Kind() == kOutPng && nd.out.saveLast && nd.presented > 0 && !WantPng(nd.presented))
        WriteFramePng(nd.presented);
    // Closing comes before the reset too, because the reset discards the pipe's handle. A failure
    // in finishing the video shows up only here.
    if (nd.pipe.fd >= 0 && !VideoPipe_Close(&nd.pipe)) {
        g_outputFailed = true;
        std::fprintf(stderr, "kyvel: ffmpeg failed to finish %s\n", nd.out.path.c_str());
    }
    const HeadlessOutput out = nd.out;
    nd = NullDisplay{};
    nd.out = out;
}

bool Null_OutputFailed() { return g_outputFailed; }

bool Null_IsCreated() { return nd.created; }

void Headless_FailFlips(int n) { nd.failFlips = n; }
void Headless_FailRestores(int n) { nd.failRestores = n; }
void Headless_FailLocks(int n) { nd.failLocks = n; }
void Headless_FailPaletteSets(int n) { nd.failPaletteSets = n; }
void Headless_SetModeList(const std::vector<VideoModeDesc>& modes) {
    nh.modes = modes;
    nh.modesSet = true;
}
// Covers nh alone: the Headless_Fail counters sit in nd and end with Null_Release, and the surface
// memory hook stays as set.
void Headless_ResetTestHooks() { nh = NullHooks{}; }
// Results queue up per operation and are used in the order they were injected, one per call.
void Headless_InjectFault(HeadlessFault op, int result) { nh.faults[op].push_back(result); }
void Headless_SetDevices(const std::vector<HeadlessDevice>& devices) { nh.devices = devices; }
void Headless_SetCurrentMode(int w, int h, int bits) { nh.curW = w, nh.curH = h, nh.curBits = bits; }
// Negative padding counts as 0, so a row is never shorter than its pixels. The value is read when
// surfaces are created; existing ones keep their pitch.
void Headless_SetPitchPadding(int bytes) { nh.pitchPad = bytes > 0 ? bytes : 0; }
const std::vector<VideoModeDesc>& Headless_SetModeCalls() { return nh.setModeCalls; }
int Headless_FlipCount() { return nd.flips; }
std::vector<uint8_t> Headless_FrontPixels(int* pitch, int* bits) {
    *pitch = nd.pitch;
    *bits = nd.bits;
    // Returns a copy of the whole block, row padding included, so it stays valid after later
    // flips; without surfaces it is empty.
    return std::vector<uint8_t>(nd.front.p, nd.front.p + nd.front.n);
}
// Applies to surfaces made from now on; existing blocks still go back through the release function
// stored with them.
void Headless_SetSurfaceMemory(HeadlessSurfaceMemory memory) { g_surfaceMemory = memory; }
const PaletteEntry* Headless_Palette() { return nd.pal; }

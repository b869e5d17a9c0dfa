// SPDX-License-Identifier: GPL-3.0-or-later
// audio.cpp -- the capture ring and its read cursor, the choice of capture source, and the
// sources that the clock drives (a music file in a headless run, silence, the test source)
#include "platform/audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/audio_file.h"
#include "platform/audio_ring.h"
#include "platform/sdl/audio_sdl.h"
#include "platform/system.h"

namespace {

// The ring. The SDL callbacks append to it on their own thread; Lock holds the mutex until
// Unlock, so a copy never sees a half-written block.
struct Ring {
    std::mutex mu;
    uint8_t bytes[kCaptureRingBytes] = {};
    uint32_t cursor = 0;  // read cursor: everything before it has been captured
};
Ring ring;

struct AudioState {
    CaptureSource source = kSourceDevices;
    std::string filePath;
    double fps = 0;                 // > 0: the virtual clock drives the file or silence
    AudioDecoder* dec = nullptr;    // the music file (kSourceFile)
    int device = -1;                // the opened device (capture object); -1 = none
    bool bBuffer = false;           // a capture buffer exists
    bool bRunning = false;
    bool bPlayback = false;         // the file plays through SDL, which also feeds the ring
    bool bClockStarted = false;     // real-time feeding has its start time
    uint32_t startMs = 0;           // real time of the first start
    uint64_t fed = 0;               // stereo frames written by the clock-driven feeding
    bool bLocked = false;           // between Lock and Unlock
    std::vector<int16_t> scratch;   // one feeding step of decoded sound

    // Test source.
    std::vector<std::string> testNames, testModules;
    bool bTestFailList = false;
    int failLocks = 0, failUnlocks = 0, failStarts = 0;
    int objectResult = kCapOk, bufferResult = kCapOk;
    uint32_t lastLockOffset = 0, lastLockBytes = 0;
};
AudioState as;

void ResetRing() {
    std::lock_guard<std::mutex> g(ring.mu);
    std::memset(ring.bytes, 0, sizeof ring.bytes);
    ring.cursor = 0;
}

void WriteRingLocked(const uint8_t* p, uint32_t n) {
    // Only the newest second survives; older bytes would be overwritten anyway.
    if (n > kCaptureRingBytes) {
        const uint32_t skip = n - kCaptureRingBytes;
        p += skip;
        ring.cursor = static_cast<uint32_t>((ring.cursor + skip) % kCaptureRingBytes);
        n = kCaptureRingBytes;
    }
    const uint32_t first = std::min(n, kCaptureRingBytes - ring.cursor);
    std::memcpy(ring.bytes + ring.cursor, p, first);
    std::memcpy(ring.bytes, p + first, n - first);
    ring.cursor = static_cast<uint32_t>((ring.cursor + n) % kCaptureRingBytes);
}

// Sound the clock-driven sources have produced up to now, in stereo frames.
uint64_t ClockTarget() {
    if (as.fps > 0) {
        // Frame k (counting from 1) has the sound up to the end of its own 1/fps interval;
        // computed from the frame number, so no rounding error builds up over a long render.
        const double frames = static_cast<double>(Clock_Frames() + 1);
        return static_cast<uint64_t>(std::floor(frames * kCaptureRate / as.fps));
    }
    const uint32_t elapsed = Clock_Ms() - as.startMs;
    return static_cast<uint64_t>(elapsed) * kCaptureRate / 1000u;
}

// Brings the ring of a clock-driven source up to the clock. Decodes every frame in order (also
// those a long pause skips), so the sound at a given frame never depends on how it was reached.
void FeedFromClock() {
    const uint64_t target = ClockTarget();
    if (target <= as.fed) return;
    constexpr int kStep = 4096;
    as.scratch.resize(2 * kStep);
    while (as.fed < target) {
        const int frames = static_cast<int>(std::min<uint64_t>(kStep, target - as.fed));
        int got = 0;
        if (as.source == kSourceFile) got = AudioFile_Read(as.dec, as.scratch.data(), frames);
        std::fill(as.scratch.begin() + 2 * got, as.scratch.begin() + 2 * frames, int16_t{0});
        {
            std::lock_guard<std::mutex> g(ring.mu);
            WriteRingLocked(reinterpret_cast<const uint8_t*>(as.scratch.data()),
                            static_cast<uint32_t>(frames * kCaptureBlock));
        }
        as.fed += static_cast<uint64_t>(frames);
    }
}

bool ClockDriven() {
    return as.source == kSourceSilence || (as.source == kSourceFile && !as.bPlayback);
}

std::string BaseName(const std::string& path) {
    const size_t s = path.find_last_of('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

}  // namespace

void AudioRing_Append(const void* data, uint32_t bytes) {
    std::lock_guard<std::mutex> g(ring.mu);
    WriteRingLocked(static_cast<const uint8_t*>(data), bytes);
}

void Audio_Shutdown() {
    SdlAudio_Close();
    AudioFile_Close(as.dec);
    as = AudioState{};
    ResetRing();
}

void Audio_UseDevices() {
    Audio_Shutdown();
    as.source = kSourceDevices;
}

bool Audio_UseFile(const std::string& path, double fps, std::string* error) {
    Audio_Shutdown();
    AudioDecoder* dec = AudioFile_Open(path, error);
    if (!dec) return false;
    as.source = kSourceFile;
    as.filePath = path;
    as.fps = fps;
    as.dec = dec;
    return true;
}

void Audio_UseSilence(double fps) {
    Audio_Shutdown();
    as.source = kSourceSilence;
    as.fps = fps;
}

void Audio_UseNone() {
    Audio_Shutdown();
    as.source = kSourceNone;
}

void Audio_UseManual() {
    Audio_Shutdown();
    as.source = kSourceManual;
    as.testNames = {"Test capture device"};
    as.testModules = {"test"};
}

CaptureSource Audio_Source() { return as.source; }

double Audio_FileSeconds() { return as.dec ? AudioFile_Seconds(as.dec) : 0.0; }

bool Audio_ProbeFile(const std::string& path, double* seconds, std::string* error) {
    AudioDecoder* dec = AudioFile_Open(path, error);
    if (!dec) return false;
    *seconds = AudioFile_Seconds(dec);
    AudioFile_Close(dec);
    return true;
}

bool Audio_EnumerateCaptureDevices(int (*cb)(int, const char*, const char*, void*), void* ctx) {
    switch (as.source) {
        case kSourceDevices:
            return SdlAudio_EnumerateCapture(cb, ctx);
        case kSourceFile:
            cb(0, BaseName(as.filePath).c_str(), "sndfile", ctx);
            return true;
        case kSourceSilence:
            cb(0, "Silence", "", ctx);
            return true;
        case kSourceNone:
            return true;
        case kSourceManual:
            if (as.bTestFailList) return false;
            for (size_t i = 0; i < as.testNames.size(); ++i)
                if (!cb(static_cast<int>(i), as.testNames[i].c_str(), as.testModules[i].c_str(), ctx))
                    break;
            return true;
    }
    return false;
}

int Audio_CreateCaptureObject(int device) {
    if (as.source == kSourceManual && as.objectResult != kCapOk) return as.objectResult;
    if (device < 0) return kCapErrInvalidParam;
    as.device = device;
    return kCapOk;
}

int Audio_CreateCaptureBuffer(int bytes) {
    if (as.device < 0) return kCapErrUninitialized;
    if (bytes != kCaptureRingBytes) return kCapErrInvalidParam;
    int r = kCapOk;
    switch (as.source) {
        case kSourceDevices:
            r = SdlAudio_OpenCapture(as.device);
            break;
        case kSourceFile:
            if (as.fps <= 0) {
                std::string why;
                as.bPlayback = SdlAudio_OpenPlayback(as.dec, &why);
                if (!as.bPlayback)
                    std::fprintf(stderr,
                                 "kyvel: cannot play %s to the speakers (%s); it is shown but not "
                                 "heard\n",
                                 as.filePath.c_str(), why.c_str());
            }
            break;
        case kSourceManual:
            r = as.bufferResult;
            break;
        default:
            break;
    }
    if (r != kCapOk) return r;
    ResetRing();
    as.bBuffer = true;
    return kCapOk;
}

bool Audio_HasBuffer() { return as.bBuffer; }

bool Audio_Start() {
    if (!as.bBuffer) return false;
    if (as.source == kSourceManual && as.failStarts > 0) {
        --as.failStarts;
        return false;
    }
    if (as.source == kSourceDevices || as.bPlayback) {
        if (!SdlAudio_Run(true)) return false;
    } else if (ClockDriven() && as.fps <= 0 && !as.bClockStarted) {
        as.bClockStarted = true;
        as.startMs = Clock_Ms();
    }
    as.bRunning = true;
    return true;
}

bool Audio_Stop() {
    if (!as.bBuffer) return false;
    if (as.source == kSourceDevices || as.bPlayback) SdlAudio_Run(false);
    as.bRunning = false;
    return true;
}

bool Audio_GetCurrentPosition(uint32_t* capture, uint32_t* read) {
    if (!as.bBuffer) return false;
    if (ClockDriven() && as.bRunning) FeedFromClock();
    std::lock_guard<std::mutex> g(ring.mu);
    *capture = *read = ring.cursor;
    return true;
}

bool Audio_Lock(uint32_t offset, uint32_t bytes, const uint8_t** p1, uint32_t* n1,
                const uint8_t** p2, uint32_t* n2) {
    *p1 = *p2 = nullptr;
    *n1 = *n2 = 0;
    as.lastLockOffset = offset;
    as.lastLockBytes = bytes;
    if (!as.bBuffer || as.bLocked || offset >= kCaptureRingBytes || bytes > kCaptureRingBytes)
        return false;
    if (as.source == kSourceManual && as.failLocks > 0) {
        --as.failLocks;
        return false;
    }
    ring.mu.lock();
    as.bLocked = true;
    *p1 = ring.bytes + offset;
    *n1 = std::min(bytes, kCaptureRingBytes - offset);
    *n2 = bytes - *n1;
    *p2 = *n2 ? ring.bytes : nullptr;
    return true;
}

bool Audio_Unlock() {
    if (!as.bLocked) return false;
    as.bLocked = false;
    ring.mu.unlock();
    if (as.source == kSourceManual && as.failUnlocks > 0) {
        --as.failUnlocks;
        return false;
    }
    return true;
}

void AudioTest_SetReadCursor(uint32_t read) {
    std::lock_guard<std::mutex> g(ring.mu);
    ring.cursor = read % kCaptureRingBytes;
}

void AudioTest_WriteRing(uint32_t offset, const void* data, uint32_t bytes) {
    std::lock_guard<std::mutex> g(ring.mu);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < bytes; ++i) ring.bytes[(offset + i) % kCaptureRingBytes] = p[i];
}

void AudioTest_FailLocks(int n) { as.failLocks = n; }
void AudioTest_FailUnlocks(int n) { as.failUnlocks = n; }
void AudioTest_FailStarts(int n) { as.failStarts = n; }

void AudioTest_SetCreateResults(int objectResult, int bufferResult) {
    as.objectResult = objectResult;
    as.bufferResult = bufferResult;
}

void AudioTest_SetDevices(const char* const* descriptions, const char* const* modules, int count,
                          bool fail) {
    as.testNames.assign(descriptions, descriptions + count);
    as.testModules.assign(modules, modules + count);
    as.bTestFailList = fail;
}

void AudioTest_LastLock(uint32_t* offset, uint32_t* bytes) {
    *offset = as.lastLockOffset;
    *bytes = as.lastLockBytes;
}

const char* Audio_LastError() { return SdlAudio_LastError(); }

// SPDX-License-Identifier: GPL-3.0-or-later
// audio.cpp -- the capture ring and its read cursor, the choice of capture source and driver,
// the device list (monitors first), and the sources that the clock drives (a music file in a
// headless run, silence, the test source)
#include "platform/audio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/audio_file.h"
#include "platform/audio_ring.h"
#include "platform/pulse/audio_pulse.h"
#include "platform/sdl/audio_sdl.h"
#include "platform/system.h"
#include "platform/test_hooks.h"

namespace {

// The ring. The SDL callbacks append to it on their own thread; Lock holds the mutex until
// Unlock, so a copy never sees a half-written block.
struct Ring {
    std::mutex mu;
    uint8_t bytes[kCaptureRingBytes] = {};
    uint32_t cursor = 0;  // read cursor: everything before it has been captured
};
Ring ring;

// One entry of the device list, in list order (monitors first).
struct DeviceEntry {
    std::string label;        // what the list shows
    std::string module;       // the driver name shown in brackets; "" for none
    std::string name;         // stable name
    std::string description;  // the driver's own description, for messages
    bool bMonitor = false;
    bool bFollow = false;  // the default output's monitor, followed
    int order = -1;        // position in the driver's own order; -1 for the follow entry
    int backend = -1;      // SDL2's device index
};

// A device of a driver's own list, before the ordering.
struct RawDevice {
    std::string name, description, module;
    bool bMonitor = false;
    int backend = -1;
};

struct AudioState {
    CaptureSource source = kSourceDevices;
    std::vector<DeviceEntry> devices;      // the last list made
    int defaultDevice = -1;                // Audio_DefaultDevice
    std::string followTarget, followDesc;  // what the follow entry captures when opened
    bool bPulse = false;                   // the list (and capture) come from libpulse
    std::string driver = "none";           // Audio_DriverName
    std::string error;                     // the last failure of the libpulse path
    std::string current;                   // the device capture is on (manual source)
    std::string filePath;
    double fps = 0;               // > 0: the virtual clock drives the file or silence
    AudioDecoder* dec = nullptr;  // the music file (kSourceFile)
    int device = -1;              // the opened device (capture object); -1 = none
    bool bBuffer = false;         // a capture buffer exists
    bool bRunning = false;
    bool bPlayback = false;        // the file plays through SDL, which also feeds the ring
    bool bClockStarted = false;    // real-time feeding has its start time
    uint32_t startMs = 0;          // real time of the first start
    uint64_t fed = 0;              // stereo frames written by the clock-driven feeding
    bool bLocked = false;          // between Lock and Unlock
    std::vector<int16_t> scratch;  // one feeding step of decoded sound

    // Test source.
    std::vector<std::string> testNames, testModules;
    std::vector<RawDevice> testSources;  // AudioTest_SetSources (used instead of the names)
    bool bTestServer = false;
    std::string testDefaultMonitor, testDefaultSource;
    std::deque<AudioEvent> testEvents;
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

bool ClockDriven() { return as.source == kSourceSilence || (as.source == kSourceFile && !as.bPlayback); }

std::string BaseName(const std::string& path) {
    const size_t s = path.find_last_of('/');
    return s == std::string::npos ? path : path.substr(s + 1);
}

constexpr char kMonitorPrefix[] = "Monitor of ";
constexpr char kDesktopPlays[] = " (what the desktop plays)";

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string MonitorLabel(const std::string& description) {
    return (StartsWith(description, kMonitorPrefix) ? description : kMonitorPrefix + description) +
           kDesktopPlays;
}

int FindRaw(const std::vector<RawDevice>& raw, const std::string& name) {
    if (name.empty()) return -1;
    for (size_t i = 0; i < raw.size(); ++i)
        if (raw[i].name == name) return static_cast<int>(i);
    return -1;
}

// The list in its order: the follow entry (with a server), the monitors, the inputs; and the
// device to capture without a stored choice. A user looking for "what the desktop plays" finds
// it at the top whatever order the server keeps its sources in.
void BuildList(const std::vector<RawDevice>& raw, bool server, const std::string& defaultMonitor,
               const std::string& defaultSource) {
    as.devices.clear();
    as.followTarget.clear();
    as.followDesc.clear();
    int target = FindRaw(raw, defaultMonitor);
    if (target < 0)
        for (size_t i = 0; i < raw.size() && target < 0; ++i)
            if (raw[i].bMonitor) target = static_cast<int>(i);
    if (target < 0) target = FindRaw(raw, defaultSource);
    if (server && target >= 0) {
        as.followTarget = raw[static_cast<size_t>(target)].name;
        as.followDesc = raw[static_cast<size_t>(target)].description;
        DeviceEntry e;
        e.label = std::string("Monitor of the default output, following it") + kDesktopPlays;
        e.name = kFollowDefaultMonitor;
        e.description = "the default output's monitor";
        e.bMonitor = e.bFollow = true;
        as.devices.push_back(e);
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < raw.size(); ++i) {
            const RawDevice& r = raw[i];
            if (r.bMonitor != (pass == 0)) continue;
            DeviceEntry e;
            e.label = r.bMonitor ? MonitorLabel(r.description) : r.description;
            e.module = r.module;
            e.name = r.name;
            e.description = r.description;
            e.bMonitor = r.bMonitor;
            e.order = static_cast<int>(i);
            e.backend = r.backend;
            as.devices.push_back(e);
        }
    }
    as.defaultDevice = -1;
    if (!as.devices.empty() && as.devices[0].bFollow) {
        as.defaultDevice = 0;
    } else if (target >= 0) {
        as.defaultDevice = Audio_FindDeviceByName(raw[static_cast<size_t>(target)].name);
    } else {
        for (size_t i = 0; i < as.devices.size() && as.defaultDevice < 0; ++i)
            if (!as.devices[i].bMonitor) as.defaultDevice = static_cast<int>(i);
    }
}

// Names alone (SDL2's list, the simple test list): a name that starts "Monitor of " is a
// monitor, as the sound servers name them.
std::vector<RawDevice> FromNames(const std::vector<std::string>& names,
                                 const std::vector<std::string>& modules) {
    std::vector<RawDevice> raw;
    for (size_t i = 0; i < names.size(); ++i) {
        RawDevice r;
        r.name = r.description = names[i];
        r.module = i < modules.size() ? modules[i] : "";
        r.bMonitor = StartsWith(names[i], kMonitorPrefix);
        r.backend = static_cast<int>(i);
        raw.push_back(r);
    }
    return raw;
}

std::vector<RawDevice> FromPulse(const PulseList& l) {
    std::vector<RawDevice> raw;
    for (const PulseSource& p : l.sources) {
        RawDevice r;
        r.name = p.name;
        r.description = p.description;
        r.bMonitor = p.bMonitor;
        raw.push_back(r);
    }
    return raw;
}

int CollectName(int, const char* description, const char* module, void* ctx) {
    auto* v = static_cast<std::vector<std::string>*>(ctx);
    v[0].push_back(description ? description : "");
    v[1].push_back(module ? module : "");
    return 1;
}

// Makes the list of the live devices: libpulse when a server answers, else SDL2.
bool ListLiveDevices() {
    as.bPulse = false;
    const char* force = std::getenv("KYVEL_AUDIO_DRIVER");
    const bool trySdlOnly =
        (force && !std::strcmp(force, "sdl")) || (!force && std::getenv("SDL_AUDIODRIVER") != nullptr);
    if (!trySdlOnly) {
        PulseList l;
        if (Pulse_List(&l, &as.error)) {
            as.bPulse = true;
            as.driver = "pulse";
            BuildList(FromPulse(l), true, l.defaultMonitor, l.defaultSource);
            return true;
        }
    }
    as.driver = "sdl";
    std::vector<std::string> got[2];
    if (!SdlAudio_EnumerateCapture(CollectName, got)) return false;
    BuildList(FromNames(got[0], got[1]), false, "", "");
    return true;
}

}  // namespace

void AudioRing_Append(const void* data, uint32_t bytes) {
    std::lock_guard<std::mutex> g(ring.mu);
    WriteRingLocked(static_cast<const uint8_t*>(data), bytes);
}

void Audio_Shutdown() {
    Pulse_Close();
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
    as.devices.clear();
    as.defaultDevice = -1;
    switch (as.source) {
        case kSourceDevices:
            if (!ListLiveDevices()) return false;
            break;
        case kSourceFile:
            as.driver = "file";
            BuildList(FromNames({BaseName(as.filePath)}, {"sndfile"}), false, "", "");
            break;
        case kSourceSilence:
            as.driver = "silence";
            BuildList(FromNames({"Silence"}, {""}), false, "", "");
            break;
        case kSourceNone: as.driver = "none"; return true;
        case kSourceManual:
            as.driver = "test";
            if (as.bTestFailList) return false;
            if (as.bTestServer)
                BuildList(as.testSources, true, as.testDefaultMonitor, as.testDefaultSource);
            else
                BuildList(FromNames(as.testNames, as.testModules), false, "", "");
            break;
    }
    for (size_t i = 0; i < as.devices.size(); ++i)
        if (!cb(static_cast<int>(i), as.devices[i].label.c_str(), as.devices[i].module.c_str(), ctx)) break;
    return true;
}

std::string Audio_DeviceName(int device) {
    if (device < 0 || device >= static_cast<int>(as.devices.size())) return "";
    return as.devices[static_cast<size_t>(device)].name;
}

std::string Audio_DeviceDescription(int device) {
    if (device < 0 || device >= static_cast<int>(as.devices.size())) return "";
    return as.devices[static_cast<size_t>(device)].description;
}

int Audio_DeviceOrder(int device) {
    if (device < 0 || device >= static_cast<int>(as.devices.size())) return -1;
    return as.devices[static_cast<size_t>(device)].order;
}

bool Audio_DeviceIsMonitor(int device) {
    if (device < 0 || device >= static_cast<int>(as.devices.size())) return false;
    return as.devices[static_cast<size_t>(device)].bMonitor;
}

int Audio_FindDeviceByName(const std::string& name) {
    if (name.empty()) return -1;
    for (size_t i = 0; i < as.devices.size(); ++i)
        if (as.devices[i].name == name) return static_cast<int>(i);
    // SDL2's list names a device by its description: a choice stored from it is still found
    // where the server's list is used.
    for (size_t i = 0; i < as.devices.size(); ++i)
        if (!as.devices[i].bFollow && as.devices[i].description == name) return static_cast<int>(i);
    return -1;
}

int Audio_FindDeviceByOrder(int order) {
    if (order < 0) return -1;
    for (size_t i = 0; i < as.devices.size(); ++i)
        if (as.devices[i].order == order) return static_cast<int>(i);
    return -1;
}

int Audio_DefaultDevice() { return as.defaultDevice; }

std::string Audio_FollowTarget() { return as.followTarget; }

const char* Audio_DriverName() { return as.driver.c_str(); }

bool Audio_TakeEvent(AudioEvent* ev) {
    if (as.source == kSourceManual) {
        if (as.testEvents.empty()) return false;
        *ev = as.testEvents.front();
        as.testEvents.pop_front();
        return true;
    }
    if (!as.bPulse) return false;
    PulseEvent p;
    if (!Pulse_TakeEvent(&p)) return false;
    ev->kind = p.kind == kPulseMoved ? kAudioMoved : p.kind == kPulseFellBack ? kAudioFellBack : kAudioLost;
    ev->from = p.from;
    ev->to = p.to;
    ev->why = p.why;
    return true;
}

std::string Audio_CurrentDevice() {
    if (as.bPulse) return Pulse_CurrentSource();
    return as.bBuffer ? as.current : "";
}

int Audio_CreateCaptureObject(int device) {
    if (as.source == kSourceManual && as.objectResult != kCapOk) return as.objectResult;
    if (device < 0 || device >= static_cast<int>(as.devices.size())) return kCapErrInvalidParam;
    as.device = device;
    return kCapOk;
}

int Audio_CreateCaptureBuffer(int bytes) {
    if (as.device < 0 || as.device >= static_cast<int>(as.devices.size())) return kCapErrUninitialized;
    if (bytes != kCaptureRingBytes) return kCapErrInvalidParam;
    int r = kCapOk;
    const DeviceEntry& e = as.devices[static_cast<size_t>(as.device)];
    switch (as.source) {
        case kSourceDevices:
            if (as.bPulse) {
                as.error.clear();
                r = e.bFollow ? Pulse_OpenCapture(as.followTarget, as.followDesc, true, &as.error)
                              : Pulse_OpenCapture(e.name, e.description, false, &as.error);
            } else {
                r = SdlAudio_OpenCapture(e.backend);
            }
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
        case kSourceManual: r = as.bufferResult; break;
        default: break;
    }
    if (r != kCapOk) return r;
    ResetRing();
    as.bBuffer = true;
    as.current = e.bFollow ? as.followTarget : e.name;
    return kCapOk;
}

bool Audio_HasBuffer() { return as.bBuffer; }

bool Audio_Start() {
    if (!as.bBuffer) return false;
    if (as.source == kSourceManual && as.failStarts > 0) {
        --as.failStarts;
        return false;
    }
    if (as.bPulse) {
        if (!Pulse_Run(true)) return false;
    } else if (as.source == kSourceDevices || as.bPlayback) {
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
    if (as.bPulse)
        Pulse_Run(false);
    else if (as.source == kSourceDevices || as.bPlayback)
        SdlAudio_Run(false);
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

bool Audio_Lock(uint32_t offset, uint32_t bytes, const uint8_t** p1, uint32_t* n1, const uint8_t** p2,
                uint32_t* n2) {
    *p1 = *p2 = nullptr;
    *n1 = *n2 = 0;
    as.lastLockOffset = offset;
    as.lastLockBytes = bytes;
    if (!as.bBuffer || as.bLocked || offset >= kCaptureRingBytes || bytes > kCaptureRingBytes) return false;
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

void AudioTest_SetDevices(const char* const* descriptions, const char* const* modules, int count, bool fail) {
    as.testNames.assign(descriptions, descriptions + count);
    as.testModules.assign(modules, modules + count);
    as.bTestFailList = fail;
    as.bTestServer = false;
}

void AudioTest_SetSources(const AudioTestSource* sources, int count, const char* defaultMonitor,
                          const char* defaultSource) {
    as.testSources.clear();
    for (int i = 0; i < count; ++i) {
        RawDevice r;
        r.name = sources[i].name;
        r.description = sources[i].description;
        r.bMonitor = sources[i].monitor;
        as.testSources.push_back(r);
    }
    as.bTestServer = true;
    as.testDefaultMonitor = defaultMonitor ? defaultMonitor : "";
    as.testDefaultSource = defaultSource ? defaultSource : "";
}

void AudioTest_PushEvent(const AudioEvent& ev) { as.testEvents.push_back(ev); }

void AudioTest_LastLock(uint32_t* offset, uint32_t* bytes) {
    *offset = as.lastLockOffset;
    *bytes = as.lastLockBytes;
}

const char* Audio_LastError() { return as.bPulse ? as.error.c_str() : SdlAudio_LastError(); }

const char* Audio_DriverNote() { return as.bPulse ? "" : as.error.c_str(); }

// SPDX-License-Identifier: GPL-3.0-or-later
// audio.h -- sound capture: a one-second 44100 Hz 16-bit stereo ring with a read cursor, fed by
// one of the capture sources (the sound server's sources through libpulse, else SDL2's capture
// devices; a music file; silence)
#pragma once
#include <cstdint>
#include <string>

constexpr int kCaptureRate = 44100;        // stereo frames per second
constexpr int kCaptureBlock = 4;           // bytes per stereo frame (two 16-bit samples)
constexpr int kCaptureRingBytes = 176400;  // one second: kCaptureRate * kCaptureBlock

// Results of creating the capture object and its buffer; the failure kinds the capture code
// reports by name.
enum CaptureResult {
    kCapOk = 0,
    kCapErrNoAggregation,
    kCapErrOutOfMemory,
    kCapErrInvalidParam,
    kCapErrGeneric,
    kCapErrNoDriver,
    kCapErrUninitialized,
    kCapErrBadFormat,
    kCapErrOther,
};

// Where the ring's sound comes from. Chosen once at start-up, before the enumeration.
enum CaptureSource {
    kSourceDevices,  // the sound server's sources (libpulse), else SDL2's devices (default)
    kSourceFile,     // a music file decoded with libsndfile
    kSourceSilence,  // a device that hears nothing
    kSourceNone,     // no capture device at all
    kSourceManual,   // tests: the ring and its cursor are set by hand
};

// The stored device choice that means "the default output's monitor": capture follows the
// default output when it changes. Also the name of the list's entry for it.
constexpr char kFollowDefaultMonitor[] = "@DEFAULT_MONITOR@";

// --- Source choice (run start-up, tests) ---

// Live capture: the sound server's sources through libpulse (PulseAudio, or PipeWire through
// pipewire-pulse) when a server answers, else SDL2's capture devices. KYVEL_AUDIO_DRIVER=sdl,
// or any SDL_AUDIODRIVER, asks for SDL2's devices.
void Audio_UseDevices();

// A music file as the only capture device. fps > 0: the virtual clock of a headless run drives
// it (exactly kCaptureRate / fps frames of sound per frame, counted from the frame number so no
// rounding accumulates); fps 0: it plays to the speakers through SDL2 and the ring follows the
// playback. The file is opened here; false with *error set when it cannot be decoded.
bool Audio_UseFile(const std::string& path, double fps, std::string* error);

// One device that hears silence; driven by the virtual clock when fps > 0, else by real time.
void Audio_UseSilence(double fps);

// No capture device.
void Audio_UseNone();

// Tests: a device whose ring and read cursor are set with the AudioTest_ hooks below.
void Audio_UseManual();

CaptureSource Audio_Source();

// Length in seconds of the chosen music file; 0 without one.
double Audio_FileSeconds();

// Length of a music file in seconds and whether it can be decoded, without choosing it.
bool Audio_ProbeFile(const std::string& path, double* seconds, std::string* error);

// --- Capture operations (the capture ring reader calls them) ---

// Makes the device list and calls cb once per device with its position in the list, its
// description and the name of its driver ("" when there is none). cb returns nonzero to go on.
// The list has the monitors first (the entry for kFollowDefaultMonitor ahead of them, where the
// server names a default output), labelled "Monitor of ... (what the desktop plays)", then the
// inputs, each group in the driver's own order. False when the list itself cannot be made.
bool Audio_EnumerateCaptureDevices(int (*cb)(int device, const char* description, const char* module,
                                             void* ctx),
                                   void* ctx);

// --- The listed devices (after Audio_EnumerateCaptureDevices) ---

// The device's stable name (the server's source name, kFollowDefaultMonitor, or SDL2's device
// name); "" out of range.
std::string Audio_DeviceName(int device);

// The driver's own description of the device, for messages ("Monitor of Speakers", "the
// default output's monitor"); "" out of range.
std::string Audio_DeviceDescription(int device);

// The device's position in the driver's own order, which is what the stored position of older
// settings counted; -1 for the follow entry and out of range.
int Audio_DeviceOrder(int device);

// True for a monitor (the follow entry included).
bool Audio_DeviceIsMonitor(int device);

// The device with that name (or, failing that, that description: SDL2's list names its devices
// so), or with that position in the driver's own order; -1 when none.
int Audio_FindDeviceByName(const std::string& name);
int Audio_FindDeviceByOrder(int order);

// The device to capture with no stored choice: the follow entry, else the default output's
// monitor, the first monitor, the default capture device, the first input; -1 when none.
int Audio_DefaultDevice();

// The stable name of the device the follow entry captures now ("" without one).
std::string Audio_FollowTarget();

// The driver the list came from: "pulse", "sdl", "file", "silence", "none" or "test".
const char* Audio_DriverName();

// Why libpulse was not used for the live list ("" when it was, or was not tried).
const char* Audio_DriverNote();

// What the capture driver did on its own while capture ran (libpulse only).
enum AudioEventKind {
    kAudioMoved,     // following the default output: capture moved to `to`
    kAudioFellBack,  // the captured device `from` went away; capture moved to `to`
    kAudioLost,      // nothing left to capture; `why` says what failed
};
struct AudioEvent {
    AudioEventKind kind = kAudioMoved;
    std::string from, to, why;  // device descriptions
};

// Takes the oldest such event; false when there is none. Cheap; called once per frame.
bool Audio_TakeEvent(AudioEvent* ev);

// The stable name of the device capture is on now ("" when none); for tests and the log.
std::string Audio_CurrentDevice();

// Opens the device listed at `device` (the capture object). A CaptureResult.
int Audio_CreateCaptureObject(int device);

// Creates the looping ring of `bytes` bytes (kCaptureRingBytes) in the fixed format for the
// opened device. A CaptureResult.
int Audio_CreateCaptureBuffer(int bytes);

// Starts (looping) and stops the capture into the ring. Audio_Start returns false on failure.
bool Audio_Start();
bool Audio_Stop();

// True once a capture buffer exists.
bool Audio_HasBuffer();

// The capture and read cursors, byte offsets 0 ... kCaptureRingBytes - 1. Everything before the
// read cursor has been captured. False on failure.
bool Audio_GetCurrentPosition(uint32_t* capture, uint32_t* read);

// Locks `bytes` bytes of the ring from `offset`: the first region up to the ring's end, the
// second (wrapped) region from its start. Holds the ring until Audio_Unlock. False on failure
// (then nothing is held and both lengths are 0).
bool Audio_Lock(uint32_t offset, uint32_t bytes, const uint8_t** p1, uint32_t* n1, const uint8_t** p2,
                uint32_t* n2);
bool Audio_Unlock();

// The reason of the last failure of the device backend, for the log.
const char* Audio_LastError();

// Closes whatever device is open and forgets the source (tests; the program end).
void Audio_Shutdown();

// SPDX-License-Identifier: GPL-3.0-or-later
// audio.h -- sound capture: a one-second 44100 Hz 16-bit stereo ring with a read cursor, fed by
// one of the capture sources (SDL2 capture devices and desktop monitors, a music file, silence)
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
    kSourceDevices,  // SDL2 capture devices, PulseAudio / PipeWire monitors included (default)
    kSourceFile,     // a music file decoded with libsndfile
    kSourceSilence,  // a device that hears nothing
    kSourceNone,     // no capture device at all
    kSourceManual,   // tests: the ring and its cursor are set by hand
};

// --- Source choice (run start-up, tests) ---

// Live capture from the SDL2 capture devices.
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

// Calls cb once per capture device, in a stable order, with its position in the list, its
// description and the name of its driver ("" when there is none). cb returns nonzero to go on.
// False when the list itself cannot be made.
bool Audio_EnumerateCaptureDevices(int (*cb)(int device, const char* description,
                                             const char* module, void* ctx),
                                   void* ctx);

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
bool Audio_Lock(uint32_t offset, uint32_t bytes, const uint8_t** p1, uint32_t* n1,
                const uint8_t** p2, uint32_t* n2);
bool Audio_Unlock();

// The reason of the last failure of the device backend, for the log.
const char* Audio_LastError();

// Closes whatever device is open and forgets the source (tests; the program end).
void Audio_Shutdown();

// --- Test hooks (kSourceManual) ---

void AudioTest_SetReadCursor(uint32_t read);
// Writes bytes into the ring at offset, wrapping at its end.
void AudioTest_WriteRing(uint32_t offset, const void* data, uint32_t bytes);
// The next n calls of the named operation fail.
void AudioTest_FailLocks(int n);
void AudioTest_FailUnlocks(int n);
void AudioTest_FailStarts(int n);
// The result the next Audio_CreateCaptureObject / Audio_CreateCaptureBuffer gives.
void AudioTest_SetCreateResults(int objectResult, int bufferResult);
// The device list of the manual source: descriptions and driver names; "fail" makes the
// enumeration itself fail.
void AudioTest_SetDevices(const char* const* descriptions, const char* const* modules, int count,
                          bool fail);
// The last Lock's offset and length.
void AudioTest_LastLock(uint32_t* offset, uint32_t* bytes);

// SPDX-License-Identifier: GPL-3.0-or-later
// sound.h -- the sound state record (capture ring reader, analysis, beats, wave colour; read by
// the engine, the effects and the wave) and the capture, analysis and wave stages of a frame
#pragma once
#include <cstdint>
#include <string>

constexpr int kMaxCaptureDevices = 10;   // entries of the device table
constexpr int kCaptureNameChars = 1024;  // bytes per entry, the terminating zero included
constexpr int kRawBufValues = 16384;     // 16-bit values of RawBuf (32768 bytes)
constexpr int kWaveBufValues = 16384;    // floats of WaveBuf
constexpr int kMinSampleCount = 748;     // the fetch is never shorter, in bytes
constexpr int kVolHistory = 120;         // frames of level history
constexpr int kNumBands = 24;            // band slots; bands 1 ... 23 are measured, slot 0 stays 0

struct SoundState {
    // --- Capture (capture_ring.cpp) ---
    char CaptureDevices[kMaxCaptureDevices][kCaptureNameChars] = {};  // "description [driver]"
    int iNumCaptureDevices = 0;  // entries filled by the enumeration; iCurSoundDriver indexes them
    int SoundReady = 0;          // 0/1: a capture buffer exists
    int SoundActive = 0;         // 0/1: capture is running (set with the buffer, cleared by the O key)
    uint32_t dwLastReadPos = 0;  // the ring's read cursor at the previous fetch, bytes
    int iReadRepeat = 0;         // -3 ... 0: fetch windows the start lies behind a still cursor
    int iSampleCount = kMinSampleCount;  // n: bytes fetched per frame, also the values analysed
    int16_t RawBuf[kRawBufValues] = {};  // fetched samples, left at even, right at odd indices

    // --- Analysis (analysis.cpp) ---
    float WaveBuf[kWaveBufValues] = {};   // smoothed, scaled, centred samples; pixels of deflection
    int iAnchorLevel = 0;                 // sample value at the previous frame's anchor point
    int iAnchorSlope = 0;                 // slope there (difference over four stereo frames)
    float fBandLevel[kNumBands] = {};     // this frame's magnitude of bands 1 ... 23; cleared by FX_Init
    float fBandSmooth[kNumBands] = {};    // the bands' running average (fBandAvg); cleared by FX_Init
    float fVolume = 0.0f;                 // peak-to-peak of the left channel / 256: 0 ... just under 256
    float fVolFast = 1.0f;                // fVolume smoothed quickly (0.3 per 1/30 s)
    float fVolMid = 1.0f;                 // fVolume smoothed slowly (0.85 per 1/30 s)
    float fVolHistory[kVolHistory] = {};  // ring of past fVolFast values
    int iVolHistPos = 0;                  // ring slot of the current frame, 0 ... 119

    // --- Beats, shifting, brightness, colour (beat.cpp) ---
    int bBeatMode = 0;             // 0/1: the sound has a pronounced beat
    int bBigBeat = 0;              // 0/1: this frame has a big beat
    float fBigBeatFactor = 1.1f;   // big-beat threshold factor; mode application sets 1.1 and the
                                   // map builder lowers it while a finished map waits for a beat
    int iShiftOffset = 0;          // sideways jolt of the warp source, pixels (a row is FXW)
    float fShiftThreshold = 0.0f;  // level the next shift must exceed
    int iShiftGap = 0;             // frames counted since the last shift
    int iShiftCount = 0;           // shifts made since program start (diagnostic, for the dumps)
    int iWaveBright = 0;           // 0 ... 155: brightness of the wave in this frame
    uint8_t WaveColor[3] = {};     // red, green, blue of the wave; all iWaveBright in 8-bit frames
    int iSilentFrames = 0;         // consecutive frames of brightness 0; the O key resets it
    int SoundEmpty = 0;            // 0/1: the captured sound counts as silent
};

extern SoundState snd;

// Puts the sound record back to program start (tests).
void ResetSound();

// Lists the capture devices into CaptureDevices and, in the normal run, creates the capture
// buffer of the device settings.iCurSoundDriver (sets SoundReady and SoundActive). Failures of
// the chosen device are logged or shown and leave sound off. False when the list itself cannot
// be made.
bool EnumerateCaptureDevices();

// A sound problem the user must hear of: one line on standard error and in the debug log, and
// the same as a popup line over the running picture (the run loop takes it with TakeSoundNotice).
// Capture problems never show a box: the picture runs on without sound.
void SoundNotice(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The popup line waiting to be shown, once; false when there is none.
bool TakeSoundNotice(std::string* text);

// Starts and stops the looping capture. Both return false on failure (or without a buffer).
bool StartCapture();
bool StopCapture();

// Fetch length for a frame width: max(748, 3 x width) bytes, whole stereo frames, at most
// the 16384 values RawBuf holds.
int CaptureFetchBytes(int width);

// Copies the newest window of the capture ring into RawBuf (only while SoundReady and SoundActive).
void ReadCapture();

// Aligns, smooths, scales and centres the samples and measures the bands.
void AnalyseSamples();

// Updates the level, its two smoothed versions and the history slot (called by
// FX_Levels_And_Bursts while live sound plays).
void UpdateLevels();

// Beat mode, big beat, shifting, brightness, silence and the wave colour; every frame.
void UpdateBeat();

// UpdateBeat, then draws the current mode's waveform into vs (FXW x FXH, 1 or 4 bytes per pixel).
void DrawWave(uint8_t* vs);

// The waveform alone, without UpdateBeat (tests): the stretch and figure `wave`.
void DrawWaveFigure(uint8_t* vs, int wave);

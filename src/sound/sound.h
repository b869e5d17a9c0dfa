// sound.h -- the sound state record (written by the analysis, read by effects and the wave)
// and the capture and analysis stages of a frame
#pragma once
#include <cstdint>

struct SoundState {
    int SoundReady = 0;      // a capture buffer exists
    int SoundActive = 0;     // capture is running
    int SoundEmpty = 0;      // the captured sound is silent
    int bBeatMode = 0;       // a steady beat is present
    int bBigBeat = 0;        // this frame has a big beat
    float fBigBeatFactor = 1.1f;  // big-beat threshold factor; the map builder lowers it
    int iShiftOffset = 0;    // sideways shift of the warp source, pixels (rows as multiples of FXW)
    float fVolume = 0;       // this frame's sound level (UpdateLevels); read by the beat bursts
    float fVolFast = 0;      // fast running average of fVolume (UpdateLevels)
    float fBandLevel[24] = {};   // current band levels; cleared by FX_Init
    float fBandSmooth[24] = {};  // smoothed band levels; cleared by FX_Init
};

extern SoundState snd;

// Puts the sound record back to program start (tests).
void ResetSound();

// Lists the capture devices and creates the chosen one's buffer (sets SoundReady).
// False when the enumeration itself fails.
bool EnumerateCaptureDevices();

// Starts and stops the looping capture. StartCapture returns false on failure.
bool StartCapture();
void StopCapture();

// Copies the newest samples of the capture ring (only while SoundReady and SoundActive).
void ReadCapture();

// Aligns, smooths, scales and centres the samples and measures the bands.
void AnalyseSamples();

// Updates the sound levels and their 120-frame history (called by FX_Levels_And_Bursts
// while live sound plays).
void UpdateLevels();

// UpdateBeat, then draws the current mode's waveform into vs.
void DrawWave(uint8_t* vs);

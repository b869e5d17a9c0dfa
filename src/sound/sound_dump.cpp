// SPDX-License-Identifier: GPL-3.0-or-later
// sound_dump.cpp -- the sound state in the state dump (the sample buffers themselves are left out)
#include "core/settings.h"
#include "core/state_dump.h"
#include "sound/sound.h"

// Writes one JSON object holding the sound switch from the settings and the values of the shared
// sound record, changing neither. Keys go out in a fixed order, each scalar as one entry and the
// tables as arrays, between one BeginObject and its matching EndObject.
void DumpSoundState(JsonWriter& j) {
    j.BeginObject("SoundState");
    j.Int("SoundEnabled", settings.SoundEnabled);
    j.Int("SoundReady", snd.SoundReady);
    j.Int("SoundActive", snd.SoundActive);
    j.Int("SoundEmpty", snd.SoundEmpty);
    j.Int("iNumCaptureDevices", snd.iNumCaptureDevices);
    j.BeginArray("CaptureDevices");
    // The second bound keeps the reads inside the table even if the count, written above as it
    // stands, were larger than 10.
    for (int i = 0; i < snd.iNumCaptureDevices && i < kMaxCaptureDevices; ++i)
        j.String(nullptr, snd.CaptureDevices[i]);
    j.EndArray();
    j.Int("dwLastReadPos", snd.dwLastReadPos);
    j.Int("iReadRepeat", snd.iReadRepeat);
    j.Int("iSampleCount", snd.iSampleCount);
    j.Int("iAnchorLevel", snd.iAnchorLevel);
    j.Int("iAnchorSlope", snd.iAnchorSlope);
    j.FloatArray("fBandLevel", snd.fBandLevel);
    j.FloatArray("fBandAvg", snd.fBandSmooth);
    j.Float("fVolume", snd.fVolume);
    j.Float("fVolFast", snd.fVolFast);
    j.Float("fVolMid", snd.fVolMid);
    // Written in slot order, not by age; iVolHistPos, the next entry, tells which slot is the
    // current frame's.
    j.FloatArray("fVolHistory", snd.fVolHistory);
    j.Int("iVolHistPos", snd.iVolHistPos);
    j.Int("bBeatMode", snd.bBeatMode);
    j.Int("bBigBeat", snd.bBigBeat);
    j.Float("fBigBeatFactor", snd.fBigBeatFactor);
    j.Int("iShiftOffset", snd.iShiftOffset);
    j.Float("fShiftThreshold", snd.fShiftThreshold);
    j.Int("iShiftGap", snd.iShiftGap);
    j.Int("iShiftCount", snd.iShiftCount);
    j.Int("iWaveBright", snd.iWaveBright);
    j.IntArray("WaveColor", snd.WaveColor);
    j.Int("iSilentFrames", snd.iSilentFrames);
    j.EndObject();
}

// sound_stubs.cpp -- owner of the sound record; capture and analysis stages
#include "sound/sound.h"

SoundState snd;

void ResetSound() { snd = SoundState{}; }

bool EnumerateCaptureDevices() { return true; }
bool StartCapture() { return false; }
void StopCapture() {}
void ReadCapture() {}
void AnalyseSamples() {}
void UpdateLevels() {}
void DrawWave(uint8_t*) {}

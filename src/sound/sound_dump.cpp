// sound_dump.cpp -- the sound state in the state dump
#include "config/settings.h"
#include "shell/state_dump.h"
#include "sound/sound.h"

void DumpSoundState(JsonWriter& j) {
    j.BeginObject("SoundState");
    j.Int("SoundEnabled", settings.SoundEnabled);
    j.Int("SoundReady", snd.SoundReady);
    j.Int("SoundActive", snd.SoundActive);
    j.Int("SoundEmpty", snd.SoundEmpty);
    j.Int("bBeatMode", snd.bBeatMode);
    j.Int("bBigBeat", snd.bBigBeat);
    j.Float("fBigBeatFactor", snd.fBigBeatFactor);
    j.Int("iShiftOffset", snd.iShiftOffset);
    j.EndObject();
}

// SPDX-License-Identifier: GPL-3.0-or-later
// audio_file.h -- a music file decoded with libsndfile into 44100 Hz 16-bit stereo frames
#pragma once
#include <cstdint>
#include <string>

struct AudioDecoder;

// Opens and checks a music file (WAV, FLAC, Ogg, MP3 where libsndfile has it). nullptr with
// *error set when it cannot be decoded or holds no sound.
AudioDecoder* AudioFile_Open(const std::string& path, std::string* error);
void AudioFile_Close(AudioDecoder* dec);

// Length in seconds, from the file's own frame count and rate.
double AudioFile_Seconds(const AudioDecoder* dec);

// Decodes the next frames: up to `frames` stereo frames at 44100 Hz into out (left, right,
// interleaved). Mono is played on both sides; of more channels the first two are kept; other
// rates are resampled. Returns the number of frames written; fewer than asked only at the end.
int AudioFile_Read(AudioDecoder* dec, int16_t* out, int frames);

// SPDX-License-Identifier: GPL-3.0-or-later
// audio_sdl.h -- the SDL2 audio backend: capture devices (with the desktop's monitor sources)
// and the playback of a music file to the speakers
#pragma once
#include <string>

struct AudioDecoder;

// Lists the capture devices: cb(position, name, driver name, ctx), nonzero to go on.
// False when SDL's audio cannot start.
bool SdlAudio_EnumerateCapture(int (*cb)(int, const char*, const char*, void*), void* ctx);

// Opens capture device `device` of the list, paused, in 44100 Hz 16-bit stereo; its sound is
// appended to the capture ring. A CaptureResult.
int SdlAudio_OpenCapture(int device);

// Opens the default output for a music file, paused: the playback decodes `dec` and appends
// what it plays to the capture ring. False with *error set when there is no output.
bool SdlAudio_OpenPlayback(AudioDecoder* dec, std::string* error);

// Runs or pauses whichever device is open.
bool SdlAudio_Run(bool on);

// Closes the open device (the callback has stopped when this returns).
void SdlAudio_Close();

// The reason of the last failure, for the log.
const char* SdlAudio_LastError();

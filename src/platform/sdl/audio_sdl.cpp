// SPDX-License-Identifier: GPL-3.0-or-later
// audio_sdl.cpp -- SDL2 capture devices (PulseAudio and PipeWire monitor sources included, so
// the desktop's own sound can be chosen) and the playback of a music file to the speakers
#include "platform/sdl/audio_sdl.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_file.h"
#include "platform/audio_ring.h"

namespace {

struct SdlAudio {
    bool bInit = false;              // we hold SDL's audio subsystem
    std::vector<std::string> names;  // capture devices in list order; "" = the default one
    std::string driver;              // SDL's audio driver, shown as the devices' driver name
    SDL_AudioDeviceID dev = 0;       // the open capture or playback device
    AudioDecoder* dec = nullptr;     // what the playback decodes
};
SdlAudio sa;
std::string g_error;  // the last failure's reason

bool InitAudio() {
    if (sa.bInit) return true;
    // Monitor sources carry what the desktop plays; SDL leaves them out unless asked.
    SDL_SetHint(SDL_HINT_AUDIO_INCLUDE_MONITORS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        g_error = SDL_GetError();
        return false;
    }
    sa.bInit = true;
    const char* d = SDL_GetCurrentAudioDriver();
    sa.driver = d ? d : "";
    return true;
}

void CaptureCallback(void*, Uint8* stream, int len) {
    if (len > 0) AudioRing_Append(stream, static_cast<uint32_t>(len));
}

void PlaybackCallback(void* ud, Uint8* stream, int len) {
    AudioDecoder* dec = static_cast<AudioDecoder*>(ud);
    const int frames = len / kCaptureBlock;
    const int got = AudioFile_Read(dec, reinterpret_cast<int16_t*>(stream), frames);
    std::memset(stream + got * kCaptureBlock, 0, static_cast<size_t>(len - got * kCaptureBlock));
    if (len > 0) AudioRing_Append(stream, static_cast<uint32_t>(len));
}

SDL_AudioSpec WantedSpec(SDL_AudioCallback cb, void* ud, int samples) {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = kCaptureRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = static_cast<Uint16>(samples);
    want.callback = cb;
    want.userdata = ud;
    return want;
}

}  // namespace

const char* SdlAudio_LastError() { return g_error.c_str(); }

bool SdlAudio_EnumerateCapture(int (*cb)(int, const char*, const char*, void*), void* ctx) {
    if (!InitAudio()) return false;
    sa.names.clear();
    const int n = SDL_GetNumAudioDevices(1);
    if (n < 0) {
        sa.names.push_back("");  // the list is unknown, but the default device may still open
    } else {
        for (int i = 0; i < n; ++i) {
            const char* name = SDL_GetAudioDeviceName(i, 1);
            sa.names.push_back(name ? name : "");
        }
    }
    for (size_t i = 0; i < sa.names.size(); ++i) {
        const char* desc = sa.names[i].empty() ? "Default capture device" : sa.names[i].c_str();
        if (!cb(static_cast<int>(i), desc, sa.driver.c_str(), ctx)) break;
    }
    return true;
}

int SdlAudio_OpenCapture(int device) {
    if (device < 0 || device >= static_cast<int>(sa.names.size())) {
        g_error = "no such capture device";
        return kCapErrInvalidParam;
    }
    SdlAudio_Close();
    SDL_AudioSpec want = WantedSpec(CaptureCallback, nullptr, 512), have;
    const std::string& name = sa.names[static_cast<size_t>(device)];
    // No format change allowed: SDL converts whatever the device delivers to 44100 Hz
    // 16-bit stereo, so the ring always holds that format.
    sa.dev = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 1, &want, &have, 0);
    if (sa.dev == 0) {
        g_error = SDL_GetError();
        return kCapErrGeneric;
    }
    return kCapOk;
}

bool SdlAudio_OpenPlayback(AudioDecoder* dec, std::string* error) {
    if (!InitAudio()) {
        *error = g_error;
        return false;
    }
    SdlAudio_Close();
    SDL_AudioSpec want = WantedSpec(PlaybackCallback, dec, 1024), have;
    sa.dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (sa.dev == 0) {
        *error = SDL_GetError();
        return false;
    }
    sa.dec = dec;
    return true;
}

bool SdlAudio_Run(bool on) {
    if (sa.dev == 0) return false;
    SDL_PauseAudioDevice(sa.dev, on ? 0 : 1);
    return true;
}

void SdlAudio_Close() {
    if (sa.dev != 0) {
        SDL_CloseAudioDevice(sa.dev);
        sa.dev = 0;
    }
    sa.dec = nullptr;
}

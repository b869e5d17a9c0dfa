// SPDX-License-Identifier: GPL-3.0-or-later
// audio_file.cpp -- decodes a music file with libsndfile and brings it to 44100 Hz stereo
// 16-bit (SDL2's audio stream resamples when the file has another rate)
#include "platform/audio_file.h"

#include <SDL.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <vector>

#include "platform/audio.h"

struct AudioDecoder {
    SNDFILE* sf = nullptr;
    SF_INFO info = {};
    SDL_AudioStream* stream = nullptr;  // only when the file's rate is not kCaptureRate
    bool bEnded = false;                // the file has been read to its end
    bool bFlushed = false;              // the resampler was told that no more input comes
    std::vector<int16_t> shorts;        // one chunk as the file has it (all channels)
    std::vector<float> floats;          // one chunk as float, all channels
    std::vector<float> stereo;          // the same chunk as stereo
    bool bFloat = false;                // float or double samples (full scale 1.0)
    int repeat = 1;                     // each frame is given this many times to the resampler
    long long outFrames = 0;            // resampled frames the whole file makes
    long long outDone = 0;              // resampled frames given out so far
    long long padFrames = 0;            // silent frames fed after the file's end
};

namespace {

constexpr int kMaxFileRate = 768000;  // the highest sample rate a music file may have

constexpr int kChunkFrames = 4096;
constexpr int kMinResampleRate = 8000;

// Input frames per resampler feed: at most kChunkFrames, and few enough that the output they
// make (input x 44100 / the file's rate) stays near kChunkFrames too. A file of a very low rate
// would otherwise turn one chunk into minutes of sound held in memory at once.
int FeedFrames(const AudioDecoder* d) {
    const long long byOutput = static_cast<long long>(kChunkFrames) * d->info.samplerate / kCaptureRate;
    return static_cast<int>(std::clamp<long long>(byOutput, 1, kChunkFrames));
}

// Fills the resampler with one more chunk of the file; false at the end of the file.
bool FeedResampler(AudioDecoder* d) {
    const int ch = d->info.channels;
    const int frames = FeedFrames(d);
    d->floats.resize(static_cast<size_t>(frames) * ch);
    const sf_count_t got = sf_readf_float(d->sf, d->floats.data(), frames);
    if (got <= 0) return false;
    const size_t r = static_cast<size_t>(d->repeat);
    d->stereo.resize(static_cast<size_t>(got) * 2 * r);
    for (size_t i = 0; i < static_cast<size_t>(got); ++i) {
        const float* f = &d->floats[i * ch];
        for (size_t k = 0; k < r; ++k) {
            d->stereo[2 * (i * r + k)] = f[0];
            d->stereo[2 * (i * r + k) + 1] = ch > 1 ? f[1] : f[0];
        }
    }
    SDL_AudioStreamPut(d->stream, d->stereo.data(), static_cast<int>(d->stereo.size() * sizeof(float)));
    return true;
}

// The resampler holds back the last input frames for its filter, and its flush does not give
// all of them back: after the file's end it is fed silence until the file's last frames are out
// (a quarter of a second of it at most), and nothing past the file's own length is given out.
bool FeedSilence(AudioDecoder* d) {
    const long long most = d->info.samplerate / 4 + kChunkFrames;
    if (d->padFrames >= most) return false;
    const int frames = FeedFrames(d);
    d->padFrames += frames;
    d->stereo.assign(static_cast<size_t>(frames) * 2 * static_cast<size_t>(d->repeat), 0.0f);
    SDL_AudioStreamPut(d->stream, d->stereo.data(), static_cast<int>(d->stereo.size() * sizeof(float)));
    return true;
}

int ReadResampled(AudioDecoder* d, int16_t* out, int frames) {
    frames = static_cast<int>(std::min<long long>(frames, d->outFrames - d->outDone));
    if (frames <= 0) return 0;
    const int want = frames * kCaptureBlock;
    int have = 0;
    while (have < want) {
        const int got = SDL_AudioStreamGet(d->stream, reinterpret_cast<uint8_t*>(out) + have, want - have);
        if (got < 0) break;
        have += got;
        if (have >= want) break;
        if (got == 0) {
            if (!d->bEnded && FeedResampler(d)) continue;
            d->bEnded = true;
            if (FeedSilence(d)) continue;
            if (d->bFlushed) break;
            SDL_AudioStreamFlush(d->stream);
            d->bFlushed = true;
        }
    }
    d->outDone += have / kCaptureBlock;
    return have / kCaptureBlock;
}

// A float sample as 16 bits, as the resampler's own conversion makes it: full scale 1.0 is
// 32767, louder is clipped, and NaN is silence.
int16_t FloatToS16(float v) {
    if (v >= 1.0f) return 32767;
    if (v <= -1.0f) return -32768;
    if (!(v == v)) return 0;
    return static_cast<int16_t>(v * 32767.0f);
}

int ReadDirect(AudioDecoder* d, int16_t* out, int frames) {
    const int ch = d->info.channels;
    int done = 0;
    while (done < frames && !d->bEnded) {
        const int ask = std::min(kChunkFrames, frames - done);
        sf_count_t got;
        if (d->bFloat) {
            // Read as integers, float samples would come unscaled: every one -1, 0 or 1.
            d->floats.resize(static_cast<size_t>(ask) * ch);
            got = sf_readf_float(d->sf, d->floats.data(), ask);
            for (sf_count_t i = 0; i < got; ++i) {
                const float* f = &d->floats[static_cast<size_t>(i) * ch];
                out[2 * (done + i)] = FloatToS16(f[0]);
                out[2 * (done + i) + 1] = FloatToS16(ch > 1 ? f[1] : f[0]);
            }
        } else if (ch == 2) {
            got = sf_readf_short(d->sf, out + 2 * done, ask);
        } else {
            d->shorts.resize(static_cast<size_t>(ask) * ch);
            got = sf_readf_short(d->sf, d->shorts.data(), ask);
            for (sf_count_t i = 0; i < got; ++i) {
                const int16_t* s = &d->shorts[static_cast<size_t>(i) * ch];
                out[2 * (done + i)] = s[0];
                out[2 * (done + i) + 1] = ch > 1 ? s[1] : s[0];
            }
        }
        if (got <= 0) {
            d->bEnded = true;
            break;
        }
        done += static_cast<int>(got);
    }
    return done;
}

}  // namespace

AudioDecoder* AudioFile_Open(const std::string& path, std::string* error) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *error = errno == ENOENT ? "no such file" : std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = "it is a folder, not a sound file";
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)
                     ? "it is a device, not a sound file"
                     : "it is a pipe or socket, not a sound file (give a file that can be read twice)";
        return nullptr;
    }
    if (access(path.c_str(), R_OK) != 0) {
        *error = std::strerror(errno);
        return nullptr;
    }
    AudioDecoder* d = new AudioDecoder;
    d->sf = sf_open(path.c_str(), SFM_READ, &d->info);
    if (!d->sf) {
        *error = sf_strerror(nullptr);
        delete d;
        return nullptr;
    }
    if (d->info.channels < 1 || d->info.samplerate < 1 || d->info.frames <= 0) {
        *error = "it holds no sound";
        AudioFile_Close(d);
        return nullptr;
    }
    // Real recordings stop at 768 kHz; the resampler's sizes overflow for rates far above.
    if (d->info.samplerate > kMaxFileRate) {
        *error = "its sample rate of " + std::to_string(d->info.samplerate) + " Hz is too high";
        AudioFile_Close(d);
        return nullptr;
    }
    // Float files louder than full scale are clipped rather than wrapped around.
    sf_command(d->sf, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const int sub = d->info.format & SF_FORMAT_SUBMASK;
    d->bFloat = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    if (d->info.samplerate != kCaptureRate) {
        // The resampler's working memory grows with the ratio of the rates: a file of a very low
        // rate first has each frame repeated up to at least kMinResampleRate.
        if (d->info.samplerate < kMinResampleRate)
            d->repeat = (kMinResampleRate + d->info.samplerate - 1) / d->info.samplerate;
        d->stream = SDL_NewAudioStream(AUDIO_F32SYS, 2, d->info.samplerate * d->repeat, AUDIO_S16SYS, 2,
                                       kCaptureRate);
        // A header may claim any length: past 10^15 frames (centuries) the count is held there.
        const double out = static_cast<double>(d->info.frames) * kCaptureRate / d->info.samplerate;
        d->outFrames = out < 1e15 ? static_cast<long long>(out + 0.5) : 1000000000000000LL;
        if (!d->stream) {
            *error = std::string("cannot resample it: ") + SDL_GetError();
            AudioFile_Close(d);
            return nullptr;
        }
    }
    return d;
}

void AudioFile_Close(AudioDecoder* d) {
    if (!d) return;
    if (d->stream) SDL_FreeAudioStream(d->stream);
    if (d->sf) sf_close(d->sf);
    delete d;
}

double AudioFile_Seconds(const AudioDecoder* d) {
    return static_cast<double>(d->info.frames) / d->info.samplerate;
}

int AudioFile_Read(AudioDecoder* d, int16_t* out, int frames) {
    if (!d || frames <= 0) return 0;
    return d->stream ? ReadResampled(d, out, frames) : ReadDirect(d, out, frames);
}

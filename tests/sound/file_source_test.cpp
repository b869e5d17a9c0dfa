// SPDX-License-Identifier: GPL-3.0-or-later
// file_source_test.cpp -- a music file as the capture source: exactly one frame of sound per
// frame of the virtual clock, reproducible fetches, resampling and channel mapping, unreadable
// files; and the demo music's beat, quiet and silent parts as the analysis sees them
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio_file.h"
#include "sound_fixture.h"

namespace {

using FileSource = SoundTest;

// Stereo frame f of the ramp file: left f, right -f (wrapping in 16 bits).
std::vector<int16_t> Ramp(int frames) {
    std::vector<int16_t> s(2 * static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) {
        s[2 * f] = static_cast<int16_t>(f);
        s[2 * f + 1] = static_cast<int16_t>(-f);
    }
    return s;
}

// Opens the file as the run's only device and starts it; fps > 0 for the virtual clock.
void OpenFile(const std::string& path, double fps) {
    std::string error;
    ASSERT_TRUE(Audio_UseFile(path, fps, &error)) << error;
    settings.iCurSoundDriver = 0;
    ASSERT_TRUE(EnumerateCaptureDevices());
    ASSERT_EQ(snd.SoundReady, 1);
    ASSERT_TRUE(StartCapture());
}

TEST_F(FileSource, EachFrameBringsExactlyItsShareOfSound) {
    const std::string path = WriteWav("ramp.wav", 44100, 2, Ramp(5 * 44100));
    for (double fps : {30.0, 29.97, 60.0, 7.0}) {
        Fresh(640, 480, 32);
        Clock_UseVirtual(fps);
        OpenFile(path, fps);
        const int n = 1920;
        for (int frame = 1; frame <= 100; ++frame) {
            ReadCapture();
            // By frame k the sound up to the end of its 1/fps interval has come in.
            const long total = static_cast<long>(std::floor(frame * 44100.0 / fps));
            ASSERT_EQ(snd.dwLastReadPos, static_cast<uint32_t>((total * 4) % kCaptureRingBytes))
                << "fps " << fps << " frame " << frame;
            // The window lies three windows (1440 stereo frames) behind the cursor.
            const long first = total - 3 * n / 4;
            if (first >= 0 && total <= 5 * 44100) {
                ASSERT_EQ(snd.RawBuf[0], static_cast<int16_t>(first)) << fps << " " << frame;
                ASSERT_EQ(snd.RawBuf[1], static_cast<int16_t>(-first));
                ASSERT_EQ(snd.RawBuf[n / 2 - 2], static_cast<int16_t>(first + n / 4 - 1));
            }
            Clock_FrameDone();
        }
        Audio_Shutdown();
        Clock_Reset();
    }
}

TEST_F(FileSource, AfterTheEndComesSilence) {
    const std::string path = WriteWav("short.wav", 44100, 2, Ramp(4410));  // 0.1 s
    Clock_UseVirtual(30.0);
    OpenFile(path, 30.0);
    for (int frame = 0; frame < 40; ++frame) {
        ReadCapture();
        Clock_FrameDone();
    }
    for (int i = 0; i < 960; ++i) ASSERT_EQ(snd.RawBuf[i], 0) << i;
}

// Fetches `frames` frames of a file and returns a digest of each frame's RawBuf.
std::vector<uint64_t> Digests(const std::string& path, int frames) {
    std::vector<uint64_t> out;
    Clock_UseVirtual(30.0);
    OpenFile(path, 30.0);
    for (int f = 0; f < frames; ++f) {
        ReadCapture();
        uint64_t h = 1469598103934665603ull;
        for (int i = 0; i < snd.iSampleCount / 2; ++i)
            h = (h ^ static_cast<uint16_t>(snd.RawBuf[i])) * 1099511628211ull;
        out.push_back(h);
        Clock_FrameDone();
    }
    Audio_Shutdown();
    Clock_Reset();
    return out;
}

TEST_F(FileSource, RunsAreReproducible) {
    // The demo music is 22050 Hz mono, so this also runs the resampler.
    const std::vector<uint64_t> a = Digests(DemoMusicPath(), 90);
    Fresh(320, 240, 32);
    const std::vector<uint64_t> b = Digests(DemoMusicPath(), 90);
    EXPECT_EQ(a, b);
    EXPECT_NE(a[10], a[11]);
}

TEST_F(FileSource, OtherRatesAndMonoBecomeStereoAt44100) {
    // 22050 Hz mono: 441 Hz is 50 samples there and 100 stereo frames after resampling.
    std::vector<int16_t> mono(22050 * 2);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<int16_t>(10000 * std::sin(2 * 3.14159265358979 * i / 50.0));
    const std::string path = WriteWav("mono.wav", 22050, 1, mono);
    double seconds = 0;
    std::string error;
    ASSERT_TRUE(Audio_ProbeFile(path, &seconds, &error)) << error;
    EXPECT_DOUBLE_EQ(seconds, 2.0);

    Clock_UseVirtual(30.0);
    OpenFile(path, 30.0);
    for (int f = 0; f < 10; ++f) {
        ReadCapture();
        Clock_FrameDone();
    }
    int rising = 0;
    for (int i = 0; i + 2 < 480; i += 2) {
        ASSERT_EQ(snd.RawBuf[i], snd.RawBuf[i + 1]) << "both sides play the mono channel";
        if (snd.RawBuf[i] < 0 && snd.RawBuf[i + 2] >= 0) ++rising;
    }
    // 240 stereo frames hold 2.4 periods.
    EXPECT_GE(rising, 2);
    EXPECT_LE(rising, 3);
    int peak = 0;
    for (int i = 0; i < 480; ++i) peak = std::max(peak, std::abs(static_cast<int>(snd.RawBuf[i])));
    EXPECT_NEAR(peak, 10000, 300);
}

// A resampled file gives all of its sound, to its last frame, and no more.
TEST_F(FileSource, ResampledFilesKeepTheirEnd) {
    const struct { int rate, channels; } cases[] = {{48000, 2}, {192000, 3}, {22050, 1}, {7999, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz");
        const std::vector<int16_t> level(static_cast<size_t>(c.rate) * c.channels, 8000);  // 1 s
        const std::string path = WriteWav("level.wav", c.rate, c.channels, level);
        std::string error;
        AudioDecoder* d = AudioFile_Open(path, &error);
        ASSERT_NE(d, nullptr) << error;
        std::vector<int16_t> all, chunk(2 * 1000);
        while (const int n = AudioFile_Read(d, chunk.data(), 1000))
            all.insert(all.end(), chunk.begin(), chunk.begin() + 2 * n);
        AudioFile_Close(d);
        const long frames = static_cast<long>(all.size() / 2);
        EXPECT_NEAR(frames, 44100, 1);
        ASSERT_GT(frames, 100);
        // The resampler delays by up to about 40 frames (a millisecond); the sound lasts to the end.
        EXPECT_NEAR(all[2 * (frames - 100)], 8000, 400) << "the sound lasts to the end";
    }
}

// A half-scale sine at 44100 Hz comes at half scale whatever the file's sample format: float
// and double samples are scaled (read as integers they would be -1, 0 or 1, i.e. silence).
TEST_F(FileSource, EverySampleFormatKeepsItsLevel) {
    const struct {
        int format;
        const char* name;
    } cases[] = {{SF_FORMAT_WAV | SF_FORMAT_PCM_16, "pcm16.wav"},
                 {SF_FORMAT_WAV | SF_FORMAT_FLOAT, "float.wav"},
                 {SF_FORMAT_WAV | SF_FORMAT_DOUBLE, "double.wav"},
                 {SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "float.aiff"},
                 {SF_FORMAT_AU | SF_FORMAT_DOUBLE, "double.au"}};
    for (const auto& c : cases) {
        for (const int rate : {44100, 48000}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            const std::string path = ::testing::TempDir() + c.name;
            SF_INFO info = {};
            info.samplerate = rate;
            info.channels = 2;
            info.format = c.format;
            SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
            ASSERT_NE(sf, nullptr) << sf_strerror(nullptr);
            std::vector<float> wave(2 * static_cast<size_t>(rate) / 10);
            for (size_t i = 0; i < wave.size() / 2; ++i)
                wave[2 * i] = wave[2 * i + 1] =
                    0.5f * static_cast<float>(std::sin(2 * M_PI * 441.0 * i / rate));
            ASSERT_EQ(sf_writef_float(sf, wave.data(), static_cast<sf_count_t>(wave.size() / 2)),
                      static_cast<sf_count_t>(wave.size() / 2));
            sf_close(sf);

            std::string error;
            AudioDecoder* d = AudioFile_Open(path, &error);
            ASSERT_NE(d, nullptr) << error;
            std::vector<int16_t> got(2 * 4000);
            const int n = AudioFile_Read(d, got.data(), 4000);
            AudioFile_Close(d);
            ASSERT_GT(n, 3000);
            int peak = 0;
            for (int i = 0; i < 2 * n; ++i) peak = std::max(peak, std::abs(static_cast<int>(got[i])));
            EXPECT_NEAR(peak, 16384, 500);
        }
    }
}

TEST_F(FileSource, UnreadableFilesAreRefused) {
    const std::string text = ::testing::TempDir() + "not-music.txt";
    FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("no sound here\n", f);
    std::fclose(f);
    const std::string empty = WriteWav("empty.wav", 44100, 2, {});
    for (const std::string& path : {text, empty, std::string("/nonexistent/x.flac"), ::testing::TempDir()}) {
        std::string error;
        EXPECT_FALSE(Audio_UseFile(path, 30.0, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
    }
}

// --- The demo music through the analysis ---

TEST_F(FileSource, DemoMusicHasABeatAQuietPartAndSilence) {
    Fresh(320, 240, 8);  // 8-bit frames skip the band analysis, which these checks do not need
    eng.iFramesPerMap = 60;
    Clock_UseVirtual(30.0);
    OpenFile(DemoMusicPath(), 30.0);
    // Layout: 0-24 s beat, 24-36 s quiet chord, 36-48 s silence, 48-64 s beat.
    std::vector<int> beat, empty;
    for (int frame = 1; frame <= 64 * 30; ++frame) {
        ++fx.iFrameCount;
        ReadCapture();
        AnalyseSamples();
        UpdateLevels();
        UpdateBeat();
        beat.push_back(snd.bBeatMode);
        empty.push_back(snd.SoundEmpty);
        Clock_FrameDone();
    }
    auto share = [](const std::vector<int>& v, double from, double to) {
        int on = 0, count = 0;
        for (int f = static_cast<int>(from * 30); f < static_cast<int>(to * 30); ++f, ++count) on += v[f];
        return static_cast<double>(on) / count;
    };
    EXPECT_GT(share(beat, 6, 24), 0.95);  // the history has filled with the beat
    EXPECT_EQ(share(beat, 29, 36), 0.0);  // the chord is steady: no beat
    EXPECT_EQ(share(empty, 0, 36), 0.0);
    // Silence from 36 s: more than 2 x 60 frames of brightness 0 make the sound empty.
    EXPECT_EQ(share(empty, 41, 48), 1.0);
    EXPECT_EQ(share(empty, 48.2, 64), 0.0);  // the beat is back
    EXPECT_GT(share(beat, 54, 60), 0.95);
}

}  // namespace

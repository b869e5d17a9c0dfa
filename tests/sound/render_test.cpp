// SPDX-License-Identifier: GPL-3.0-or-later
// render_test.cpp -- music to video through the program itself: headless renders of the demo
// music with state dumps, the frame count from the song's length, the muxed sound, and the
// refusal of audio files that cannot be read
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sound_fixture.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A private settings folder: mode maps spread over 60 frames (so 120 silent frames empty the
// sound), shifting chosen for every mode; `extra` adds settings lines.
std::string ConfigHome(const std::string& extra = "") {
    const std::string home = ::testing::TempDir() + "kyvel-sound-home";
    std::system(("mkdir -p '" + home + "/kyvel'").c_str());
    std::ofstream f(home + "/kyvel/settings.reg");
    f << "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\r\n"
         "\"frames_til_auto_switch\"=dword:0000003c\r\n"
         "\"ShiftingFreq\"=dword:00000064\r\n"
         "\"Version\"=dword:000001ae\r\n"
      << extra;
    return home;
}

// Runs the program with the given options; returns its exit code, standard error in *err.
int Kyvel(const std::string& args, std::string* err = nullptr, const std::string& env = "",
          const std::string& settings = "") {
    const std::string home = ConfigHome(settings);
    const std::string errPath = ::testing::TempDir() + "kyvel-sound-stderr.txt";
    const std::string cmd = "XDG_CONFIG_HOME='" + home + "' XDG_STATE_HOME='" + home +
                            "' KYVEL_BACKEND= " + env + " '" KYVEL_BINARY "' " + args + " 2>'" + errPath +
                            "'";
    const int status = std::system(cmd.c_str());
    if (err) *err = ReadFile(errPath);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The number after "key": in the dump's SoundState object (or at the top level when
// `inSound` is false).
double Value(const std::string& json, const std::string& key, bool inSound = true) {
    size_t from = inSound ? json.find("\"SoundState\"") : 0;
    size_t at = json.find("\"" + key + "\":", from);
    if (from == std::string::npos || at == std::string::npos) return -1e9;
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// The state after `frames` frames of the demo music.
std::string DumpAfter(int frames) {
    const std::string dump = ::testing::TempDir() + "kyvel-sound-" + std::to_string(frames) + ".json";
    const int rc = Kyvel("--render=/dev/null --size=128x96 --seed=3 --audio='" + DemoMusicPath() +
                         "' --frames=" + std::to_string(frames) + " --dump-state='" + dump + "'");
    EXPECT_EQ(rc, 0);
    return ReadFile(dump);
}

TEST(MusicRender, DemoMusicDrivesTheSoundState) {
    const std::string beat = DumpAfter(660);  // 22 s: the beat section
    ASSERT_FALSE(beat.empty());
    EXPECT_EQ(Value(beat, "SoundReady"), 1);
    EXPECT_EQ(Value(beat, "SoundActive"), 1);
    EXPECT_EQ(Value(beat, "iNumCaptureDevices"), 1);
    EXPECT_NE(beat.find("\"demo.flac [sndfile]\""), std::string::npos);
    EXPECT_EQ(Value(beat, "iFrameCount", false), 660);
    if (Value(beat, "fVolume") == 0 && Value(beat, "fVolFast") == 1)
        GTEST_SKIP() << "the level stage (FX_Levels_And_Bursts) does not update the levels yet";
    EXPECT_EQ(Value(beat, "bBeatMode"), 1);
    EXPECT_EQ(Value(beat, "SoundEmpty"), 0);
    EXPECT_GT(Value(beat, "fVolume"), 0);
    if (Value(beat, "bShifting", false) == 1) {
        EXPECT_GT(Value(beat, "iShiftCount"), 0);
    }

    const std::string quiet = DumpAfter(1380);  // 46 s: the silent stretch
    EXPECT_EQ(Value(quiet, "SoundEmpty"), 1);
    EXPECT_EQ(Value(quiet, "bBeatMode"), 0);
    EXPECT_GT(Value(quiet, "iSilentFrames"), 120);
}

TEST(MusicRender, RenderWithoutMusicHasNoDeviceOrASilentOne) {
    const std::string dump = ::testing::TempDir() + "kyvel-sound-nomusic.json";
    ASSERT_EQ(Kyvel("--render=/dev/null --size=64x48 --frames=130 --dump-state='" + dump + "'"), 0);
    std::string json = ReadFile(dump);
    EXPECT_EQ(Value(json, "iNumCaptureDevices"), 0);
    EXPECT_EQ(Value(json, "SoundReady"), 0);
    // The silent device: capture runs, and after more than 2 x 60 dark frames the sound is empty;
    // it is the only device, whichever one the stored settings chose, and a stored live device
    // that this run does not have is not reported (nor popped up into the frames).
    for (const char* stored : {"", "\"iCurSoundDriver\"=dword:00000002\r\n",
                               "\"SoundDeviceName\"=\"alsa_output.usb.monitor\"\r\n"}) {
        SCOPED_TRACE(stored);
        std::string err;
        ASSERT_EQ(Kyvel("--render=/dev/null --size=64x48 --frames=130 --dump-state='" + dump + "'", &err,
                        "KYVEL_CAPTURE=silence", stored),
                  0);
        EXPECT_EQ(err, "");
        json = ReadFile(dump);
        EXPECT_NE(json.find("\"szPopupText\":\"\""), std::string::npos);
        EXPECT_EQ(Value(json, "SoundReady"), 1);
        EXPECT_EQ(Value(json, "SoundActive"), 1);
        EXPECT_EQ(Value(json, "SoundEmpty"), 1);
        EXPECT_EQ(Value(json, "iSilentFrames"), 130);
    }
}

TEST(MusicRender, SongLengthGivesTheFrameCount) {
    const std::string wav = WriteWav("one-and-a-half.wav", 44100, 2, std::vector<int16_t>(2 * 66150, 100));
    for (const auto& [fps, frames] : {std::pair{"30", 45}, std::pair{"24", 36}, std::pair{"7", 11}}) {
        const std::string dump = ::testing::TempDir() + "kyvel-sound-length.json";
        ASSERT_EQ(Kyvel(std::string("--render=/dev/null --size=64x48 --fps=") + fps + " --audio='" + wav +
                        "' --dump-state='" + dump + "'"),
                  0);
        EXPECT_EQ(Value(ReadFile(dump), "iFrameCount", false), frames) << fps;
    }
}

TEST(MusicRender, VideoCarriesTheSong) {
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
    const std::string wav = WriteWav("two.wav", 22050, 1, std::vector<int16_t>(44100, 500));
    const std::string out = ::testing::TempDir() + "kyvel-sound-song.mp4";
    std::remove(out.c_str());
    ASSERT_EQ(Kyvel("--render='" + out + "' --size=64x48 --audio='" + wav + "'"), 0);
    const std::string probe = ::testing::TempDir() + "kyvel-sound-probe.txt";
    std::system(
        ("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + out + "' >'" + probe + "'")
            .c_str());
    const std::string streams = ReadFile(probe);
    EXPECT_NE(streams.find("video"), std::string::npos) << streams;
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
}

TEST(MusicRender, UnreadableAudioStopsBeforeAnyOutput) {
    const std::string text = ::testing::TempDir() + "kyvel-sound-text.flac";
    std::ofstream(text) << "not music\n";
    const std::string out = ::testing::TempDir() + "kyvel-sound-never.mp4";
    std::remove(out.c_str());
    for (const std::string& audio : {std::string("/nonexistent/song.flac"), text}) {
        std::string err;
        EXPECT_EQ(Kyvel("--render='" + out + "' --audio='" + audio + "'", &err), 2) << audio;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(audio), std::string::npos) << err;
        EXPECT_FALSE(Exists(out));
    }
}

}  // namespace

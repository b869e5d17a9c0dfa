// SPDX-License-Identifier: GPL-3.0-or-later
// hostile_input_test.cpp -- the program as a careless or hostile user meets it: output paths
// that are devices, links planted where temporary files go, targets that cannot be written found
// before the first frame, odd video sizes, options that used to be ignored, strange audio files
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_util.h"

using testutil::RunKyvel;
using testutil::TempDir;

namespace {

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

int Lines(const std::string& s) {
    int n = 0;
    for (char c : s) n += c == '\n';
    return n;
}

// "000012" for 12.
std::string Frame6(int f) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06d", f);
    return buf;
}

// A 16-bit stereo WAV of `frames` silent frames at `rate` Hz.
void WriteSilentWav(const std::string& path, int rate, int frames) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint32_t data = static_cast<uint32_t>(frames) * 4;
    std::string w = "RIFF" + u32(36 + data) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(rate) +
                    u32(rate * 4) + u16(4) + u16(16) + "data" + u32(data) + std::string(data, '\0');
    testutil::WriteFile(path, w);
}

// Every one of these is refused before the first frame: exit code 2, one line saying why,
// and nothing made: no frame, video, dump or empty frame folder.
TEST(HostileInput, BadTargetsAreRefusedBeforeTheFirstFrame) {
    struct Case {
        std::string args;
        const char* said;
    };
    const Case cases[] = {
        {"--render=notes.txt", "exists and is not a folder"},
        {"--render=/proc", "cannot write PNG frames into the folder /proc"},
        {"--render=/dev/full", "exists and is not a folder"},
        {"--render=v.avi", "is not a kind of file kyvel writes"},
        {"--render=clip.MOV", "is not a kind of file kyvel writes"},
        {"--render=folder.mp4", "is a folder, not a video file"},
        {"--render=/proc/v.mp4", "cannot write a video into the folder /proc"},
        {"--render=out --dump-state=/proc/state.json", "--dump-state: cannot write /proc/state.json"},
        {"--render=out --dump-state=sub", "--dump-state: cannot write sub: it is a folder"},
        {"--render=out --dump-map=/proc/map.bin", "--dump-map: cannot write /proc/map.bin"},
        {"--render=out --save=50", "--save: frame 50 lies past the last frame (10)"},
        {"--render=out --save=every:11", "--save: every:11 saves none of the 10 frames"},
        {"--render=out --keys=3:n,11:n,12:n",
         "--keys: frame 12 lies past the last frame (10) and the one after it"},
        {"--render=v.mp4 --save=3", "--save picks PNG frames: it cannot be used with a video"},
        {"--render=/dev/null --save=last", "--save picks PNG frames: --render=/dev/null writes none"},
        // A dump must land on a file of its own, whatever the spelling.
        {"--render=/dev/null --audio=song.wav --dump-map=song.wav",
         "--dump-map: song.wav is the song (--audio)"},
        {"--render=/dev/null --audio=song.wav --dump-state=./sub/../tune.wav", "is the song (--audio)"},
        {"--render=v.mp4 --dump-state=v.mp4", "--dump-state: v.mp4 is the video (--render)"},
        {"--render=out --dump-state=out/frame000003.png", "is a frame of the render (--render)"},
        {"--render=sub/new/ --dump-state=sub/new/frame000003.png", "is a frame of the render (--render)"},
        {"--render=/dev/null --dump-state=d.json --dump-map=./d.json",
         "--dump-map: ./d.json is the other dump"},
        // A whole render into a folder with an earlier, longer one's frames would mix them.
        {"--render=old",
         "--render: old holds 2 frames of an earlier render past this one's last (frame000011.png"},
        {"--render=old/ --save=all", "--render: old/ holds 2 frames of an earlier render"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        TempDir dir;
        testutil::WriteFile(dir / "notes.txt", "mine\n");
        testutil::MakeDirs(dir / "folder.mp4");
        testutil::MakeDirs(dir / "sub");
        WriteSilentWav(dir / "song.wav", 44100, 4410);
        const std::string song = testutil::ReadFile(dir / "song.wav");
        ASSERT_EQ(symlink("song.wav", (dir / "tune.wav").c_str()), 0);
        testutil::MakeDirs(dir / "old");
        for (int f = 1; f <= 12; ++f) testutil::WriteFile(dir / ("old/frame" + Frame6(f) + ".png"), "old\n");
        const auto r = RunKyvel(dir, c.args + " --frames=10 --size=64x48");
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_EQ(Lines(r.err), 1) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(testutil::ReadFile(dir / "notes.txt"), "mine\n");
        EXPECT_FALSE(testutil::FileExists(dir / "out"));
        EXPECT_FALSE(testutil::FileExists(dir / "v.mp4"));
        EXPECT_EQ(testutil::ReadFile(dir / "song.wav"), song);
        EXPECT_EQ(testutil::ReadFile(dir / "old/frame000001.png"), "old\n");
    }
}

// An earlier render's frames that this one writes over, or single frames picked with --save,
// are no reason to refuse.
TEST(HostileInput, AFolderOfFramesIsReusedWhereNothingWouldBeMixed) {
    for (const char* args : {"--frames=12", "--frames=14", "--frames=3 --save=2", "--frames=3 --save=last",
                             "--frames=3 --save=every:20,last", "--frames=12 --dump-state=old/state.json"}) {
        SCOPED_TRACE(args);
        TempDir dir;
        testutil::MakeDirs(dir / "old");
        for (int f = 1; f <= 12; ++f) testutil::WriteFile(dir / ("old/frame" + Frame6(f) + ".png"), "old\n");
        const auto r = RunKyvel(dir, std::string("--render=old --size=64x48 ") + args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    // A dump may go into the folder of frames the render makes.
    TempDir dir;
    const auto r = RunKyvel(dir, "--render=new --frames=2 --size=64x48 --dump-state=new/state.json");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(testutil::FileExists(dir / "new/state.json"));
}

TEST(HostileInput, AudioThatIsNotAFileSaysWhatItIs) {
    struct Case {
        const char* path;
        const char* said;
    };
    const Case cases[] = {
        {"/dev/zero", "it is a device, not a sound file"},
        {".", "it is a folder, not a sound file"},
        {"missing.wav", "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TempDir dir;
        const auto r = RunKyvel(dir, std::string("--render=/dev/null --frames=3 --audio=") + c.path);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

// Dumps to a device are written to it; the device is never replaced by a file.
TEST(HostileInput, DumpsToADeviceLeaveTheDevice) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can replace /dev/null";
    TempDir dir;
    const auto r = RunKyvel(dir,
                            "--render=/dev/null --frames=3 --size=64x48 --dump-state=/dev/null "
                            "--dump-map=/dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Links planted under the names temporary files once had never lead a write elsewhere.
TEST(HostileInput, PlantedLinksAreNeverFollowed) {
    TempDir dir;
    testutil::WriteFile(dir / "victim", "precious\n");
    testutil::MakeDirs(dir / "out");
    for (int f = 1; f <= 3; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "out/frame%06d.png.tmp", f);
        ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / name).c_str()), 0);
    }
    ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "v.mp4.partial").c_str()), 0);
    ASSERT_EQ(RunKyvel(dir, "--render=out --frames=3 --size=64x48").exitCode, 0);
    if (HaveFfmpeg()) {
        const auto r = RunKyvel(dir, "--render=v.mp4 --frames=3 --size=64x48");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(testutil::FileExists(dir / "v.mp4"));
    }
    EXPECT_EQ(testutil::ReadFile(dir / "victim"), "precious\n");
    EXPECT_TRUE(testutil::FileExists(dir / "out/frame000003.png"));
}

// In a shared folder (sticky, writable by all, like /tmp) a link that another user planted under a
// dump's name is never followed, whatever it points to; our own link there still is.
TEST(HostileInput, DumpsNeverFollowAnotherUsersLinkInASharedFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "making a link of another user needs root";
    TempDir dir;
    testutil::WriteFile(dir / "victim", "precious\n");
    testutil::MakeDirs(dir / "shared");
    ASSERT_EQ(chmod((dir / "shared").c_str(), 01777), 0);
    for (const char* option : {"--dump-state", "--dump-map"}) {
        SCOPED_TRACE(option);
        const std::string name = std::string("shared/") + (option + 2);
        ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / name).c_str()), 0);
        ASSERT_EQ(lchown((dir / name).c_str(), 65534, 65534), 0);
        const auto r =
            RunKyvel(dir, "--render=/dev/null --frames=2 --size=64x48 " + std::string(option) + "=" + name);
        EXPECT_EQ(r.exitCode, 2) << r.err;
        EXPECT_NE(r.err.find("a link another user made in a shared folder"), std::string::npos) << r.err;
        EXPECT_EQ(testutil::ReadFile(dir / "victim"), "precious\n");
    }
    // Our own link in the same folder leads the write to its file, and stays a link.
    ASSERT_EQ(symlink((dir / "mine.json").c_str(), (dir / "shared/own").c_str()), 0);
    EXPECT_EQ(RunKyvel(dir, "--render=/dev/null --frames=2 --size=64x48 --dump-state=shared/own").exitCode,
              0);
    EXPECT_NE(testutil::ReadFile(dir / "mine.json").find("\"iFrameCount\""), std::string::npos);
    struct stat st;
    ASSERT_EQ(lstat((dir / "shared/own").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Under a tight address-space limit the media thread (here the CD's) may find no room for its
// stack: then there is no media control, never an abort. The limits sweep the narrow range in
// which the program itself still starts but a thread's stack no longer fits.
TEST(HostileInput, NoRoomForTheMediaThreadIsNoAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's own memory does not fit under such limits";
#endif
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0) GTEST_SKIP() << "prlimit is missing";
    for (long kb = 30000; kb <= 90000; kb += 2000) {
        TempDir dir;
        const auto r =
            testutil::RunKyvelWith(dir, "KYVEL_MEDIA=cdio prlimit --as=" + std::to_string(kb * 1024),
                                   "--render=/dev/null --frames=2 --size=64x48");
        EXPECT_NE(r.exitCode, 134) << kb << " KB: " << r.err;  // SIGABRT, as the shell reports it
        EXPECT_NE(r.exitCode, -1) << kb << " KB";
    }
}

// Video names in capitals are videos, and an odd frame size still makes a video.
TEST(HostileInput, VideoNamesInAnyCaseAndOddSizes) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    TempDir dir;
    auto r = RunKyvel(dir, "--render=V.MP4 --frames=3 --size=64x48");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    struct stat st;
    ASSERT_EQ(stat((dir / "V.MP4").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    r = RunKyvel(dir, "--render=o.mp4 --frames=3 --size=33x33");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(testutil::FileExists(dir / "o.mp4"));
    // Nothing of the work is left beside them.
    DIR* d = opendir(dir.path.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d))
        EXPECT_EQ(std::string(e->d_name).find(".tmp"), std::string::npos) << e->d_name;
    closedir(d);
}

// Key-script entries reach the program in frame order whatever order they were written in.
TEST(HostileInput, KeyScriptEntriesOutOfOrderStillFire) {
    TempDir dir;
    const auto r = RunKyvel(dir,
                            "--render=/dev/null --frames=12 --size=64x48 --seed=2 "
                            "--keys=9:07,3:05 --dump-state=s.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = testutil::ReadFile(dir / "s.json");
    EXPECT_EQ(testutil::JsonNumber(json, "mpCur.mode"), 7) << json.substr(0, 400);
}

// A music file of a very low rate is resampled a bounded piece at a time.
TEST(HostileInput, AVeryLowRateFileNeedsLittleMemory) {
    TempDir dir;
    WriteSilentWav(dir / "slow.wav", 1, 10000);  // 40 KB, nearly three hours at 1 Hz
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string out = dir / "err.txt";
        if (!freopen(out.c_str(), "w", stderr)) _exit(126);
        execl(KYVEL_BINARY, KYVEL_BINARY, "--render=/dev/null", "--frames=30", "--size=64x48",
              ("--audio=" + dir / "slow.wav").c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    ASSERT_EQ(wait4(pid, &status, 0, &ru), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << testutil::ReadFile(dir / "err.txt");
    EXPECT_LT(ru.ru_maxrss, 150 * 1024) << "peak resident size in KB";
}

}  // namespace

namespace {

// A frame too big for the memory the process may have ends with exit code 10 and a message,
// never with an uncaught exception (tests/shell/out_of_memory_test.cpp covers allocations
// outside the engine's buffers).
TEST(HostileInput, TooLittleMemoryForTheFrameEndsWithCode10) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit here allows";
#else
    TempDir dir;
    const std::string errFile = dir / "err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit lim{1500ul << 20, 1500ul << 20};
        setrlimit(RLIMIT_AS, &lim);
        if (!freopen(errFile.c_str(), "w", stderr)) _exit(126);
        execl(KYVEL_BINARY, KYVEL_BINARY, "--render=/dev/null", "--frames=2", "--size=8192x8192",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::string err = testutil::ReadFile(errFile);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << err;
    EXPECT_EQ(WEXITSTATUS(status), 10) << err;
    EXPECT_NE(err.find("kyvel: out of memory"), std::string::npos) << err;
#endif
}

}  // namespace

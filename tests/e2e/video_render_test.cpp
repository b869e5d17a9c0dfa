// SPDX-License-Identifier: GPL-3.0-or-later
// video_render_test.cpp -- renders into a video file as they happen outside a terminal: standard
// streams closed, a song shorter or longer than the render, an encoder that fails or stops
// reading, SIGCHLD inherited as ignored, a render ended by a signal
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

using testutil::TempDir;

namespace {

bool HaveFfmpeg() {
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
}

// A 16-bit mono WAV of `seconds` of a quiet sawtooth at 22050 Hz.
void WriteWav(const std::string& path, int seconds) {
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const int rate = 22050, frames = rate * seconds;
    std::string samples;
    for (int i = 0; i < frames; ++i) samples += u16(static_cast<uint16_t>((i % 100) * 40));
    testutil::WriteFile(path, "RIFF" + u32(36 + samples.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                                  u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" +
                                  u32(samples.size()) + samples);
}

// How the program is started: which standard streams are closed, whether SIGCHLD is ignored
// (a disposition exec keeps), and a folder searched first for programs.
struct Launch {
    bool closeStdin = false;
    bool closeStdout = false;
    bool closeStderr = false;
    bool ignoreSigchld = false;
    std::string pathFirst;
    std::string stdinFile;   // standard input from this file instead of /dev/null
    long fileSizeLimit = 0;  // bytes a file may grow to (SIGXFSZ ignored: a write fails instead)
};

// A launch whose ffmpeg is the test's own: a shell script, first on PATH, whose output (the
// video) is its descriptor 3.
Launch WithFakeFfmpeg(const TempDir& dir, const std::string& script) {
    testutil::MakeDirs(dir / "bin");
    testutil::WriteFile(dir / "bin/ffmpeg", "#!/bin/sh\n" + script + "\n");
    EXPECT_EQ(chmod((dir / "bin/ffmpeg").c_str(), 0755), 0);
    Launch how;
    how.pathFirst = dir / "bin";
    return how;
}

// Starts kyvel in dir with its own settings folders and standard error in dir/stderr.txt.
pid_t Start(const TempDir& dir, const std::vector<std::string>& args, const Launch& how = {}) {
    const std::string errFile = dir / "stderr.txt";
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("KYVEL_BACKEND");
    if (!how.pathFirst.empty()) {
        const char* path = getenv("PATH");
        setenv("PATH", (how.pathFirst + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }
    const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err < 0 || dup2(err, 2) < 0) _exit(126);
    close(err);
    const int null = open("/dev/null", O_RDWR);
    if (null < 0 || dup2(null, 0) < 0 || dup2(null, 1) < 0) _exit(126);
    if (null > 2) close(null);
    if (!how.stdinFile.empty()) {
        const int in = open(how.stdinFile.c_str(), O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0) _exit(126);
        close(in);
    }
    if (how.fileSizeLimit > 0) {
        const rlimit lim = {static_cast<rlim_t>(how.fileSizeLimit), static_cast<rlim_t>(how.fileSizeLimit)};
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(126);
    }
    if (how.closeStdin) close(0);
    if (how.closeStdout) close(1);
    if (how.closeStderr) close(2);
    if (how.ignoreSigchld) signal(SIGCHLD, SIG_IGN);
    std::vector<char*> argv{const_cast<char*>(KYVEL_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(KYVEL_BINARY, argv.data());
    _exit(127);
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The exit code of a run that ended normally, -1 after a signal.
int RunKyvelIn(const TempDir& dir, const std::vector<std::string>& args, const Launch& how = {}) {
    const int status = WaitFor(Start(dir, args, how));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One field per stream of the first video stream (or of every stream with `all`), as ffprobe
// prints it; frames are counted when the field is nb_read_frames.
std::string Probe(const std::string& file, const std::string& field, bool all = false) {
    const std::string cmd = "ffprobe -v error " + std::string(all ? "" : "-select_streams v:0 ") +
                            (field == "nb_read_frames" ? "-count_frames " : "") +
                            "-show_entries stream=" + field + " -of csv=p=0 '" + file + "' 2>&1";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    return out;
}

// Names in `folder` that are temporary files of an output.
std::vector<std::string> TempFilesIn(const std::string& folder) {
    std::vector<std::string> found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).find(".tmp") != std::string::npos) found.push_back(e->d_name);
        closedir(d);
    }
    return found;
}

// Whether some process still has a file under `folder` open.
bool FolderInUse(const std::string& folder) {
    DIR* procs = opendir("/proc");
    if (!procs) return false;
    bool used = false;
    while (dirent* p = readdir(procs)) {
        if (p->d_name[0] < '1' || p->d_name[0] > '9') continue;
        const std::string fdDir = std::string("/proc/") + p->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (!fds) continue;
        while (dirent* f = readdir(fds)) {
            char target[4096];
            const ssize_t n = readlink((fdDir + "/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)).rfind(folder + "/", 0) == 0) used = true;
        }
        closedir(fds);
    }
    closedir(procs);
    return used;
}

// With standard input (and output) closed the descriptors the program opens take their numbers;
// none of them may become ffmpeg's input or output. An ignored SIGCHLD, handed down by the parent,
// must not keep the program from learning that ffmpeg succeeded.
TEST(VideoRender, UnusualStartsMakeTheVideoAndLeaveTheSongAlone) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe is missing";
    struct Case {
        const char* what;
        bool closeStdin, closeStdout, ignoreSigchld, audio;
    };
    const Case cases[] = {
        {"stdin closed, no audio", true, false, false, false},
        {"stdin closed, with audio", true, false, false, true},
        {"stdin and stdout closed, no audio", true, true, false, false},
        {"stdin and stdout closed, with audio", true, true, false, true},
        {"SIGCHLD ignored, with audio", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        WriteWav(dir / "song.wav", 1);
        const std::string song = testutil::ReadFile(dir / "song.wav");
        std::vector<std::string> args = {"--render=f.mp4", "--frames=20", "--size=64x48"};
        if (c.audio) args.push_back("--audio=song.wav");
        Launch how;
        how.closeStdin = c.closeStdin;
        how.closeStdout = c.closeStdout;
        how.ignoreSigchld = c.ignoreSigchld;
        EXPECT_EQ(RunKyvelIn(dir, args, how), 0) << testutil::ReadFile(dir / "stderr.txt");
        EXPECT_TRUE(testutil::ReadFile(dir / "song.wav") == song) << "the song was changed";
        const std::string streams = Probe(dir / "f.mp4", "codec_type", true);
        EXPECT_NE(streams.find("video"), std::string::npos) << streams;
        EXPECT_EQ(streams.find("audio") != std::string::npos, c.audio) << streams;
    }
}

// The video has every frame asked for, whatever the song's length, in 4:2:0 in every container
// (odd sizes padded).
TEST(VideoRender, EveryFrameWhateverTheSongsLength) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe is missing";
    struct Case {
        int songSeconds;
        int frames;
        const char* out;
        const char* size;
    };
    const Case cases[] = {
        {1, 40, "v.mp4", "64x48"}, {1, 150, "v.mp4", "64x48"}, {1, 60, "v.webm", "65x49"},
        {5, 30, "v.mkv", "64x48"}, {0, 12, "v.webm", "64x48"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " " + c.size + ", song of " + std::to_string(c.songSeconds) +
                     " s, " + std::to_string(c.frames) + " frames");
        TempDir dir;
        std::vector<std::string> args = {std::string("--render=") + c.out,
                                         "--frames=" + std::to_string(c.frames),
                                         std::string("--size=") + c.size};
        if (c.songSeconds > 0) {
            WriteWav(dir / "song.wav", c.songSeconds);
            args.push_back("--audio=song.wav");
        }
        EXPECT_EQ(RunKyvelIn(dir, args), 0) << testutil::ReadFile(dir / "stderr.txt");
        EXPECT_EQ(Probe(dir / c.out, "nb_read_frames"), std::to_string(c.frames) + "\n");
        EXPECT_EQ(Probe(dir / c.out, "pix_fmt"), "yuv420p\n");
        if (c.songSeconds > 0) {
            EXPECT_NE(Probe(dir / c.out, "codec_type", true).find("audio"), std::string::npos);
        }
    }
}

// An encoder that fails, or ends before it has every frame, leaves no video under the name
// asked for, and the run fails, even when SIGCHLD came ignored from the parent.
TEST(VideoRender, AFailedEncoderLeavesNoVideo) {
    struct Case {
        const char* what;
        const char* script;  // the ffmpeg put first on PATH; its output is descriptor 3
        bool ignoreSigchld;
    };
    const Case cases[] = {
        {"takes every frame, exits 1", "cat >/dev/null; echo junk >&3; exit 1", false},
        {"takes every frame, exits 1, SIGCHLD ignored", "cat >/dev/null; echo junk >&3; exit 1", true},
        {"stops reading, exits 0", "head -c 1000 >/dev/null; echo junk >&3; exit 0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        Launch how = WithFakeFfmpeg(dir, c.script);
        how.ignoreSigchld = c.ignoreSigchld;
        EXPECT_EQ(RunKyvelIn(dir, {"--render=f.mp4", "--frames=30", "--size=64x48"}, how), 1)
            << testutil::ReadFile(dir / "stderr.txt");
        EXPECT_FALSE(testutil::FileExists(dir / "f.mp4"));
        EXPECT_TRUE(TempFilesIn(dir.path).empty());
    }
}

// An encoder that ends at once (it cannot read the song, say) ends the render within a few
// frames, not after all of them.
TEST(VideoRender, AnEncoderThatEndsStopsTheRender) {
    TempDir dir;
    const Launch how = WithFakeFfmpeg(dir, "echo 'cannot read the song' >&2\nexit 1");
    EXPECT_EQ(
        RunKyvelIn(dir, {"--render=f.mp4", "--frames=20000", "--size=64x48", "--dump-state=s.json"}, how), 1);
    const double frames = testutil::JsonNumber(testutil::ReadFile(dir / "s.json"), "iFrameCount");
    EXPECT_LT(frames, 100) << testutil::ReadFile(dir / "stderr.txt");
    EXPECT_FALSE(testutil::FileExists(dir / "f.mp4"));
}

// A video whose end cannot be written (the disk is full: here a file-size limit) is no video:
// exit code 1, and nothing of it is kept.
TEST(VideoRender, AVideoThatCannotBeFinishedIsNotKept) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe is missing";
    TempDir dir;
    Launch how;
    how.fileSizeLimit = 4 * 1024;  // the whole video takes about 10 KB
    EXPECT_EQ(RunKyvelIn(dir, {"--render=v.mp4", "--frames=150", "--size=320x200", "--seed=3"}, how), 1)
        << testutil::ReadFile(dir / "stderr.txt");
    EXPECT_FALSE(testutil::FileExists(dir / "v.mp4"));
    EXPECT_TRUE(TempFilesIn(dir.path).empty());
}

// The song given as standard input (/dev/stdin, the shell's "< song.wav") reaches the video:
// the encoder is given the file's own name, as its own standard input is the video.
TEST(VideoRender, ASongGivenAsStandardInput) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe is missing";
    TempDir dir;
    WriteWav(dir / "song.wav", 1);
    Launch how;
    how.stdinFile = dir / "song.wav";
    EXPECT_EQ(RunKyvelIn(dir, {"--render=f.mp4", "--frames=20", "--size=64x48", "--audio=/dev/stdin"}, how),
              0)
        << testutil::ReadFile(dir / "stderr.txt");
    const std::string streams = Probe(dir / "f.mp4", "codec_type", true);
    EXPECT_NE(streams.find("audio"), std::string::npos) << streams;
}

// A render ended by a signal dies of it and leaves no partial frame or video behind; the
// encoder ends too.
TEST(VideoRender, ARenderEndedByASignalLeavesNoPartialFile) {
    struct Case {
        const char* target;  // a video, or a folder of PNG frames
        int sig;
        const char* size;
    };
    const Case cases[] = {
        {"out.mp4", SIGTERM, "320x240"},
        {"out.mkv", SIGINT, "320x240"},
        {"frames", SIGTERM, "1280x1024"},
        {"frames", SIGHUP, "1280x1024"},
    };
    for (const Case& c : cases) {
        const bool video = std::string(c.target).find('.') != std::string::npos;
        if (video && !HaveFfmpeg()) continue;
        SCOPED_TRACE(std::string(c.target) + ", signal " + std::to_string(c.sig));
        TempDir dir;
        const std::string folder = video ? dir.path : dir / c.target;
        const pid_t pid = Start(
            dir, {std::string("--render=") + c.target, "--frames=1000000", std::string("--size=") + c.size});
        // A video once its partial file has something in it; frames while one is being written.
        bool writing = false;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !writing && std::chrono::steady_clock::now() < until;) {
            for (const std::string& name : TempFilesIn(folder)) {
                struct stat st;
                if (!video || (stat((folder + "/" + name).c_str(), &st) == 0 && st.st_size > 0))
                    writing = true;
            }
            if (video && !writing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, c.sig);
        const int status = WaitFor(pid);
        ASSERT_TRUE(writing) << testutil::ReadFile(dir / "stderr.txt");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << "status " << status;
        // Without kyvel the encoder's input ends, and so does the encoder.
        bool inUse = true;
        for (int i = 0; i < 500 && (inUse = FolderInUse(dir.path)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(inUse) << "a process still has a file open in " << dir.path;
        const std::vector<std::string> left = TempFilesIn(folder);
        EXPECT_TRUE(left.empty()) << left.front();
    }
}

// The same for a dump's temporary file: a signal while the warp map (here 96 MB) is written
// removes it. A dump that ends before the signal lands proves nothing: tried again.
TEST(VideoRender, ADumpEndedByASignalLeavesNoPartialFile) {
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        TempDir dir;
        const pid_t pid = Start(
            dir, {"--render=/dev/null", "--frames=1", "--size=4000x3000", "--bits=8", "--dump-map=map.bin"});
        // The dump's file once it has something in it (the empty one made before the first frame
        // is the check of the folder).
        while (!caught && waitpid(pid, nullptr, WNOHANG) == 0) {
            for (const std::string& name : TempFilesIn(dir.path)) {
                struct stat st;
                if (!caught && stat((dir / name).c_str(), &st) == 0 && st.st_size > 0) {
                    caught = true;
                    kill(pid, SIGTERM);
                }
            }
        }
        const int status = WaitFor(pid);
        if (!caught) continue;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        const std::vector<std::string> left = TempFilesIn(dir.path);
        EXPECT_TRUE(left.empty()) << left.front();
    }
    EXPECT_TRUE(caught) << "the dump was never seen being written";
}

// A song longer than the render ends with its last frame (in mp4 exactly, in Matroska within
// the one block of sound its packets are cut in), and every container says its colours are
// BT.709 in the limited range, so players do not guess them.
TEST(VideoRender, TheSoundEndsWithTheLastFrameAndTheColoursAreNamed) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg or ffprobe is missing";
    struct Case {
        const char* video;
        double longest;  // the file's length at most, in seconds, for 30 frames at 30 per second
    };
    // Matroska: one AAC block of 1,024 samples at the song's 22,050 Hz; WebM: Opus's 20 ms.
    const Case cases[] = {{"v.mp4", 1.0005}, {"v.mkv", 1.047}, {"v.webm", 1.021}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.video);
        TempDir dir;
        WriteWav(dir / "song.wav", 3);
        ASSERT_EQ(RunKyvelIn(dir, {std::string("--render=") + c.video, "--frames=30", "--size=65x49",
                                   "--audio=song.wav"}),
                  0)
            << testutil::ReadFile(dir / "stderr.txt");
        const std::string file = dir / c.video;
        std::string length;
        if (FILE* p = popen(
                ("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'").c_str(), "r")) {
            char buf[64];
            while (std::fgets(buf, sizeof buf, p)) length += buf;
            pclose(p);
        }
        EXPECT_LE(std::atof(length.c_str()), c.longest) << length;
        EXPECT_GE(std::atof(length.c_str()), 0.999) << length;
        for (const char* field : {"color_space", "color_primaries", "color_transfer"})
            EXPECT_EQ(Probe(file, field), "bt709\n") << field;
        EXPECT_EQ(Probe(file, "color_range"), "tv\n");
    }
}

// Standard streams the program was started without are /dev/null to it, so no file or
// connection it opens takes their numbers (a message would otherwise be written into it).
TEST(VideoRender, ClosedStandardStreamsAreNothingElse) {
    TempDir dir;
    Launch how;
    how.closeStdin = how.closeStdout = how.closeStderr = true;
    const pid_t pid =
        Start(dir, {"--render=frames", "--frames=100000", "--size=64x48", "--dump-state=s.json"}, how);
    // Once it makes frames, every file it needs is open.
    for (int i = 0; i < 1000 && !testutil::FileExists(dir / "frames/frame000002.png"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (int fd = 0; fd <= 2; ++fd) {
        char target[256] = {};
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        EXPECT_GT(readlink(link.c_str(), target, sizeof target - 1), 0) << fd;
        EXPECT_STREQ(target, "/dev/null") << fd;
    }
    kill(pid, SIGTERM);
    WaitFor(pid);
}

// The video's partial file is removed by a signal also once a dump has been written beside it
// (the dump's own temporary file came and went meanwhile). The encoder here passes the frames
// through and then takes its time to finish, as a real one does at the end of a long video.
TEST(VideoRender, AVideoEndedByASignalAfterItsDumpLeavesNoPartialFile) {
    TempDir dir;
    const Launch how = WithFakeFfmpeg(dir, "cat >&3\nsleep 5");
    const pid_t pid =
        Start(dir, {"--render=v.mp4", "--frames=5", "--size=64x48", "--dump-state=s.json"}, how);
    bool dumped = false;
    for (int i = 0; i < 1000 && !(dumped = testutil::FileExists(dir / "s.json")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(dumped) << testutil::ReadFile(dir / "stderr.txt");
    kill(pid, SIGTERM);
    const int status = WaitFor(pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    const std::vector<std::string> left = TempFilesIn(dir.path);
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_FALSE(testutil::FileExists(dir / "v.mp4"));
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// mpris_test.cpp -- the CD keys on a music player: a fake MPRIS player on a private session
// bus (dbus-run-session) gets play, pause, stop and track steps; a player that quits, one that
// stops answering, the preferred player, and the song shown by --now-playing
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "core/debug_log.h"
#include "display/overlay.h"
#include "platform/media.h"
#include "platform/media_driver.h"
#include "shell/window_proc.h"
#include "sound/cd_control.h"
#include "test_util.h"

extern char** environ;

namespace {

using Strings = std::vector<std::string>;

// Starts a program; env (when given) replaces the environment.
pid_t Spawn(const Strings& args, const Strings* env = nullptr) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    if (env) {
        for (const std::string& e : *env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env ? envp.data() : environ) != 0)
        return -1;
    return pid;
}

double MsSince(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

bool WaitFor(const std::function<bool()>& cond, int ms = 4000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return cond();
}

Strings Lines(const std::string& text) {
    Strings out;
    size_t i = 0;
    while (i < text.size()) {
        size_t nl = text.find('\n', i);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(i, nl - i));
        i = nl + 1;
    }
    return out;
}

struct Player {
    pid_t pid = -1;
    std::string log;
    // The calls the player got since it was ready.
    Strings Calls() const {
        Strings l = Lines(testutil::ReadFile(log));
        if (!l.empty() && l[0] == "ready") l.erase(l.begin());
        return l;
    }
};

// A private session bus for one test: dbus-run-session runs a shell that reports the bus's
// address and then sleeps; ending that shell ends the bus.
struct MprisTest : ::testing::Test {
    testutil::TempDir dir;
    pid_t session = -1;
    pid_t sleeper = -1;
    std::deque<Player> players;  // references stay valid as players are added

    void SetUp() override {
        testutil::UseConfigDir(dir);
        ResetSettings();
        ResetOverlays();
        ResetKeyEntry();
        ResetCd();
        ResetDebugLog();
        CdSetCommandHook(nullptr);
        if (access("/usr/bin/dbus-run-session", X_OK) != 0) GTEST_SKIP() << "dbus-run-session is missing";
        const std::string script = "echo \"$DBUS_SESSION_BUS_ADDRESS\" > '" + dir / "addr.tmp" + "' && mv '" +
                                   dir / "addr.tmp" + "' '" + dir / "addr" + "' && echo $$ > '" +
                                   dir / "pid" + "' && exec sleep 600";
        unlink((dir / "addr").c_str());
        unlink((dir / "pid").c_str());
        session = Spawn({"/usr/bin/dbus-run-session", "--", "/bin/sh", "-c", script});
        ASSERT_GT(session, 0);
        ASSERT_TRUE(WaitFor([&] { return testutil::FileExists(dir / "addr"); })) << "no private bus";
        std::string addr = testutil::ReadFile(dir / "addr");
        while (!addr.empty() && addr.back() == '\n') addr.pop_back();
        ASSERT_FALSE(addr.empty());
        setenv("DBUS_SESSION_BUS_ADDRESS", addr.c_str(), 1);
        ASSERT_TRUE(WaitFor(
            [&] { return testutil::FileExists(dir / "pid") && !testutil::ReadFile(dir / "pid").empty(); }));
        sleeper = std::atoi(testutil::ReadFile(dir / "pid").c_str());
        ASSERT_TRUE(Media_SelectBackend("mpris"));
    }
    void TearDown() override {
        Media_Close();
        Media_SelectBackend("none");
        ResetCd();
        for (Player& p : players) StopPlayer(&p);
        if (sleeper > 0) kill(sleeper, SIGTERM);
        if (session > 0 && !WaitFor([&] { return waitpid(session, nullptr, WNOHANG) == session; }, 3000)) {
            kill(session, SIGKILL);
            waitpid(session, nullptr, 0);
        }
        session = sleeper = -1;
        players.clear();
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("KYVEL_MEDIA");
    }
    // Starts a fake player and waits until it holds its name.
    Player& StartPlayer(const std::string& name, Strings options) {
        Player p;
        p.log = dir / ("player-" + name + ".log");
        unlink(p.log.c_str());
        Strings args = {FAKE_MPRIS_PLAYER, "--name=" + name, "--log=" + p.log};
        args.insert(args.end(), options.begin(), options.end());
        p.pid = Spawn(args);
        EXPECT_GT(p.pid, 0);
        EXPECT_TRUE(WaitFor([&] { return testutil::ReadFile(p.log).rfind("ready", 0) == 0; })) << name;
        players.push_back(p);
        return players.back();
    }
    static void StopPlayer(Player* p) {
        if (p->pid <= 0) return;
        kill(p->pid, SIGKILL);
        waitpid(p->pid, nullptr, 0);
        p->pid = -1;
    }
    static void Key(char c) {
        Event ev;
        ev.type = kEvChar;
        ev.ch = static_cast<unsigned char>(c);
        MainWndProc(ev);
    }
    static std::string Mode() {
        char reply[32];
        Media_SendString("status cdaudio mode wait", reply, sizeof reply);
        return reply;
    }
    // Waits until the player got exactly `calls` in all, and a poll has brought its state back.
    static void ExpectCalls(const Player& p, const Strings& calls) {
        EXPECT_TRUE(WaitFor([&] { return p.Calls().size() >= calls.size(); }));
        EXPECT_EQ(p.Calls(), calls);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // a poll or two
    }
};

// Every key on two players: one with a track list (steps are GoTo), one with only track
// numbers and a count (steps are Next and Previous, the shorter way round).
TEST_F(MprisTest, KeysPlayPauseStopAndStepTracks) {
    struct Step {
        char key;
        Strings withList, withoutList;  // the calls the key adds
        int state, track;
    };
    const Step steps[] = {
        {'x', {"GoTo 1", "Play"}, {"Play"}, CD_PLAYING, 1},  // stopped: play track 1
        {'b', {"Pause", "GoTo 2", "Play"}, {"Pause", "Next", "Play"}, CD_PLAYING, 2},
        {'z', {"Pause", "GoTo 1", "Play"}, {"Pause", "Previous", "Play"}, CD_PLAYING, 1},
        {'z', {"Pause", "GoTo 5", "Play"}, {"Pause", "Previous", "Play"}, CD_PLAYING, 5},  // wraps
        {'c', {"Pause"}, {"Pause"}, CD_PAUSED, 5},
        {'b', {"GoTo 1"}, {"Next"}, CD_PAUSED, 1},  // stays paused
        {'x', {"Play"}, {"Play"}, CD_PLAYING, 1},   // resumes
        {'v', {"Stop"}, {"Stop"}, CD_STOPPED, 1},
    };
    for (const bool list : {true, false}) {
        SCOPED_TRACE(list ? "with a track list" : "with track numbers");
        TearDown();
        SetUp();
        Player& p = StartPlayer("fake", {"--tracks=5", "--track=1", list ? "--tracklist" : "--count"});
        CdCheckAtStartup();
        ASSERT_STREQ(Media_BackendName(), "mpris");
        EXPECT_EQ(cd.CdState, CD_STOPPED);
        EXPECT_EQ(cd.iCdTrack, 1);
        EXPECT_EQ(cd.iCdNumTracks, 5);
        Strings calls;
        for (const Step& s : steps) {
            SCOPED_TRACE(std::string(1, s.key));
            ovl.iCdMsgFrames = 0;
            Key(s.key);
            EXPECT_EQ(cd.CdState, s.state);
            EXPECT_EQ(cd.iCdTrack, s.track);
            EXPECT_EQ(ovl.iCdMsgFrames, 30);
            const Strings& add = list ? s.withList : s.withoutList;
            calls.insert(calls.end(), add.begin(), add.end());
            ExpectCalls(p, calls);
        }
        // The player is where the keys left it: the next refresh reads it back.
        RefreshCdStatus();
        EXPECT_EQ(cd.CdState, CD_STOPPED);
        EXPECT_EQ(cd.iCdTrack, 1);
        EXPECT_EQ(settings.g_bDisableCdControls, 0);
    }
}

// The player in use goes away: the next refresh finds the other player and the keys act on it;
// when none is left, the refresh ends control and shows the "can't control" line.
TEST_F(MprisTest, PlayerThatQuitsMidRun) {
    Player& a = StartPlayer("first", {"--status=Playing"});
    Player& b = StartPlayer("second", {"--status=Paused", "--track=3"});
    CdCheckAtStartup();
    EXPECT_EQ(cd.CdState, CD_PLAYING);  // the one playing is chosen
    StopPlayer(&a);
    ASSERT_TRUE(WaitFor([] { return Mode() == "paused"; }));
    Key('x');  // refresh: the second player, paused at 3; x resumes it
    EXPECT_EQ(cd.CdState, CD_PLAYING);
    EXPECT_EQ(cd.iCdTrack, 3);
    ExpectCalls(b, {"Play"});

    StopPlayer(&b);
    ASSERT_TRUE(WaitFor([] { return Mode().empty(); }));
    ovl.iCdMsgFrames = 0;
    Key('b');
    EXPECT_EQ(cd.CdState, CD_NOCONTROL);
    EXPECT_EQ(settings.g_bDisableCdControls, 1);
    ovl.iCdMsgFrames = 0;
    Key('x');
    EXPECT_EQ(ovl.iCdMsgFrames, 30);  // the "can't control" line
}

// The media thread never takes the run's end signals: their handler must run on the frame's
// thread, which names the partial file of a render to it.
TEST_F(MprisTest, TheMediaThreadLeavesTheEndSignalsToTheFrame) {
    StartPlayer("first", {"--status=Playing"});
    CdCheckAtStartup();
    ASSERT_EQ(cd.CdState, CD_PLAYING);  // the media thread runs
    int others = 0;
    DIR* tasks = opendir("/proc/self/task");
    ASSERT_NE(tasks, nullptr);
    while (dirent* e = readdir(tasks)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == getpid()) continue;
        ++others;
        const std::string status =
            testutil::ReadFile(std::string("/proc/self/task/") + e->d_name + "/status");
        const size_t at = status.find("SigBlk:");
        ASSERT_NE(at, std::string::npos);
        const unsigned long long blocked = std::strtoull(status.c_str() + at + 7, nullptr, 16);
        for (int sig : {SIGINT, SIGTERM, SIGHUP})
            EXPECT_TRUE(blocked & (1ULL << (sig - 1))) << "thread " << e->d_name << " takes signal " << sig;
    }
    closedir(tasks);
    EXPECT_GE(others, 1);
}

// The setting names the player to control even when another one plays, and when it quits and
// comes back the other player, which stood in meanwhile, hands it back.
TEST_F(MprisTest, PreferredPlayerComesFirst) {
    Player& loud = StartPlayer("loud", {"--status=Playing"});
    Player& quiet = StartPlayer("quiet", {"--status=Paused"});
    settings.szMediaPlayer = "quiet";  // the start-up check passes it on
    CdCheckAtStartup();
    EXPECT_EQ(cd.CdState, CD_PAUSED);
    Key('c');
    ExpectCalls(quiet, {"Play"});

    StopPlayer(&quiet);
    ASSERT_TRUE(WaitFor([] { return Mode() == "playing"; }));  // the other one stands in
    Player& back = StartPlayer("quiet", {"--status=Paused"});
    EXPECT_TRUE(WaitFor([] { return Mode() == "paused"; }));
    Key('x');  // refresh: the preferred player, paused; x resumes it
    ExpectCalls(back, {"Play"});
    EXPECT_TRUE(loud.Calls().empty());
}

// A player that stops answering in the middle of a run: the keys come back at once (the calls
// wait on the media thread), and when its polls fail the next refresh ends control.
TEST_F(MprisTest, PlayerThatNeverAnswers) {
    Player& p = StartPlayer("stuck", {"--status=Playing", "--hang-on=Next"});
    CdCheckAtStartup();
    EXPECT_EQ(cd.CdState, CD_PLAYING);
    for (char k : std::string("bbbbbbbbbb")) Key(k);  // the first Next hangs the player
    EXPECT_TRUE(WaitFor(
        [&] {
            const Strings c = p.Calls();
            return !c.empty() && c.back() == "Next (hanging)";
        },
        8000));
    EXPECT_TRUE(WaitFor([] { return Mode().empty(); }, 8000));
    Key('x');
    EXPECT_EQ(cd.CdState, CD_NOCONTROL);
    Media_Close();  // ends the media thread though the player still hangs
}

// A stream or a browser gives no track number: b is one Next, z one Previous, and x from
// stopped plays where the player stands.
TEST_F(MprisTest, PlayerWithoutTrackNumbers) {
    Player& p = StartPlayer("stream", {"--no-number"});
    CdCheckAtStartup();
    ASSERT_STREQ(Media_BackendName(), "mpris");
    EXPECT_EQ(cd.iCdNumTracks, 0);
    const std::pair<char, Strings> steps[] = {
        {'x', {"Play"}},
        {'z', {"Pause", "Previous", "Play"}},
        {'b', {"Pause", "Next", "Play"}},
        {'z', {"Pause", "Previous", "Play"}},
    };
    Strings calls;
    for (const auto& [key, add] : steps) {
        SCOPED_TRACE(std::string(1, key));
        Key(key);
        calls.insert(calls.end(), add.begin(), add.end());
        ExpectCalls(p, calls);
    }
}

// Answers that come after their call gave up are dropped, not kept on the connection for the
// rest of the run.
TEST_F(MprisTest, LateAnswersDoNotPileUp) {
    StartPlayer("slow", {"--slow-after=2", "--slow-count=6", "--slow-ms=120"});
    ASSERT_TRUE(kMprisDriver.connect("", nullptr));
    MediaSnapshot snap;
    ASSERT_TRUE(kMprisDriver.poll(&snap));
    ASSERT_TRUE(kMprisDriver.poll(&snap));
    int failed = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            if (kMprisDriver.poll(&snap)) return true;
            ++failed;
            return false;
        },
        10000));
    EXPECT_GT(failed, 0);
    ASSERT_TRUE(kMprisDriver.poll(&snap));  // the player has caught up
    EXPECT_EQ(MprisQueuedMessages(), 0u);
    kMprisDriver.disconnect();
}

// The program keeps making frames with a player that took its name but never answers.
TEST_F(MprisTest, FramesGoOnWithAPlayerThatNeverAnswers) {
    StartPlayer("silent", {"--hang"});
    StartPlayer("stuck", {"--status=Playing", "--hang-on=Next"});
    setenv("KYVEL_MEDIA", "mpris", 1);
    const auto r = testutil::RunKyvel(dir,
                                      "--render=/dev/null --frames=150 --size=320x200 --seed=4 "
                                      "--keys=5:b,6:b,7:zx,40:bbb,60:v,100:c --dump-state=state.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = testutil::ReadFile(dir / "state.json");
    EXPECT_EQ(testutil::JsonNumber(json, "iFrameCount"), 150);
}

// --now-playing: the song at the start, then each new song, as the popup text.
TEST_F(MprisTest, NowPlayingShowsEachNewSong) {
    Player& p = StartPlayer("music", {"--status=Playing", "--track=2", "--tracklist"});
    CdCheckAtStartup();
    ShowNowPlaying();
    EXPECT_STREQ(ovl.szPopupText, "Artist 2 - Song 2");
    EXPECT_GT(ovl.iPopupFrames, 2);
    ovl.iPopupFrames = 0;
    ShowNowPlaying();  // the same song: nothing new
    EXPECT_EQ(ovl.iPopupFrames, 0);
    kill(p.pid, SIGUSR1);  // the player moves on by itself
    EXPECT_TRUE(WaitFor([] {
        ShowNowPlaying();
        return std::string(ovl.szPopupText) == "Artist 3 - Song 3";
    }));
    EXPECT_GT(ovl.iPopupFrames, 2);
    Key('b');  // a key moves it on
    EXPECT_TRUE(WaitFor([] {
        ShowNowPlaying();
        return std::string(ovl.szPopupText) == "Artist 4 - Song 4";
    }));
}

TEST_F(MprisTest, NowPlayingInARun) {
    StartPlayer("music", {"--status=Playing", "--track=4"});
    setenv("KYVEL_MEDIA", "mpris", 1);
    const auto r = testutil::RunKyvel(dir,
                                      "--render=/dev/null --frames=10 --size=320x200 --seed=4 "
                                      "--now-playing --dump-state=state.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = testutil::ReadFile(dir / "state.json");
    EXPECT_NE(json.find("\"szPopupText\":\"Artist 4 - Song 4\""), std::string::npos) << json;
    EXPECT_GT(testutil::JsonNumber(json, "iPopupFrames"), 0);
}

// A crowd of players that took their names but never answer, and one live, paused player among
// them (so every player must be asked before it can be chosen): the start finds it at once (the
// players are asked together, within one budget) and its keys act; after it quits, with only the
// silent ones left to ask, closing still ends the media thread at once. The bounds are generous
// against a loaded machine: the goal is 100 ms, and the figures are printed.
TEST_F(MprisTest, ACrowdOfSilentPlayersNeitherDelaysNorHides) {
    StartPlayer("silent", {"--hang", "--names=200"});
    Player& live = StartPlayer("live", {"--status=Paused"});
    auto t0 = std::chrono::steady_clock::now();
    CdCheckAtStartup();
    const double startMs = MsSince(t0);
    ASSERT_STREQ(Media_BackendName(), "mpris");
    EXPECT_EQ(cd.CdState, CD_PAUSED);
    EXPECT_EQ(settings.g_bDisableCdControls, 0);
    EXPECT_LT(startMs, 1000);
    Key('x');
    ExpectCalls(live, {"Play"});

    StopPlayer(&live);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the thread now asks the crowd
    t0 = std::chrono::steady_clock::now();
    Media_Close();
    const double closeMs = MsSince(t0);
    EXPECT_LT(closeMs, 1000);
    std::printf("start with 200 silent players: %.1f ms; close: %.1f ms\n", startMs, closeMs);
}

// The same crowd under a real run in a window (SDL's display-less driver): SIGTERM ends it with
// exit code 0 at once, though the player it controlled has quit and only silent ones are left.
TEST_F(MprisTest, SigtermEndsAWindowRunAtOnceWithASilentCrowd) {
    StartPlayer("silent", {"--hang", "--names=200"});
    Player& live = StartPlayer("live", {"--status=Playing"});
    testutil::WriteSettings(dir,
                            "\"bDebugMode\"=dword:00000001\n\"SoundEnabled\"=dword:00000000\n"
                            "\"Version\"=dword:000001ae\n");
    Strings env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("DISPLAY=", 0) && v.rfind("WAYLAND_DISPLAY=", 0) && v.rfind("KYVEL_", 0) &&
            v.rfind("SDL_", 0))
            env.push_back(v);
    }
    env.insert(env.end(), {"SDL_VIDEODRIVER=dummy", "KYVEL_MEDIA=mpris"});
    const pid_t pid = Spawn({KYVEL_BINARY, "--window=320x200"}, &env);
    ASSERT_GT(pid, 0);
    const std::string log = dir / "state/kyvel/k_debug.txt";
    const bool running = WaitFor(
        [&] {
            const std::string l = testutil::ReadFile(log);
            return l.find("media control: mpris") != std::string::npos &&
                   l.find("frame 30:") != std::string::npos;
        },
        10000);
    if (running) {
        StopPlayer(&live);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the thread now asks the crowd
    }
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    int status = -1;
    WaitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 20000);
    const double exitMs = MsSince(t0);
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(running) << testutil::ReadFile(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_LT(exitMs, 1000);
    std::printf("exit after SIGTERM with 200 silent players: %.1f ms\n", exitMs);
}

}  // namespace

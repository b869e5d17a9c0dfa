// SPDX-License-Identifier: GPL-3.0-or-later
// threads_option_test.cpp -- --threads: a long render on two threads gives the pictures, the
// dumped state and the warp map of a render on one, byte for byte, in both depths
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "test_util.h"

using testutil::ReadFile;
using testutil::RunKyvel;
using testutil::TempDir;

namespace {

struct Render {
    std::vector<std::string> frames;  // the saved pictures, PNG bytes
    std::string state, map;
};

// 2,000 frames of the demo music at 320 x 240 (a band of three warp pieces), with two maps
// forced by key on top of the ones the run changes to by itself.
Render RenderWith(int threads, int bits) {
    TempDir dir;
    const std::string args =
        "--render=out --frames=2000 --save=every:250 --size=320x240 --fps=40 --seed=7"
        " --bits=" +
        std::to_string(bits) + " --threads=" + std::to_string(threads) +
        " --audio='" KYVEL_SOURCE_DIR
        "/assets/demo.flac' --keys='300:n,1100:n'"
        " --dump-state=state.json --dump-map=map.bin";
    Render r;
    const auto run = RunKyvel(dir, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (int f = 250; f <= 2000; f += 250) {
        char name[64];
        std::snprintf(name, sizeof name, "out/frame%06d.png", f);
        r.frames.push_back(ReadFile(dir / name));
    }
    r.state = ReadFile(dir / "state.json");
    r.map = ReadFile(dir / "map.bin");
    return r;
}

TEST(ThreadsOption, TwoThreadsRenderTheOneThreadFramesAndState) {
    for (int bits : {32, 8}) {
        SCOPED_TRACE(testing::Message() << bits << "-bit");
        const Render one = RenderWith(1, bits), two = RenderWith(2, bits);
        ASSERT_EQ(one.frames.size(), two.frames.size());
        for (size_t i = 0; i < one.frames.size(); ++i) {
            ASSERT_FALSE(one.frames[i].empty()) << "frame " << 250 * (i + 1) << " missing";
            EXPECT_TRUE(one.frames[i] == two.frames[i]) << "frame " << 250 * (i + 1) << " differs";
        }
        ASSERT_FALSE(one.state.empty());
        EXPECT_EQ(one.state, two.state);
        ASSERT_FALSE(one.map.empty());
        EXPECT_TRUE(one.map == two.map) << "the warp maps in use differ";
    }
}

// Only mode 1 rated, a new map every 5 frames: applying a map of that mode often draws a burst
// of specks into the picture while the frame is presented. Every frame is compared.
TEST(ThreadsOption, ANewModesBurstIsInTheSameFrameOnBothThreadCounts) {
    std::string ratings;
    for (int m = 1; m <= 25; ++m) {
        char line[40];
        std::snprintf(line, sizeof line, "\"mode%2dfreq\"=dword:%08x\n", m, m == 1 ? 5 : 0);
        ratings += line;
    }
    std::vector<std::string> runs[2];
    for (int threads : {1, 2}) {
        TempDir dir;
        testutil::MakeDirs(dir / "config/kyvel");
        testutil::WriteFile(dir / "config/kyvel/settings.reg",
                            "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]\n"
                            "\"frames_til_auto_switch\"=dword:00000005\n" +
                                ratings);
        const auto run = RunKyvel(dir,
                                  "--render=out --frames=70 --save=every:1 --size=1280x720 --bits=32"
                                  " --seed=7 --threads=" +
                                      std::to_string(threads));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (int f = 1; f <= 70; ++f) {
            char name[64];
            std::snprintf(name, sizeof name, "out/frame%06d.png", f);
            runs[threads - 1].push_back(ReadFile(dir / name));
        }
    }
    for (size_t i = 0; i < runs[0].size(); ++i) {
        ASSERT_FALSE(runs[0][i].empty()) << "frame " << i + 1 << " missing";
        EXPECT_TRUE(runs[0][i] == runs[1][i]) << "frame " << i + 1 << " differs";
    }
}

TEST(ThreadsOption, BadCountsAreRefused) {
    TempDir dir;
    for (const char* bad : {"0", "-1", "two", "65"}) {
        const auto r =
            RunKyvel(dir, std::string("--render=/dev/null --frames=2 --size=64x48 --threads=") + bad);
        EXPECT_EQ(r.exitCode, 2) << bad;
        EXPECT_NE(r.err.find("--threads"), std::string::npos) << r.err;
    }
}

}  // namespace

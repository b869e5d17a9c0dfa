// SPDX-License-Identifier: GPL-3.0-or-later
// frame_times_test.cpp -- --frame-times=FILE: one line a frame (its number, work and present
// time in milliseconds), and a file that cannot be written stops the run with a message
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "test_util.h"

using testutil::ReadFile;
using testutil::RunKyvel;
using testutil::TempDir;

TEST(FrameTimes, OneLineAFrameWithItsNumberWorkAndPresentTime) {
    TempDir dir;
    const auto run = RunKyvel(dir,
                              "--render=/dev/null --frames=40 --size=320x240 --seed=3 --keys='20:n'"
                              " --frame-times=times.txt");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::istringstream in(ReadFile(dir / "times.txt"));
    std::string line;
    int expected = 1;
    double workSum = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        int frame = 0;
        double work = -1, present = -1;
        std::string extra;
        ASSERT_TRUE(static_cast<bool>(fields >> frame >> work >> present)) << line;
        EXPECT_FALSE(static_cast<bool>(fields >> extra)) << line;
        EXPECT_EQ(frame, expected) << line;
        EXPECT_GE(work, 0.0) << line;
        EXPECT_GE(present, 0.0) << line;
        workSum += work;
        ++expected;
    }
    EXPECT_EQ(expected - 1, 40);
    EXPECT_GT(workSum, 0.0);  // frames take time: the figures are measured, not zeros
}

TEST(FrameTimes, AFileThatCannotBeWrittenStopsTheRun) {
    TempDir dir;
    const auto run = RunKyvel(dir, "--render=/dev/null --frames=5 --frame-times=no/such/folder/times.txt");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot write the frame times to no/such/folder/times.txt"), std::string::npos)
        << run.err;
}

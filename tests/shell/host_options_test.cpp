// SPDX-License-Identifier: GPL-3.0-or-later
// host_options_test.cpp -- the options of a screen-saver host's window and of the monitor:
// window ids in decimal and hex, the monitor number, and the runs they cannot go with
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/options.h"

namespace {

ParseResult Parse(std::vector<std::string> args, std::string* error) {
    args.insert(args.begin(), "kyvel");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ResetOptions();
    std::string out;
    return ParseLongOptions(static_cast<int>(argv.size()), argv.data(), &out, error);
}

TEST(HostOptions, WindowIdsAndMonitors) {
    struct Case {
        std::vector<std::string> args;
        ParseResult result;
        uint64_t window;
        int monitor;
    };
    const Case cases[] = {
        {{"--window-id=0x2a00007"}, kParseRun, 0x2a00007, 0},
        {{"--window-id=44040199"}, kParseRun, 44040199, 0},
        {{"--window-id=0"}, kParseError, 0, 0},
        {{"--window-id=-5"}, kParseError, 0, 0},
        {{"--window-id=12abc"}, kParseError, 0, 0},
        {{"--window-id=0x100000000"}, kParseError, 0, 0},
        // A leading zero is decimal; only 0x (either case) makes hex.
        {{"--window-id=010"}, kParseRun, 10, 0},
        {{"--window-id=089"}, kParseRun, 89, 0},
        {{"--window-id=0X1f"}, kParseRun, 0x1f, 0},
        {{"--window-id=0x"}, kParseError, 0, 0},
        {{"--window-id=0x-5"}, kParseError, 0, 0},
        // xscreensaver's settings preview: "--root --window-id 0x3a00007", the id a word of its own.
        {{"--root", "--window-id", "0x3a00007"}, kParseRun, 0x3a00007, 0},
        {{"--window-id"}, kParseError, 0, 0},
        {{"--window-id", "--window"}, kParseError, 0, 0},
        {{"--root"}, kParseRun, 0, 0},
        {{"--root=1"}, kParseError, 0, 0},
        {{"--root", "--window"}, kParseError, 0, 0},
        {{"--window-id=7", "--render=/dev/null", "--frames=1"}, kParseError, 0, 0},
        {{"--monitor=2"}, kParseRun, 0, 2},
        {{"--monitor=0"}, kParseError, 0, 0},
        {{"--monitor=two"}, kParseError, 0, 0},
    };
    for (const Case& c : cases) {
        std::string error;
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        EXPECT_EQ(Parse(c.args, &error), c.result) << error;
        if (c.result == kParseRun) {
            EXPECT_EQ(opts.hostWindow, c.window);
            EXPECT_EQ(opts.monitor, c.monitor);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    ResetOptions();
}

}  // namespace

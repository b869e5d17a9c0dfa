// SPDX-License-Identifier: GPL-3.0-or-later
// option_table_test.cpp -- the long options' table as the parse meets it: how each kind of row
// takes its value (none, needed, optional, or the next word), the refusals' one-line texts, and
// --help and --version ending the parse with their text
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/options.h"

namespace {

struct Parsed {
    ParseResult result;
    std::string out, error;
};

Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "kyvel");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    ResetOptions();
    Parsed p;
    p.result = ParseLongOptions(static_cast<int>(argv.size()), argv.data(), &p.out, &p.error);
    return p;
}

TEST(OptionTable, EachKindOfRowTakesItsValueAndSaysWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        ParseResult result;
        const char* error;
    };
    const Case cases[] = {
        // A switch takes no value.
        {{"--root=1"}, kParseError, "--root takes no value"},
        {{"--now-playing=yes"}, kParseError, "--now-playing takes no value"},
        // A needed value may be neither missing nor empty.
        {{"--frames"}, kParseError, "--frames needs a value (--frames=...)"},
        {{"--render="}, kParseError, "--render needs a value (--render=...)"},
        // An optional value is checked when given, even empty.
        {{"--window=big"}, kParseError, "--window: 'big' is not a size like 1280x720"},
        {{"--window="}, kParseError, "--window: '' is not a size like 1280x720"},
        // The next word is the value, unless it is an option itself.
        {{"--window-id", "--render=x"}, kParseError, "--window-id needs a value (--window-id=...)"},
        {{"--window-id", "zz"}, kParseError, "--window-id: 'zz' is not an X window id (decimal or 0x hex)"},
        // Each row's own range.
        {{"--monitor=256"}, kParseError, "--monitor: '256' is not a display number from 1 to 255"},
        {{"--bits=12"}, kParseError, "--bits: '12' is not one of 8, 16, 24, 32"},
        {{"--seed=4294967296"}, kParseError, "--seed: '4294967296' is not a number from 0 to 4294967295"},
        {{"--fps=1"}, kParseError, "--fps: '1' is not a frame rate from 2 to 1000"},
        {{"--threads=65"}, kParseError, "--threads: '65' is not a number from 1 to 64"},
        {{"--warp=fast"},
         kParseError,
         "--warp: 'fast' is not one of auto, reference, generated, packed, sse2, avx2, avx512"},
        {{"--save=nope"}, kParseError, "--save: 'nope' is not a frame number, every:N, last or all"},
        {{"--bogus=1"}, kParseError, "unknown option '--bogus=1' (see kyvel --help)"},
        // The checks across rows still run after the table.
        {{"--frames=3"},
         kParseError,
         "--frames, --fps, --keys, --save, --dump-state and --dump-map need --render=OUT"},
        {{"--render=/dev/null", "--frames=3", "--seed=7", "--bits=8", "--warp=packed"}, kParseRun, ""},
        {{"--window-id", "0x200001", "--monitor=2"}, kParseRun, ""},
        // --help ends the parse before a later mistake is seen; its value is not looked at.
        {{"--help=x", "--bogus"}, kParseDone, ""},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += a + " ";
        SCOPED_TRACE(line);
        const Parsed p = Parse(c.args);
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.error, c.error);
    }
    // The values reach the run's record.
    Parse({"--window-id", "0x200001", "--monitor=2"});
    EXPECT_EQ(opts.hostWindow, 0x200001u);
    EXPECT_EQ(opts.monitor, 2);
    Parse({"--render=/dev/null", "--frames=3", "--seed=7", "--bits=8", "--warp=packed"});
    EXPECT_TRUE(opts.bHeadless);
    EXPECT_EQ(opts.frames, 3);
    EXPECT_TRUE(opts.bSeedSet);
    EXPECT_EQ(opts.seed, 7u);
    EXPECT_EQ(opts.bits, 8);
    EXPECT_EQ(opts.warp, "packed");
    ResetOptions();
}

// Every row is one option line of --help, its text under its label, continued lines in the
// same column.
TEST(OptionTable, HelpLinesComeFromTheRows) {
    const Parsed p = Parse({"--help"});
    ASSERT_EQ(p.result, kParseDone);
    EXPECT_NE(
        p.out.find("Options:\n  --window[=WxH]   run in a desktop window instead of full screen\n"
                   "  --root           draw into the screen-saver host's window (XSCREENSAVER_WINDOW),\n"
                   "                   else into the root window (an xscreensaver hack)\n"),
        std::string::npos)
        << p.out;
    EXPECT_NE(p.out.find("\n  --frame-times=F  write each frame's number"), std::string::npos);
    EXPECT_NE(p.out.find("\n  --version        show the version and the licence, and exit\n\n"),
              std::string::npos);
    const Parsed v = Parse({"--version"});
    EXPECT_EQ(v.result, kParseDone);
    EXPECT_EQ(v.out.rfind("kyvel ", 0), 0u) << v.out;
    ResetOptions();
}

}  // namespace

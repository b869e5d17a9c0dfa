// SPDX-License-Identifier: GPL-3.0-or-later
// command_line_test.cpp -- the screen-saver switches: run modes and owner windows
#include <gtest/gtest.h>

#include "shell/shell.h"

namespace {

// Each row is parsed from a freshly reset shell. The mode and the parent window are then read from
// the global shell, while the host flag is the parser's return value.
TEST(CommandLine, RunModesAndOwners) {
    struct Case {
        const char* line;
        // The first letter of the switch decides, in either case and with "/", "-" or nothing
        // before it: "/Screen" runs as "/s" does. No switch at all means the settings, and the
        // slashes inside a quoted program path are not switches.
        int mode;
        // 0 stands for no window given. The type is signed because "/p -5" must keep its sign; hex
        // is read too, 0x2a being 2*16+10 = 42.
        intptr_t parent;
        // True only for the whole word scrprev after /p, in any case; "Scrprev2" is neither that
        // word nor a number, so it leaves false and parent 0.
        bool host;
    } cases[] = {
        {"kyvel", kRunConfig, 0, false},
        {"kyvel   ", kRunConfig, 0, false},
        {"kyvel /c", kRunConfig, 0, false},  // the foreground window, which Linux does not give
        {"kyvel /c:1234", kRunConfig, 1234, false},
        {"kyvel /c 1234", kRunConfig, 1234, false},
        {"kyvel -C::  77", kRunConfig, 77, false},
        {"kyvel -S", kRunNormal, 0, false},
        {"kyvel /s", kRunNormal, 0, false},
        {"kyvel /Screen", kRunNormal, 0, false},
        {"\"/opt/my saver/kyvel.scr\" /s", kRunNormal, 0, false},
        {"\"/opt/my saver/kyvel.scr\"", kRunConfig, 0, false},
        {"kyvel /x", kRunNone, 0, false},
        {"kyvel s", kRunNormal, 0, false},
        {"kyvel /p 42", kRunPreview, 42, false},
        {"kyvel /p 0x2a", kRunPreview, 42, false},  // X window ids are often given in hex
        {"kyvel /l 42", kRunPreview, 42, false},
        {"kyvel /l:7", kRunPreview, 7, false},
        {"kyvel /p -5", kRunPreview, -5, false},
        {"kyvel /p scrprev", kRunPreview, 0, true},
        {"kyvel /p ScrPrev", kRunPreview, 0, true},
        {"kyvel /p SCRPREV", kRunPreview, 0, true},
        {"kyvel /p Scrprev2", kRunPreview, 0, false},
        {"kyvel /p", kRunPreview, 0, false},
        {"kyvel /a 5", kRunPassword, 5, false},
        {"kyvel -a", kRunPassword, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The shell is shared by all rows, so without this a parent such as 1234 could linger and
        // hide a row that sets none.
        ResetShell();
        // False is no failure here: ordinary runs return it too.
        EXPECT_EQ(ParseCommandLine(c.line), c.host);
        EXPECT_EQ(shell.iRunMode, c.mode);
        EXPECT_EQ(shell.hParentWnd, c.parent);
    }
}

// The names are C strings, so their text is compared, not their addresses.
TEST(CommandLine, RunModeNames) {
    EXPECT_STREQ(RunModeName(kRunNone), "none");
    EXPECT_STREQ(RunModeName(kRunConfig), "config");
    EXPECT_STREQ(RunModeName(kRunPassword), "password");
    EXPECT_STREQ(RunModeName(kRunPreview), "preview");
    EXPECT_STREQ(RunModeName(kRunNormal), "normal");
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// debug_log_test.cpp -- the debug log: off means untouched, the header, per-cent signs, a fresh
// file per process
#include <gtest/gtest.h>

#include "config/settings.h"
#include "core/debug_log.h"
#include "platform/paths.h"
#include "test_util.h"

namespace {

TEST(DebugLog, WritesOnlyWhenOnAndStartsFresh) {
    testutil::TempDir dir;
    testutil::UseConfigDir(dir);
    ResetSettings();
    ResetDebugLog();
    LogMessage("not written");
    EXPECT_FALSE(testutil::FileExists(DebugLogPath()));

    settings.bDebugMode = 1;
    LogMessage("frame %d: msg=0x%x, wParam=0x%x", 3, 0x102, 0x6e);
    LogMessage("100%% done");
    EXPECT_EQ(testutil::ReadFile(DebugLogPath()),
              "[Kyvel debug file]\nframe 3: msg=0x102, wParam=0x6e\n100% done\n");

    ResetDebugLog();  // as a second process would
    LogMessage("again");
    EXPECT_EQ(testutil::ReadFile(DebugLogPath()), "[Kyvel debug file]\nagain\n");
    ResetSettings();
}

}  // namespace

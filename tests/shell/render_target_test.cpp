// SPDX-License-Identifier: GPL-3.0-or-later
// render_target_test.cpp -- the render's output checks called as the run calls them: what an
// accepted target leaves behind (the frame folder, no probe files), and a refused dump taking
// away the frame folder the check made but never one that was there
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/options.h"
#include "shell/render_target.h"
#include "test_util.h"

namespace {

// The names in a folder, "." and ".." left out; sorted.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> v;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") v.push_back(e->d_name);
        closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
}

struct Target {
    std::string render, dumpState, dumpMap;
};

bool Check(const Target& t, std::string* error) {
    ResetOptions();
    opts.bHeadless = true;
    opts.frames = 10;
    opts.render = t.render;
    opts.dumpState = t.dumpState;
    opts.dumpMap = t.dumpMap;
    const bool ok = CheckRenderTarget(error);
    ResetOptions();
    return ok;
}

TEST(RenderTarget, AnAcceptedTargetLeavesOnlyTheFrameFolder) {
    struct Case {
        const char* render;
        const char* dumpState;
        std::vector<std::string> left;  // what the temporary folder then holds
    };
    const Case cases[] = {
        {"frames", "", {"frames"}},
        {"frames", "frames/state.json", {"frames"}},  // a dump may go into the frame folder
        {"deep/er/frames", "", {"deep"}},
        {"v.mp4", "state.json", {}},
        {"/dev/null", "/dev/null", {}},  // a device takes the dump as it comes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.render) + " " + c.dumpState);
        testutil::TempDir dir;
        auto at = [&](const std::string& p) { return p.empty() || p[0] == '/' ? p : dir / p; };
        std::string error;
        EXPECT_TRUE(Check({at(c.render), at(c.dumpState), ""}, &error)) << error;
        EXPECT_EQ(Names(dir.path), c.left);
        if (std::string(c.render) == "frames") {
            EXPECT_TRUE(Names(dir / "frames").empty());  // no probe file left in it
        }
    }
}

TEST(RenderTarget, ARefusedDumpTakesAwayOnlyTheFolderTheCheckMade) {
    for (const bool folderWasThere : {false, true}) {
        SCOPED_TRACE(folderWasThere);
        testutil::TempDir dir;
        if (folderWasThere) testutil::MakeDirs(dir / "frames");
        testutil::MakeDirs(dir / "sub");
        std::string error;
        EXPECT_FALSE(Check({dir / "frames", "", dir / "sub"}, &error));
        EXPECT_EQ(error, "--dump-map: cannot write " + (dir / "sub") + ": it is a folder");
        EXPECT_EQ(testutil::FileExists(dir / "frames"), folderWasThere);
    }
}

}  // namespace

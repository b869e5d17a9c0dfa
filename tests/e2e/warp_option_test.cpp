// SPDX-License-Identifier: GPL-3.0-or-later
// warp_option_test.cpp -- the hidden --warp option: every engine renders the same frames as the
// reference loop, and an engine that cannot run is refused with exit code 2
#include <gtest/gtest.h>

#include <string>

#include "engine/warp.h"
#include "test_util.h"

using testutil::RunKyvel;
using testutil::TempDir;

namespace {

// The last of 30 frames rendered with one engine, as PNG bytes ("" if the run failed).
std::string LastFrame(const std::string& engine, int bits) {
    TempDir dir;
    const std::string args =
        "--render=out --frames=30 --save=last --size=96x64 --seed=3 --bits=" + std::to_string(bits) +
        " --warp=" + engine;
    if (RunKyvel(dir, args).exitCode != 0) return "";
    return testutil::ReadFile(dir / "out/frame000030.png");
}

TEST(WarpOption, EveryEngineRendersTheReferenceFrames) {
    for (int bits : {8, 32}) {
        const WarpCarry rule = bits == 8 ? kCarryBand : kCarryLanes;
        const std::string want = LastFrame("reference", bits);
        ASSERT_FALSE(want.empty());
        for (const char* name : {"auto", "generated", "packed", "sse2", "avx2", "avx512"}) {
            const WarpEngine e = static_cast<WarpEngine>(WarpEngineFromName(name));
            // The generated 32-bit loop is the one-carry engine: its own picture.
            if (!Warp_EngineAvailable(e, rule) || (e == kWarpGenerated && bits == 32)) continue;
            EXPECT_EQ(LastFrame(name, bits), want) << name << " " << bits << "-bit";
        }
    }
}

TEST(WarpOption, AnEngineThatCannotRunIsRefused) {
    TempDir dir;
    auto r = RunKyvel(dir, "--render=/dev/null --frames=2 --size=64x48 --bits=8 --warp=packed");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--warp=packed"), std::string::npos) << r.err;
    EXPECT_EQ(RunKyvel(dir, "--render=/dev/null --frames=2 --size=64x48 --warp=turbo").exitCode, 2);
}

}  // namespace

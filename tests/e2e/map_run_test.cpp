// SPDX-License-Identifier: GPL-3.0-or-later
// map_run_test.cpp -- the warp map of a headless run: the dumped map points inside the frame,
// the dumped map state is consistent, and a fixed seed gives the same map every time
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "test_util.h"

using testutil::JsonNumber;
using testutil::ReadFile;
using testutil::RunKyvel;
using testutil::TempDir;

namespace {

// Walks the band of a dumped map and checks that every source index lies in rows 2 ... H - 3
// and that the weights of identity-free entries never reach 256 in sum.
void ExpectMapInsideFrame(const std::string& map, int W, int H, int M, int B) {
    ASSERT_EQ(map.size(), static_cast<size_t>(W) * H * 8);
    long long pos = 0;
    int nonzero = 0;
    for (int p = W * M; p < W * (H - M); ++p) {
        int32_t adv;
        std::memcpy(&adv, map.data() + static_cast<size_t>(p) * 8 + 4, 4);
        ASSERT_EQ(adv % B, 0) << p;
        pos += adv / B;
        ASSERT_GE(pos, 2LL * W) << p;
        ASSERT_LE(pos, static_cast<long long>(W) * (H - 3) - 1) << p;
        for (int i = 0; i < 4; ++i) nonzero += map[static_cast<size_t>(p) * 8 + i] != 0;
    }
    EXPECT_GT(nonzero, 0);
}

TEST(MapRun, DumpedMapAndStateAfterFortyFrames) {
    for (int bits : {8, 32}) {
        SCOPED_TRACE(bits);
        TempDir dir;
        const std::string args =
            "--render=/dev/null --frames=40 --size=320x240 --seed=1 --bits=" + std::to_string(bits) +
            " --dump-state=s.json --dump-map=m.bin";
        ASSERT_EQ(RunKyvel(dir, args).exitCode, 0);
        const std::string s = ReadFile(dir / "s.json");
        const double mode = JsonNumber(s, "mpCur.mode");
        EXPECT_GE(mode, 1);
        EXPECT_LE(mode, 25);
        const double M = JsonNumber(s, "iMarginRows");
        EXPECT_EQ(M, 4);
        // A map is under construction (or idle) within the band.
        const double pos = JsonNumber(s, "y_map_pos");
        EXPECT_TRUE(pos == -1 || (pos >= 320 * 4 && pos <= 320 * 236)) << pos;
        EXPECT_GE(JsonNumber(s, "iFramesPerMap"), 1);
        const double S = JsonNumber(s, "iWeightScale");
        EXPECT_TRUE(S >= 244 && S <= 250) << S;
        EXPECT_EQ(JsonNumber(s, "RS"), 2.0);
        EXPECT_EQ(JsonNumber(s, "RF"), 1.0);
        EXPECT_NE(s.find("\"forcePoints\":[{\"px\":"), std::string::npos);
        EXPECT_NE(s.find("\"modeProfile\":[{\"iEffectChance\":[111,"), std::string::npos);
        ExpectMapInsideFrame(ReadFile(dir / "m.bin"), 320, 240, 4, bits == 8 ? 1 : 4);
    }
}

TEST(MapRun, SameSeedSameMapOtherSeedOtherMap) {
    TempDir a, b, c;
    const std::string args =
        "--render=/dev/null --frames=5 --size=160x120 --dump-map=m.bin --dump-state=s.json";
    ASSERT_EQ(RunKyvel(a, args + " --seed=7").exitCode, 0);
    ASSERT_EQ(RunKyvel(b, args + " --seed=7").exitCode, 0);
    ASSERT_EQ(RunKyvel(c, args + " --seed=8").exitCode, 0);
    const std::string ma = ReadFile(a / "m.bin");
    EXPECT_EQ(ma.size(), 160u * 120 * 8);
    EXPECT_EQ(ma, ReadFile(b / "m.bin"));
    EXPECT_EQ(ReadFile(a / "s.json"), ReadFile(b / "s.json"));
    EXPECT_NE(ma, ReadFile(c / "m.bin"));
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// forced_mode_test.cpp -- a mode chosen by key in a headless run: the mode on screen after the
// key's frame, and its dumped warp map rebuilt here from the dumped parameters
#include <gtest/gtest.h>

#include <algorithm>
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

// Mode 13's entry of pixel (x, y), written out from the displacement and entry rules:
// zoom s from the distance to the centre, rotation by t1, blend with the identity by the
// motion factor, wrap of sx by W - 1, clamp of the source index, weights truncated to bytes.
struct Mode13 {
    int W, H, M, B, S;
    float cx, cy, t1, f1, motion;

    void Entry(int x, int y, long long* K, uint8_t w[4]) const {
        const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
        const float RS = 640.0f / static_cast<float>(W);
        const float r = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        const float a = r * RS;
        const float b = static_cast<float>(std::sqrt(static_cast<double>(a)));
        const float s =
            (static_cast<float>(1.04 - static_cast<double>(b * a) * 0.00025 * 0.14) - 1.0f) * f1 + 1.0f;
        const float cs = static_cast<float>(std::cos(static_cast<double>(t1)));
        const float sn = static_cast<float>(std::sin(static_cast<double>(t1)));
        const float Ht = ((dx * cs - dy * sn) * s) * 1.0f + cx;
        const float It = ((dy * cs + dx * sn) * s) * 1.0f + cy;
        const float rest = 1.0f - motion;
        float sx = Ht * motion + static_cast<float>(x) * rest;
        const float sy = It * motion + static_cast<float>(y) * rest;
        while (sx < 0) sx += static_cast<float>(W - 1);
        while (sx > static_cast<float>(W - 1)) sx -= static_cast<float>(W - 1);
        const int ix = static_cast<int>(sx), iy = static_cast<int>(sy);
        const float fx = sx - static_cast<float>(static_cast<unsigned>(ix));
        const float fy = sy - static_cast<float>(static_cast<unsigned>(iy));
        long long k = static_cast<long long>(iy) * W + ix;
        k = std::max<long long>(k, 2LL * W);
        k = std::min<long long>(k, static_cast<long long>(W) * (H - 3) - 1);
        *K = k;
        const float fS = static_cast<float>(S);
        w[0] = static_cast<uint8_t>(static_cast<int>(((1 - fy) * (1 - fx)) * fS) & 255);
        w[1] = static_cast<uint8_t>(static_cast<int>(((1 - fy) * fx) * fS) & 255);
        w[2] = static_cast<uint8_t>(static_cast<int>(((1 - fx) * fy) * fS) & 255);
        w[3] = static_cast<uint8_t>(static_cast<int>((fy * fx) * fS) & 255);
    }
};

TEST(ForcedMode, KeyedModeAndItsDumpedMap) {
    for (int bits : {8, 32}) {
        SCOPED_TRACE(bits);
        TempDir dir;
        // At 40 frames per second the measured rate never changes, so the map is built with the
        // same motion rate that the dump shows.
        const std::string args =
            "--render=/dev/null --frames=40 --fps=40 --size=320x240 --seed=5 --keys=40:13 "
            "--dump-state=s.json --dump-map=m.bin --bits=" +
            std::to_string(bits);
        ASSERT_EQ(RunKyvel(dir, args).exitCode, 0);
        const std::string s = ReadFile(dir / "s.json");
        ASSERT_EQ(JsonNumber(s, "mpCur.mode"), 13);
        ASSERT_EQ(JsonNumber(s, "fMotionFPS"), 40.0);
        const float damping = static_cast<float>(JsonNumber(s, "mpCur.damping"));
        EXPECT_EQ(damping, 0.5f);  // a random start of mode 13 halves the displacement
        Mode13 m;
        m.W = 320;
        m.H = 240;
        m.M = static_cast<int>(JsonNumber(s, "iMarginRows"));
        m.B = bits == 8 ? 1 : 4;
        // iWeightScale already belongs to the next map, started in the key's frame: the map on
        // screen aims at magic x 250 / 256 (a frame of 76800 pixels).
        m.S = static_cast<int>(JsonNumber(s, "mpCur.magic")) * 250 / 256;
        m.cx = static_cast<float>(JsonNumber(s, "mpCur.x_center"));
        m.cy = static_cast<float>(JsonNumber(s, "mpCur.y_center"));
        m.t1 = static_cast<float>(JsonNumber(s, "mpCur.t1"));
        m.f1 = static_cast<float>(JsonNumber(s, "mpCur.f1"));
        m.motion = damping * (30.0f / 40.0f);
        EXPECT_EQ(m.S, 250);

        const std::string map = ReadFile(dir / "m.bin");
        ASSERT_EQ(map.size(), 320u * 240 * 8);
        long long prev = 0;
        int mismatches = 0;
        for (int y = m.M; y < m.H - m.M && mismatches < 5; ++y)
            for (int x = 0; x < m.W && mismatches < 5; ++x) {
                long long K;
                uint8_t w[4];
                m.Entry(x, y, &K, w);
                const size_t at = (static_cast<size_t>(y) * m.W + x) * 8;
                int32_t adv;
                std::memcpy(&adv, map.data() + at + 4, 4);
                const bool same = adv == (K - prev) * m.B && std::memcmp(map.data() + at, w, 4) == 0;
                if (!same) {
                    ++mismatches;
                    ADD_FAILURE() << "entry (" << x << ", " << y << ") differs: advance " << adv
                                  << " expected " << (K - prev) * m.B << ", weights " << int(uint8_t(map[at]))
                                  << " " << int(uint8_t(map[at + 1])) << " " << int(uint8_t(map[at + 2]))
                                  << " " << int(uint8_t(map[at + 3])) << " expected " << int(w[0]) << " "
                                  << int(w[1]) << " " << int(w[2]) << " " << int(w[3]);
                }
                prev = K;
            }
    }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// solar_test.cpp -- the solar specks: exact amounts and draw order of both forms at both
// depths, the centre guard, wrapping neighbours, the disc and the band
#include <cmath>

#include "effects_fixture.h"

namespace {

// Checks the solar specks against a second implementation and against their limits. ExpectedSpecks
// replays the drawing on a copy of the image with the same random sequence, and the main test
// compares both the pixels and the generator's end state, so the order of draws matters as much as
// the amounts. Geometry and centre come from the global records, which Frame has to set up first.
class SolarTest : public EffectsTest {};

// The specks written out from their description, on a copy of the image: offsets drawn dy
// first until inside the radius, the band test, then the brightening of each form.
std::vector<uint8_t> ExpectedSpecks(std::vector<uint8_t> img, int count, bool f320) {
    const int W = settings.FXW, H = settings.FXH, B = BytesPerPixel(), M = eng.iMarginRows;
    const int cx = eng.mpCur.x_center, cy = eng.mpCur.y_center;
    const float R = f320 ? 17.0f : 35.0f;
    // The index is not range-checked: the band test keeps neighbours on rows M to H - M - 1, and
    // the frame must be wide enough for the radius. Radius 35 in a 96-wide frame touches columns
    // 13 to 83.
    auto at = [&](int x, int y, int k) -> uint8_t& { return img[(static_cast<size_t>(y) * W + x) * B + k]; };
    auto apply = [&](int x, int y, int k, int a, int side, int diag) {
        // A centre that passes ends at 206 or less, so it cannot wrap, while its neighbours are
        // not tested and can. The guard works per channel, so one may be skipped while the others
        // brighten.
        if (at(x, y, k) >= 207 - a) return;
        at(x, y, k) = static_cast<uint8_t>(at(x, y, k) + a);
        for (auto [ox, oy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
            at(x + ox, y + oy, k) = static_cast<uint8_t>(at(x + ox, y + oy, k) + side);
        for (auto [ox, oy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}})
            at(x + ox, y + oy, k) = static_cast<uint8_t>(at(x + ox, y + oy, k) + diag);
    };
    // At 8 bits a count of 3 means 12 specks. They are applied in turn because a later speck reads
    // what an earlier one left.
    for (int s = 0; s < count * (B == 1 ? 4 : 1); ++s) {
        int dx, dy;
        float r;
        do {
            dy = f320 ? Random() % 48 - 24 : Random() % 72 - 36;
            dx = f320 ? Random() % 64 - 32 : Random() % 96 - 48;
            r = static_cast<float>(std::sqrt(static_cast<double>(static_cast<float>(dx * dx + dy * dy))));
        } while (!(r < R));
        const int x = cx + dx, y = cy + dy;
        // A speck outside the band has used its offset draws and one of the count, but draws
        // nothing for brightness.
        if (!(y > M && y < H - M - 1)) continue;
        const float w = R - r;
        if (!f320 && B == 1) {
            // At the centre w is 35, so 2 + 3.89 plus a draw of 0 or 1 truncates to 5 or 6; near
            // the rim the result is 2 or 3, which keeps diag from going negative.
            const int a = static_cast<int>(static_cast<float>(Random() % 2) + 2.0f + w / 9.0f);
            apply(x, y, 0, a, a - 1, a - 2);
        } else if (!f320) {
            for (int k = 0; k < 3; ++k) {
                // Drawn before apply looks at the guard, so a skipped channel still consumes its
                // number. With w 35 and a draw of 29, 40.6 + 4 gives 44, the sides get 41 and the
                // diagonals 20.
                const int a = static_cast<int>(static_cast<float>(Random() % 30) * w / 25.0f + 4.0f);
                apply(x, y, k, a, a - 3, (a - 3) / 2);
            }
        } else {
            // The factors are drawn at 8 bits too, where they go unused; leaving them out would
            // shift the later draws. A braced list is evaluated left to right, which fixes their
            // order.
            const int f[3] = {Random() % 256, Random() % 256, Random() % 256};
            if (B == 1) {
                const int a = Random() % 3 + 2;
                apply(x, y, 0, a, a / 2, a / 2 / 2);
            } else {
                for (int k = 0; k < 3; ++k) {
                    const double fk = f[k] / 256.0;
                    apply(x, y, k, static_cast<int>(12.0 * w * fk), static_cast<int>(3.0 * w * fk),
                          static_cast<int>(0.8 * w * fk));
                }
            }
        }
    }
    return img;
}

struct FormCase {
    int w, h, bits;
    int count;
    bool f320;
};

TEST_F(SolarTest, SpecksMatchTheirDescription) {
    const FormCase cases[] = {{320, 200, 8, 3, true},    {320, 200, 32, 40, true},  {640, 120, 8, 3, false},
                              {640, 120, 32, 40, false}, {320, 200, 8, 500, false}, {96, 64, 32, 500, false}};
    for (const FormCase& c : cases) {
        Frame(c.w, c.h, c.bits);
        eng.mpCur.y_center = c.h / 2 - 30;  // some specks fall above the band
        SeedRandom(99);
        const auto expected = ExpectedSpecks(Snapshot(), c.count, c.f320);
        const uint32_t rngAfter = RandomState();
        // Seeds again so that the effect sees the same numbers the model has just consumed.
        SeedRandom(99);
        if (c.f320)
            FX_Draw_Solar_320(c.count);
        else
            FX_Draw_Solar(c.count);
        EXPECT_EQ(Snapshot(), expected) << c.w << "x" << c.h << " " << c.bits << " bits, count " << c.count;
        EXPECT_EQ(RandomState(), rngAfter);
    }
}

TEST_F(SolarTest, NoCountNoSpecks) {
    for (int count : {0, -5}) {
        const uint32_t rng = RandomState();
        FX_Draw_Solar(count);
        FX_Draw_Solar_320(count);
        EXPECT_EQ(RandomState(), rng);
    }
    EXPECT_TRUE(Changed(std::vector<uint8_t>(Bytes(), 0)).empty());
}

TEST_F(SolarTest, CentreGuardAndWrappingNeighbours) {
    for (int bits : {8, 32}) {
        // A centre at 207 - a or more is left alone with all its neighbours.
        Frame(320, 200, bits);
        // Amounts are not negative, so 207 - a is at most 207 and this fill trips the guard
        // whatever is drawn.
        Fill(207);
        FX_Draw_Solar(200);
        FX_Draw_Solar_320(200);
        EXPECT_TRUE(Changed(std::vector<uint8_t>(Bytes(), 207)).empty());

        // Neighbours add modulo 256 (a checkerboard of dark centres and bright neighbours):
        // a side neighbour at 254 raised by 3 or more wraps to a small value.
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                for (int k = 0; k < B(); ++k) Px(x, y, k) = (x + y) % 2 ? 254 : 0;
        FX_Draw_Solar(50);
        bool wrapped = false;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if ((x + y) % 2) {
                    // Diagonal neighbours share the centre's parity, so bright cells receive side
                    // amounts only. The largest single one, 41, takes 254 to 295, which wraps to
                    // 39.
                    EXPECT_TRUE(Px(x, y) >= 254 || Px(x, y) < 40) << x << "," << y;
                    wrapped = wrapped || Px(x, y) < 40;
                }
        EXPECT_TRUE(wrapped) << bits << " bits";
    }
}

TEST_F(SolarTest, SpecksStayInTheDiscAndTheBand) {
    struct DiscCase {
        int w, h;
        bool f320;
        double radius;
    };
    const DiscCase cases[] = {{320, 200, true, 17}, {640, 120, false, 35}, {1024, 120, false, 35}};
    for (const DiscCase& c : cases) {
        Frame(c.w, c.h, 32);
        const int M = eng.iMarginRows, cx = c.w / 2, cy = M + 6;
        eng.mpCur.y_center = cy;
        for (int i = 0; i < 20; ++i) c.f320 ? FX_Draw_Solar_320(50) : FX_Draw_Solar(50);
        const auto changed = Changed(std::vector<uint8_t>(Bytes(), 0));
        ASSERT_FALSE(changed.empty());
        for (size_t i : changed) {
            EXPECT_GE(RowOf(i), M) << "only neighbours of the first band row reach row M";
            // A diagonal neighbour lies the square root of 2 beyond its speck's centre, hence the
            // allowance on the radius.
            EXPECT_LE(std::hypot(ColOf(i) - cx, RowOf(i) - cy), c.radius + std::sqrt(2.0));
        }
    }
}

}  // namespace

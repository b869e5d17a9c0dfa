// SPDX-License-Identifier: GPL-3.0-or-later
// bounds_test.cpp -- every effect, the bursts and the centre fade with warp centres on and far
// beyond the image's edges, at both depths and on tiny, ordinary and very wide frames: nothing
// is written outside the image
#include <climits>

#include "effects_fixture.h"

namespace {

// Plays whole frames of effects, bursts and the centre fade over many frame sizes, depths and warp
// centres, and checks the guard bytes around the image after each frame. Every combination starts
// from a new frame with the effects' state reset, then runs 16 frames on it so that trails and
// counters build up.
class BoundsTest : public EffectsTest {};

struct SizeCase {
    int w, h, vsize;
};

TEST_F(BoundsTest, NoWritesOutsideTheImageWhateverTheCentre) {
    const SizeCase sizes[] = {{320, 200, 100}, {640, 120, 100}, {96, 64, 100}, {16, 12, 100},
                              {1100, 40, 100}, {1800, 24, 100}, {320, 200, 0}, {64, 48, 0}};
    for (const SizeCase& s : sizes) {
        const int W = s.w, H = s.h;
        const int centres[][2] = {{0, 0},
                                  {-1, -1},
                                  {W - 1, H - 1},
                                  {W, H},
                                  {-60, H / 2},
                                  {W + 60, H / 2},
                                  {W / 2, -30},
                                  {W / 2, H + 30},
                                  {W / 2, 3},
                                  {W / 2, H - 4},
                                  {INT_MAX, INT_MAX},
                                  {INT_MIN, INT_MIN},
                                  {INT_MAX, INT_MIN},
                                  {INT_MIN, INT_MAX}};
        for (int bits : {8, 32}) {
            for (const auto& c : centres) {
                Frame(W, H, bits, s.vsize);
                ResetEffects();
                SetEffectStartValues();
                for (int& v : fx.iDotX) v = 1;
                for (int& v : fx.iDotY) v = 1;
                eng.mpCur.x_center = c[0];
                eng.mpCur.y_center = c[1];
                const int flags[] = {2, 1, 1, 1, 1, 1, 25, 1};
                for (int k = 0; k < 8; ++k) eng.mpCur.effect[k] = flags[k];
                eng.mpCur.iSolarRate = 600;
                eng.mpCur.fCentreFade = 0.9f;
                eng.iGridDir = 1;
                Fill(200);
                snd.SoundReady = snd.SoundActive = 1;
                SetLevels(100.0f, 10.0f);
                for (int frame = 0; frame < 16; ++frame) {
                    eng.mpCur.mode = frame % 2 ? 12 : 1;
                    eng.iGridDir = frame % 4 < 2 ? 1 : -1;
                    snd.SoundEmpty = frame % 3 == 0;  // random bursts, else beat bursts
                    FX_Do_Effects();
                    FX_Levels_And_Bursts(Img());
                    if (frame == 5) FX_Draw_Solar(500);
                    ASSERT_TRUE(GuardsIntact())
                        << W << "x" << H << " M " << eng.iMarginRows << ", " << bits << " bits, centre "
                        << c[0] << "," << c[1] << ", frame " << frame;
                }
            }
        }
    }
}

}  // namespace

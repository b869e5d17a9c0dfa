// SPDX-License-Identifier: GPL-3.0-or-later
// popup_test.cpp -- the popup text: its countdown, placement, shadow, the burn-in into the
// working image in its last drawn frame, and frames too small for it
#include <algorithm>
#include <cstring>
#include <string>

#include "effects/effects.h"
#include "engine/fx.h"
#include "engine/rng.h"
#include "platform/test_hooks.h"
#include "platform/text.h"
#include "shell/frame_driver.h"
#include "shell/shell.h"
#include "shell/window_proc.h"
#include "sound/sound.h"
#include "surface_fixture.h"

namespace {

struct PopupTest : SurfaceTest {
    // One frame's popup calls in the order of the frame driver (presentation itself left out).
    static void Frame() {
        CountDownPopup();
        Plop_Songtitle_Using_Backbuffer_As_Scratch(0);
        Plop_Songtitle_Using_Backbuffer_As_Scratch(1);
    }
    static void Start(const char* text, int frames) {
        std::snprintf(ovl.szPopupText, sizeof ovl.szPopupText, "%s", text);
        ovl.iPopupFrames = frames;
    }
};

// On a tall frame the popup's font grows with the height, and the burned-in shape with it: the
// rows the burn-in blackens take the same share of 480 and 2160 lines.
TEST_F(PopupTest, BurnInFollowsTheScaledText) {
    struct Size {
        int w, h;
    };
    double shares[2] = {};
    int i = 0;
    for (const Size& sz : {Size{640, 480}, Size{3840, 2160}}) {
        SCOPED_TRACE(sz.h);
        ResetOverlays();
        Open(sz.w, sz.h, 32);
        SeedRandom(7);
        std::fill(vs1.begin(), vs1.end(), 100);
        Start("Kyvel popup", 3);
        Frame();  // 2: burned in
        int top = sz.h, bottom = -1;
        for (int y = 0; y < sz.h; ++y) {
            const uint8_t* row = vs1.data() + static_cast<size_t>(y) * sz.w * 4;
            for (int x = 0; x < sz.w; ++x) {
                if (row[4 * x] == 0) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    break;
                }
            }
        }
        ASSERT_GE(bottom, top);
        shares[i++] = static_cast<double>(bottom - top + 1) / sz.h;
    }
    EXPECT_NEAR(shares[1] / shares[0], 1.0, 0.25) << shares[0] << " " << shares[1];
}

TEST_F(PopupTest, CountdownStopsAtMinusOne) {
    ovl.iPopupFrames = 2;
    for (int expected : {1, 0, -1, -1}) {
        CountDownPopup();
        EXPECT_EQ(ovl.iPopupFrames, expected);
    }
}

TEST_F(PopupTest, ShownWithShadowThenBurnedInThenGone) {
    Open(400, 300, 32);
    SeedRandom(7);
    std::fill(vs1.begin(), vs1.end(), 100);
    Start("Kyvel popup", 5);
    Frame();  // 4: text and shadow over the picture
    EXPECT_EQ(ovl.iPopupLastFrames, 4);
    int cx = 0, cy = 0;
    ASSERT_TRUE(Text_Extent(ovl.hPopupFont, ovl.szPopupText, &cx, &cy));
    EXPECT_LE(cy, 24);
    EXPECT_GE(ovl.iPopupX, 0);
    EXPECT_LE(ovl.iPopupX + cx, 400);
    EXPECT_GE(ovl.iPopupY, eng.iMarginRows);
    EXPECT_LE(ovl.iPopupY + cy, 300 - eng.iMarginRows);
    const int text = Count32(225, 225, 225, 0, 300);
    EXPECT_GT(text, 50);
    EXPECT_GT(Count32(20, 20, 20, 0, 300), 0);
    EXPECT_EQ(Count32(0, 0, 0, 0, 300), 300 * 400 - text - Count32(20, 20, 20, 0, 300));
    EXPECT_EQ(std::count(vs1.begin(), vs1.end(), 0), 0);  // the picture is untouched so far

    Frame();                                    // 3
    Frame();                                    // 2: opaque on the surface, and its shape burned into VS1
    EXPECT_EQ(Count32(20, 20, 20, 0, 300), 0);  // drawn before presentation without shadow
    int burned = 0;
    const std::vector<uint8_t> surf = Back();
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            const uint8_t* v = &vs1[(static_cast<size_t>(y) * 400 + x) * 4];
            const bool isText = surf[(static_cast<size_t>(y) * 400 + x) * 4] == 225;
            if (v[0] == 0) {
                ++burned;
                EXPECT_TRUE(isText) << x << "," << y;
                EXPECT_EQ(v[1], 0);
                EXPECT_EQ(v[2], 0);
                EXPECT_EQ(v[3], 100);  // the fourth byte is left alone
            } else if (x < 398) {
                EXPECT_FALSE(isText) << x << "," << y;
            }
        }
    EXPECT_GT(burned, 50);

    ClearBack();
    Frame();  // 1: nothing more
    EXPECT_EQ(Count32(0, 0, 0, 0, 300), 400 * 300);
}

TEST_F(PopupTest, BurnIn8BitUsesIndex225) {
    Open(400, 300, 8);
    for (int i = 0; i < 256; ++i)
        pal.palShown[i] =
            PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    Start("eight bits", 3);
    Frame();  // 2
    int burned = 0;
    for (uint8_t v : vs1) {
        EXPECT_TRUE(v == 0 || v == 225);
        burned += v == 225;
    }
    EXPECT_GT(burned, 30);
}

TEST_F(PopupTest, EmptyTextBurnsNothing) {
    Open(400, 300, 32);
    std::fill(vs1.begin(), vs1.end(), 100);
    Start("", 4);
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(std::count(vs1.begin(), vs1.end(), 100), static_cast<long>(vs1.size()));
    EXPECT_EQ(ovl.iPopupFrames, 0);
}

TEST_F(PopupTest, WideTextStartsAtTheLeftEdge) {
    Open(400, 300, 32);
    SeedRandom(3);
    Start(std::string(120, 'W').c_str(), 10);
    Frame();
    EXPECT_EQ(ovl.iPopupX, 0);
}

TEST_F(PopupTest, ANewPlaceOnlyForALongerCount) {
    Open(400, 300, 32);
    SeedRandom(11);
    Start("first", 12);
    Frame();  // placed at 11
    const uint32_t before = RandomState();
    Start("second", 9);  // not above the count: keeps the place
    Frame();
    EXPECT_EQ(RandomState(), before);
    EXPECT_EQ(ovl.iPopupLastFrames, 8);
    Start("third", 28);  // above: placed anew
    Frame();
    EXPECT_NE(RandomState(), before);
}

TEST_F(PopupTest, FontOnlyForFramesWiderThan320) {
    settings.bDebugMode = 1;
    Open(320, 200, 32);
    Start("small", 5);
    Frame();
    EXPECT_EQ(ovl.hPopupFont, nullptr);
    EXPECT_GT(Count32(225, 225, 225, 0, 200), 0);  // drawn in the default font
    EXPECT_EQ(Log().find("calling CreateFont()"), std::string::npos);

    Open(400, 300, 32);
    Start("large", 5);
    Frame();
    EXPECT_NE(ovl.hPopupFont, nullptr);
    EXPECT_NE(Log().find("calling CreateFont()\nfinished CreateFont()\n"), std::string::npos);
}

TEST_F(PopupTest, NoSurfaceNoDrawing) {
    settings.bDebugMode = 1;
    Open(400, 300, 32);
    Start("hidden", 5);
    Headless_FailLocks(1);
    Plop_Songtitle_Using_Backbuffer_As_Scratch(0);
    EXPECT_EQ(Count32(0, 0, 0, 0, 300), 400 * 300);
    EXPECT_EQ(ovl.iPopupLastFrames, -1);
    EXPECT_NE(Log().find("Plop_Songtitle_Using_Backbuffer_As_Scratch: lpDDSurf->GetDC() failed\n"),
              std::string::npos);
}

TEST_F(PopupTest, TextTallerThanTheBandStaysInTheFrame) {
    settings.iVSizePercent = 0;  // margins of almost a third of the height
    Open(400, 60, 32);
    ASSERT_EQ(eng.iMarginRows, 19);
    std::fill(vs1.begin(), vs1.end(), 100);
    Start("Tall text", 3);
    Frame();
    Frame();
    EXPECT_EQ(ovl.iPopupY, eng.iMarginRows);
    EXPECT_GT(std::count(vs1.begin(), vs1.end(), 0), 0);
}

// The whole road through the frame driver: the message key, the countdown of the level stage,
// the text around presentation, the burn-in, and the warp carrying the shape away.
struct PopupFramesTest : ::testing::Test {
    testutil::TempDir dir;
    void SetUp() override {
        testutil::UseConfigDir(dir);
        ResetSettings();
        ResetEngine();
        ResetEffects();
        ResetSound();
        ResetPalette();
        ResetDisplay();
        ResetOverlays();
        ResetKeyEntry();
        ResetShell();
        settings.SoundEnabled = 0;
        settings.g_bDisableCdControls = 1;
        settings.FXW = 400;
        settings.FXH = 300;
        settings.iDispBits = 8;
        ComputeFrameGeometry();  // as reading the settings does
        shell.iRunMode = kRunNormal;
        shell.szIniPath = dir / "kyvel.ini";
        engineSeed.bFixed = true;
        engineSeed.seed = 21;
        ASSERT_TRUE(Disp_SelectBackend("headless"));
        Headless_ResetTestHooks();
    }
    void TearDown() override {
        finiObjects();
        Headless_ResetTestHooks();
        ResetEngine();
        ResetDisplay();
    }
    static int Max(const uint8_t* p, size_t n) { return n ? *std::max_element(p, p + n) : 0; }
};

TEST_F(PopupFramesTest, CustomMessagePopsUpIsBurnedInAndDissolves) {
    testutil::WriteFile(shell.szIniPath, "[CUSTOM MESSAGES]\nMESSAGE 3=Burn me in\n");
    ASSERT_EQ(InitDirectDraw(DisplayRequestFromOptions()), 1);
    // A quiet picture: no effects, no wave, no new mode; only the text can brighten it.
    for (int& e : eng.mpCur.effect) e = -1;
    eng.mpCur.wave = 0;
    eng.bScreenLocked = true;
    const size_t n = static_cast<size_t>(settings.FXW) * settings.FXH;
    for (int i = 0; i < 20; ++i) RenderFrame();
    std::memset(eng.VS1, 0, n);

    for (char c : std::string("m03")) {
        Event ev;
        ev.ch = c;
        MainWndProc(ev);
    }
    // At least 3 s at the measured rate, more than (20 + 1) x 40 / 30 = 28 frames.
    const int frames = ovl.iPopupFrames;
    ASSERT_GE(frames, static_cast<int>(3.0f * eng.fFPS));
    ASSERT_GT(frames, 28);
    for (int i = 0; i < frames - 3; ++i) RenderFrame();  // counts down to 3: shown, never burned
    EXPECT_EQ(ovl.iPopupFrames, 3);
    EXPECT_EQ(Max(eng.VS1, n), 0);

    RenderFrame();  // 2: burned into the picture
    EXPECT_EQ(ovl.iPopupFrames, 2);
    const long burned = std::count(eng.VS1, eng.VS1 + n, 225);
    EXPECT_GT(burned, 100);
    EXPECT_EQ(Max(eng.VS1, n), 225);
    int pitch = 0, bits = 0;
    const std::vector<uint8_t>& shown = Headless_FrontPixels(&pitch, &bits);
    ASSERT_EQ(bits, 8);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 225), burned);  // presented as burned

    // The warp moves the shape and takes a little brightness each frame.
    int last = 225;
    for (int i = 0; i < 10; ++i) {
        RenderFrame();
        const int m = Max(eng.VS1, n);
        EXPECT_LT(m, last);
        last = m;
    }
    EXPECT_LT(std::count(eng.VS1, eng.VS1 + n, 225), burned / 10);
    EXPECT_EQ(ovl.iPopupFrames, -1);
}

TEST_F(PopupFramesTest, WithAllMessagesSuppressedOnlyThePopupRuns) {
    settings.bSuppressAllMsg = 1;
    settings.iDispBits = 32;
    ASSERT_EQ(InitDirectDraw(DisplayRequestFromOptions()), 1);
    ovl.iLockMsgFrames = 5;
    ovl.iHintFrames = 5;
    ovl.bShowHelp = true;
    std::snprintf(ovl.szPopupText, sizeof ovl.szPopupText, "still here");
    ovl.iPopupFrames = 10;
    RenderFrame();
    RenderFrame();
    EXPECT_EQ(ovl.iLockMsgFrames, 5);
    EXPECT_EQ(ovl.iHintFrames, 5);
    EXPECT_EQ(ovl.iPopupFrames, 8);
    EXPECT_EQ(ovl.iPopupLastFrames, 8);  // drawn
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// overlay_test.cpp -- the overlay stage: countdowns and the choice of one message line, the CD
// line texts, the help text's position, and the overlay colour in every depth
#include <algorithm>
#include <array>
#include <string>

#include "platform/test_hooks.h"
#include "platform/text.h"
#include "surface_fixture.h"

namespace {

struct OverlayTest : SurfaceTest {};

using Countdowns = std::array<int, 4>;  // lock, unlock, rating, hint

Countdowns Now() { return {ovl.iLockMsgFrames, ovl.iUnlockMsgFrames, ovl.iRatingMsgFrames, ovl.iHintFrames}; }

TEST_F(OverlayTest, OneMessageLineAtATimeInItsOrder) {
    Open(320, 200, 32);
    ovl.iLockMsgFrames = 1;
    ovl.iUnlockMsgFrames = 2;
    ovl.iRatingMsgFrames = 1;
    ovl.iHintFrames = 1;
    ovl.iCdMsgFrames = 3;
    const Countdowns expected[] = {{0, 2, 1, 1}, {0, 1, 1, 1}, {0, 0, 1, 1},
                                   {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
    for (const Countdowns& e : expected) {
        DrawOverlays();
        EXPECT_EQ(Now(), e);
    }
    EXPECT_EQ(ovl.iCdMsgFrames, 0);  // the CD line runs beside the message lines
}

TEST_F(OverlayTest, SuppressedHintStandsStillAndTheFrameRateShows) {
    Open(320, 200, 32);
    settings.bSuppressHelpMsg = 1;
    ovl.iHintFrames = 30;
    ovl.bShowFPS = true;
    // Formatted to one decimal, so 41.26 becomes 41.3.
    eng.fFPS = 41.26f;
    DrawOverlays();
    EXPECT_EQ(ovl.iHintFrames, 30);
    EXPECT_STREQ(ovl.szFPS, " fps: 41.3 ");
    EXPECT_GT(Count32(255, 240, 125, eng.iMarginRows, eng.iMarginRows + 16), 0);

    // Wipes the first pass's text, so the zero count below can come only from the second draw.
    ClearBack();
    eng.fFPS = -1.0f;  // a negative rate is not shown
    // Emptied by hand, since the text of the first pass would otherwise still be there and hide
    // whether the second one wrote it.
    ovl.szFPS[0] = '\0';
    DrawOverlays();
    EXPECT_STREQ(ovl.szFPS, "");
    EXPECT_EQ(Count32(255, 240, 125, 0, settings.FXH), 0);
}

TEST_F(OverlayTest, RatingLineWaitsWhileClosing) {
    Open(320, 200, 32);
    // A requested exit holds the rating count at 30, yet the held line does not block the turn:
    // the hint behind it still drops from 5 to 4.
    shell.bExitRequested = 1;
    ovl.iRatingMsgFrames = 30;
    ovl.iHintFrames = 5;
    DrawOverlays();
    EXPECT_EQ(ovl.iRatingMsgFrames, 30);
    EXPECT_EQ(ovl.iHintFrames, 4);
}

TEST_F(OverlayTest, CdLineFollowsTheCdState) {
    Open(320, 200, 32);
    struct Case {
        int state;
        const char* text;
    };
    cd.iCdTrack = 3;
    cd.iCdNumTracks = 11;
    for (const Case& c :
         {Case{CD_PLAYING, " - track 3/11 - "}, Case{CD_STOPPED, " - cd stopped at track 3/11 - "},
          Case{CD_PAUSED, " - cd is paused - "},
          Case{CD_NOCONTROL, " - no music player or audio CD to control; start a player - "},
          Case{CD_UNKNOWN, " - ? - "}}) {
        cd.CdState = c.state;
        ovl.iCdMsgFrames = 30;
        DrawOverlays();
        EXPECT_STREQ(ovl.szCdMsg, c.text);
        EXPECT_EQ(ovl.iCdMsgFrames, 29);
    }
}

TEST_F(OverlayTest, HelpTextPosition) {
    struct Case {
        int w, h, vsize;
        int margin, top;
    };
    for (const Case& c : {Case{640, 480, 100, 4, 24}, Case{320, 240, 0, 78, 40}}) {
        SCOPED_TRACE(c.w);
        settings.iVSizePercent = c.vsize;
        Open(c.w, c.h, 32);
        ASSERT_EQ(eng.iMarginRows, c.margin);
        ovl.bShowHelp = true;
        DrawOverlays();
        int cx = 0, cy = 0;
        ASSERT_TRUE(Text_Extent(Text_DefaultFont(), kHelpText[0], &cx, &cy));
        ASSERT_LE(cy, 18);
        const int bottom = c.top + 18 * (kHelpLines - 1) + cy;
        EXPECT_EQ(Count32(255, 240, 125, 0, c.top), 0);
        EXPECT_EQ(Count32(255, 240, 125, bottom, c.h), 0);
        EXPECT_EQ(Count32(255, 240, 125, 0, c.h, 0, 20), 0);  // lines start at x = 20
        for (int k = 0; k < kHelpLines; ++k)
            EXPECT_GT(Count32(255, 240, 125, c.top + 18 * k, c.top + 18 * k + cy), 0) << k;
        EXPECT_TRUE(ovl.bShowHelp);
    }
}

// The help takes the same share of the picture at every height: its line pitch, measured on the
// drawn lines (the rows holding the overlay colour, one run per line), as a share of the height.
TEST_F(OverlayTest, HelpLinePitchIsTheSameShareOfEveryHeight) {
    struct Size {
        int w, h;
    };
    double shares[3] = {};
    int i = 0;
    for (const Size& sz : {Size{640, 480}, Size{1920, 1080}, Size{3840, 2160}}) {
        SCOPED_TRACE(sz.h);
        Open(sz.w, sz.h, 32);
        ovl.bShowHelp = true;
        DrawOverlays();
        const std::vector<uint8_t> px = Back();
        std::vector<int> starts;  // the first row of each run of rows with overlay text
        bool inRun = false;
        for (int y = 0; y < sz.h; ++y) {
            bool text = false;
            for (int x = 0; x < sz.w && !text; ++x) {
                const uint8_t* p = px.data() + (static_cast<size_t>(y) * sz.w + x) * 4;
                text = p[0] == 125 && p[1] == 240 && p[2] == 255;
            }
            if (text && !inRun) starts.push_back(y);
            inRun = text;
        }
        ASSERT_EQ(starts.size(), static_cast<size_t>(kHelpLines));  // every line drawn, apart
        const double pitch = static_cast<double>(starts.back() - starts.front()) / (kHelpLines - 1);
        shares[i++] = pitch / sz.h;
    }
    const double lo = *std::min_element(shares, shares + 3), hi = *std::max_element(shares, shares + 3);
    EXPECT_LE(hi / lo, 1.2) << shares[0] << " " << shares[1] << " " << shares[2];
}

// A key's status line is drawn in the message line's place and outlasts a lock message's 30
// frames: 2 s at the measured rate.
TEST_F(OverlayTest, StatusLineShowsForTwoSecondsAtAnyRate) {
    Open(320, 200, 32);
    struct Case {
        float fps;
        int frames;
    };
    for (const Case& c : {Case{60.0f, 120}, Case{144.0f, 288}, Case{10.0f, 30}, Case{-1.0f, 60}}) {
        eng.fFPS = c.fps;
        ovl.iLockMsgFrames = 10;
        ShowStatusLine(" - shifting on - ");
        EXPECT_EQ(ovl.iStatusMsgFrames, c.frames) << c.fps;
        EXPECT_EQ(ovl.iLockMsgFrames, 0);
    }
    ClearBack();
    DrawOverlays();
    EXPECT_EQ(ovl.iStatusMsgFrames, 59);
    EXPECT_GT(Count32(255, 240, 125, eng.iMarginRows, eng.iMarginRows + 16), 0);
}

TEST_F(OverlayTest, OverlayColourInEveryDepth) {
    struct Case {
        int bits;
        bool is555;
        uint32_t text;  // the pixel value of 255, 240, 125
    };
    // 8 bits: a grey ramp, whose entry nearest to the overlay colour is 207.
    for (int i = 0; i < 256; ++i)
        pal.palShown[i] =
            PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
    for (const Case& c : {Case{8, false, 207}, Case{16, false, 0xff8f}, Case{16, true, 0x7fcf},
                          Case{24, false, 0xfff07d}, Case{32, false, 0xfff07d}}) {
        SCOPED_TRACE(c.bits);
        Headless_SetPitchPadding(c.bits == 16 ? 6 : 0);  // text follows the pitch, not the width
        Open(320, 200, c.bits, c.is555);
        {
            uint8_t* bits;
            int pitch;
            ASSERT_TRUE(Disp_Lock(kSurfBack, &bits, &pitch));
            std::fill(bits, bits + static_cast<size_t>(pitch) * 200, 0x55);
            Disp_Unlock(kSurfBack);
        }
        DrawMessageLine(kHintText);
        const std::vector<uint8_t> px = Back();
        const int bpp = c.bits / 8;
        int text = 0, black = 0, other = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x) {
                uint32_t v = 0;
                for (int b = 0; b < bpp; ++b)
                    v |= static_cast<uint32_t>(px[(static_cast<size_t>(y) * 320 + x) * bpp + b]) << (8 * b);
                if (c.bits == 32) v &= 0xffffff;
                if (v == c.text)
                    ++text;
                else if (v == 0)
                    ++black;
                else
                    ++other;
                if (y < eng.iMarginRows || y >= eng.iMarginRows + 16) {
                    EXPECT_NE(v, c.text);
                    EXPECT_NE(v, 0u);
                }
            }
        EXPECT_GT(text, 50);
        EXPECT_GT(black, text);  // the opaque cell behind the glyphs
        EXPECT_GT(other, 0);     // the rest of the surface is untouched
    }
}

TEST_F(OverlayTest, NearestPaletteIndexPrefersTheLowestOfEquals) {
    // Entries other than 3 and 9 are black, so black has many exact matches and index 0 wins; 225
    // is equally far from 3 and 9, and 3 wins.
    PaletteEntry p[256] = {};
    p[3] = PaletteEntry{200, 200, 200, 0};
    p[9] = PaletteEntry{200, 200, 200, 0};
    EXPECT_EQ(Text_NearestIndex(p, TextColor{0, 0, 0}), 0);
    EXPECT_EQ(Text_NearestIndex(p, TextColor{225, 225, 225}), 3);
}

}  // namespace

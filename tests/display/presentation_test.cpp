// SPDX-License-Identifier: GPL-3.0-or-later
// presentation_test.cpp -- the working picture on the back surface: colours of every depth,
// the band rows only, row pitch, the clearing frames, and the vector paths against the tables
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "config/settings.h"
#include "display/display.h"
#include "display/overlay.h"
#include "display/pixel_convert.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/palette.h"
#include "platform/display.h"
#include "platform/test_hooks.h"
#include "sound/cd_control.h"
#include "test_util.h"

namespace {

// The channel tables as the engine start fills them for each depth.
void FillTables(int bits) {
    for (int v = 0; v < 256; ++v) {
        const int s = v >= 128 ? 255 : 2 * v;
        if (bits == 16) {
            eng.T1[v] = static_cast<uint8_t>(s >> 3);
            eng.T2[v] = static_cast<uint8_t>(s >> 2);
        } else {
            eng.T1[v] = static_cast<uint8_t>(s);
        }
    }
}

// A headless frame of w x h at the given depth with its own working picture; the map step
// is kept out (the screen is locked) so only the presentation runs.
struct Frame {
    std::vector<uint8_t> vs;
    Frame(int w, int h, int bits, int z555 = 0, int pitchPad = 0) {
        ResetSettings();
        ResetEngine();
        ResetEffects();
        ResetDisplay();
        settings.FXW = w;
        settings.FXH = h;
        settings.iDispBits = bits;
        settings.Z_16bit555 = static_cast<uint8_t>(z555);
        ComputeFrameGeometry();
        FillTables(bits);
        eng.bScreenLocked = true;
        vs.assign(static_cast<size_t>(w) * h * BytesPerPixel(), 0);
        eng.VS1 = vs.data();
        EXPECT_TRUE(Disp_SelectBackend("headless"));
        Headless_ResetTestHooks();
        Headless_SetPitchPadding(pitchPad);
        EXPECT_TRUE(Disp_CreateWindow(true, w, h));
        EXPECT_TRUE(Disp_CreateSurfaces(w, h, bits, z555 == 1));
    }
    ~Frame() {
        eng.VS1 = nullptr;
        Disp_Release();
        Headless_ResetTestHooks();
        ResetEngine();
        ResetDisplay();
        ResetSettings();
    }
    void SetPixel(int x, int y, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 0) {
        uint8_t* p = vs.data() + (static_cast<size_t>(y) * settings.FXW + x) * 4;
        p[0] = b, p[1] = g, p[2] = r, p[3] = a;
    }
    // The back surface's bytes and pitch.
    const uint8_t* Back(int* pitch) {
        uint8_t* bits = nullptr;
        EXPECT_TRUE(Disp_Lock(kSurfBack, &bits, pitch));
        Disp_Unlock(kSurfBack);
        return bits;
    }
};

TEST(Presentation, ColoursOfEveryDepthOnBothPaths) {
    struct Case {
        const char* name;
        int bits, z555;
        uint8_t b, g, r;
        std::vector<uint8_t> want;  // the surface bytes of the pixel (colour bytes only for 32)
    };
    const std::vector<Case> cases = {
        {"5-6-5", 16, 0, 0, 64, 255, {0x00, 0xfc}},  // red 31, green 128 >> 2 = 32
        {"5-5-5", 16, 1, 0, 64, 255, {0x00, 0x7e}},  // red 31, green 128 >> 3 = 16
        {"2 selects 5-6-5", 16, 2, 0, 64, 255, {0x00, 0xfc}},
        {"5-6-5 blue", 16, 0, 100, 0, 0, {25, 0}},  // 200 >> 3
        {"32: 100 as 200", 32, 0, 100, 128, 200, {200, 255, 255}},
        {"24: unchanged", 24, 0, 100, 128, 200, {100, 128, 200}},
    };
    for (const Case& c : cases) {
        for (bool fast : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fast ? " fast" : " table"));
            Frame f(40, 16, c.bits, c.z555);
            eng.bMMX = fast;
            f.SetPixel(7, 8, c.b, c.g, c.r, 77);
            Merge_All_VS_To_Backbuffer();
            int pitch;
            const uint8_t* s = f.Back(&pitch);
            const int bpp = c.bits / 8;
            const uint8_t* px = s + 8 * pitch + 7 * bpp;
            for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(px[i], c.want[i]) << "byte " << i;
            if (c.bits == 32) {
                EXPECT_EQ(px[3], fast ? 154 : 0);  // s(77) on the fast path only
            }
        }
    }
}

TEST(Presentation, EightBitIndicesAtEveryWidth) {
    // 52 is a multiple of neither 32 nor 40: every width is presented all the same.
    for (int w : {52, 64, 80, 33}) {
        for (bool fast : {false, true}) {
            for (int pad : {0, 12}) {
                SCOPED_TRACE(testing::Message()
                             << "width " << w << (fast ? " fast" : " plain") << " pad " << pad);
                Frame f(w, 12, 8, 0, pad);
                eng.bMMX = fast;
                for (size_t i = 0; i < f.vs.size(); ++i) f.vs[i] = static_cast<uint8_t>(i * 7 + 1);
                Merge_All_VS_To_Backbuffer();
                int pitch;
                const uint8_t* s = f.Back(&pitch);
                ASSERT_EQ(pitch, w + pad);
                for (int y = 4; y < 8; ++y)
                    EXPECT_EQ(std::memcmp(s + y * pitch, f.vs.data() + y * w, w), 0) << "row " << y;
            }
        }
    }
}

TEST(Presentation, OnlyTheBandRowsAreWritten) {
    // iMarginRows 4 of 48 rows: rows 4 ... 43 come from the picture, the others keep what the
    // surface held (zeros of the clearing, or a status line drawn there).
    for (int bits : {8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        Frame f(24, 48, bits, 0, 4);
        ASSERT_EQ(eng.iMarginRows, 4);
        eng.bMMX = true;
        std::fill(f.vs.begin(), f.vs.end(), 60);
        disp.iClearEdgeFrames = 0;
        fx.iFrameCount = 100;
        uint8_t* bits0;
        int pitch;
        ASSERT_TRUE(Disp_Lock(kSurfBack, &bits0, &pitch));
        std::memset(bits0, 0xab, static_cast<size_t>(pitch) * 48);
        Merge_All_VS_To_Backbuffer();
        const int rowBytes = 24 * (bits / 8);
        for (int y = 0; y < 48; ++y) {
            const bool band = y >= 4 && y < 44;
            const uint8_t* row = bits0 + y * pitch;
            EXPECT_EQ(row[0] == 0xab, !band) << "row " << y;
            EXPECT_EQ(row[rowBytes - 1] == 0xab, !band) << "row " << y;
            EXPECT_EQ(row[rowBytes], 0xab) << "row " << y << ": the padding stays untouched";
        }
    }
}

TEST(Presentation, ClearsTheWholeSurfaceInItsFrames) {
    // Start value 4: frames 1 to 4; frame 30 raises it to 3: frames 30 to 32. Frames 1 ... 19
    // also log, the lock keeps the map step out; none of that touches the clearing.
    Frame f(16, 16, 32);
    eng.bMMX = true;
    std::vector<int> cleared;
    for (int frame = 1; frame <= 40; ++frame) {
        fx.iFrameCount = frame;
        uint8_t* bits;
        int pitch;
        ASSERT_TRUE(Disp_Lock(kSurfBack, &bits, &pitch));
        bits[0] = 0xab;  // row 0 lies in the margin: only a clearing resets it
        Merge_All_VS_To_Backbuffer();
        if (bits[0] == 0) cleared.push_back(frame);
    }
    EXPECT_EQ(cleared, (std::vector<int>{1, 2, 3, 4, 30, 31, 32}));
    EXPECT_EQ(disp.iClearEdgeFrames, 0);
}

TEST(Presentation, FailedLockPresentsNothing) {
    // Also in 32-bit frames, where the fade steps do nothing, the countdown is set.
    Frame f(16, 16, 32);
    ResetPalette();
    std::fill(f.vs.begin(), f.vs.end(), 50);
    fx.iFrameCount = 5;
    Headless_FailLocks(1);
    Merge_All_VS_To_Backbuffer();
    EXPECT_EQ(pal.iPaletteFade, 3);
    ResetPalette();
    EXPECT_EQ(disp.iClearEdgeFrames, 4) << "the clearing waits for a frame that is presented";
    int pitch;
    const uint8_t* s = f.Back(&pitch);
    EXPECT_EQ(s[8 * pitch], 0);
}

std::vector<std::string> g_cdCommands;
int RecordCd(const char* cmd, char* reply, size_t size) {
    g_cdCommands.push_back(cmd);
    if (reply && size) reply[0] = 0;
    return 0;
}

TEST(Presentation, CdStartsInFrame25WhenAskedTo) {
    struct Case {
        int frame, state, disable, autostart;
        std::vector<std::string> sent;
        int stateAfter;
    };
    const std::vector<Case> cases = {
        {25, CD_PAUSED, 0, 1, {"resume cdaudio wait"}, CD_PLAYING},
        {25, CD_STOPPED, 0, 1, {"stop cdaudio", "seek cdaudio to 1", "play cdaudio"}, CD_PLAYING},
        {25, CD_PLAYING, 0, 1, {}, CD_PLAYING},
        {25, CD_NOCONTROL, 0, 1, {}, CD_NOCONTROL},
        {25, CD_STOPPED, 1, 1, {}, CD_STOPPED},  // CD controls switched off
        {25, CD_STOPPED, 0, 0, {}, CD_STOPPED},  // no automatic start wanted
        {24, CD_STOPPED, 0, 1, {}, CD_STOPPED},
        {26, CD_PAUSED, 0, 1, {}, CD_PAUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " state " << c.state);
        Frame f(16, 16, 32);
        ResetCd();
        ResetOverlays();
        CdSetCommandHook(RecordCd);
        g_cdCommands.clear();
        settings.g_bDisableCdControls = c.disable;
        settings.g_bAutostartCD = c.autostart;
        cd.CdState = c.state;
        fx.iFrameCount = c.frame;
        Merge_All_VS_To_Backbuffer();
        EXPECT_EQ(g_cdCommands, c.sent);
        EXPECT_EQ(cd.CdState, c.stateAfter);
        EXPECT_EQ(ovl.iCdMsgFrames, c.sent.empty() ? 0 : 30);
    }
    CdSetCommandHook(nullptr);
    ResetCd();
    ResetOverlays();
}

// Random rows of odd lengths through each vector level: colours equal to the table paths.
TEST(PixelConvert, FastPathsEqualTablePathsAtOddWidths) {
    std::mt19937 rng(7);
    std::vector<uint8_t> src(4 * 300);
    for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
    // Put the saturation edge in: 127, 128 and 255 in every channel.
    for (int i = 0; i < 12; ++i) src[i] = (i % 3 == 0) ? 127 : (i % 3 == 1) ? 128 : 255;
    const int levels = ConvertVectorLevel();
    const std::vector<int> widths = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 47, 63, 65, 255, 300};
    for (int level = 0; level <= levels; ++level) {
        SetConvertVectorLevel(level);
        for (int n : widths) {
            SCOPED_TRACE(testing::Message() << "level " << level << " width " << n);
            for (bool is555 : {false, true}) {
                FillTables(16);
                std::vector<uint8_t> a(2 * n + 8, 0xee), b(2 * n + 8, 0xee);
                Convert16_Table(src.data(), a.data(), n, is555, eng.T1, eng.T2);
                Convert16_Fast(src.data(), b.data(), n, is555);
                EXPECT_EQ(a, b) << (is555 ? "5-5-5" : "5-6-5");
            }
            {
                std::vector<uint8_t> a(3 * n + 8, 0xee), b(3 * n + 8, 0xee);
                Convert24_Table(src.data(), a.data(), n);
                Convert24_Fast(src.data(), b.data(), n);
                EXPECT_EQ(a, b) << "24";
            }
            // Every start of the row against a 32-byte edge: long rows are streamed from
            // the first aligned pixel on.
            for (int shift = 0; shift < 8; ++shift) {
                FillTables(32);
                std::vector<uint8_t> a(4 * n + 8, 0xee), buf(4 * n + 8 + 64, 0xee);
                const size_t at = (64 - reinterpret_cast<uintptr_t>(buf.data()) % 32 + 4 * shift) % 32;
                uint8_t* b = buf.data() + at;
                Convert32_Table(src.data(), a.data(), n, eng.T1);
                Convert32_Fast(src.data(), b, n);
                ConvertFinish();
                for (int i = 0; i < 4 * n + 8; ++i) {
                    if (i < 4 * n && i % 4 == 3) {
                        ASSERT_EQ(a[i], 0);
                        ASSERT_EQ(b[i], src[i] >= 128 ? 255 : 2 * src[i]);
                    } else {
                        ASSERT_EQ(a[i], b[i]) << "32, byte " << i << ", shift " << shift;
                    }
                }
                for (size_t i = 0; i < at; ++i) ASSERT_EQ(buf[i], 0xee) << "written before the row";
            }
        }
    }
    SetConvertVectorLevel(levels);
    ResetEngine();
}

}  // namespace

namespace {

// A whole headless run: frame 30 raises the clearing count to 3, frames 30 and 31 use two.
TEST(PresentationRun, ClearingCountInTheStateDump) {
    testutil::TempDir dir;
    const auto r = testutil::RunKyvel(
        dir, "--render=/dev/null --frames=31 --size=64x48 --bits=16 --seed=3 --dump-state=s.json");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string json = testutil::ReadFile(dir / "s.json");
    EXPECT_EQ(testutil::JsonNumber(json, "iClearEdgeFrames"), 1) << json.substr(0, 400);
}

}  // namespace

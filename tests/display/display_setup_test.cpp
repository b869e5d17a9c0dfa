// SPDX-License-Identifier: GPL-3.0-or-later
// display_setup_test.cpp -- the video-mode list and its nearest match, and the display set-up:
// the configured mode, the fallback, the desktop mode, the failures with texts and exit codes
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "core/debug_log.h"
#include "display/display.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "platform/display.h"
#include "platform/events.h"
#include "platform/paths.h"
#include "platform/regstore.h"
#include "platform/system.h"
#include "platform/test_hooks.h"
#include "shell/options.h"
#include "shell/shell.h"
#include "test_util.h"

namespace {

// Builds a mode as a display would report it. Only 16-bit and 24/32-bit modes get colour masks;
// other depths keep the masks a fresh VideoModeDesc has, which the log test below expects to be 0.
// In 16 bits, is555 moves red and green down one bit and drops a green bit (0x07e0 becomes
// 0x03e0).
VideoModeDesc Mode(int w, int h, int bits, bool is555 = false) {
    VideoModeDesc m;
    m.width = w, m.height = h, m.bits = bits;
    if (bits == 16) {
        m.rmask = is555 ? 0x7c00 : 0xf800;
        m.gmask = is555 ? 0x03e0 : 0x07e0;
        m.bmask = 0x1f;
    } else if (bits >= 24) {
        m.rmask = 0xff0000, m.gmask = 0xff00, m.bmask = 0xff;
    }
    return m;
}

// The layout is told by the green mask alone, as 0x03e0 is the five-bit green of 5-5-5. The text
// has the same form as Best(), so both can be compared with the same literals.
std::string Str(const VideoModeDesc& m) {
    return std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bits) +
           (m.bits == 16 ? (m.gmask == 0x03e0 ? "/555" : "/565") : "");
}

// Names the entry that listing has picked. A negative index means no entry matched and must be
// caught before VidList is indexed. An entry holds its layout as a flag rather than as masks.
std::string Best() {
    if (disp.iBestVidMode < 0) return "none";
    const VideoModeEntry& e = disp.VidList[disp.iBestVidMode];
    return std::to_string(e.iWidth) + "x" + std::to_string(e.iHeight) + "x" + std::to_string(e.iBits) +
           (e.iBits == 16 ? (e.i555 ? "/555" : "/565") : "");
}

// Settings wanting w x h x bits, an empty list, the debug log on in a folder of its own.
struct ModeListTest : ::testing::Test {
    testutil::TempDir dir;
    void SetUp() override {
        testutil::UseConfigDir(dir);
        ResetSettings();
        ResetDisplay();
        ResetDebugLog();
        // Comes after ResetSettings, which would undo it; the tests below read the log that this
        // switches on.
        settings.bDebugMode = 1;
    }
    void TearDown() override {
        ResetSettings();
        ResetDisplay();
        ResetDebugLog();
    }
    // Has to be called before List: the best entry is chosen while the modes are being reported,
    // against the settings as they stand then.
    void Want(int w, int h, int bits, int z555 = 0) {
        settings.FXW = w, settings.FXH = h, settings.iDispBits = bits;
        settings.Z_16bit555 = static_cast<uint8_t>(z555);
    }
    // Reports the modes one by one in the given order, which the tests rely on, since order
    // decides between equally close modes. Clearing first keeps entries and the best index of an
    // earlier case out.
    void List(const std::vector<VideoModeDesc>& modes) {
        ClearModeList();
        for (const VideoModeDesc& m : modes) EnumModesCallback(m, nullptr);
    }
};

TEST_F(ModeListTest, NearestMatchDependsOnTheOrderOfTheList) {
    struct Case {
        int w, h, bits, z555;
        std::vector<VideoModeDesc> modes;
        const char* best;
    };
    // Worked through: for 1024x768x24, depths 16 and 32 are both 8 bits away, so the later 32
    // wins. For 1000x700, 1024x768 is off by 24 and 68, and 960x700 by 40 and 0; each is closer in
    // one direction only, so whichever came first stays.
    const std::vector<Case> cases = {
        // Two equally close modes: the last one reported wins.
        {1024, 768, 24, 0, {Mode(800, 600, 32), Mode(1024, 768, 16), Mode(1024, 768, 32)}, "1024x768x32"},
        // A mode closer in one respect but farther in another never replaces the best.
        {1000, 700, 32, 0, {Mode(1024, 768, 32), Mode(960, 700, 32)}, "1024x768x32"},
        {1000, 700, 32, 0, {Mode(960, 700, 32), Mode(1024, 768, 32)}, "960x700x32"},
        // The wanted 16-bit layout decides between otherwise equal modes, in either order.
        {800, 600, 16, 1, {Mode(800, 600, 16, false), Mode(800, 600, 16, true)}, "800x600x16/555"},
        {800, 600, 16, 1, {Mode(800, 600, 16, true), Mode(800, 600, 16, false)}, "800x600x16/555"},
        {800, 600, 16, 0, {Mode(800, 600, 16, false), Mode(800, 600, 16, true)}, "800x600x16/565"},
        // Depths other than 8, 16, 24 and 32 are not listed.
        {640, 480, 15, 0, {Mode(640, 480, 15)}, "none"},
    };
    for (const Case& c : cases) {
        std::string order;
        for (const auto& m : c.modes) order += Str(m) + " ";
        SCOPED_TRACE(order);
        Want(c.w, c.h, c.bits, c.z555);
        List(c.modes);
        EXPECT_EQ(Best(), c.best);
    }
}

TEST_F(ModeListTest, EntriesTextsAndTheCopyIntoTheSettings) {
    Want(640, 480, 32);
    // Five modes go in and four come out: the 12-bit one is dropped, so the last mode lands at
    // index 3 and not 4.
    List({Mode(640, 480, 8), Mode(1280, 1024, 32), Mode(320, 200, 16, true), Mode(640, 480, 12),
          Mode(320, 200, 16)});
    ASSERT_EQ(disp.iNumVidModes, 4);
    EXPECT_STREQ(disp.VidList[0].szText, " 640 x  480    8-bit");
    EXPECT_STREQ(disp.VidList[1].szText, "1280 x 1024   32-bit       [recommended]");
    // The two 16-bit layouts of one size read differently.
    EXPECT_STREQ(disp.VidList[2].szText, " 320 x  200   16-bit (5-5-5)");
    EXPECT_STREQ(disp.VidList[3].szText, " 320 x  200   16-bit (5-6-5)");
    EXPECT_EQ(disp.VidList[2].i555, 1);
    EXPECT_EQ(disp.VidList[0].i555, 0);

    // Set by hand, so the copy is tested apart from the matching. Entry 2 is the 5-5-5 one; Want
    // left Z_16bit555 at 0, so the 1 expected below can only come from the entry.
    disp.iBestVidMode = 2;
    UseBestListedMode();
    EXPECT_EQ(settings.FXW, 320);
    EXPECT_EQ(settings.FXH, 200);
    EXPECT_EQ(settings.iDispBits, 16);
    EXPECT_EQ(settings.Z_16bit555, 1);

    const std::string log = testutil::ReadFile(DebugLogPath());
    // The line size is width times bits over 8: 640 * 8 / 8 = 640 here and 640 * 12 / 8 = 960
    // below. An unlisted mode is logged too, but without "okay".
    EXPECT_NE(log.find("video mode: 640x480x8, linearsize=640, Rmask=0, Gmask=0, Bmask=0, "
                       "RGBAmask=0  - okay\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("video mode: 640x480x12, linearsize=960, Rmask=0, Gmask=0, Bmask=0, "
                       "RGBAmask=0 \n"),
              std::string::npos)
        << log;
}

// With 513 modes, the first 511 fill slots 0 to 510 and bring the count to 511, where it stays.
// The last two both go to slot 511, so the width left there is 100 + 512 = 612, and each of them
// logs the warning once.
TEST_F(ModeListTest, OverflowKeepsOverwritingTheLastEntry) {
    Want(1, 1, 32);
    ClearModeList();
    for (int i = 0; i < 513; ++i) EnumModesCallback(Mode(100 + i, 100, 32), nullptr);
    EXPECT_EQ(disp.iNumVidModes, 511);
    EXPECT_EQ(disp.VidList[511].iWidth, 612);
    const std::string log = testutil::ReadFile(DebugLogPath());
    size_t n = 0;
    for (size_t at = log.find("TOO MANY VIDEO MODES"); at != std::string::npos;
         at = log.find("TOO MANY VIDEO MODES", at + 1))
        ++n;
    EXPECT_EQ(n, 2u);
}

// The whole set-up on the headless display, with modes, results and failures injected.
struct SetupTest : ::testing::Test {
    testutil::TempDir dir;
    void SetUp() override {
        testutil::UseConfigDir(dir);
        ResetSettings();
        ResetEngine();
        ResetEffects();
        ResetDisplay();
        ResetShell();
        ResetOptions();
        ResetDebugLog();
        settings.bDebugMode = 1;
        settings.SoundEnabled = 0;
        settings.g_bDisableCdControls = 1;
        shell.iRunMode = kRunNormal;
        // A fatal failure in SetUp makes gtest skip the test body, so no test here runs on another
        // backend.
        ASSERT_TRUE(Disp_SelectBackend("headless"));
        // Clears faults, mode lists and recorded calls of an earlier test; otherwise they would
        // show up in Asked() or fail the wrong step.
        Headless_ResetTestHooks();
    }
    void TearDown() override {
        // Goes first, while the engine and display state it works on has not been reset. It also
        // runs after tests whose set-up failed, so it has to cope with nothing being left to
        // release.
        finiObjects();
        Headless_ResetTestHooks();
        ResetDebugLog();
        ResetSettings();
        ResetEngine();
        ResetDisplay();
    }
    // Unlike the list fixture's Want, this one also recomputes the engine's frame and margin
    // values, which are derived from the settings and would otherwise still describe the old size.
    void Want(int w, int h, int bits, int z555 = 0) {
        settings.FXW = w, settings.FXH = h, settings.iDispBits = bits;
        settings.Z_16bit555 = static_cast<uint8_t>(z555);
        ComputeMargins();
    }
    // Every mode requested from the display, in order, refused ones included; this is how the
    // tests count the attempts.
    std::vector<std::string> Asked() {
        std::vector<std::string> v;
        for (const auto& m : Headless_SetModeCalls()) v.push_back(Str(m));
        return v;
    }
    std::string Log() { return testutil::ReadFile(DebugLogPath()); }
};

TEST_F(SetupTest, ConfiguredModeAndTheLogOfASuccessfulSetUp) {
    Want(64, 48, 8);
    shell.szIniPath = "/home/someone/.config/kyvel/kyvel.ini";
    ASSERT_EQ(InitDirectDraw(DisplayRequestFromOptions()), 1);
    EXPECT_EQ(Asked(), std::vector<std::string>{"64x48x8"});
    EXPECT_TRUE(Disp_IsCreated());
    // Compared with a fresh detection rather than a constant, so the test holds on processors with
    // and without MMX.
    EXPECT_EQ(eng.bMMX, DetectMMX());
    const PaletteEntry* p = Headless_Palette();
    EXPECT_EQ(p[200].peRed + p[200].peGreen + p[200].peBlue, 0) << "the palette starts black";
    uint8_t* bits;
    int pitch;
    ASSERT_TRUE(Disp_Lock(kSurfBack, &bits, &pitch));
    // One byte per pixel at 8 bits, so the pitch equals the width.
    EXPECT_EQ(pitch, 64);

    // The lines in their order (others may come between them).
    const std::vector<std::string> lines = {
        eng.bMMX ? "MMX detected!" : "MMX not detected.",
        ".INI file to use:",
        "/home/someone/.config/kyvel/kyvel.ini",
        "creating main window...",
        "showwindow & updatewindow...",
        "directdrawcreate()...",
        "  guid = 0x",
        "setcooplevel()...",
        "setdisplaymode()...",
        "createsurface()...",
        "getattachedsurface()...",
        "Primary surface is in system memory.",
        "Back surface is in system memory.",
        "DirectDraw setup complete!",
        "palette init complete.",
        "palette applied.",
    };
    const std::string log = Log();
    size_t at = 0;
    for (const std::string& l : lines) {
        // The leading newline makes the text match only at the start of a line. Searching on from
        // just past that newline keeps the order strict and stops one log line from serving two
        // entries.
        const size_t found = log.find("\n" + l, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << l << "\n" << log;
        at = found + 1;
    }
}

TEST_F(SetupTest, RefusedModeFallsBackToTheNearestListedOnce) {
    Headless_SetModeList({Mode(640, 480, 32), Mode(800, 600, 16, false), Mode(800, 600, 16, true)});
    Want(1024, 768, 24);
    ASSERT_EQ(InitDirectDraw(DisplayRequestFromOptions()), 1);
    // Depths 16 and 32 are equally far from 24, and 800x600 is nearer in size than 640x480. The
    // 5-6-5 mode wins although 5-5-5 is reported later, because Z_16bit555 is 0.
    EXPECT_EQ(Asked(), (std::vector<std::string>{"1024x768x24", "800x600x16/565"}));
    EXPECT_EQ(settings.FXW, 800);
    EXPECT_EQ(settings.FXH, 600);
    EXPECT_EQ(settings.iDispBits, 16);
    EXPECT_EQ(settings.Z_16bit555, 0);
    // Four margin rows at top and bottom leave 592 of 600 rows. The value shows that the margins
    // were recomputed for the fallback size, not kept from 1024x768.
    EXPECT_EQ(eng.iBandPixels, 800 * (600 - 2 * 4));
    const std::string log = Log();
    EXPECT_NE(log.find("WARNING: SetDisplayMode failed at 1024 x 768 x 24...\n"), std::string::npos);
    EXPECT_NE(log.find("...trying again at nearest match: 800 x 600 x 16...\n"), std::string::npos);
}

TEST_F(SetupTest, NoStoredModeTakesTheCurrentOne) {
    Headless_SetCurrentMode(320, 240, 32);
    // -1 stands for no stored size. Want is not used here, so the margins and frame size checked
    // below must come from the set-up itself.
    settings.FXW = -1;
    settings.FXH = -1;
    ASSERT_EQ(InitDirectDraw(DisplayRequestFromOptions()), 1);
    EXPECT_EQ(Asked(), std::vector<std::string>{"320x240x32"});
    EXPECT_EQ(eng.iMarginRows, 4);
    EXPECT_EQ(eng.iFramePixels, 320 * 240);
}

TEST_F(SetupTest, NothingUsableListedKeepsTheFrameAsItIs) {
    // 15-bit modes are not listed, so there is no nearest match to retry with: a single request is
    // made and the set-up still succeeds.
    Headless_SetModeList({Mode(640, 480, 15)});
    Want(64, 48, 32);
    ASSERT_EQ(InitDirectDraw(DisplayRequestFromOptions()), 1);
    EXPECT_EQ(Asked(), std::vector<std::string>{"64x48x32"});
    uint8_t* bits;
    int pitch;
    ASSERT_TRUE(Disp_Lock(kSurfBack, &bits, &pitch));
    EXPECT_EQ(pitch, 64 * 4) << "the surfaces have the frame's size";
}

TEST_F(SetupTest, FailuresShowTheirTextAndReleaseEverything) {
    struct Case {
        const char* name;
        std::vector<std::pair<HeadlessFault, int>> faults;
        const char* text;  // on standard error: "kyvel: CAPTION: TEXT"
    };
    // Faults of one kind are used up in turn. A device error of 5 is final, while -1 leads to a
    // second try with the default device; when that fails with -2, the text shows the second
    // error, fffffffe. In "second refusal" the nearest listed mode is 64x48x32 itself, so the text
    // names the wanted size.
    const std::vector<Case> cases = {
        {"window", {{kFaultWindow, 1}}, "kyvel: ERROR: The window could not be opened on the display"},
        {"device",
         {{kFaultDevice, 5}},
         "kyvel: ERROR: The display could not be started (error 00000005): check that"},
        {"device gone, default too",
         {{kFaultDevice, -1}, {kFaultDevice, -2}},
         "The display could not be started (error fffffffe)"},
        {"exclusive",
         {{kFaultExclusive, 0x887600e1}},
         "kyvel: ERROR INITIALIZING KYVEL: Kyvel could not take the display for full screen "
         "(error 887600e1): try kyvel --window"},
        {"mode list",
         {{kFaultSetMode, 1}, {kFaultEnum, 1}},
         "kyvel: ERROR: Sorry!  Your display doesn't support the 64x48x32 video mode: choose"},
        {"second refusal",
         {{kFaultSetMode, 1}, {kFaultSetMode, 1}},
         "Sorry!  Your display doesn't support the 64x48x32 video mode"},
        {"surfaces", {{kFaultSurfaces, 1}}, "kyvel: ERROR: The picture's surfaces could not be made"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Headless_ResetTestHooks();
        // The wanted mode is in the list, so it is the injected fault that makes a case fail.
        Headless_SetModeList({Mode(640, 480, 32), Mode(64, 48, 32)});
        for (const auto& f : c.faults) Headless_InjectFault(f.first, f.second);
        Want(64, 48, 32);
        testing::internal::CaptureStderr();
        EXPECT_EQ(InitDirectDraw(DisplayRequestFromOptions()), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_FALSE(Disp_IsCreated());
        // A failed set-up must also leave no engine buffer behind, not just no display.
        EXPECT_EQ(eng.VS1, nullptr);
        ResetDebugLog();
    }
}

TEST_F(SetupTest, ADeviceNoLongerPresentFallsBackToTheDefault) {
    // Only the first attempt fails; no fault is left for the default device, so the set-up
    // succeeds.
    Headless_InjectFault(kFaultDevice, -1);
    Want(64, 48, 32);
    EXPECT_EQ(InitDirectDraw(DisplayRequestFromOptions()), 1);
}

TEST_F(SetupTest, FailedSetUpEndsTheRunWithExitCodeOne) {
    // Goes through the command-line run instead of calling InitDirectDraw, to check that the
    // set-up's 0 becomes exit code 1.
    opts.bLongOptions = true;
    opts.bHeadless = true;
    opts.render = "/dev/null";
    opts.frames = 3;
    opts.sizeW = 64;
    opts.sizeH = 48;
    Headless_InjectFault(kFaultExclusive, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(KyvelRunLong(), 1);
    // Ends the capture and drops the text; without this call standard error would stay redirected
    // for later tests.
    testing::internal::GetCapturedStderr();
    // TearDown resets none of the options, events, clock or read-only flag, so they are put back
    // here for the tests that follow.
    ResetOptions();
    Events_Reset();
    Clock_Reset();
    Reg_SetReadOnly(false);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// sdl_backend_test.cpp -- the SDL display backend on SDL's display-less "dummy" video driver:
// the emulated modes, windowed and full-screen mode setting, every depth shown through the
// texture, the scaling undone for mouse positions, and SDL events turned into ours
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/display.h"
#include "platform/events.h"
#include "platform/sdl/display_sdl.h"
#include "platform/sdl/events_sdl.h"

#if __has_include(<SDL.h>)
#include <SDL.h>

namespace {

// Puts the SDL backend through the general Disp_ calls, with two Sdl_ hooks for what those calls
// cannot show: the colour on screen and a lost device. Picture tests write raw bytes through a
// lock, flip, then read a shown pixel or lock a surface again to see what the flip left there.
// Event tests push an SDL event and compare what polling gives back. The calls go in the order
// window, mode where one is set, surfaces, palette for 8 bits, drawing. The fixture holds no data:
// the backend is shared by the whole process, so setup selects it and teardown puts the headless
// one back.
struct SdlBackendTest : ::testing::Test {
    void SetUp() override {
        // SDL reads this variable when its video part starts, so it has to be set before the
        // backend is selected. The 1 replaces a value already in the environment, which could
        // otherwise open a real window.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(Disp_SelectBackend("sdl"));
    }
    void TearDown() override {
        // Runs after a failed assertion too, so a test that stops halfway still gives up its
        // window before the backend changes.
        Disp_RestoreDisplayMode();
        Disp_Release();
        Disp_SelectBackend("headless");
    }
    // Fills the back surface through Lock and shows it.
    void Show(const std::vector<uint8_t>& rowBytes, int h) {
        uint8_t* bits;
        int pitch;
        ASSERT_TRUE(Disp_Lock(kSurfBack, &bits, &pitch));
        // Rows are stepped by the pitch, which may be larger than the bytes of one row.
        for (int y = 0; y < h; ++y) std::memcpy(bits + y * pitch, rowBytes.data(), rowBytes.size());
        Disp_Unlock(kSurfBack);
        ASSERT_TRUE(Disp_Flip());
    }
};

void Collect(const VideoModeDesc& m, void* ctx) {
    static_cast<std::vector<VideoModeDesc>*>(ctx)->push_back(m);
}

TEST_F(SdlBackendTest, EveryDepthIsListedAndFullScreenTakesListedSizesOnly) {
    int w, h, bits;
    ASSERT_TRUE(Disp_CurrentMode(&w, &h, &bits));
    EXPECT_EQ(bits, 32);
    ASSERT_TRUE(Disp_CreateWindow(false, 64, 48));
    static const uint8_t kDefault[16] = {};
    // The device calls report 0 for success and a negative value for failure, unlike the bool
    // calls around them.
    EXPECT_EQ(Disp_CreateDevice(kDefault), 0);
    uint8_t gone[16] = {};
    gone[0] = 99;  // display 98 does not exist
    EXPECT_LT(Disp_CreateDevice(gone), 0);
    EXPECT_EQ(Disp_SetExclusive(), 0);

    std::vector<VideoModeDesc> modes;
    ASSERT_TRUE(Disp_EnumModes(Collect, &modes));
    // Each size comes once per pixel format, five in all. The check for at least five also keeps
    // the indexing below inside the vector.
    ASSERT_EQ(modes.size() % 5, 0u);
    ASSERT_GE(modes.size(), 5u);
    // 16 stands twice because both 16-bit layouts are listed; the green mask tells them apart,
    // five bits in 0x03e0 and six in 0x07e0.
    const int depths[] = {8, 16, 16, 24, 32};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(modes[i].bits, depths[i]);
    EXPECT_EQ(modes[1].gmask, 0x03e0u);  // 5-5-5
    EXPECT_EQ(modes[2].gmask, 0x07e0u);  // 5-6-5

    EXPECT_TRUE(Disp_SetMode(w, h, 8, false));
    EXPECT_TRUE(Disp_SetMode(modes[0].width, modes[0].height, 16, true));
    EXPECT_FALSE(Disp_SetMode(w + 3, h, 32, false)) << "a size the display does not offer";
    // 5-5-5 is asked for as 16 bits with the last argument true, so a depth of 15 is refused even
    // at a listed size.
    EXPECT_FALSE(Disp_SetMode(w, h, 15, false));
}

TEST_F(SdlBackendTest, DesktopWindowTakesAnySize) {
    ASSERT_TRUE(Disp_CreateWindow(true, 320, 200));
    EXPECT_EQ(Disp_SetExclusive(), 0);
    // A size no display would list, with rows of 333 x 3 = 999 bytes, which is not a multiple of
    // four.
    EXPECT_TRUE(Disp_SetMode(333, 201, 24, false));
    EXPECT_FALSE(Disp_SetMode(0, 201, 24, false));
}

TEST_F(SdlBackendTest, EachDepthIsShownInItsColours) {
    struct Case {
        int bits;
        bool is555;
        std::vector<uint8_t> pixel;  // surface bytes of one pixel
        uint8_t r, g, b;             // shown colour
    };
    const std::vector<Case> cases = {
        {32, false, {0x10, 0x80, 0xf0, 0x00}, 0xf0, 0x80, 0x10},
        {24, false, {0x10, 0x80, 0xf0}, 0xf0, 0x80, 0x10},
        {16, false, {0x00, 0xf8}, 0xff, 0x00, 0x00},  // 5-6-5 red 31
        {16, false, {0xe0, 0x07}, 0x00, 0xff, 0x00},  // 5-6-5 green 63
        {16, true, {0x00, 0x7c}, 0xff, 0x00, 0x00},   // 5-5-5 red 31
        {16, true, {0x1f, 0x00}, 0x00, 0x00, 0xff},   // 5-5-5 blue 31
        {8, false, {7}, 12, 34, 56},                  // palette entry 7
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << (c.is555 ? " 5-5-5" : "") << " " << int(c.r) << ","
                                        << int(c.g) << "," << int(c.b));
        ASSERT_TRUE(Disp_CreateWindow(true, 16, 8));
        ASSERT_TRUE(Disp_SetMode(16, 8, c.bits, c.is555));
        ASSERT_TRUE(Disp_CreateSurfaces(16, 8, c.bits, c.is555));
        if (c.bits == 8) {
            PaletteEntry pal[256] = {};
            pal[7] = {12, 34, 56, 0};
            ASSERT_TRUE(Disp_CreatePalette(pal));
        }
        std::vector<uint8_t> row;
        for (int x = 0; x < 16; ++x) row.insert(row.end(), c.pixel.begin(), c.pixel.end());
        Show(row, 8);
        uint8_t rgb[3];
        ASSERT_TRUE(Sdl_ReadShownPixel(5, 3, rgb));
        // Widening 5 and 6-bit channels to 8 bits is SDL's, and may round either way.
        const int tol = c.bits == 16 ? 1 : 0;
        EXPECT_NEAR(rgb[0], c.r, tol);
        EXPECT_NEAR(rgb[1], c.g, tol);
        EXPECT_NEAR(rgb[2], c.b, tol);
        Disp_Release();
    }
}

TEST_F(SdlBackendTest, FlipKeepsThePreviousPictureOnTheBackSurface) {
    ASSERT_TRUE(Disp_CreateWindow(true, 8, 8));
    ASSERT_TRUE(Disp_CreateSurfaces(8, 8, 32, false));
    // 32 bytes are one row of 8 pixels at 4 bytes. After the second flip 0x22 is in front and 0x11
    // behind; a flip that merely copied would leave 0x22 on both.
    Show(std::vector<uint8_t>(32, 0x11), 8);
    Show(std::vector<uint8_t>(32, 0x22), 8);
    uint8_t* bits;
    int pitch;
    ASSERT_TRUE(Disp_Lock(kSurfBack, &bits, &pitch));
    EXPECT_EQ(bits[0], 0x11);
    ASSERT_TRUE(Disp_Lock(kSurfPrimary, &bits, &pitch));
    EXPECT_EQ(bits[0], 0x22);
}

TEST_F(SdlBackendTest, BarsBesideANarrowerFrameAreBlackWhateverWasShownThere) {
    // A frame that fills the window is drawn without clearing first; one that does not gets
    // black bars, also where the frame before had drawn.
    ASSERT_TRUE(Disp_CreateWindow(true, 16, 8));
    ASSERT_TRUE(Disp_CreateSurfaces(16, 8, 32, false));
    Show(std::vector<uint8_t>(16 * 4, 0xff), 8);
    uint8_t rgb[3];
    ASSERT_TRUE(Sdl_ReadShownPixel(1, 4, rgb));
    EXPECT_EQ(rgb[0], 0xff);
    ASSERT_TRUE(Disp_CreateSurfaces(8, 8, 32, false));
    Show(std::vector<uint8_t>(8 * 4, 0xff), 8);
    ASSERT_TRUE(Sdl_ReadShownPixel(1, 4, rgb));  // left bar
    EXPECT_EQ(rgb[0], 0);
    EXPECT_EQ(rgb[1], 0);
    EXPECT_EQ(rgb[2], 0);
    ASSERT_TRUE(Sdl_ReadShownPixel(8, 4, rgb));  // the frame
    EXPECT_EQ(rgb[0], 0xff);
}

TEST_F(SdlBackendTest, LostDeviceFailsTheFlipUntilRestored) {
    ASSERT_TRUE(Disp_CreateWindow(true, 8, 8));
    ASSERT_TRUE(Disp_CreateSurfaces(8, 8, 32, false));
    Sdl_NoteDeviceReset();
    EXPECT_FALSE(Disp_Flip());
    EXPECT_TRUE(Disp_Restore(kSurfPrimary));
    EXPECT_TRUE(Disp_Restore(kSurfBack));
    EXPECT_TRUE(Disp_Flip());
}

// Pushes one SDL event and takes what comes out of our event source.
std::vector<Event> Deliver(SDL_Event e) {
    // The queue must be empty beforehand, or older events would be counted with this one. One SDL
    // event may give none, one or several of ours.
    SDL_PushEvent(&e);
    std::vector<Event> out;
    Event ev;
    while (Sdl_PollEvent(&ev)) out.push_back(ev);
    return out;
}

TEST_F(SdlBackendTest, EventsBecomeCharactersCtrlMouseFocusCloseAndQuit) {
    // A 320 x 240 frame in a 640 x 240 window: shown at x 160 ... 479, full height.
    ASSERT_TRUE(Disp_CreateWindow(true, 640, 240));
    ASSERT_TRUE(Disp_CreateSurfaces(320, 240, 32, false));
    ASSERT_TRUE(Disp_Flip());
    Event ev;
    while (Sdl_PollEvent(&ev)) {
    }

    // Text input: one character per code point, of any length; what is no character is dropped.
    struct TextCase {
        const char* text;
        std::vector<int> chars;
    };
    const TextCase texts[] = {
        {"n1\xc3\xa9\xe2\x82\xac", {'n', '1', 0xe9, 0x20ac}},  // n, 1, e-acute, euro sign
        {"\xd0\xb6\xd1\x8f", {0x436, 0x44f}},                  // Cyrillic zhe, ya
        {"\xf0\x9d\x84\x9e\xf4\x8f\xbf\xbf", {0x1d11e, 0x10ffff}},
        // A surrogate, an overlong slash, a cut sequence, a stray continuation byte, past 0x10FFFF.
        {"\xed\xa0\x80w\xc0\xafx\xe2\x82y\x80z\xf4\x90\x80\x80", {'w', 'x', 'y', 'z'}},
    };
    SDL_Event e = {};
    std::vector<Event> got;
    for (const TextCase& t : texts) {
        e = {};
        e.type = SDL_TEXTINPUT;
        std::strcpy(e.text.text, t.text);
        got = Deliver(e);
        std::vector<int> chars;
        for (const Event& g : got) {
            EXPECT_EQ(g.type, kEvChar);
            chars.push_back(g.ch);
        }
        EXPECT_EQ(chars, t.chars) << t.text;
    }

    struct KeyCase {
        SDL_Keycode key;
        EventType type;
        int ch;
    };
    for (const KeyCase& k : {KeyCase{SDLK_ESCAPE, kEvChar, 27}, KeyCase{SDLK_TAB, kEvChar, 9},
                             KeyCase{SDLK_LCTRL, kEvCtrlDown, 0}, KeyCase{SDLK_RCTRL, kEvCtrlDown, 0}}) {
        e = {};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k.key;
        got = Deliver(e);
        ASSERT_EQ(got.size(), 1u) << k.key;
        EXPECT_EQ(got[0].type, k.type);
        EXPECT_EQ(got[0].ch, k.ch);
    }
    e = {};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_a;  // letters come as text input, not as key presses
    EXPECT_TRUE(Deliver(e).empty());

    struct MoveCase {
        int wx, wy, fx, fy;
    };
    for (const MoveCase& m : {MoveCase{160, 0, 0, 0}, MoveCase{320, 120, 160, 120}, MoveCase{10, 239, 0, 239},
                              MoveCase{630, 5, 319, 5}}) {
        e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = m.wx;
        e.motion.y = m.wy;
        got = Deliver(e);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, kEvMouseMove);
        EXPECT_EQ(got[0].x, m.fx) << m.wx;
        EXPECT_EQ(got[0].y, m.fy) << m.wy;
    }

    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    got = Deliver(e);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, kEvMouseButton);

    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    got = Deliver(e);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, kEvClose);  // a request the window procedure may refuse

    e = {};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    got = Deliver(e);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, kEvKillFocus);

    e = {};
    e.type = SDL_QUIT;
    got = Deliver(e);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].type, kEvQuit);
}

}  // namespace

#endif

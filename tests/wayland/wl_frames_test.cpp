// SPDX-License-Identifier: GPL-3.0-or-later
// wl_frames_test.cpp -- the video driver chosen for a session, and a frame's place and pixels
// in a Wayland buffer of the window's aspect
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sdl/video_driver_sdl.h"
#include "platform/wayland/wl_present.h"

namespace {

TEST(VideoDriver, ChoiceFollowsTheAskThenTheSession) {
    struct Case {
        const char* kyvel;
        const char* sdl;
        const char* wayland;
        bool host;
        const char* want;  // "" leaves the choice to SDL
        bool warns;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, false, "", false},                 // X11 session: SDL's own order
        {nullptr, nullptr, "wayland-0", false, "wayland,x11", false},  // Wayland first, X11 if it fails
        {nullptr, nullptr, "", false, "", false},                      // an empty WAYLAND_DISPLAY is none
        {nullptr, "x11", "wayland-0", false, "", false},               // SDL_VIDEODRIVER is respected
        {"x11", nullptr, "wayland-0", false, "x11", false},            // the project's own override
        {"wayland", "x11", "wayland-0", false, "wayland", false},      // ... outranks SDL_VIDEODRIVER
        {"auto", nullptr, "wayland-0", false, "wayland,x11", false},
        {"bogus", nullptr, "wayland-0", false, "wayland,x11", true},
        {"wayland", nullptr, "wayland-0", true, "x11", false},  // a host's window is an X window
    };
    for (const Case& c : cases) {
        VideoDriverAsk ask;
        ask.kyvelDisplay = c.kyvel;
        ask.sdlDriver = c.sdl;
        ask.waylandDisplay = c.wayland;
        ask.hostWindow = c.host;
        const char* why = nullptr;
        const std::string got = VideoDriver_Choose(ask, &why);
        SCOPED_TRACE(std::string(c.kyvel ? c.kyvel : "-") + " " + (c.sdl ? c.sdl : "-") + " " +
                     (c.wayland ? c.wayland : "-") + (c.host ? " host" : ""));
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(why != nullptr, c.warns);
    }
}

TEST(WlLayout, FrameCentredInABufferOfTheWindowsAspect) {
    struct Case {
        int fw, fh, ww, wh;
        WlLayout want;
    };
    const Case cases[] = {
        {1920, 1080, 960, 540, {1920, 1080, 0, 0}},      // scale 2: the frame is the output's pixels
        {1920, 1080, 1280, 720, {1920, 1080, 0, 0}},     // scale 1.5
        {640, 480, 1920, 1080, {853, 480, 106, 0}},      // 4:3 on 16:9: bars left and right
        {1920, 1080, 1000, 1000, {1920, 1920, 0, 420}},  // 16:9 in a square: bars above and below
        {640, 480, 0, 0, {640, 480, 0, 0}},              // window size not known yet
    };
    for (const Case& c : cases) {
        const WlLayout l = WlPresent_Layout(c.fw, c.fh, c.ww, c.wh);
        SCOPED_TRACE(std::to_string(c.fw) + "x" + std::to_string(c.fh) + " in " + std::to_string(c.ww) + "x" +
                     std::to_string(c.wh));
        EXPECT_EQ(l.bw, c.want.bw);
        EXPECT_EQ(l.bh, c.want.bh);
        EXPECT_EQ(l.fx, c.want.fx);
        EXPECT_EQ(l.fy, c.want.fy);
        // The frame always fits in the buffer.
        EXPECT_LE(l.fx + c.fw, l.bw);
        EXPECT_LE(l.fy + c.fh, l.bh);
    }
}

TEST(WlLayout, WindowPointsLandInTheFrame) {
    int fx = -1, fy = -1;
    // 640 x 480 shown on a 1920 x 1080 window: the bars map to the frame's edge columns.
    WlPresent_WindowToFrame(960, 540, 640, 480, 1920, 1080, &fx, &fy);
    EXPECT_EQ(fx, 320);
    EXPECT_EQ(fy, 240);
    WlPresent_WindowToFrame(0, 0, 640, 480, 1920, 1080, &fx, &fy);
    EXPECT_EQ(fx, 0);
    WlPresent_WindowToFrame(1919, 1079, 640, 480, 1920, 1080, &fx, &fy);
    EXPECT_EQ(fx, 639);
    EXPECT_EQ(fy, 479);
    WlPresent_WindowToFrame(-50, 99999, 640, 480, 1920, 1080, &fx, &fy);
    EXPECT_EQ(fx, 0);
    EXPECT_EQ(fy, 479);
}

TEST(WlConvert, EveryDepthGivesTheSameColours) {
    // One white-ish, one pure-red pixel per depth, in the surfaces' layouts; a padded pitch.
    uint32_t lut[256] = {};
    lut[7] = 0xffabcdef;
    lut[9] = 0xffff0000;
    struct Case {
        int bits;
        bool is555;
        std::vector<uint8_t> row;  // two pixels, then padding
        uint32_t want0, want1;
    };
    const Case cases[] = {
        {8, false, {7, 9, 0xee, 0xee}, 0xffabcdef, 0xffff0000},
        {16, false, {0xff, 0xff, 0x00, 0xf8, 0xee, 0xee}, 0xffffff, 0xff0000},  // 5-6-5
        {16, true, {0xff, 0x7f, 0x00, 0x7c, 0xee, 0xee}, 0xffffff, 0xff0000},   // 5-5-5
        {24, false, {0x10, 0x20, 0x30, 0x00, 0x00, 0xff, 0xee}, 0x302010, 0xff0000},
        {32, false, {0x10, 0x20, 0x30, 0x00, 0x00, 0x00, 0xff, 0x00, 0xee}, 0x302010, 0xff0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const int pitch = static_cast<int>(c.row.size());
        std::vector<uint8_t> src(c.row);
        src.insert(src.end(), c.row.begin(), c.row.end());  // two rows
        std::vector<uint32_t> dst(3 * 2, 0x12345678);       // stride 3: one pixel left alone
        WlPresent_Convert(src.data(), pitch, 2, 2, c.bits, c.is555, lut, dst.data(), 3);
        for (int y = 0; y < 2; ++y) {
            EXPECT_EQ(dst[y * 3] & 0xffffff, c.want0 & 0xffffff);
            EXPECT_EQ(dst[y * 3 + 1] & 0xffffff, c.want1 & 0xffffff);
            EXPECT_EQ(dst[y * 3 + 2], 0x12345678u) << "wrote past the frame's row";
        }
    }
}

}  // namespace

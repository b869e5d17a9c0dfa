// SPDX-License-Identifier: GPL-3.0-or-later
// fonts_test.cpp -- the overlay text's font is found by family through fontconfig: with the
// usual family hidden (a private FONTCONFIG_FILE) the help is drawn in another family after one
// line saying so; with no font at all one line says what cannot be drawn, and the run goes on
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_util.h"

namespace {

// The file fontconfig gives for a family ("" when fc-match is missing or finds another family).
std::string FontFileOf(const std::string& family) {
    FILE* p = popen(("fc-match -f '%{family}\\n%{file}' '" + family + "' 2>/dev/null").c_str(), "r");
    if (!p) return "";
    char buf[1024] = {};
    const size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    const std::string out(buf, n);
    const size_t nl = out.find('\n');
    if (nl == std::string::npos || out.substr(0, nl).find(family) == std::string::npos) return "";
    return out.substr(nl + 1);
}

// Pixels of the overlay text colour (255, 240, 125) in a PNG frame; -1 when it cannot be read.
long OverlayPixels(const std::string& path) {
    png_image img = {};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return -1;
    img.format = PNG_FORMAT_RGB;
    std::string px(PNG_IMAGE_SIZE(img), '\0');
    if (!png_image_finish_read(&img, nullptr, px.data(), 0, nullptr)) return -1;
    long n = 0;
    for (size_t i = 0; i + 2 < px.size(); i += 3)
        n += static_cast<unsigned char>(px[i]) == 255 && static_cast<unsigned char>(px[i + 1]) == 240 &&
             static_cast<unsigned char>(px[i + 2]) == 125;
    return n;
}

TEST(Fonts, FoundByFamilyWithOneLineForAFallbackOrNone) {
    const std::string mono = FontFileOf("DejaVu Sans Mono");
    if (mono.empty() || FontFileOf("DejaVu Sans").empty())
        GTEST_SKIP() << "fc-match or the DejaVu fonts are missing";
    struct Case {
        const char* name;
        const char* fontFile;  // the one font of the private configuration; nullptr: the system's
        const char* says;      // the one line on standard error; nullptr: nothing
        bool drawn;            // the help's text shows
    };
    const Case cases[] = {
        {"the system's fonts", nullptr, nullptr, true},
        {"only another family", mono.c_str(),
         "the font DejaVu Sans is not installed; the text is drawn in DejaVu Sans Mono", true},
        {"no font at all", "", "no font found", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        std::string env;
        if (c.fontFile) {
            testutil::MakeDirs(dir / "fonts");
            if (*c.fontFile) {
                ASSERT_EQ(
                    std::system(("cp '" + std::string(c.fontFile) + "' '" + dir.path + "/fonts/'").c_str()),
                    0);
            }
            testutil::WriteFile(dir / "fonts.conf",
                                "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                "<fontconfig><dir>" +
                                    dir.path + "/fonts</dir><cachedir>" + dir.path +
                                    "/cache</cachedir></fontconfig>\n");
            env = "FONTCONFIG_FILE='" + dir.path + "/fonts.conf'";
        }
        // The help shown from the first frame.
        const auto r = testutil::RunKyvelWith(
            dir, env, "--render=out --frames=2 --size=320x240 --seed=3 --keys=1:h --save=last");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        if (c.says) {
            EXPECT_NE(r.err.find(std::string("kyvel: ") + c.says), std::string::npos) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        const long pixels = OverlayPixels(dir / "out/frame000002.png");
        ASSERT_GE(pixels, 0);
        if (c.drawn)
            EXPECT_GT(pixels, 500) << "the help's ten lines";
        else
            EXPECT_EQ(pixels, 0);
    }
}

}  // namespace

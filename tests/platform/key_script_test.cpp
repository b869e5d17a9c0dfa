// SPDX-License-Identifier: GPL-3.0-or-later
// key_script_test.cpp -- the --keys script of headless runs: its text read as UTF-8 characters
// beside the escapes, and bytes that start no character
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/events.h"

namespace {

// The characters a script delivers, in order.
std::vector<int> Delivered(const std::string& text) {
    std::vector<KeyScriptEntry> script;
    std::string error;
    EXPECT_TRUE(ParseKeyScript(text, &script, &error)) << error;
    Events_UseScript(script, 0);
    std::vector<int> chars;
    Event ev;
    while (Events_Poll(&ev, 1000)) {
        EXPECT_EQ(ev.type, kEvChar);
        chars.push_back(ev.ch);
    }
    Events_Reset();
    return chars;
}

TEST(KeyScript, CharactersAreReadAsUtf8) {
    ASSERT_TRUE(Disp_SelectBackend("headless"));
    struct Case {
        const char* name;
        const char* text;
        std::vector<int> chars;
    };
    const Case cases[] = {
        {"escapes", "1:a\\e\\t\\r\\,\\\\", {'a', 27, 9, 13, ',', '\\'}},
        // p, a-umlaut, euro sign, Cyrillic ya, a 4-byte one; entries delivered in frame order.
        {"one to four bytes",
         "2:\xd1\x8f\xf0\x9d\x84\x9e,1:p\xc3\xa4\xe2\x82\xac",
         {'p', 0xe4, 0x20ac, 0x44f, 0x1d11e}},
        // Each byte starting no character stands for itself: a Latin-1 byte, a sequence cut
        // short by the comma, a stray continuation byte, a surrogate and an overlong form.
        {"not UTF-8",
         "1:\xe9t\xe2\x82,2:\x80\xed\xa0\x80\xc0\xaf",
         {0xe9, 't', 0xe2, 0x82, 0x80, 0xed, 0xa0, 0x80, 0xc0, 0xaf}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Delivered(c.text), c.chars);
    }
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// json_writer_test.cpp -- strings in the state dump: UTF-8 text kept as it is, everything else
// escaped so that the dump is always valid JSON
#include <gtest/gtest.h>

#include <string>

#include "core/json_writer.h"

namespace {

TEST(JsonWriter, StringsKeepTheirTextAndEscapeTheRest) {
    const struct {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"plain", "Caf", "\"Caf\""},
        {"UTF-8 of two and four bytes", "Caf\xc3\xa9 \xf0\x9f\x8e\xb5", "\"Caf\xc3\xa9 \xf0\x9f\x8e\xb5\""},
        {"quote, backslash, newline", "a\"b\\c\n", "\"a\\\"b\\\\c\\n\""},
        {"control byte and DEL", std::string("\x01\x7f", 2), "\"\\u0001\\u007f\""},
        {"a lone Latin-1 byte", "Caf\xe9", "\"Caf\\u00e9\""},
        {"a character cut short", "\xe2\x82", "\"\\u00e2\\u0082\""},
        {"an overlong form", "\xc0\xaf", "\"\\u00c0\\u00af\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        JsonWriter j;
        j.String(nullptr, c.in);
        EXPECT_EQ(j.out, c.out);
    }
}

}  // namespace

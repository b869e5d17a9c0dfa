// SPDX-License-Identifier: GPL-3.0-or-later
// utf8.h -- one UTF-8 character: decoded from the head of a text, or encoded into a buffer
#pragma once

#include <cstddef>

// The character at the head of s (n bytes): its length (1 to 4) with *cp set, or 0 when no
// well-formed character starts there (a continuation byte, a sequence cut short, an overlong
// form, a surrogate or a code point above 0x10FFFF).
inline size_t Utf8_Decode(const unsigned char* s, size_t n, char32_t* cp) {
    if (n == 0) return 0;
    const unsigned lead = s[0];
    if (lead < 0x80) {
        *cp = lead;
        return 1;
    }
    size_t len;
    char32_t v, least;
    if (lead >= 0xc2 && lead <= 0xdf)
        len = 2, v = lead & 0x1f, least = 0x80;
    else if (lead >= 0xe0 && lead <= 0xef)
        len = 3, v = lead & 0x0f, least = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4)
        len = 4, v = lead & 0x07, least = 0x10000;
    else
        return 0;
    if (n < len) return 0;
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xc0) != 0x80) return 0;
        v = (v << 6) | (s[i] & 0x3f);
    }
    if (v < least || v > 0x10ffff || (v >= 0xd800 && v <= 0xdfff)) return 0;
    *cp = v;
    return len;
}

// Writes code point cp as UTF-8 into out, which has room for `room` bytes: the bytes written
// (1 to 4), or 0 when cp is no character (a surrogate, above 0x10FFFF) or does not fit whole.
inline size_t Utf8_Encode(char32_t cp, char* out, size_t room) {
    if (cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    const size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (len > room) return 0;
    if (len == 1) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    static const unsigned char kLead[5] = {0, 0, 0xc0, 0xe0, 0xf0};
    for (size_t i = len - 1; i > 0; --i, cp >>= 6) out[i] = static_cast<char>(0x80 | (cp & 0x3f));
    out[0] = static_cast<char>(kLead[len] | cp);
    return len;
}

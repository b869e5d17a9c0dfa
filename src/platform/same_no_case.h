// SPDX-License-Identifier: GPL-3.0-or-later
// same_no_case.h -- names compared as the settings and INI files compare them: without regard
// to case, a name ending at a NUL byte it may hold
#pragma once

#include <cctype>
#include <string_view>

// strcasecmp(a, b) == 0 where a is read as a C string (up to a NUL byte it may hold).
inline bool SameNoCase(std::string_view a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && a[i] != '\0' && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return (i == a.size() || a[i] == '\0') && b[i] == '\0';
}

// SPDX-License-Identifier: GPL-3.0-or-later
// profile.h -- INI "profile" functions on the preset and custom-message file: sections of
// key=value lines, names matched without regard to case
#pragma once
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Copies the value of key in section into buf (cut to size - 1 characters and terminated), or
// def when the file, the section or the key is missing. Returns the number of characters copied.
size_t Profile_GetString(const char* section, const char* key, const char* def, char* buf, size_t size,
                         const char* path);

// The key's value read as a signed decimal integer (leading digits; 0 when none), or def when
// the key is missing.
int Profile_GetInt(const char* section, const char* key, int def, const char* path);

// An INI file read once, for several reads that must see the same text (all the keys of a
// preset): the *In functions read it as Profile_GetString and Profile_GetInt read the file.
struct ProfileText {
    std::string text;
    bool read = false;  // false when the file could not be opened: every key is missing
};
ProfileText Profile_Read(const char* path);
size_t Profile_GetStringIn(const ProfileText& file, const char* section, const char* key, const char* def,
                           char* buf, size_t size);
int Profile_GetIntIn(const ProfileText& file, const char* section, const char* key, int def);

// Sets key to value: an existing value is replaced in place, a missing key is added at the end
// of its section, a missing section at the end of the file; the file is created when needed.
// The file is rewritten atomically, keeping its line endings. Returns false (errno set) when it
// could not be written.
bool Profile_WriteString(const char* section, const char* key, const char* value, const char* path);

// Sets several keys of one section as Profile_WriteString does each, in the order given, with a
// single atomic rewrite of the file: a reader (or a crash) sees all of them or none.
bool Profile_WriteStrings(const char* section, const std::vector<std::pair<std::string, std::string>>& values,
                          const char* path);

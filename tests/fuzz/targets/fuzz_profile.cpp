// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_profile.cpp -- the INI profile functions on any file: reads of any section and key
// (cut to any buffer size and always terminated), and writes of one key and of several at once
// that read back as written while leaving every other key of the file as it read before.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "platform/profile.h"

namespace {

bool Printable(const std::string& s, const char* refused) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || std::strchr(refused, c)) return false;
    return true;
}

bool Trimmed(const std::string& s) { return s.empty() || (s.front() != ' ' && s.back() != ' '); }

// A name or value that a key line can carry unchanged.
bool Writable(const std::string& section, const std::string& key, const std::string& value) {
    const bool quoted =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    return Printable(section, "]") && Trimmed(section) && !key.empty() && Printable(key, "=") &&
           Trimmed(key) && key[0] != ';' && key[0] != '[' && Printable(value, "") && Trimmed(value) &&
           !quoted;
}

std::string Get(const std::string& section, const std::string& key, const std::string& path) {
    char buf[512];
    Profile_GetString(section.c_str(), key.c_str(), "\x01missing", buf, sizeof buf, path.c_str());
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Reader in(data, size);
    const size_t bufSize = in.Byte() % 80;
    const std::string section = in.Text(), key = in.Text(), value = in.Text();
    const std::string otherSection = in.Text(), otherKey = in.Text();
    const std::string path = fuzz::ConfigFile("kyvel.ini");
    fuzz::WriteFile(path, in.Rest());

    char buf[80];
    std::memset(buf, 'x', sizeof buf);
    const size_t got =
        Profile_GetString(section.c_str(), key.c_str(), value.c_str(), buf, bufSize, path.c_str());
    if (bufSize > 0) {
        fuzz::Check(got < bufSize && buf[got] == '\0' && std::strlen(buf) == got,
                    "a read is cut to the buffer and terminated");
    } else {
        fuzz::Check(got == 0 && buf[0] == 'x', "a read into no buffer writes nothing");
    }
    Profile_GetInt(section.c_str(), key.c_str(), -1, path.c_str());

    const std::string before = Get(otherSection, otherKey, path);
    const bool written = Profile_WriteString(section.c_str(), key.c_str(), value.c_str(), path.c_str());
    fuzz::Check(written, "the file could not be written");
    if (Writable(section, key, value)) {
        fuzz::Check(Get(section, key, path) == value, "a written value does not read back");
        const bool same = strcasecmp(section.c_str(), otherSection.c_str()) == 0 &&
                          strcasecmp(key.c_str(), otherKey.c_str()) == 0;
        if (!same) fuzz::Check(Get(otherSection, otherKey, path) == before, "a write changed another key");
    }

    // Two keys of the section in one write.
    const std::string second = key + "2", secondValue = value + "x";
    fuzz::Check(Profile_WriteStrings(section.c_str(), {{second, secondValue}, {key, value}}, path.c_str()),
                "the file could not be written at once");
    if (Writable(section, key, value) && Writable(section, second, secondValue)) {
        fuzz::Check(Get(section, key, path) == value && Get(section, second, path) == secondValue,
                    "values written at once do not read back");
    }
    return 0;
}

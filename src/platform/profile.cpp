// SPDX-License-Identifier: GPL-3.0-or-later
// profile.cpp -- INI profile reads and in-place writes
#include "platform/profile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "platform/same_no_case.h"

namespace {

// A value is read by searching the file's lines, once per key: the searches look at the
// lines in place rather than copying them.
std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The lines of the text without their line endings, as strings (to be changed and written back)
// or as views into the text (to be searched).
template <class Line>
std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        pos = nl + 1;
    }
    return lines;
}

// "[name]" lines; returns true and the trimmed name.
bool SectionName(std::string_view line, std::string_view* name) {
    const std::string_view t = TrimView(line);
    if (t.size() < 2 || t[0] != '[') return false;
    const size_t close = t.find(']');
    if (close == std::string_view::npos) return false;
    *name = TrimView(t.substr(1, close - 1));
    return true;
}

// "key=value" lines; the key and the value trimmed.
bool KeyLine(std::string_view line, std::string_view* key, std::string_view* value) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    *key = TrimView(line.substr(0, eq));
    if (key->empty() || (*key)[0] == ';') return false;
    *value = TrimView(line.substr(eq + 1));
    return true;
}

// Finds section and key. *sec_line is the section's header line index (-1 if missing),
// *sec_end the index after its last line, *key_line the key's line (-1 if missing).
template <class Line>
void Locate(const std::vector<Line>& lines, const char* section, const char* key, int* sec_line, int* sec_end,
            int* key_line, std::string* value) {
    *sec_line = -1;
    *sec_end = -1;
    *key_line = -1;
    std::string_view name, k, v;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        if (SectionName(lines[i], &name)) {
            if (*sec_line >= 0) {
                *sec_end = i;
                return;
            }
            if (SameNoCase(name, section)) *sec_line = i;
            continue;
        }
        if (*sec_line >= 0 && *key_line < 0 && KeyLine(lines[i], &k, &v) && SameNoCase(k, key)) {
            *key_line = i;
            if (value) *value = v;
        }
    }
    if (*sec_line >= 0) *sec_end = static_cast<int>(lines.size());
}

// The value of key in section of the text, searched line by line in place: the first section
// of that name, the first line of the key in it.
bool Lookup(const std::string& text, const char* section, const char* key, std::string* value) {
    bool inSection = false;
    std::string_view name, k, v;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string_view line(text.data() + pos, nl - pos);
        pos = nl + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (SectionName(line, &name)) {
            if (inSection) return false;
            inSection = SameNoCase(name, section);
            continue;
        }
        if (inSection && KeyLine(line, &k, &v) && SameNoCase(k, key)) {
            // A value enclosed in matching quotes is given without them.
            if (v.size() >= 2 &&
                ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
                v = v.substr(1, v.size() - 2);
            *value = v;
            return true;
        }
    }
    return false;
}

}  // namespace

ProfileText Profile_Read(const char* path) {
    ProfileText file;
    file.read = path && ReadWholeFile(path, &file.text);
    return file;
}

size_t Profile_GetStringIn(const ProfileText& file, const char* section, const char* key, const char* def,
                           char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    std::string value;
    if (!file.read || !Lookup(file.text, section, key, &value)) value = def ? def : "";
    // A NUL byte in the file ends the value: the count is that of the text the caller sees.
    value.resize(std::strlen(value.c_str()));
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    std::memcpy(buf, value.data(), n);
    buf[n] = '\0';
    return n;
}

int Profile_GetIntIn(const ProfileText& file, const char* section, const char* key, int def) {
    std::string value;
    if (!file.read || !Lookup(file.text, section, key, &value)) return def;
    const char* p = value.c_str();
    bool neg = false;
    if (*p == '-' || *p == '+') neg = (*p++ == '-');
    long long v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + (*p++ - '0');
        if (v > 0xffffffffLL) v = 0xffffffffLL;  // saturate; the result wraps to 32 bits below
    }
    return static_cast<int>(static_cast<unsigned int>(neg ? -v : v));
}

size_t Profile_GetString(const char* section, const char* key, const char* def, char* buf, size_t size,
                         const char* path) {
    if (!buf || size == 0) return 0;
    return Profile_GetStringIn(Profile_Read(path), section, key, def, buf, size);
}

int Profile_GetInt(const char* section, const char* key, int def, const char* path) {
    return Profile_GetIntIn(Profile_Read(path), section, key, def);
}

bool Profile_WriteStrings(const char* section, const std::vector<std::pair<std::string, std::string>>& values,
                          const char* path) {
    if (!path || !*path || !section) {
        errno = ENOENT;
        return false;
    }
    std::string text;
    std::vector<std::string> lines;
    // Only a missing file starts empty: one that cannot be read is not replaced by a file that
    // holds just the keys written here.
    if (ReadWholeFile(path, &text))
        lines = SplitLines<std::string>(text);
    else if (errno != ENOENT)
        return false;
    const size_t firstNl = text.find('\n');
    const char* eol =
        firstNl != std::string::npos && firstNl > 0 && text[firstNl - 1] == '\r' ? "\r\n" : "\n";
    for (const auto& [key, value] : values) {
        int s, e, k;
        Locate(lines, section, key.c_str(), &s, &e, &k, nullptr);
        if (k >= 0) {
            std::string_view oldKey, oldValue;
            KeyLine(lines[k], &oldKey, &oldValue);
            lines[k] = std::string(oldKey) + "=" + value;  // the file's own spelling of the key stays
        } else if (s >= 0) {
            int ins = e;
            while (ins > s + 1 && TrimView(lines[ins - 1]).empty()) --ins;
            lines.insert(lines.begin() + ins, key + "=" + value);
        } else {
            if (!lines.empty() && !TrimView(lines.back()).empty()) lines.push_back("");
            lines.push_back(std::string("[") + section + "]");
            lines.push_back(key + "=" + value);
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + eol;
    return WriteFileAtomic(path, out);
}

bool Profile_WriteString(const char* section, const char* key, const char* value, const char* path) {
    if (!key) return false;
    return Profile_WriteStrings(section, {{key, value ? value : ""}}, path);
}

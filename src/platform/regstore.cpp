// SPDX-License-Identifier: GPL-3.0-or-later
// regstore.cpp -- REGEDIT4 text file behind the settings store
#include "platform/regstore.h"

#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <cerrno>
#include <string_view>

#include "platform/paths.h"

namespace {
bool g_readOnly = false;  // headless runs: the store is never written
}

void Reg_SetReadOnly(bool readOnly) { g_readOnly = readOnly; }

const char* const kRegKeyLine = "[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]";

namespace {

// The lines are searched once per value read or set, so the searches below look at the lines
// in place rather than copying them.
std::string_view TrimView(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Index range [begin, end) of the lines that belong to our key, or begin = -1 when absent.
// Case is folded for ASCII letters only, whatever the process locale: the settings dialog's
// process runs in the user's, where (in Turkish) 'I' is no upper-case 'i'.
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The same names without regard to ASCII case; a name ends at a NUL byte it may hold.
bool SameAsciiNoCase(std::string_view a, std::string_view b) {
    const auto end = [](std::string_view s) { return s.substr(0, std::min(s.find('\0'), s.size())); };
    a = end(a);
    b = end(b);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

void KeyRange(const RegKey& key, int* begin, int* end) {
    *begin = -1;
    *end = static_cast<int>(key.lines.size());
    for (int i = 0; i < static_cast<int>(key.lines.size()); ++i) {
        const std::string_view t = TrimView(key.lines[i]);
        if (t.empty() || t[0] != '[') continue;
        if (*begin >= 0) {
            *end = i;
            return;
        }
        if (SameAsciiNoCase(t, kRegKeyLine)) *begin = i + 1;
    }
}

// Parses `"Name"=rest`; returns false for other lines. Name escapes \" and \\ are undone; rest
// points into the line.
bool ParseValueLine(std::string_view line, std::string* name, std::string_view* rest) {
    const std::string_view t = TrimView(line);
    if (t.size() < 3 || t[0] != '"') return false;
    name->clear();
    size_t i = 1;
    for (; i < t.size() && t[i] != '"'; ++i) {
        if (t[i] == '\\' && i + 1 < t.size()) ++i;
        name->push_back(t[i]);
    }
    if (i >= t.size()) return false;
    ++i;
    while (i < t.size() && t[i] == ' ') ++i;
    if (i >= t.size() || t[i] != '=') return false;
    *rest = TrimView(t.substr(i + 1));
    return true;
}

// A value's name as the index holds it: lower case, up to a NUL byte it may hold.
std::string IndexName(std::string_view name) {
    std::string s;
    for (char c : name) {
        if (c == '\0') break;
        s.push_back(AsciiLower(c));
    }
    return s;
}

void BuildIndex(const RegKey& key) {
    key.valueAt.clear();
    KeyRange(key, &key.keyBegin, &key.keyEnd);
    if (key.keyBegin >= 0) {
        std::string n;
        std::string_view r;
        for (int i = key.keyBegin; i < key.keyEnd; ++i)
            if (ParseValueLine(key.lines[i], &n, &r))
                key.valueAt.emplace(IndexName(n), i);  // the first line wins
    }
    key.indexed = true;
}

// The line of the first value of that name in our key (names compared without regard to case),
// or -1; rest gets the text after its '='.
int FindValue(const RegKey& key, const char* name, std::string* rest) {
    if (!key.indexed) BuildIndex(key);
    const auto it = key.valueAt.find(IndexName(name));
    if (it == key.valueAt.end()) return -1;
    if (rest) {
        std::string n;
        std::string_view r;
        ParseValueLine(key.lines[it->second], &n, &r);
        *rest = r;
    }
    return it->second;
}

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>* out) {
    out->clear();
    std::string s;
    for (char c : text)
        if (c != '\\' && !std::isspace(static_cast<unsigned char>(c))) s.push_back(c);
    if (s.empty()) return true;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(',', i);
        if (j == std::string::npos) j = s.size();
        std::string byte = s.substr(i, j - i);
        if (byte.empty() || byte.size() > 2) return false;
        unsigned v = 0;
        for (char c : byte) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(c) - 'a' + 10);
        }
        out->push_back(static_cast<uint8_t>(v));
        i = j + 1;
    }
    return true;
}

std::string QuoteName(const char* name) {
    std::string q = "\"";
    for (const char* p = name; *p; ++p) {
        if (*p == '"' || *p == '\\') q.push_back('\\');
        q.push_back(*p);
    }
    q += "\"";
    return q;
}

void SetLine(RegKey* key, const char* name, const std::string& line) {
    key->dirty = true;
    int at = FindValue(*key, name, nullptr);
    if (at >= 0) {
        key->lines[at] = line;
        return;
    }
    const int b = key->keyBegin, e = key->keyEnd;  // the index is up to date after FindValue
    if (b < 0) {
        if (!key->lines.empty() && !TrimView(key->lines.back()).empty()) key->lines.push_back("");
        key->lines.push_back(kRegKeyLine);
        key->lines.push_back(line);
        key->indexed = false;
        return;
    }
    // After the key's last non-blank line; the lines below it move down by one.
    int ins = e;
    while (ins > b && TrimView(key->lines[ins - 1]).empty()) --ins;
    key->lines.insert(key->lines.begin() + ins, line);
    for (auto& [n, at] : key->valueAt)
        if (at >= ins) ++at;
    key->valueAt.emplace(IndexName(name), ins);
    ++key->keyEnd;
}

}  // namespace

namespace {

// kLoadFailed: the file could not be read for now (no descriptor or memory to be had, an I/O
// error): nothing is known about it, so it is neither read nor replaced.
enum LoadResult { kLoadMissing, kLoadOk, kLoadUnreadable, kLoadFailed };

// UTF-16LE (after its mark) to UTF-8; false on a broken surrogate pair or an odd length.
bool Utf16ToUtf8(const std::string& in, std::string* out) {
    if (in.size() % 2) return false;
    out->clear();
    for (size_t i = 0; i < in.size(); i += 2) {
        uint32_t c = static_cast<uint8_t>(in[i]) | (static_cast<uint8_t>(in[i + 1]) << 8);
        if (c >= 0xd800 && c < 0xdc00) {
            if (i + 3 >= in.size()) return false;
            const uint32_t lo = static_cast<uint8_t>(in[i + 2]) | (static_cast<uint8_t>(in[i + 3]) << 8);
            if (lo < 0xdc00 || lo >= 0xe000) return false;
            c = 0x10000 + ((c - 0xd800) << 10) + (lo - 0xdc00);
            i += 2;
        } else if (c >= 0xdc00 && c < 0xe000) {
            return false;
        }
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out->push_back(static_cast<char>(0xc0 | (c >> 6)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else if (c < 0x10000) {
            out->push_back(static_cast<char>(0xe0 | (c >> 12)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
        } else {
            out->push_back(static_cast<char>(0xf0 | (c >> 18)));
            out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
            out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
            out->push_back(static_cast<char>(0x80 | (c & 0x3f)));
        }
    }
    return true;
}

// UTF-8 (as read from a UTF-16 file, so well formed) back to UTF-16LE, without the mark.
std::string Utf8ToUtf16(const std::string& in) {
    std::string out;
    auto unit = [&](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xff));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (size_t i = 0; i < in.size();) {
        const uint8_t b = static_cast<uint8_t>(in[i]);
        uint32_t c = b;
        int more = 0;
        if (b >= 0xf0)
            c = b & 0x07, more = 3;
        else if (b >= 0xe0)
            c = b & 0x0f, more = 2;
        else if (b >= 0xc0)
            c = b & 0x1f, more = 1;
        ++i;
        for (; more > 0 && i < in.size(); --more, ++i) c = (c << 6) | (static_cast<uint8_t>(in[i]) & 0x3f);
        if (c >= 0x10000) {
            c -= 0x10000;
            unit(0xd800 + (c >> 10));
            unit(0xdc00 + (c & 0x3ff));
        } else {
            unit(c);
        }
    }
    return out;
}

bool IsHeader(const std::string& t) {
    return t == "REGEDIT4" || SameAsciiNoCase(t, "Windows Registry Editor Version 5.00");
}

// Reads the file into key->lines, noting its mark and line ending. The first line that is
// neither blank nor a comment must be one of the two headers; otherwise the file is not ours
// to rewrite. An empty file (or one of blanks and comments only) reads as no file.
LoadResult LoadFile(RegKey* key) {
    key->lines.clear();
    key->indexed = false;
    key->encoding = RegKey::kPlain;
    key->crlf = false;
    key->unreadable = false;
    std::string text;
    if (!ReadWholeFile(key->path, &text)) {
        // Missing: no file, or a link to a file not made yet (the save makes it where the link
        // points). Anything else that cannot be read is not ours to replace.
        if (key->path.empty() || errno == ENOENT) return kLoadMissing;
        if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == ENOBUFS || errno == EAGAIN ||
            errno == EINTR || errno == EIO)
            return kLoadFailed;
        key->unreadable = true;
        return kLoadUnreadable;
    }
    if (text.rfind("\xef\xbb\xbf", 0) == 0) {
        key->encoding = RegKey::kUtf8Bom;
        text.erase(0, 3);
    } else if (text.rfind("\xff\xfe", 0) == 0) {
        std::string utf8;
        if (!Utf16ToUtf8(text.substr(2), &utf8)) {
            key->unreadable = true;
            return kLoadUnreadable;
        }
        key->encoding = RegKey::kUtf16;
        text = utf8;
    }
    const size_t firstNl = text.find('\n');
    key->crlf = firstNl != std::string::npos && firstNl > 0 && text[firstNl - 1] == '\r';
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        size_t len = nl - pos;
        if (len > 0 && text[pos + len - 1] == '\r') --len;
        key->lines.emplace_back(text, pos, len);
        pos = nl + 1;
    }
    while (!key->lines.empty() && TrimView(key->lines.back()).empty()) key->lines.pop_back();
    for (const std::string& l : key->lines) {
        const std::string_view t = TrimView(l);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (IsHeader(std::string(t))) return kLoadOk;
        key->unreadable = true;
        key->lines.clear();
        return kLoadUnreadable;
    }
    key->lines.clear();  // only blanks and comments: nothing to keep
    return kLoadMissing;
}

}  // namespace

bool Reg_OpenKey(RegKey* key) {
    key->path = SettingsPath();
    key->dirty = false;
    key->open = false;
    key->message.clear();
    if (LoadFile(key) != kLoadOk) {
        key->lines.clear();
        return false;
    }
    int b, e;
    KeyRange(*key, &b, &e);
    if (b < 0) {
        key->lines.clear();
        return false;
    }
    key->open = true;
    return true;
}

void Reg_CreateKey(RegKey* key) {
    // Held before the read: what is read is what the write replaces. A read-only store is never
    // written, so it needs no lock (and makes no folder for one).
    UnlockFolder(key->lockFd);
    key->lockFd = g_readOnly ? -1 : LockFolderOf(SettingsPath());
    if (Reg_OpenKey(key)) return;
    // A readable file keeps everything it holds (the key line is added with the first value);
    // otherwise a new file starts, and an unreadable one stays marked so it is set aside. One
    // that cannot be read for now stays as it is: the key is not opened and nothing is written.
    const LoadResult loaded = LoadFile(key);
    if (loaded == kLoadFailed) {
        key->message = "cannot read " + key->path + ": " + std::strerror(errno) + "; settings not saved";
        key->lines.clear();
        return;
    }
    if (loaded != kLoadOk) {
        key->lines = {"REGEDIT4", ""};
        key->indexed = false;
    }
    key->open = true;
}

bool Reg_QueryDword(const RegKey& key, const char* name, int32_t* out) {
    if (!key.open) return false;
    std::string rest;
    if (FindValue(key, name, &rest) < 0) return false;
    if (rest.rfind("dword:", 0) == 0) {
        std::string hex = rest.substr(6);
        if (hex.empty() || hex.size() > 8) return false;
        uint32_t v = 0;
        for (char c : hex) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
            v = v * 16 + static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                   ? c - '0'
                                                   : std::tolower(c) - 'a' + 10);
        }
        *out = static_cast<int32_t>(v);
        return true;
    }
    if (rest.rfind("hex:", 0) == 0) {
        std::vector<uint8_t> bytes;
        if (!ParseHexBytes(rest.substr(4), &bytes) || bytes.empty() || bytes.size() > 4) return false;
        uint32_t v = 0;
        for (size_t i = 0; i < bytes.size(); ++i) v |= static_cast<uint32_t>(bytes[i]) << (8 * i);
        *out = static_cast<int32_t>(v);
        return true;
    }
    return false;
}

bool Reg_QueryBinary(const RegKey& key, const char* name, uint8_t* out, size_t n) {
    if (!key.open) return false;
    std::string rest;
    if (FindValue(key, name, &rest) < 0 || rest.rfind("hex:", 0) != 0) return false;
    std::vector<uint8_t> bytes;
    if (!ParseHexBytes(rest.substr(4), &bytes) || bytes.size() != n) return false;
    std::memcpy(out, bytes.data(), n);
    return true;
}

bool Reg_QueryString(const RegKey& key, const char* name, std::string* out) {
    if (!key.open) return false;
    std::string rest;
    if (FindValue(key, name, &rest) < 0 || rest.size() < 2 || rest[0] != '"') return false;
    std::string v;
    size_t i = 1;
    for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        v.push_back(rest[i]);
    }
    if (i != rest.size() - 1) return false;  // no closing quote, or text after it
    *out = v;
    return true;
}

void Reg_SetDword(RegKey* key, const char* name, int32_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "=dword:%08x", static_cast<uint32_t>(value));
    SetLine(key, name, QuoteName(name) + buf);
}

void Reg_SetBinary(RegKey* key, const char* name, const uint8_t* data, size_t n) {
    std::string line = QuoteName(name) + "=hex:";
    char buf[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(buf, sizeof buf, i ? ",%02x" : "%02x", data[i]);
        line += buf;
    }
    SetLine(key, name, line);
}

void Reg_SetString(RegKey* key, const char* name, const std::string& value) {
    std::string clean;
    for (char c : value)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean.push_back(c);
    SetLine(key, name, QuoteName(name) + "=" + QuoteName(clean.c_str()));
}

namespace {
bool CloseKeyLocked(RegKey* key);
}

bool Reg_CloseKey(RegKey* key) {
    const bool ok = CloseKeyLocked(key);
    UnlockFolder(key->lockFd);
    key->lockFd = -1;
    return ok;
}

namespace {

bool CloseKeyLocked(RegKey* key) {
    if (!key->open) {  // never opened (its file could not be read): changes are not saved
        const bool ok = !key->dirty;
        key->dirty = false;
        return ok;
    }
    bool ok = true;
    if (key->open && key->dirty && !g_readOnly) {
        bool setAside = false;
        if (key->unreadable) {
            // Never write over a file we could not read: it moves aside first.
            const std::string bad = key->path + ".bad";
            if (rename(key->path.c_str(), bad.c_str()) != 0) {
                key->message = "cannot set the unreadable " + key->path + " aside as " + bad + ": " +
                               std::strerror(errno) + "; settings not saved";
                key->open = false;
                key->dirty = false;
                return false;
            }
            key->message = key->path + " could not be read as a settings file; kept as " + bad;
            setAside = true;
            key->unreadable = false;
            key->encoding = RegKey::kPlain;
            key->crlf = false;
        }
        std::string text;
        for (const std::string& l : key->lines) {
            text += l;
            text += key->crlf ? "\r\n" : "\n";
        }
        std::string bytes;
        if (key->encoding == RegKey::kUtf8Bom) bytes = "\xef\xbb\xbf";
        if (key->encoding == RegKey::kUtf16) {
            bytes = "\xff\xfe";
            bytes += Utf8ToUtf16(text);
        } else {
            bytes += text;
        }
        text.swap(bytes);
        ok = WriteFileAtomic(key->path, text);
        if (!ok) {
            const std::string why = std::strerror(errno);
            key->message +=
                (key->message.empty() ? "" : "; ") +
                ("cannot write " + key->path + ": " + why +
                 (setAside ? "; no new settings file was written" : "; the settings file is unchanged"));
        }
    }
    key->open = false;
    key->dirty = false;
    return ok;
}

}  // namespace

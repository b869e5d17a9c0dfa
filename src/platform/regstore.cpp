// regstore.cpp -- REGEDIT4 text file behind the settings store
#include "platform/regstore.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/paths.h"

namespace {
bool g_readOnly = false;  // headless runs: the store is never written
}

void Reg_SetReadOnly(bool readOnly) { g_readOnly = readOnly; }

const char* const kRegKeyLine = "[HKEY_CURRENT_USER\\SOFTWARE\\rovuruzodiduzivi]";

namespace {

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Index range [begin, end) of the lines that belong to our key, or begin = -1 when absent.
void KeyRange(const RegKey& key, int* begin, int* end) {
    *begin = -1;
    *end = static_cast<int>(key.lines.size());
    for (int i = 0; i < static_cast<int>(key.lines.size()); ++i) {
        std::string t = Trim(key.lines[i]);
        if (t.empty() || t[0] != '[') continue;
        if (*begin >= 0) {
            *end = i;
            return;
        }
        if (strcasecmp(t.c_str(), kRegKeyLine) == 0) *begin = i + 1;
    }
}

// Parses `"Name"=rest`; returns false for other lines. Name escapes \" and \\ are undone.
bool ParseValueLine(const std::string& line, std::string* name, std::string* rest) {
    std::string t = Trim(line);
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
    *rest = Trim(t.substr(i + 1));
    return true;
}

int FindValue(const RegKey& key, const char* name, std::string* rest) {
    int b, e;
    KeyRange(key, &b, &e);
    if (b < 0) return -1;
    std::string n, r;
    for (int i = b; i < e; ++i) {
        if (ParseValueLine(key.lines[i], &n, &r) && strcasecmp(n.c_str(), name) == 0) {
            if (rest) *rest = r;
            return i;
        }
    }
    return -1;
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
    int b, e;
    KeyRange(*key, &b, &e);
    if (b < 0) {
        if (!key->lines.empty() && !Trim(key->lines.back()).empty()) key->lines.push_back("");
        key->lines.push_back(kRegKeyLine);
        key->lines.push_back(line);
        return;
    }
    // After the key's last non-blank line.
    int ins = e;
    while (ins > b && Trim(key->lines[ins - 1]).empty()) --ins;
    key->lines.insert(key->lines.begin() + ins, line);
}

}  // namespace

bool Reg_OpenKey(RegKey* key) {
    key->path = SettingsPath();
    key->lines.clear();
    key->dirty = false;
    key->open = false;
    std::string text;
    if (!ReadWholeFile(key->path, &text)) return false;
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        key->lines.push_back(line);
        pos = nl + 1;
    }
    while (!key->lines.empty() && key->lines.back().empty()) key->lines.pop_back();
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
    if (Reg_OpenKey(key)) return;
    // Keep whatever else the file holds; only a missing header is added.
    std::string text;
    key->lines.clear();
    if (ReadWholeFile(key->path, &text) && text.rfind("REGEDIT4", 0) == 0) {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string::npos) nl = text.size();
            key->lines.push_back(text.substr(pos, nl - pos));
            pos = nl + 1;
        }
    } else {
        key->lines = {"REGEDIT4", ""};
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

bool Reg_CloseKey(RegKey* key) {
    bool ok = true;
    if (key->open && key->dirty && !g_readOnly) {
        std::string text;
        for (const std::string& l : key->lines) text += l + "\n";
        ok = WriteFileAtomic(key->path, text);
    }
    key->open = false;
    key->dirty = false;
    return ok;
}

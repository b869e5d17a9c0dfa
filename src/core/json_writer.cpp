// SPDX-License-Identifier: GPL-3.0-or-later
// json_writer.cpp -- a small streaming JSON writer for the state dump
#include "core/json_writer.h"

#include <cmath>
#include <cstdio>

#include "platform/utf8.h"

namespace {
// Text is UTF-8 (device and file names, the popup): whole characters are copied as they are.
// A byte that starts no well-formed character is written as the code point of its value.
void Escape(std::string* out, const std::string& s) {
    out->push_back('"');
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = bytes[i];
        char32_t cp;
        if (c >= 0x80) {
            if (const size_t n = Utf8_Decode(bytes + i, s.size() - i, &cp)) {
                out->append(s, i, n);
                i += n - 1;
                continue;
            }
        }
        switch (c) {
            case '"': *out += "\\\""; break;
            case '\\': *out += "\\\\"; break;
            case '\n': *out += "\\n"; break;
            case '\r': *out += "\\r"; break;
            case '\t': *out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7f) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    *out += buf;
                } else {
                    out->push_back(static_cast<char>(c));
                }
        }
    }
    out->push_back('"');
}
}  // namespace

void JsonWriter::Key(const char* key) {
    if (needComma) out.push_back(',');
    needComma = true;
    if (key) {
        Escape(&out, key);
        out.push_back(':');
    }
}

void JsonWriter::BeginObject(const char* key) {
    Key(key);
    out.push_back('{');
    needComma = false;
}
void JsonWriter::EndObject() {
    out.push_back('}');
    needComma = true;
}
void JsonWriter::BeginArray(const char* key) {
    Key(key);
    out.push_back('[');
    needComma = false;
}
void JsonWriter::EndArray() {
    out.push_back(']');
    needComma = true;
}
void JsonWriter::Int(const char* key, long long v) {
    Key(key);
    out += std::to_string(v);
}
void JsonWriter::Float(const char* key, double v) {
    Key(key);
    if (!std::isfinite(v)) {  // JSON has no infinities; null keeps the document valid
        out += "null";
        return;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", v);
    out += buf;
}
void JsonWriter::String(const char* key, const std::string& v) {
    Key(key);
    Escape(&out, v);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// json_writer.h -- a small streaming JSON writer for the state dump
#pragma once
#include <cstdint>
#include <string>

// Writes one JSON document into `out`. Keys and values are added in order; commas and
// nesting are handled here. Floats use %.9g so they read back as the same float.
struct JsonWriter {
    std::string out;
    bool needComma = false;

    void BeginObject(const char* key = nullptr);
    void EndObject();
    void BeginArray(const char* key = nullptr);
    void EndArray();
    void Int(const char* key, long long v);
    void Float(const char* key, double v);
    void Bool(const char* key, bool v) { Int(key, v ? 1 : 0); }
    void String(const char* key, const std::string& v);
    // A whole array of numbers under key, in order (any range of integers or floats).
    template <typename Range>
    void IntArray(const char* key, const Range& values) {
        BeginArray(key);
        for (const auto& v : values) Int(static_cast<long long>(v));
        EndArray();
    }
    template <typename Range>
    void FloatArray(const char* key, const Range& values) {
        BeginArray(key);
        for (const auto& v : values) Float(static_cast<double>(v));
        EndArray();
    }
    // Array elements.
    void Int(long long v) { Int(nullptr, v); }
    void Float(double v) { Float(nullptr, v); }

private:
    void Key(const char* key);
};

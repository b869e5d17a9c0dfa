// SPDX-License-Identifier: GPL-3.0-or-later
// pixel_convert.h -- row converters from the working picture's pixels to the surface layouts
// of each depth: the table paths and the vector fast paths, which give the same colours
#pragma once
#include <cstdint>

// Source rows hold 4 bytes per pixel (blue, green, red, unused) except in 8-bit frames
// (1 byte, a palette index). n is the number of pixels of the row; any n >= 0 works.
// s(v) below is min(255, 2v): colours are shown doubled with saturation.

// 8 bits: the indices as they are.
void Convert8_Row(const uint8_t* src, uint8_t* dst, int n);

// 16 bits through the channel tables: t1[v] = s(v) >> 3 and t2[v] = s(v) >> 2.
// 5-5-5: (s(R) >> 3) << 10 | (s(G) >> 3) << 5 | s(B) >> 3.
// 5-6-5: (s(R) >> 3) << 11 | (s(G) >> 2) << 5 | s(B) >> 3 (red and blue from t2 >> 1).
void Convert16_Table(const uint8_t* src, uint8_t* dst, int n, bool is555, const uint8_t* t1,
                     const uint8_t* t2);
// 24 bits: blue, green and red unchanged as three bytes (no doubling).
void Convert24_Table(const uint8_t* src, uint8_t* dst, int n);
// 32 bits through t1[v] = s(v); the fourth byte written as 0.
void Convert32_Table(const uint8_t* src, uint8_t* dst, int n, const uint8_t* t1);

// The fast paths compute the same colours directly (vector code where the processor has it).
// The 32-bit fast path writes s of the fourth source byte as the fourth byte.
void Convert16_Fast(const uint8_t* src, uint8_t* dst, int n, bool is555);
void Convert24_Fast(const uint8_t* src, uint8_t* dst, int n);
void Convert32_Fast(const uint8_t* src, uint8_t* dst, int n);
// Call after the last row of a frame: fast paths may write with streaming stores, which this
// orders before anything that follows (the surface unlock).
void ConvertFinish();

// The vector level the fast paths use: 0 plain code, 1 SSE2/SSSE3, 2 AVX2. Tests lower it
// to check every level against the table paths; it is never raised above what the processor has.
int ConvertVectorLevel();
void SetConvertVectorLevel(int level);

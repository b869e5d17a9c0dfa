// SPDX-License-Identifier: GPL-3.0-or-later
// text.h -- text onto a locked surface: fonts, opaque and transparent text, text extent.
// The same renderer serves a real display and headless runs (no display is needed).
#pragma once
#include <cstdint>

#include "platform/display.h"

struct TextFont;  // a loaded font at one size

struct TextColor {
    uint8_t r, g, b;
};

// A locked surface to draw on (the "device context" of the text operations).
struct TextSurface {
    uint8_t* bits = nullptr;                // top-left pixel
    int pitch = 0;                          // bytes per row
    int width = 0, height = 0;              // pixels
    int bitsPerPixel = 32;                  // 8, 16, 24 or 32
    bool is555 = false;                     // 16 bits: 5-5-5 instead of 5-6-5
    const PaletteEntry* palette = nullptr;  // 8 bits: colours become the nearest entry's index
};

// A proportional font whose cells are at most `height` pixels high; weight 700 and above is
// bold, a width below half the height picks a condensed face. nullptr when no font file can
// be loaded. Called by the popup text once.
TextFont* Text_CreateFont(int height, int width, int weight);

// The surface's default font (bold, 16-pixel cells), loaded on first use and kept; nullptr
// when no font file can be loaded. Used by the overlay lines and the help text.
TextFont* Text_DefaultFont();

// Releases a font made by Text_CreateFont (tests; fonts otherwise live for the process).
void Text_DestroyFont(TextFont* font);

// Width and height in pixels of text drawn in font; the height is the font's cell height even
// for an empty text. False when the text cannot be measured.
bool Text_Extent(TextFont* font, const char* text, int* cx, int* cy);

// Draws text with its cell's top-left at (x, y): in fg, and, when opaque, the whole cell
// (Text_Extent's size) first filled with bg. Everything outside the surface is clipped.
void Text_Out(const TextSurface& s, TextFont* font, int x, int y, const char* text, TextColor fg,
              TextColor bg, bool opaque);

// Index of the palette entry nearest to c (the lowest index among equals).
int Text_NearestIndex(const PaletteEntry* palette, TextColor c);

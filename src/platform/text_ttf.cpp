// SPDX-License-Identifier: GPL-3.0-or-later
// text_ttf.cpp -- text onto locked surfaces with SDL2_ttf and the fonts fontconfig finds by
// family (DejaVu Sans first); glyph shapes are rendered without smoothing, so every pixel is
// either text or untouched
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/text.h"

// Draws text by turning each string into a one-byte-per-pixel mask and then copying the mask into
// a locked surface in that surface's pixel format. Text_Extent and Text_Out both go through
// RenderShape, so a text is measured and drawn from the same cached mask. Fonts come from
// OpenFont, which starts SDL_ttf on first need and gives each font a fresh id. The shape cache
// matches on that id and the text, and id 0 marks a slot that matches no font.
struct TextFont {
    TTF_Font* ttf = nullptr;
    int id = 0;  // distinguishes fonts in the shape cache (an address may be reused)
};

namespace {

// The overlay text's families, in the order tried; any other installed face is the last resort.
const char* const kFamilies[] = {"DejaVu Sans", "DejaVu Sans Mono"};
constexpr const char* kFontPackage = "fonts-dejavu-core";

constexpr int kDefaultCellHeight = 16;
constexpr int kDefaultWeight = 700;
constexpr int kBoldWeight = 600;

// Either flag, once set, settles InitTtf for the process: a failed start is remembered and not
// tried again.
bool g_ttfReady = false;
bool g_ttfFailed = false;
int g_nextFontId = 1;
TextFont* g_default = nullptr;
bool g_defaultTried = false;

bool InitTtf() {
    if (g_ttfReady) return true;
    if (g_ttfFailed) return false;
    if (TTF_Init() != 0) {
        g_ttfFailed = true;
        return false;
    }
    g_ttfReady = true;
    return true;
}

// The shape of one rendered text: 1 where the glyphs cover a pixel.
struct Shape {
    int fontId = 0;
    std::string text;
    int w = 0, h = 0;
    std::vector<uint8_t> mask;
};

// Overlay and help lines repeat every frame: their shapes are kept so that steady text costs
// no rendering. Replaced round-robin.
constexpr int kShapeCacheSize = 24;
Shape g_shapes[kShapeCacheSize];
int g_nextShape = 0;

const Shape* RenderShape(TextFont* font, const char* text) {
    for (const Shape& s : g_shapes)
        if (s.fontId == font->id && s.text == text) return &s;
    Shape& s = g_shapes[g_nextShape];
    g_nextShape = (g_nextShape + 1) % kShapeCacheSize;
    s.fontId = font->id;
    s.text = text;
    s.w = 0;
    s.h = TTF_FontHeight(font->ttf);
    s.mask.clear();
    if (*text) {
        SDL_Surface* surf = TTF_RenderUTF8_Solid(font->ttf, text, SDL_Color{255, 255, 255, 255});
        if (!surf) {
            s.fontId = 0;  // not kept: nothing to measure or draw
            return nullptr;
        }
        s.w = surf->w;
        s.h = surf->h;
        s.mask.assign(static_cast<size_t>(s.w) * s.h, 0);
        const uint8_t* px = static_cast<const uint8_t*>(surf->pixels);
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x)
                s.mask[static_cast<size_t>(y) * s.w + x] = px[static_cast<size_t>(y) * surf->pitch + x] != 0;
        SDL_FreeSurface(surf);
    }
    return &s;
}

// The face fontconfig gives for family in the weight and width asked for; false when its best
// match is of another family (fontconfig always offers something while any font exists).
bool MatchFace(const char* family, bool bold, bool condensed, std::string* file, int* index,
               std::string* got) {
    FcPattern* pat = FcPatternCreate();
    if (!pat) return false;
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_WIDTH, condensed ? FC_WIDTH_CONDENSED : FC_WIDTH_NORMAL);
    FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &res);
    FcPatternDestroy(pat);
    if (!match) return false;
    bool same = false;
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
        if (i == 0) *got = reinterpret_cast<const char*>(name);
        same = same || FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0;
    }
    FcChar8* path = nullptr;
    const bool haveFile = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
    if (haveFile) *file = reinterpret_cast<const char*>(path);
    if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    FcPatternDestroy(match);
    // The last resort (family "") takes whatever face there is.
    return haveFile && (same || !*family);
}

bool g_saidFallback = false;  // the one line about the fonts has been written

// The font file for the overlay text, found by family name through fontconfig (so it is found in
// whatever folder the distribution keeps it): the first family of kFamilies that is installed,
// else any face, after one line saying what is missing. Empty, after one line, with no font.
std::string FontFile(bool bold, bool condensed, int* index) {
    std::string file, got;
    if (!FcInit()) return std::string();
    for (const char* family : kFamilies)
        if (MatchFace(family, bold, condensed, &file, index, &got)) {
            if (family != kFamilies[0] && !g_saidFallback) {
                g_saidFallback = true;
                std::fprintf(stderr,
                             "kyvel: the font %s is not installed; the text is drawn in %s "
                             "(install %s for the usual look)\n",
                             kFamilies[0], family, kFontPackage);
            }
            return file;
        }
    const bool any = MatchFace("", bold, condensed, &file, index, &got);
    if (!g_saidFallback) {
        g_saidFallback = true;
        if (any)
            std::fprintf(stderr,
                         "kyvel: the font %s is not installed; the text is drawn in %s "
                         "(install %s for the usual look)\n",
                         kFamilies[0], got.empty() ? "another font" : got.c_str(), kFontPackage);
        else
            std::fprintf(stderr,
                         "kyvel: no font found (fontconfig lists none): the help, the "
                         "messages and the password prompt cannot be drawn; install %s\n",
                         kFontPackage);
    }
    return any ? file : std::string();
}

// The largest point size whose cell height is at most height pixels.
TextFont* OpenFont(int height, int width, int weight) {
    if (height < 4 || !InitTtf()) return nullptr;
    const bool bold = weight >= kBoldWeight;
    const bool condensed = width > 0 && 2 * width < height;
    int index = 0;
    const std::string path = FontFile(bold, condensed, &index);
    if (path.empty()) return nullptr;
    TTF_Font* f = TTF_OpenFontIndex(path.c_str(), height, index);
    if (!f) return nullptr;
    for (int pt = height; pt > 1; --pt) {
        if (TTF_SetFontSize(f, pt) != 0) break;
        if (TTF_FontHeight(f) <= height) {
            TextFont* font = new TextFont;
            font->ttf = f;
            font->id = g_nextFontId++;
            return font;
        }
    }
    TTF_CloseFont(f);
    return nullptr;
}

// Writes the low byte first whatever the machine's byte order. There is no bounds check: the
// caller must have clipped x and y.
void PutPixel(const TextSurface& s, int x, int y, uint32_t value) {
    uint8_t* p = s.bits + static_cast<size_t>(y) * s.pitch;
    switch (s.bitsPerPixel) {
        case 8: p[x] = static_cast<uint8_t>(value); break;
        case 16:
            p[2 * x] = static_cast<uint8_t>(value);
            p[2 * x + 1] = static_cast<uint8_t>(value >> 8);
            break;
        case 24:
            p[3 * x] = static_cast<uint8_t>(value);
            p[3 * x + 1] = static_cast<uint8_t>(value >> 8);
            p[3 * x + 2] = static_cast<uint8_t>(value >> 16);
            break;
        case 32:
            p[4 * x] = static_cast<uint8_t>(value);
            p[4 * x + 1] = static_cast<uint8_t>(value >> 8);
            p[4 * x + 2] = static_cast<uint8_t>(value >> 16);
            p[4 * x + 3] = 0;
            break;
        default: break;
    }
}

// The pixel value of a colour in the surface's layout (24 and 32 bits: blue in the lowest byte).
uint32_t PixelValue(const TextSurface& s, TextColor c) {
    switch (s.bitsPerPixel) {
        case 8:
            return s.palette
                       ? static_cast<uint32_t>(Text_NearestIndex(s.palette, c))
                       : static_cast<uint32_t>(c.r > c.g ? (c.r > c.b ? c.r : c.b) : (c.g > c.b ? c.g : c.b));
        case 16:
            if (s.is555) return static_cast<uint32_t>((c.r >> 3) << 10 | (c.g >> 3) << 5 | (c.b >> 3));
            return static_cast<uint32_t>((c.r >> 3) << 11 | (c.g >> 2) << 5 | (c.b >> 3));
        default: return static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 | c.b;
    }
}

}  // namespace

int Text_NearestIndex(const PaletteEntry* palette, TextColor c) {
    int best = 0;
    long bestDist = -1;
    for (int i = 0; i < 256; ++i) {
        const long dr = palette[i].peRed - c.r, dg = palette[i].peGreen - c.g, db = palette[i].peBlue - c.b;
        const long d = dr * dr + dg * dg + db * db;
        if (bestDist < 0 || d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

TextFont* Text_CreateFont(int height, int width, int weight) { return OpenFont(height, width, weight); }

TextFont* Text_DefaultFont() {
    if (!g_defaultTried) {
        // Set before the attempt, so a missing font is not searched for again on every call.
        g_defaultTried = true;
        g_default = OpenFont(kDefaultCellHeight, 0, kDefaultWeight);
    }
    return g_default;
}

void Text_DestroyFont(TextFont* font) {
    // The default font stays, since Text_DefaultFont keeps handing out the same pointer.
    if (!font || font == g_default) return;
    for (Shape& s : g_shapes)
        if (s.fontId == font->id) s.fontId = 0;
    TTF_CloseFont(font->ttf);
    delete font;
}

// On false, cx and cy are left unwritten.
bool Text_Extent(TextFont* font, const char* text, int* cx, int* cy) {
    if (!font || !text) return false;
    const Shape* s = RenderShape(font, text);
    if (!s) return false;
    *cx = s->w;
    *cy = s->h;
    return true;
}

void Text_Out(const TextSurface& s, TextFont* font, int x, int y, const char* text, TextColor fg,
              TextColor bg, bool opaque) {
    if (!font || !text || !s.bits) return;
    const Shape* shape = RenderShape(font, text);
    if (!shape) return;
    // Visible part of the cell.
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    // With x = -3, a shape 10 wide and a surface 100 wide, columns 0 to 6 are drawn, starting at
    // mask column 3. An empty text has no columns and returns below, even when opaque.
    const int x1 = x + shape->w < s.width ? x + shape->w : s.width;
    const int y1 = y + shape->h < s.height ? y + shape->h : s.height;
    if (x0 >= x1 || y0 >= y1) return;
    // Converted once per call, because on an 8-bit surface each conversion may scan the whole
    // palette.
    const uint32_t fgValue = PixelValue(s, fg);
    const uint32_t bgValue = PixelValue(s, bg);
    for (int py = y0; py < y1; ++py) {
        const uint8_t* row = shape->mask.data() + static_cast<size_t>(py - y) * shape->w;
        for (int px = x0; px < x1; ++px) {
            if (row[px - x])
                PutPixel(s, px, py, fgValue);
            else if (opaque)
                PutPixel(s, px, py, bgValue);
        }
    }
}

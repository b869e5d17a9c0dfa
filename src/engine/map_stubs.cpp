// map_stubs.cpp -- engine start and map building not yet built
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "engine/fx.h"

// Allocates and frees the two images and two warp tables, and steps the map once per call. Tables
// take 8 bytes per pixel whatever the depth; only the images are zeroed.
int FX_Init() {
    const size_t img = static_cast<size_t>(settings.FXW) * settings.FXH * BytesPerPixel();
    const size_t map = static_cast<size_t>(settings.FXW) * settings.FXH * 8;
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 100 +
    // 1024 bytes become 1152.
    eng.VS1 = static_cast<uint8_t*>(std::aligned_alloc(64, (img + 1024 + 63) / 64 * 64));
    eng.VS2 = static_cast<uint8_t*>(std::aligned_alloc(64, (img + 1024 + 63) / 64 * 64));
    eng.DATA_FX = static_cast<uint8_t*>(std::aligned_alloc(64, (map + 1024 + 63) / 64 * 64));
    eng.DATA_FX2 = static_cast<uint8_t*>(std::aligned_alloc(64, (map + 1024 + 63) / 64 * 64));
    if (!eng.VS1 || !eng.VS2 || !eng.DATA_FX || !eng.DATA_FX2) return 0;
    std::memset(eng.VS1, 0, img);
    std::memset(eng.VS2, 0, img);
    return 1;
}

void FX_Free_Buffers() {
    std::free(eng.VS1);
    std::free(eng.VS2);
    std::free(eng.DATA_FX);
    std::free(eng.DATA_FX2);
    // Clearing the pointers keeps a repeated call from freeing a block twice.
    eng.VS1 = eng.VS2 = eng.DATA_FX = eng.DATA_FX2 = nullptr;
}

void FX_Apply_Mode(bool, int) {}

void FX_Map_Step() {
    if (eng.bScreenLocked) return;
    // A mode is picked only at -1; any other position keeps the current choice.
    if (eng.y_map_pos == -1) FX_Pick_Random_Mode();
    FX_Apply_Mode(false, 0);
}

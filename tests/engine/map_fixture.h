// SPDX-License-Identifier: GPL-3.0-or-later
// map_fixture.h -- test fixture of the engine start and the warp-map builder: fresh records,
// a private config and state folder, a fixed seed, and helpers to read map entries
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

#include "config/settings.h"
#include "core/debug_log.h"
#include "effects/effects.h"
#include "engine/engine.h"
#include "engine/fx.h"
#include "engine/map_builder.h"
#include "engine/rng.h"
#include "platform/paths.h"
#include "shell/shell.h"
#include "sound/sound.h"
#include "test_world.h"

struct MapEntry {
    uint8_t w[4];
    int32_t advance;
};

inline MapEntry EntryAt(const uint8_t* table, int pixel) {
    MapEntry e;
    std::memcpy(e.w, table + static_cast<size_t>(pixel) * 8, 4);
    std::memcpy(&e.advance, table + static_cast<size_t>(pixel) * 8 + 4, 4);
    return e;
}

class MapFixture : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        testworld::Fresh();
        const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        dir =
            std::filesystem::temp_directory_path() / ("kyvel_map_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        shell.szIniPath = (dir / "kyvel.ini").string();
        testworld::FixSeed(1);
    }

    void TearDown() override {
        FX_Free_Buffers();
        fxBufferAllocator = {std::malloc, std::free};
        engineSeed = SeedChoice{};
        std::filesystem::remove_all(dir);
    }

    // Sets the frame and runs the engine start (which builds and applies the first map).
    void Start(int w, int h, int bits = 8, int vsize = 100) {
        testworld::SetFrame(w, h, bits, vsize);
        ASSERT_EQ(FX_Init(), 1);
    }

    int BandStart() const { return settings.FXW * eng.iMarginRows; }
    int BandEnd() const { return settings.FXW * (settings.FXH - eng.iMarginRows); }

    std::string Log() const {
        std::ifstream f(DebugLogPath());
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }

    void WriteIni(const std::string& text) const { std::ofstream(shell.szIniPath) << text; }

    // Forces a whole map of mpNext's mode to be built and applied in one call.
    void ForceMap(bool preset = false, int n = 0) {
        eng.y_map_pos = -1;
        eng.bFinishMapNow = true;
        FX_Apply_Mode(preset, n);
    }
};

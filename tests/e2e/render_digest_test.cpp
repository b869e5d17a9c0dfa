// SPDX-License-Identifier: GPL-3.0-or-later
// render_digest_test.cpp -- a long seeded render (music, mode keys, preset saves and loads) gives
// the very bytes it gave when the digests in tests/e2e/data were recorded: every frame's picture,
// the dumped state and the warp map in use, on one thread and on two, in 32 and 8 bits
//
// Changes that make frames sooner must not change a single picture. KYVEL_RECORD_DIGESTS=FILE
// writes the digests of this build to FILE instead of comparing (only for a change that is
// meant to alter the pictures, and said so in its commit).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "test_util.h"

using testutil::ReadFile;
using testutil::RunKyvel;
using testutil::TempDir;

namespace {

uint64_t Fnv1a(const std::string& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
    return s;
}

constexpr int kFrames = 2000;

// Mode keys (two digits and 'n'), a mode with per-pixel random numbers (14), the scattered
// mode 24, preset 12 saved and loaded again, a preset slot never saved (loads nothing).
const char kKeys[] =
    "120:07,260:n,400:14,555:]12,700:24,820:[12,1010:n,1200:06,1333:[77,1500:[12,1720:08,1900:n";

// name -> digest for one render: "frameNNNNNN" per picture, "state", "map".
std::map<std::string, std::string> Render(int bits, int threads) {
    TempDir dir;
    const std::string args = "--render=out --frames=" + std::to_string(kFrames) +
                             " --size=400x300 --fps=30 --seed=20270105 --bits=" + std::to_string(bits) +
                             " --threads=" + std::to_string(threads) +
                             " --audio='" KYVEL_SOURCE_DIR "/assets/demo.flac' --keys='" + kKeys +
                             "' --dump-state=state.json --dump-map=map.bin";
    std::map<std::string, std::string> d;
    const auto run = RunKyvel(dir, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (int f = 1; f <= kFrames; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%06d", f);
        const std::string png = ReadFile(dir / ("out/" + std::string(name) + ".png"));
        d[name] = png.empty() ? "missing" : Hex(Fnv1a(png));
    }
    d["state"] = Hex(Fnv1a(ReadFile(dir / "state.json")));
    d["map"] = Hex(Fnv1a(ReadFile(dir / "map.bin")));
    return d;
}

std::map<std::string, std::string> ReadDigests(const std::string& path) {
    std::map<std::string, std::string> d;
    std::istringstream in(ReadFile(path));
    std::string name, digest;
    while (in >> name >> digest) d[name] = digest;
    return d;
}

std::string DigestFile(int bits) {
    return std::string(KYVEL_SOURCE_DIR "/tests/e2e/data/render_digests_") + std::to_string(bits) + ".txt";
}

TEST(RenderDigest, EveryFrameStateAndMapAsRecorded) {
    const char* record = std::getenv("KYVEL_RECORD_DIGESTS");
    for (int bits : {32, 8}) {
        const auto want = ReadDigests(DigestFile(bits));
        if (!record) {
            ASSERT_EQ(want.size(), static_cast<size_t>(kFrames + 2)) << DigestFile(bits);
        }
        for (int threads : {1, 2}) {
            SCOPED_TRACE(testing::Message() << bits << "-bit, " << threads << " thread(s)");
            const auto got = Render(bits, threads);
            if (record) {
                std::string text;
                for (const auto& [name, digest] : got) text += name + " " + digest + "\n";
                testutil::WriteFile(
                    std::string(record) + "_" + std::to_string(bits) + "_" + std::to_string(threads) + ".txt",
                    text);
                continue;
            }
            int differing = 0;
            std::string first;
            for (const auto& [name, digest] : want) {
                const auto it = got.find(name);
                if (it != got.end() && it->second == digest) continue;
                if (differing++ == 0) first = name;
            }
            EXPECT_EQ(differing, 0) << "first difference: " << first;
        }
    }
}

}  // namespace

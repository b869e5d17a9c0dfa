// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_support.h -- shared by the fuzz targets: a private config and state folder for the
// process, files written from the input, and a small reader that splits the input into fields
#pragma once
#include <sanitizer/asan_interface.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

// A folder of this process (in memory where /dev/shm exists, so the fsync of every atomic write
// costs nothing) that holds the config and state folders; removed at the process end.
inline const std::string& Folder() {
    static std::string dir = [] {
        char tmpl[] = "/dev/shm/kyvel-fuzz-XXXXXX";
        char tmpl2[] = "/tmp/kyvel-fuzz-XXXXXX";
        const char* p = mkdtemp(tmpl);
        if (!p) p = mkdtemp(tmpl2);
        if (!p) std::abort();
        std::string d = p;
        setenv("XDG_CONFIG_HOME", (d + "/config").c_str(), 1);
        setenv("XDG_STATE_HOME", (d + "/state").c_str(), 1);
        mkdir((d + "/config").c_str(), 0700);
        mkdir((d + "/config/kyvel").c_str(), 0700);
        mkdir((d + "/state").c_str(), 0700);
        static std::string forExit;
        forExit = d;
        std::atexit([] {
            const std::string cmd = "rm -rf '" + forExit + "'";
            if (std::system(cmd.c_str()) != 0) {
            }
        });
        return d;
    }();
    return dir;
}

inline std::string ConfigFile(const char* name) { return Folder() + "/config/kyvel/" + name; }

inline void WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

inline void WriteFile(const std::string& path, const std::string& text) {
    WriteFile(path, text.data(), text.size());
}

// Reads fields from the front of the input; the rest is left for the target's main text.
struct Reader {
    const uint8_t* p;
    size_t n;
    Reader(const uint8_t* data, size_t size) : p(data), n(size) {}
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    // A value in lo ... hi.
    int Range(int lo, int hi) { return lo + static_cast<int>(Word() % static_cast<unsigned>(hi - lo + 1)); }
    // Up to the next NUL byte (or the end).
    std::string Text() {
        std::string s;
        while (n && *p) s.push_back(static_cast<char>(Byte()));
        if (n) Byte();
        return s;
    }
    std::string Rest() {
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        n = 0;
        return s;
    }
};

// A check of the target's own: a failure is a finding, reported like a crash.
inline void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Frame-sized blocks kept from input to input: a fresh frame-sized allocation per input (under
// AddressSanitizer a mapping of its own: page faults, zeroing, unmapping) costs more than the
// frames drawn in it. A block is handed out as the program's allocators hand one out (zeroed,
// aligned to 64 bytes) and everything past the bytes asked for stays poisoned, as does a whole
// block while it is not handed out, so a write past a buffer or after its release is still
// reported. Nothing of one input reaches the next: every block handed out is zeroed.
struct KeptBlock {
    uint8_t* p;
    size_t capacity;
    bool inUse;
};

// Never destroyed: the blocks stay reachable for the leak check at the end of the process.
inline std::vector<KeptBlock>& KeptBlocks() {
    static std::vector<KeptBlock>& blocks = *new std::vector<KeptBlock>;
    return blocks;
}

inline void* ObtainBlock(size_t bytes) {
    constexpr size_t kMinBlock = size_t(4) << 20;  // the largest frame of any target fits
    KeptBlock* b = nullptr;
    for (KeptBlock& k : KeptBlocks())
        if (!k.inUse && k.capacity >= bytes && (!b || k.capacity < b->capacity)) b = &k;
    if (!b) {
        const size_t capacity = std::max(bytes, kMinBlock);
        void* p = nullptr;
        if (posix_memalign(&p, 64, capacity) != 0) return nullptr;
        KeptBlocks().push_back({static_cast<uint8_t*>(p), capacity, false});
        b = &KeptBlocks().back();
    }
    b->inUse = true;
    ASAN_UNPOISON_MEMORY_REGION(b->p, bytes);
    ASAN_POISON_MEMORY_REGION(b->p + bytes, b->capacity - bytes);
    std::memset(b->p, 0, bytes);
    return b->p;
}

inline void ReleaseBlock(void* p) {
    for (KeptBlock& k : KeptBlocks())
        if (k.p == p) {
            Check(k.inUse, "a block released twice");
            k.inUse = false;
            ASAN_POISON_MEMORY_REGION(k.p, k.capacity);
            return;
        }
    Check(false, "a block released that was never handed out");
}

}  // namespace fuzz

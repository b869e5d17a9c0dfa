// SPDX-License-Identifier: GPL-3.0-or-later
// exec_mem_test.cpp -- blocks for generated code are writable or executable, never both
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/exec_mem.h"

namespace {

// The permission letters ("rw-p", "r-xp") of the mapping that holds addr, or "" if none.
std::string Protection(const void* addr) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream in(line);
        std::string range, perms;
        in >> range >> perms;
        const size_t dash = range.find('-');
        // The range reads "lo-hi" in bare hex digits, hence base 16: "7f00-9f00" splits at the
        // dash into 0x7f00 and 0x9f00.
        const uintptr_t lo = std::stoull(range.substr(0, dash), nullptr, 16);
        const uintptr_t hi = std::stoull(range.substr(dash + 1), nullptr, 16);
        // hi is the first address past the mapping, so it must not match.
        if (a >= lo && a < hi) return perms;
    }
    return "";
}

TEST(ExecMem, BlockIsWritableFirstThenExecutableAndFinallyGone) {
    // Counts are compared with this starting value, so blocks already held elsewhere don't matter.
    const int before = ExecMem_Outstanding();
    uint8_t* p = static_cast<uint8_t*>(ExecMem_Obtain(8192));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
    EXPECT_EQ(Protection(p).substr(0, 3), "rw-");
    // Byte 8191 is the block's last and lies in its second 4096-byte page, so a protection
    // covering just the first page fails here.
    EXPECT_EQ(Protection(p + 8191).substr(0, 3), "rw-");
    // Written while the block is still writable; after the switch this store would fault.
    p[0] = 0xC3;  // ret
    ASSERT_TRUE(ExecMem_MakeExecutable(p, 8192));
    EXPECT_EQ(Protection(p).substr(0, 3), "r-x");
    EXPECT_EQ(Protection(p + 8191).substr(0, 3), "r-x");
    void (*fn)();
    // Copies the pointer's bytes, as standard C++ doesn't guarantee a cast from object to function
    // pointer.
    std::memcpy(&fn, &p, sizeof fn);
    fn();
    EXPECT_EQ(ExecMem_Outstanding(), before + 1);
    ExecMem_Release(p, 8192);
    EXPECT_EQ(ExecMem_Outstanding(), before);
    EXPECT_EQ(Protection(p), "");
}

TEST(ExecMem, SimulatedRefusals) {
    ExecMem_SimulateRefusal(true, false);
    EXPECT_EQ(ExecMem_Obtain(4096), nullptr);
    ExecMem_SimulateRefusal(false, true);
    void* p = ExecMem_Obtain(4096);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(ExecMem_MakeExecutable(p, 4096));
    // A refused switch leaves the block writable and still owned by the caller, who releases it.
    EXPECT_EQ(Protection(p).substr(0, 3), "rw-");
    ExecMem_Release(p, 4096);
    // The refusal settings outlast each call, so both are cleared for later tests in this process.
    ExecMem_SimulateRefusal(false, false);
}

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// large_mem_test.cpp -- the big-buffer blocks: aligned, zeroed, usable to their last byte,
// given back, and refused rather than wrapped for impossible sizes
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/large_mem.h"

TEST(LargeMem, BlocksAreAlignedZeroedAndUsableToTheirEnd) {
    // Below one huge page, exactly two, and an odd size that leaves a partial one at the end.
    for (size_t bytes : {size_t(1), size_t(4) << 20, (size_t(5) << 20) + 12345}) {
        SCOPED_TRACE(bytes);
        auto* p = static_cast<uint8_t*>(LargeMem_Obtain(bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (size_t(2) << 20), 0u);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[bytes - 1], 0);
        std::memset(p, 0xA5, bytes);
        EXPECT_EQ(p[bytes - 1], 0xA5);
        LargeMem_Release(p);
    }
    LargeMem_Release(nullptr);
}

TEST(LargeMem, ImpossibleSizesAreRefused) {
    EXPECT_EQ(LargeMem_Obtain(SIZE_MAX), nullptr);
    EXPECT_EQ(LargeMem_Obtain(SIZE_MAX - 4096), nullptr);
}

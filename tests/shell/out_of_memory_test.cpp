// SPDX-License-Identifier: GPL-3.0-or-later
// out_of_memory_test.cpp -- a failed allocation anywhere ends the run with exit code 10 and a
// message, not with an uncaught exception and an abort
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/out_of_memory.h"
#include "platform/image_out.h"

namespace {

TEST(OutOfMemory, AFailedAllocationEndsWithCode10AndAMessage) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reports failed allocations itself";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InstallOutOfMemoryHandler();
            settings.FXW = settings.FXH = 16384;
            // What the surfaces of a huge frame ask for, beyond anything the system gives.
            std::vector<unsigned char> surface(static_cast<size_t>(1) << 62);
            surface[0] = 1;
        },
        ::testing::ExitedWithCode(10), "kyvel: out of memory \\(a 16384 x 16384 frame");
#endif
}

// The end for want of memory removes a render's partial file (a frame or the video being
// written), as the end signals do.
TEST(OutOfMemory, TheEndRemovesTheFileBeingWritten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string partial = ::testing::TempDir() + "out.mp4.tmpAbCdEf";
    EXPECT_EXIT(
        {
            FILE* f = std::fopen(partial.c_str(), "w");
            if (!f) std::abort();
            std::fclose(f);
            AnnouncePartial(partial.c_str());
            ExitOutOfMemory();
        },
        ::testing::ExitedWithCode(10), "kyvel: out of memory");
    EXPECT_NE(access(partial.c_str(), F_OK), 0) << "the partial file is still there";
    unlink(partial.c_str());
}

}  // namespace

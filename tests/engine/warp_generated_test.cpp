// SPDX-License-Identifier: GPL-3.0-or-later
// warp_generated_test.cpp -- the snippet library and its patch operations, the assembled loops,
// and the code buffer's life within one call
#include <gtest/gtest.h>

#include <cstring>

#include "engine/warp.h"
#include "platform/exec_mem.h"
#include "warp_fixture.h"

namespace {

// Tries every byte offset, so overlapping matches count too. The bound is written as i + n <=
// s.size so that a snippet shorter than the pattern gives 0 instead of wrapping the unsigned
// subtraction.
size_t CountOf(const Snippet& s, const uint8_t* pat, size_t n) {
    size_t c = 0;
    for (size_t i = 0; i + n <= s.size; ++i) c += std::memcmp(s.bytes + i, pat, n) == 0;
    return c;
}

TEST(WarpSnippets, EachSnippetEndsWithOneMarkerAndHoldsExactlyItsPlaceholders) {
    // A jnz with a 32-bit displacement of zero: the zero marks a jump not yet patched, so all six
    // bytes are compared.
    static const uint8_t kJump[6] = {0x0F, 0x85, 0, 0, 0, 0};
    for (bool b8 : {true, false}) {
        size_t rows;
        const SnippetRow* t = Warp_SnippetTable(b8, &rows);
        ASSERT_EQ(rows, 10u);
        for (size_t r = 0; r < rows; ++r) {
            const Snippet& s = t[r].snip;
            SCOPED_TRACE(s.name);
            // Keeps s.size - 5 below from wrapping and leaves at least one byte of code before the
            // marker.
            ASSERT_GE(s.size, 6u);
            // One match in total, and that one at the very end: an earlier match would make
            // Copy_Snippet stop short.
            EXPECT_EQ(CountOf(s, kSnippetEndMarker, 5), 1u);
            EXPECT_EQ(std::memcmp(s.bytes + s.size - 5, kSnippetEndMarker, 5), 0);
            EXPECT_EQ(CountOf(s, kJump, 6), t[r].branchTo >= 0 ? 1u : 0u);
            // All four values are searched in every row, so a snippet holding another row's
            // placeholder fails as well as one missing its own.
            for (uint32_t place : {kPlaceRow8, kPlaceRowRight8, kPlaceRow32, kPlaceRowRight32}) {
                uint8_t le[4];
                std::memcpy(le, &place, 4);
                EXPECT_EQ(CountOf(s, le, 4), t[r].placeholder == place ? 1u : 0u) << place;
            }
        }
        EXPECT_EQ(t[rows - 1].snip.bytes[0], 0xC3);  // the return comes last
    }
}

TEST(WarpSnippets, CopyPadAndPatchFollowTheirContracts) {
    uint8_t buf[64];
    std::memset(buf, 0xAA, sizeof buf);
    const uint8_t body[] = {0x01, 0x02, 0x68, 0xEF, 0xBE, 0xAD, 0xDE, 0x77};
    // The result counts the two bytes before the marker, but the marker's five bytes are written
    // as well, at 2 to 6. A destination therefore needs five bytes more than the returned length.
    EXPECT_EQ(Copy_Snippet(Snippet{body, sizeof body, "t"}, buf), 2u);
    EXPECT_EQ(buf[6], 0xDE);
    EXPECT_EQ(buf[7], 0xAA);  // nothing after the marker is copied
    const uint8_t noMarker[] = {0x01, 0x02, 0x03};
    EXPECT_EQ(Copy_Snippet(Snippet{noMarker, sizeof noMarker, "t"}, buf + 32), 0u);
    EXPECT_EQ(buf[32], 0xAA);

    // The alignment fixes the expected counts: pad + 3 lies 3 past a boundary, so 16 - 3 = 13
    // filler bytes go to indices 3 to 15.
    alignas(16) uint8_t pad[32];
    EXPECT_EQ(Pad_To_Boundary(16, pad), 0u);
    EXPECT_EQ(Pad_To_Boundary(16, pad + 3), 13u);
    EXPECT_EQ(pad[3], 0x90);
    EXPECT_EQ(pad[15], 0x90);

    // Two jumps: the first in range is patched, relative to the end of its instruction.
    uint8_t code[32] = {0};
    const uint8_t jnz[6] = {0x0F, 0x85, 0, 0, 0, 0};
    std::memcpy(code + 4, jnz, 6);
    std::memcpy(code + 20, jnz, 6);
    EXPECT_EQ(Patch_Branch(code, 0, 9, 0), 0u);  // 4 + 6 > 9: out of range
    // The result is the offset just behind the patched jump, 4 + 6 = 10, which serves as the start
    // of the next search.
    EXPECT_EQ(Patch_Branch(code, 0, 32, 2), 10u);
    int32_t rel;
    std::memcpy(&rel, code + 6, 4);
    EXPECT_EQ(rel, 2 - 10);
    // The second jump ends at 20 + 6 = 26, so reaching 30 takes a displacement of 4.
    EXPECT_EQ(Patch_Branch(code, 10, 32, 30), 26u);
    std::memcpy(&rel, code + 22, 4);
    EXPECT_EQ(rel, 4);

    uint8_t d[16] = {0};
    const uint32_t place = kPlaceRow8, value = 1234567;
    std::memcpy(d + 2, &place, 4);
    std::memcpy(d + 8, &place, 4);
    EXPECT_FALSE(Patch_Displacement(d, 0, 6, place, value));  // starts at end - 4: not looked at
    EXPECT_TRUE(Patch_Displacement(d, 0, 16, place, value));
    uint32_t got;
    std::memcpy(&got, d + 2, 4);
    EXPECT_EQ(got, value);
    std::memcpy(&got, d + 8, 4);
    EXPECT_EQ(got, place);  // only the first is replaced
}

TEST(WarpSnippets, AssembledLoopHasNoPlaceholdersLeftAndFitsTheBuffer) {
    for (bool b8 : {true, false}) {
        alignas(16) uint8_t buf[kCodeBufferBytes];
        const size_t used = Warp_BuildLoop(b8, 640, buf, sizeof buf);
        // Must stop the test on 0: the scans below would pass without looking at anything, and
        // used - 5 would wrap.
        ASSERT_GT(used, 0u);
        EXPECT_LT(used, 1024u);  // a few hundred bytes
        const uint8_t jump[6] = {0x0F, 0x85, 0, 0, 0, 0};
        for (size_t i = 0; i + 6 <= used; ++i) ASSERT_NE(std::memcmp(buf + i, jump, 6), 0) << i;
        for (uint32_t place : {kPlaceRow8, kPlaceRowRight8, kPlaceRow32, kPlaceRowRight32})
            for (size_t i = 0; i + 4 <= used; ++i) {
                uint32_t v;
                std::memcpy(&v, buf + i, 4);
                ASSERT_NE(v, place) << i;
            }
        // The used length includes the last snippet's marker, so the return instruction sits at
        // used - 6.
        EXPECT_EQ(std::memcmp(buf + used - 5, kSnippetEndMarker, 5), 0);  // left behind the return
        EXPECT_EQ(buf[used - 6], 0xC3);
        EXPECT_EQ(Warp_BuildLoop(b8, 640, buf, 100), 0u);  // too small: refused, not overrun
    }
}

TEST(WarpGenerated, CodeBufferIsGivenBackAndARefusalFallsBackToTheReferenceLoop) {
    for (WarpCarry carry : {kCarryBand, kCarryChannels}) {
        // Round 0 refuses nothing; rounds 1 and 2 set one of the two refusal flags each.
        for (int refusal = 0; refusal < 3; ++refusal) {
            WarpFrame a(64, 48, 4, WarpBytesPerPixel(carry), 12);
            a.FillMap(kMapRandom, 12);
            WarpFrame b = a;
            const std::vector<uint8_t> before = b.dst;
            // Taken as a baseline, so the later check is for no change in the count and not for
            // zero.
            const int outstanding = ExecMem_Outstanding();
            ExecMem_SimulateRefusal(refusal == 1, refusal == 2);
            const bool ran = Warp_Generated(b.Job(carry, 0));
            EXPECT_EQ(ran, refusal == 0);
            if (!ran) {
                EXPECT_EQ(b.dst, before);  // nothing written by the failed engine itself
            }
            // The refusal is still in force here, so rounds 1 and 2 reach the fallback. In round 0
            // this is a second pass over the same frame, which must give the same bytes as a
            // single one.
            Warp_Run(kWarpGenerated, b.Job(carry, 0));  // ... and the frame still moves
            ExecMem_SimulateRefusal(false, false);
            EXPECT_EQ(ExecMem_Outstanding(), outstanding);
            Warp_Reference(a.Job(carry, 0));
            EXPECT_EQ(a.dst, b.dst) << CarryName(carry) << " refusal " << refusal;
        }
    }
}

TEST(WarpGenerated, PackedIntegerRuleIsNotGenerated) {
    WarpFrame f(64, 48, 4, 4, 13);
    f.FillMap(kMapRandom, 13);
    const std::vector<uint8_t> before = f.dst;
    // The rule is turned down through the return value, with the destination left as it was, so a
    // caller can still run another engine on the same job.
    EXPECT_FALSE(Warp_Generated(f.Job(kCarryLanes, 0)));
    EXPECT_EQ(f.dst, before);
}

}  // namespace

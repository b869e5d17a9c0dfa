// SPDX-License-Identifier: GPL-3.0-or-later
// warp_snippets.cpp -- the machine-code snippets of the generated warp loops (x86-64) and the
// operations that copy them into a code buffer and patch their jumps and displacements
//
// Register use of the generated loops (System V calling convention; rbx and r12 are saved):
//   rdi at entry   address of the WarpGenVars record, kept in r12
//   eax            accumulator: bits 8..15 are the output byte, bits 0..7 the carry
//   ebx            weight word of the current entry; bl, bh hold the selected pair
//   ecx, edx       a source byte and a weight, multiplied
//   rsi            source cursor          rdi  destination cursor
//   r8             entry cursor           r9   counter (pairs or pixels still to do)
//   r10            advance of the entry   r11  read-ahead index
#include <cstring>

#include "engine/warp.h"

// The end marker closes every snippet; it is never executed.
#define END_MARK 0x68, 0xEF, 0xBE, 0xAD, 0xDE
#define JNZ_PLACEHOLDER 0x0F, 0x85, 0x00, 0x00, 0x00, 0x00
// Little-endian bytes of the displacement placeholders.
#define ROW8 0xA0, 0x5B, 0x00, 0x00        // 23456 -> FXW
#define ROWRIGHT8 0xA1, 0x5B, 0x00, 0x00   // 23457 -> FXW + 1
#define ROW32 0xEB, 0x43, 0x00, 0x00       // 17387 -> 4 * FXW
#define ROWRIGHT32 0xEC, 0x43, 0x00, 0x00  // 17388 -> 4 * FXW + 4

// eax += byte [rsi + d] * bl (or bh)
#define MAC_BL_RSI 0x0F, 0xB6, 0x0E, 0x0F, 0xB6, 0xD3, 0x0F, 0xAF, 0xCA, 0x01, 0xC8
#define MAC_BH_RSI8(d) 0x0F, 0xB6, 0x4E, d, 0x0F, 0xB6, 0xD7, 0x0F, 0xAF, 0xCA, 0x01, 0xC8
#define MAC_BL_RSI32(disp) 0x0F, 0xB6, 0x8E, disp, 0x0F, 0xB6, 0xD3, 0x0F, 0xAF, 0xCA, 0x01, 0xC8
#define MAC_BH_RSI32(disp) 0x0F, 0xB6, 0x8E, disp, 0x0F, 0xB6, 0xD7, 0x0F, 0xAF, 0xCA, 0x01, 0xC8

// push rbx; push r12; mov r12, rdi
#define SAVE_REGS 0x53, 0x41, 0x54, 0x49, 0x89, 0xFC
// movzx eax, al; mov [r12+56], rax; mov [r12+64], rsi; pop r12; pop rbx
#define LEAVE_STATE_RESTORE_REGS \
    0x0F, 0xB6, 0xC0, 0x49, 0x89, 0x44, 0x24, 0x38, 0x49, 0x89, 0x74, 0x24, 0x40, 0x41, 0x5C, 0x5B

namespace {

// ---- Engine 1: 8-bit pixels, two per iteration ----

const uint8_t kSnip8_Prologue[] = {
    SAVE_REGS, 0x4C, 0x8B, 0x4F, 0x18,  // mov r9, [rdi+24]      pair counter <- N
    0x49,      0xD1, 0xE9,              // shr r9, 1             ... shifted right by 1
    0x4C,      0x8B, 0x47, 0x10,        // mov r8, [rdi+16]      entry cursor <- DATA_FX
    0x4C,      0x03, 0x47, 0x20,        // add r8, [rdi+32]      ... + 8 * FXW * M
    0x48,      0x8B, 0x37,              // mov rsi, [rdi]        source cursor <- S
    0x48,      0x03, 0x77, 0x30,        // add rsi, [rdi+48]     ... + iShiftOffset
    0x48,      0x8B, 0x47, 0x08,        // mov rax, [rdi+8]      D
    0x48,      0x03, 0x47, 0x28,        // add rax, [rdi+40]     ... + FXW * M
    0x48,      0x8D, 0x78, 0xFF,        // lea rdi, [rax-1]      destination cursor, one before the band
    0x31,      0xC0,                    // xor eax, eax          carry 0
    END_MARK};

const uint8_t kSnip8_TopPair[] = {0x4D,
                                  0x63,
                                  0x50,
                                  0x04,  // movsxd r10, [r8+4]    advance of the entry
                                  0x0F,
                                  0xB6,
                                  0xC0,  // movzx eax, al         clear the high byte, keep the carry
                                  0x4C,
                                  0x01,
                                  0xD6,  // add rsi, r10
                                  0x41,
                                  0x8B,
                                  0x18,        // mov ebx, [r8]         weight word
                                  MAC_BL_RSI,  // += w0 * S[src]
                                  0x48,
                                  0xFF,
                                  0xC7,               // inc rdi
                                  MAC_BH_RSI8(0x01),  // += w1 * S[src + 1]
                                  0xC1,
                                  0xEB,
                                  0x10,  // shr ebx, 16           select (w2, w3)
                                  END_MARK};

const uint8_t kSnip8_BottomLeft[] = {MAC_BL_RSI32(ROW8),  // += w2 * S[src + FXW]
                                     0x49,
                                     0x83,
                                     0xC0,
                                     0x08,  // add r8, 8             next entry
                                     END_MARK};

const uint8_t kSnip8_BottomRight_NextTop[] = {MAC_BH_RSI32(ROWRIGHT8),  // += w3 * S[src + FXW + 1]
                                              0x4D,
                                              0x63,
                                              0x50,
                                              0x04,  // movsxd r10, [r8+4]
                                              0x88,
                                              0x27,  // mov [rdi], ah        store the first pixel
                                              0x0F,
                                              0xB6,
                                              0xC0,  // movzx eax, al
                                              0x4C,
                                              0x01,
                                              0xD6,  // add rsi, r10
                                              0x41,
                                              0x8B,
                                              0x18,        // mov ebx, [r8]
                                              MAC_BL_RSI,  // += w0 * S[src]
                                              0x49,
                                              0xFF,
                                              0xC9,  // dec r9               pair counter
                                              0x48,
                                              0xFF,
                                              0xC7,               // inc rdi
                                              MAC_BH_RSI8(0x01),  // += w1 * S[src + 1]
                                              0xC1,
                                              0xEB,
                                              0x10,  // shr ebx, 16
                                              END_MARK};

const uint8_t kSnip8_BottomRight[] = {MAC_BH_RSI32(ROWRIGHT8),  // += w3 * S[src + FXW + 1]
                                      END_MARK};

const uint8_t kSnip8_StoreTest[] = {0x88,
                                    0x27,  // mov [rdi], ah   store the second pixel
                                    0x41,
                                    0xF7,
                                    0xC1,
                                    0x3F,
                                    0x00,
                                    0x00,
                                    0x00,             // test r9d, 63
                                    JNZ_PLACEHOLDER,  // jnz loop head
                                    0x41,
                                    0xBB,
                                    0x00,
                                    0x04,
                                    0x00,
                                    0x00,  // mov r11d, 1024  read-ahead index
                                    END_MARK};

const uint8_t kSnip8_Prefetch[] = {0x43,
                                   0x0F,
                                   0x18,
                                   0x0C,
                                   0x18,  // prefetcht0 [r8+r11]
                                   0x43,
                                   0x0F,
                                   0x18,
                                   0x4C,
                                   0x18,
                                   0x20,  // prefetcht0 [r8+r11+32]
                                   0x43,
                                   0x0F,
                                   0x18,
                                   0x4C,
                                   0x18,
                                   0x40,  // prefetcht0 [r8+r11+64]
                                   0x43,
                                   0x0F,
                                   0x18,
                                   0x4C,
                                   0x18,
                                   0x60,  // prefetcht0 [r8+r11+96]
                                   0x41,
                                   0x81,
                                   0xEB,
                                   0x80,
                                   0x00,
                                   0x00,
                                   0x00,             // sub r11d, 128
                                   JNZ_PLACEHOLDER,  // jnz own start
                                   END_MARK};

const uint8_t kSnip8_LoopEnd[] = {0x4D,
                                  0x85,
                                  0xC9,             // test r9, r9
                                  JNZ_PLACEHOLDER,  // jnz loop head
                                  LEAVE_STATE_RESTORE_REGS,
                                  END_MARK};

// ---- Engine 2: 32-bit pixels, three channels per iteration ----

const uint8_t kSnip32_Prologue[] = {
    SAVE_REGS, 0x4C, 0x8B, 0x4F, 0x18,  // mov r9, [rdi+24]      counter <- N
    0x4C,      0x8B, 0x47, 0x10,        // mov r8, [rdi+16]      entry cursor <- DATA_FX
    0x4C,      0x03, 0x47, 0x20,        // add r8, [rdi+32]      ... + 8 * FXW * M
    0x48,      0x8B, 0x77, 0x30,        // mov rsi, [rdi+48]     iShiftOffset
    0x48,      0xC1, 0xE6, 0x02,        // shl rsi, 2            ... * 4
    0x48,      0x03, 0x37,              // add rsi, [rdi]        ... + S
    0x48,      0x8B, 0x47, 0x28,        // mov rax, [rdi+40]     FXW * M
    0x48,      0xC1, 0xE0, 0x02,        // shl rax, 2            ... * 4
    0x48,      0x03, 0x47, 0x08,        // add rax, [rdi+8]      ... + D
    0x48,      0x89, 0xC7,              // mov rdi, rax          destination cursor
    0x31,      0xC0,                    // xor eax, eax          carry 0
    END_MARK};

const uint8_t kSnip32_TopPair[] = {0x4D,
                                   0x63,
                                   0x50,
                                   0x04,  // movsxd r10, [r8+4]
                                   0x4C,
                                   0x01,
                                   0xD6,  // add rsi, r10
                                   0x41,
                                   0x8B,
                                   0x18,  // mov ebx, [r8]
                                   0x0F,
                                   0xB6,
                                   0xC0,               // movzx eax, al
                                   MAC_BL_RSI,         // += w0 * S[src]
                                   MAC_BH_RSI8(0x04),  // += w1 * S[src + 4]
                                   0xC1,
                                   0xCB,
                                   0x10,  // ror ebx, 16           select (w2, w3)
                                   END_MARK};

const uint8_t kSnip32_BottomLeft[] = {MAC_BL_RSI32(ROW32),  // += w2 * S[src + 4 * FXW]
                                      END_MARK};

const uint8_t kSnip32_BottomRight_NextChannel[] = {MAC_BH_RSI32(ROWRIGHT32),  // += w3 * S[src + 4 * FXW + 4]
                                                   0x88,
                                                   0x27,  // mov [rdi], ah
                                                   0x48,
                                                   0xFF,
                                                   0xC6,  // inc rsi              next channel
                                                   0xC1,
                                                   0xCB,
                                                   0x10,  // ror ebx, 16          select (w0, w1)
                                                   0x0F,
                                                   0xB6,
                                                   0xC0,        // movzx eax, al
                                                   MAC_BL_RSI,  // += w0 * S[src]
                                                   0x48,
                                                   0xFF,
                                                   0xC7,               // inc rdi
                                                   MAC_BH_RSI8(0x04),  // += w1 * S[src + 4]
                                                   0xC1,
                                                   0xCB,
                                                   0x10,  // ror ebx, 16          select (w2, w3)
                                                   END_MARK};

const uint8_t kSnip32_BottomLeft_Advance[] = {MAC_BL_RSI32(ROW32),  // += w2 * S[src + 4 * FXW]
                                              0x49,
                                              0x83,
                                              0xC0,
                                              0x08,  // add r8, 8
                                              END_MARK};

const uint8_t kSnip32_BottomRight_Last[] = {MAC_BH_RSI32(ROWRIGHT32),  // += w3 * S[src + 4 * FXW + 4]
                                            0x48,
                                            0x83,
                                            0xEE,
                                            0x02,  // sub rsi, 2           back to channel 0
                                            0x88,
                                            0x27,  // mov [rdi], ah        channel 2
                                            0x48,
                                            0x83,
                                            0xC7,
                                            0x02,  // add rdi, 2           over channel 3
                                            END_MARK};

const uint8_t kSnip32_LoopEnd[] = {0x49,
                                   0xFF,
                                   0xC9,             // dec r9
                                   JNZ_PLACEHOLDER,  // jnz loop head
                                   LEAVE_STATE_RESTORE_REGS,
                                   END_MARK};

const uint8_t kSnip_Return[] = {0xC3, END_MARK};

#define SNIP(a) \
    Snippet { a, sizeof(a), #a }

}  // namespace

namespace {
const SnippetRow kEngine8[] = {
    {SNIP(kSnip8_Prologue), -1, 0, 0, 0},
    {SNIP(kSnip8_TopPair), -1, 0, 0, 0},
    {SNIP(kSnip8_BottomLeft), -1, kPlaceRow8, 1, 0},
    {SNIP(kSnip8_BottomRight_NextTop), -1, kPlaceRowRight8, 1, 1},
    {SNIP(kSnip8_BottomLeft), -1, kPlaceRow8, 1, 0},
    {SNIP(kSnip8_BottomRight), -1, kPlaceRowRight8, 1, 1},
    {SNIP(kSnip8_StoreTest), 1, 0, 0, 0},
    {SNIP(kSnip8_Prefetch), 7, 0, 0, 0},
    {SNIP(kSnip8_LoopEnd), 1, 0, 0, 0},
    {SNIP(kSnip_Return), -1, 0, 0, 0},
};
const SnippetRow kEngine32[] = {
    {SNIP(kSnip32_Prologue), -1, 0, 0, 0},
    {SNIP(kSnip32_TopPair), -1, 0, 0, 0},
    {SNIP(kSnip32_BottomLeft), -1, kPlaceRow32, 4, 0},
    {SNIP(kSnip32_BottomRight_NextChannel), -1, kPlaceRowRight32, 4, 4},
    {SNIP(kSnip32_BottomLeft), -1, kPlaceRow32, 4, 0},
    {SNIP(kSnip32_BottomRight_NextChannel), -1, kPlaceRowRight32, 4, 4},
    {SNIP(kSnip32_BottomLeft_Advance), -1, kPlaceRow32, 4, 0},
    {SNIP(kSnip32_BottomRight_Last), -1, kPlaceRowRight32, 4, 4},
    {SNIP(kSnip32_LoopEnd), 1, 0, 0, 0},
    {SNIP(kSnip_Return), -1, 0, 0, 0},
};
}  // namespace

const SnippetRow* Warp_SnippetTable(bool b8bit, size_t* rows) {
    *rows = b8bit ? std::size(kEngine8) : std::size(kEngine32);
    return b8bit ? kEngine8 : kEngine32;
}

size_t Copy_Snippet(const Snippet& snip, uint8_t* target) {
    const size_t m = sizeof kSnippetEndMarker;
    for (size_t i = 0; i + m <= snip.size; ++i) {
        if (std::memcmp(snip.bytes + i, kSnippetEndMarker, m) == 0) {
            std::memcpy(target, snip.bytes, i + m);
            return i;
        }
    }
    return 0;
}

size_t Pad_To_Boundary(size_t alignment, uint8_t* target) {
    size_t n = 0;
    while (reinterpret_cast<uintptr_t>(target + n) % alignment != 0) target[n++] = 0x90;
    return n;
}

size_t Patch_Branch(uint8_t* buf, size_t start, size_t end, size_t target) {
    static const uint8_t kJump[6] = {0x0F, 0x85, 0, 0, 0, 0};
    for (size_t i = start; i + 6 <= end; ++i) {
        if (std::memcmp(buf + i, kJump, 6) == 0) {
            const int32_t rel =
                static_cast<int32_t>(static_cast<int64_t>(target) - static_cast<int64_t>(i + 6));
            std::memcpy(buf + i + 2, &rel, 4);
            return i + 6;
        }
    }
    return 0;
}

bool Patch_Displacement(uint8_t* buf, size_t start, size_t end, uint32_t placeholder, uint32_t value) {
    for (size_t i = start; i + 4 < end; ++i) {
        uint32_t v;
        std::memcpy(&v, buf + i, 4);
        if (v == placeholder) {
            std::memcpy(buf + i, &value, 4);
            return true;
        }
    }
    return false;
}

size_t Warp_BuildLoop(bool b8bit, int fxw, uint8_t* buf, size_t bufSize) {
    size_t rows;
    const SnippetRow* table = Warp_SnippetTable(b8bit, &rows);
    size_t start[16], end[16];
    size_t off = Pad_To_Boundary(16, buf);
    for (size_t r = 0; r < rows; ++r) {
        // Room for the whole snippet, marker included, before it is copied.
        if (off + table[r].snip.size > bufSize) return 0;
        start[r] = off;
        const size_t len = Copy_Snippet(table[r].snip, buf + off);
        if (len == 0) return 0;
        off += len;
        end[r] = off;
    }
    for (size_t r = 0; r < rows; ++r) {
        const SnippetRow& row = table[r];
        if (row.branchTo >= 0 && Patch_Branch(buf, start[r], end[r], start[row.branchTo]) == 0) return 0;
        if (row.placeholder != 0) {
            const uint32_t value = static_cast<uint32_t>(row.rowBytes * fxw + row.extra);
            if (!Patch_Displacement(buf, start[r], end[r], row.placeholder, value)) return 0;
        }
    }
    return off + sizeof kSnippetEndMarker;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// large_mem.cpp -- 2 MB-aligned anonymous mappings with a one-page header holding their
// length, marked for transparent huge pages
#include "platform/large_mem.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kHuge = size_t(2) << 20;

[[maybe_unused]] size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer the blocks come from the allocator it watches, so that a write past
// a picture or a map is reported.
void* LargeMem_Obtain(size_t bytes) {
    if (bytes > SIZE_MAX - 2 * kHuge) return nullptr;
    void* p = nullptr;
    if (posix_memalign(&p, kHuge, bytes) != 0) return nullptr;
    std::memset(p, 0, bytes);
    return p;
}

void LargeMem_Release(void* block) { std::free(block); }

#else
void* LargeMem_Obtain(size_t bytes) {
    if (bytes > SIZE_MAX - 2 * kHuge) return nullptr;
    // The mapping is the header page plus the block, rounded to whole pages; it is cut out of
    // a larger one so that the block starts on a 2 MB boundary. Its end stays where the block
    // ends: the last partial 2 MB is not covered, so the kernel cannot fill it with a huge page
    // of memory the block never uses.
    const size_t length = RoundUp(bytes, kPage) + kPage;
    const size_t span = length + kHuge;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t data = RoundUp(start + kPage, kHuge);
    const uintptr_t header = data - kPage;
    if (header > start) munmap(raw, header - start);
    const uintptr_t end = header + length;
    if (start + span > end) munmap(reinterpret_cast<void*>(end), start + span - end);
    *reinterpret_cast<size_t*>(header) = length;
    // Advice only: a kernel without huge pages keeps ordinary ones.
    madvise(reinterpret_cast<void*>(data), length - kPage, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(data);
}

void LargeMem_Release(void* block) {
    if (!block) return;
    const uintptr_t header = reinterpret_cast<uintptr_t>(block) - kPage;
    munmap(reinterpret_cast<void*>(header), *reinterpret_cast<const size_t*>(header));
}
#endif

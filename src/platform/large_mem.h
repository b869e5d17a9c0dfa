// SPDX-License-Identifier: GPL-3.0-or-later
// large_mem.h -- blocks for the pictures and warp maps: aligned to 2 MB and offered to the
// kernel's huge pages, so that the warp's reads across tens of megabytes of source rows and
// map entries do not miss the address-translation caches row after row
#pragma once
#include <cstddef>

// A block of at least `bytes` bytes, its start aligned to 2 MB; its contents are zero.
// nullptr when the system refuses. Where the kernel offers huge pages on request, the whole
// 2 MB pieces of the block get them; the block never takes more memory than its own pages.
void* LargeMem_Obtain(size_t bytes);

// Gives a block from LargeMem_Obtain back (nullptr is ignored).
void LargeMem_Release(void* block);

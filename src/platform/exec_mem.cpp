// SPDX-License-Identifier: GPL-3.0-or-later
// exec_mem.cpp -- executable memory through mmap and mprotect (write first, then execute)
#include "platform/exec_mem.h"

#include <sys/mman.h>

namespace {
int outstanding = 0;
bool refuseObtain = false;
bool refuseExec = false;
}  // namespace

void* ExecMem_Obtain(size_t size) {
    if (refuseObtain || size == 0) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    ++outstanding;
    return p;
}

bool ExecMem_MakeExecutable(void* block, size_t size) {
    if (refuseExec || !block) return false;
    // The one transition: from read-write straight to read-execute, never both.
    return mprotect(block, size, PROT_READ | PROT_EXEC) == 0;
}

void ExecMem_Release(void* block, size_t size) {
    if (!block) return;
    if (munmap(block, size) == 0) --outstanding;
}

int ExecMem_Outstanding() { return outstanding; }

void ExecMem_SimulateRefusal(bool obtain, bool exec) {
    refuseObtain = obtain;
    refuseExec = exec;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// exec_mem.h -- memory for generated machine code: obtained writable, then switched to
// executable; never writable and executable at once
#pragma once
#include <cstddef>

// Obtains size bytes of page-aligned memory that may be read and written but not executed.
// nullptr when the system refuses (or a refusal is simulated). Called by the warp executor.
void* ExecMem_Obtain(size_t size);

// Turns a block from ExecMem_Obtain into read-and-execute memory; it is no longer writable.
// False when the system refuses; the block must then still be released.
bool ExecMem_MakeExecutable(void* block, size_t size);

// Gives a block from ExecMem_Obtain back to the system (nullptr is ignored).
void ExecMem_Release(void* block, size_t size);

// Blocks obtained and not yet released (tests check that every call gives its block back).
int ExecMem_Outstanding();

// Makes ExecMem_Obtain (refuseObtain) or ExecMem_MakeExecutable (refuseExec) fail, as a
// system without executable memory would (tests).
void ExecMem_SimulateRefusal(bool refuseObtain, bool refuseExec);

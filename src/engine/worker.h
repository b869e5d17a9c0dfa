// SPDX-License-Identifier: GPL-3.0-or-later
// worker.h -- the frame's second thread: one persistent thread that runs one task at a time
// for the frame loop (a share of the warp, half of the presentation), started on first use and
// then kept, so a frame starts no thread and allocates nothing
#pragma once

#include <atomic>
#include <cstdint>

// A counter that one thread moves forward and another waits on. A waiter spins a little, then
// sleeps in the kernel; a move wakes it only when someone sleeps, so the usual hand-over (the
// waiter still spinning, or not waiting yet) costs no system call on either side.
struct WorkerSignal {
    std::atomic<uint32_t> value{0};
    std::atomic<uint32_t> sleepers{0};
};

// Sets the counter (release) and wakes every sleeper.
void Signal_Set(WorkerSignal& s, uint32_t v);

// Waits until the counter differs from old (acquire), spinning up to spins pauses before
// sleeping; returns the new value.
uint32_t Signal_WaitChange(WorkerSignal& s, uint32_t old, int spins);

// Waits until the counter is at least n (it only grows while anyone waits).
void Signal_WaitAtLeast(WorkerSignal& s, uint32_t n, int spins);

// A task: a plain function and its argument.
using WorkerTask = void (*)(void*);

// Hands a task to the second thread and returns at once. Only one task may be outstanding:
// Worker_Wait before the next Worker_Post. False when no thread could be started (the caller
// then runs the task itself).
bool Worker_Post(WorkerTask task, void* arg);

// Waits until the posted task (if any) has finished; everything it wrote is then visible.
void Worker_Wait();

// A spin-wait hint to the processor.
void Worker_Pause();

// Ends the thread (tests, process end); the next Worker_Post starts a new one.
void Worker_Stop();

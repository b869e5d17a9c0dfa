// worker.h -- the frame's second thread: one persistent thread that runs one task at a time
// for the frame loop (a share of the warp, half of the presentation), started on first use and
// then kept, so a frame starts no thread and allocates nothing
#pragma once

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

// SPDX-License-Identifier: GPL-3.0-or-later
// worker.cpp -- the frame's second thread: a persistent thread that sleeps on a counter until
// the frame loop posts a task, runs it and counts it done
#include "engine/worker.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <thread>

#include "platform/system.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

struct WorkerState {
    std::thread thread;
    bool bStarted = false;
    WorkerSignal posted;  // tasks handed over (the thread wakes when it moves)
    WorkerSignal done;    // tasks finished
    std::atomic<bool> bStop{false};
    WorkerTask task = nullptr;  // written before posted moves, read after
    void* arg = nullptr;
};

WorkerState worker;

// seen: the count of tasks posted before the thread started (a thread started again after
// Worker_Stop must not take the last task of the one before for a new one).
void WorkerLoop(uint32_t seen) {
    for (;;) {
        // The frame loop posts a task or two a frame: a short spin catches the second one of a
        // frame without a sleep; longer gaps sleep.
        seen = Signal_WaitChange(worker.posted, seen, 256);
        if (worker.bStop.load(std::memory_order_acquire)) return;
        worker.task(worker.arg);
        Signal_Set(worker.done, seen);
    }
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the kernel waits on the counter's own word");

void Sleep(WorkerSignal& s, uint32_t seen) {
#if defined(__linux__)
    // Returns at once if the counter no longer holds seen; spurious returns are fine.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&s.value), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
#else
    s.value.wait(seen, std::memory_order_acquire);
#endif
}

void WakeAll(WorkerSignal& s) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&s.value), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr,
            0);
#else
    s.value.notify_all();
#endif
}

// Waits until reached(value) holds: spins pauses first, then sleeps. A sleeper is counted before
// it looks at the counter a last time, and a setter looks for sleepers after it stores (both
// sequentially consistent), so either the sleeper sees the new value or the setter wakes it.
template <class Reached>
uint32_t WaitUntil(WorkerSignal& s, Reached reached, int spins) {
    for (int i = 0; i < spins; ++i) {
        const uint32_t v = s.value.load(std::memory_order_acquire);
        if (reached(v)) return v;
        Worker_Pause();
    }
    for (;;) {
        uint32_t v = s.value.load(std::memory_order_acquire);
        if (reached(v)) return v;
        s.sleepers.fetch_add(1, std::memory_order_seq_cst);
        v = s.value.load(std::memory_order_seq_cst);
        if (!reached(v)) Sleep(s, v);
        s.sleepers.fetch_sub(1, std::memory_order_release);
    }
}

}  // namespace

void Signal_Set(WorkerSignal& s, uint32_t v) {
    s.value.store(v, std::memory_order_seq_cst);
    if (s.sleepers.load(std::memory_order_seq_cst) != 0) WakeAll(s);
}

uint32_t Signal_WaitChange(WorkerSignal& s, uint32_t old, int spins) {
    return WaitUntil(
        s, [old](uint32_t v) { return v != old; }, spins);
}

void Signal_WaitAtLeast(WorkerSignal& s, uint32_t n, int spins) {
    // Counters wrap after 2^32 moves: compare by distance.
    WaitUntil(
        s, [n](uint32_t v) { return static_cast<int32_t>(v - n) >= 0; }, spins);
}

void Worker_Pause() {
#if defined(__x86_64__)
    _mm_pause();
#endif
}

bool Worker_Post(WorkerTask task, void* arg) {
    if (!worker.bStarted) {
        worker.bStop.store(false);
        try {
            const EndSignalsBlocked keepOff;  // the frame's thread handles the run's end
            worker.thread = std::thread(WorkerLoop, worker.posted.value.load(std::memory_order_relaxed));
        } catch (...) {
            return false;
        }
        worker.bStarted = true;
        // Joined at process end (also on exit() in the middle of a frame) before any static
        // object it may be writing into is destroyed: registered after they were all built.
        static bool bAtExit = false;
        if (!bAtExit) bAtExit = std::atexit([] { Worker_Stop(); }) == 0;
    }
    worker.task = task;
    worker.arg = arg;
    Signal_Set(worker.posted, worker.posted.value.load(std::memory_order_relaxed) + 1);
    return true;
}

void Worker_Wait() {
    if (!worker.bStarted) return;
    // Usually the task ends about when the caller's own share does, or a few microseconds
    // after it: spin a while first, which costs less than a sleep and a wake-up.
    Signal_WaitAtLeast(worker.done, worker.posted.value.load(std::memory_order_relaxed), 1024);
}

void Worker_Stop() {
    if (!worker.bStarted) return;
    Worker_Wait();
    worker.bStop.store(true, std::memory_order_release);
    Signal_Set(worker.posted, worker.posted.value.load(std::memory_order_relaxed) + 1);
    worker.thread.join();
    worker.bStarted = false;
}

// worker.cpp -- the frame's second thread: a persistent thread that sleeps on a counter until
// the frame loop posts a task, runs it and counts it done
#include "engine/worker.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

struct WorkerState {
    std::thread thread;
    bool bStarted = false;
    std::atomic<uint32_t> posted{0};  // tasks handed over (the thread wakes when it moves)
    std::atomic<uint32_t> done{0};    // tasks finished
    std::atomic<bool> bStop{false};
    WorkerTask task = nullptr;        // written before posted moves, read after
    void* arg = nullptr;
};

WorkerState worker;

void WorkerLoop() {
    uint32_t seen = 0;
    for (;;) {
        worker.posted.wait(seen, std::memory_order_acquire);
        const uint32_t now = worker.posted.load(std::memory_order_acquire);
        if (now == seen) continue;
        seen = now;
        if (worker.bStop.load(std::memory_order_acquire)) return;
        worker.task(worker.arg);
        worker.done.store(seen, std::memory_order_release);
        worker.done.notify_one();
    }
}

}  // namespace

void Worker_Pause() {
#if defined(__x86_64__)
    _mm_pause();
#endif
}

bool Worker_Post(WorkerTask task, void* arg) {
    if (!worker.bStarted) {
        worker.bStop.store(false);
        try {
            worker.thread = std::thread(WorkerLoop);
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
    worker.posted.fetch_add(1, std::memory_order_release);
    worker.posted.notify_one();
    return true;
}

void Worker_Wait() {
    if (!worker.bStarted) return;
    const uint32_t want = worker.posted.load(std::memory_order_relaxed);
    // Usually the task ends about when the caller's own share does: spin a little first.
    for (int i = 0; i < 256; ++i) {
        if (worker.done.load(std::memory_order_acquire) == want) return;
        Worker_Pause();
    }
    for (uint32_t d; (d = worker.done.load(std::memory_order_acquire)) != want;)
        worker.done.wait(d, std::memory_order_acquire);
}

void Worker_Stop() {
    if (!worker.bStarted) return;
    Worker_Wait();
    worker.bStop.store(true, std::memory_order_release);
    worker.posted.fetch_add(1, std::memory_order_release);
    worker.posted.notify_one();
    worker.thread.join();
    worker.bStarted = false;
}


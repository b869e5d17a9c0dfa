// SPDX-License-Identifier: GPL-3.0-or-later
// audio_pulse.cpp -- libpulse capture: the source list with the default output's monitor, a
// record stream into the capture ring, and its moves when the default output changes or the
// captured source goes away (all done on libpulse's own thread, so a frame never waits for them)
#include "platform/pulse/audio_pulse.h"

#include "platform/audio.h"

#if defined(KYVEL_HAVE_PULSE)

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/audio_ring.h"

namespace {

constexpr int kConnectTimeoutMs = 1000;  // a local server answers in milliseconds
constexpr int kStreamTimeoutMs = 2000;
// The server hands over sound in pieces of this many bytes (512 stereo frames, 11.6 ms): the
// picture reacts within one piece plus a frame.
constexpr uint32_t kFragmentBytes = 512 * kCaptureBlock;

// Everything below but the event queue is touched only with the mainloop's lock held: by the
// program's thread inside Lock/Unlock, or by libpulse's thread in its callbacks.
struct Pulse {
    pa_threaded_mainloop* ml = nullptr;
    pa_context* ctx = nullptr;
    pa_stream* st = nullptr;
    bool bOpen = false;                        // a stream was opened and has not been closed
    bool follow = false;                       // capture follows the default output's monitor
    std::string current;                       // the source chosen for the stream
    std::string currentDesc;                   // its description, for the events
    uint32_t currentIndex = PA_INVALID_INDEX;  // its server index (a removal names the index)
    bool corked = true;
    int failures = 0;           // streams the server ended in a row; capture gives up after a few
    bool resolving = false;     // a look-up of the default monitor is under way
    bool resolveAgain = false;  // another change came in during it
    bool fallingBack = false;   // the look-up was started by the removal of `current`
    std::string fallbackFrom;   // description of the removed source

    // Look-up state (libpulse's thread).
    std::string lookDefaultSink, lookDefaultSource;
    std::string lookMonitor, lookMonitorDesc;
    uint32_t lookMonitorIndex = PA_INVALID_INDEX;
    std::string lookFirstMonitor, lookFirstMonitorDesc, lookSourceDesc;
    uint32_t lookFirstMonitorIndex = PA_INVALID_INDEX, lookSourceIndex = PA_INVALID_INDEX;

    std::mutex evMu;
    std::deque<PulseEvent> events;
    std::atomic<bool> hasEvents{false};
};
Pulse pu;

struct Locked {
    Locked() { pa_threaded_mainloop_lock(pu.ml); }
    ~Locked() { pa_threaded_mainloop_unlock(pu.ml); }
};

void Push(PulseEvent ev) {
    std::lock_guard<std::mutex> g(pu.evMu);
    pu.events.push_back(std::move(ev));
    pu.hasEvents.store(true, std::memory_order_release);
}

std::string Text(const char* s) { return s ? s : ""; }

// Waits, with the lock held, until done() or the time is up; libpulse's thread runs meanwhile.
template <typename Done>
bool WaitLocked(Done done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        pa_threaded_mainloop_unlock(pu.ml);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pa_threaded_mainloop_lock(pu.ml);
    }
    return true;
}

bool WaitOp(pa_operation* op) {
    if (!op) return false;
    const bool ok =
        WaitLocked([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, kConnectTimeoutMs);
    if (!ok) pa_operation_cancel(op);
    pa_operation_unref(op);
    return ok;
}

void Forget(pa_operation* op) {
    if (op) pa_operation_unref(op);
}

// --- The stream ---

void OnRead(pa_stream* s, size_t, void*) {
    const void* data = nullptr;
    size_t n = 0;
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &data, &n) < 0 || n == 0) break;
        if (s == pu.st) {
            if (data) {
                AudioRing_Append(data, static_cast<uint32_t>(n));
            } else {
                // A hole (the source was suspended): silence of the same length keeps the time.
                static const uint8_t zeros[4096] = {};
                for (size_t left = n; left > 0;) {
                    const size_t k = left < sizeof zeros ? left : sizeof zeros;
                    AudioRing_Append(zeros, static_cast<uint32_t>(k));
                    left -= k;
                }
            }
        }
        pa_stream_drop(s);
    }
}

void Resolve(bool fallingBack, const std::string& from);
void DropStream();

void OnStreamState(pa_stream* s, void*) {
    if (s != pu.st || !pu.bOpen) return;
    const pa_stream_state_t state = pa_stream_get_state(s);
    if (state == PA_STREAM_READY) pu.failures = 0;
    if (state != PA_STREAM_FAILED || pu.current.empty()) return;
    // A stream the server ended (its source went away with nowhere to move it) is replaced,
    // but not forever: a server that keeps refusing gets no stream at all.
    if (++pu.failures > 3) {
        PulseEvent ev;
        ev.kind = kPulseLost;
        ev.from = pu.currentDesc;
        ev.why = pa_strerror(pa_context_errno(pu.ctx));
        pu.bOpen = false;
        DropStream();
        pu.current.clear();
        Push(ev);
        return;
    }
    Resolve(true, pu.currentDesc.empty() ? pu.current : pu.currentDesc);
}

pa_stream* NewStream(const std::string& source, bool corked, std::string* why) {
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, static_cast<uint32_t>(kCaptureRate), 2};
    pa_stream* s = pa_stream_new(pu.ctx, "Kyvel visualiser input", &spec, nullptr);
    if (!s) {
        if (why) *why = pa_strerror(pa_context_errno(pu.ctx));
        return nullptr;
    }
    pa_stream_set_read_callback(s, OnRead, nullptr);
    pa_stream_set_state_callback(s, OnStreamState, nullptr);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    const pa_stream_flags_t flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | (corked ? PA_STREAM_START_CORKED : 0));
    if (pa_stream_connect_record(s, source.empty() ? nullptr : source.c_str(), &attr, flags) < 0) {
        if (why) *why = pa_strerror(pa_context_errno(pu.ctx));
        pa_stream_unref(s);
        return nullptr;
    }
    return s;
}

void DropStream() {
    if (!pu.st) return;
    pa_stream_set_read_callback(pu.st, nullptr, nullptr);
    pa_stream_set_state_callback(pu.st, nullptr, nullptr);
    pa_stream_disconnect(pu.st);
    pa_stream_unref(pu.st);
    pu.st = nullptr;
}

struct MoveCtx {
    std::string name;
};

void OnMoved(pa_context*, int success, void* ud) {
    MoveCtx* m = static_cast<MoveCtx*>(ud);
    // A refused move (an old server, a stream that cannot move) gets a new stream instead.
    if (!success && m->name == pu.current) {
        DropStream();
        pu.st = NewStream(pu.current, pu.corked, nullptr);
    }
    delete m;
}

// Puts capture on `name` (libpulse's thread): moves the running stream on the server, which
// keeps it going without a gap; a stream that is gone is made again.
void Target(const std::string& name, const std::string& desc, uint32_t index) {
    const bool same = name == pu.current;
    pu.current = name;
    pu.currentDesc = desc;
    pu.currentIndex = index;
    if (same && pu.st && pa_stream_get_state(pu.st) == PA_STREAM_READY) return;
    if (pu.st && pa_stream_get_state(pu.st) == PA_STREAM_READY) {
        Forget(pa_context_move_source_output_by_name(pu.ctx, pa_stream_get_index(pu.st), name.c_str(),
                                                     OnMoved, new MoveCtx{name}));
        return;
    }
    DropStream();
    pu.st = NewStream(name, pu.corked, nullptr);
}

void ResolveDone() {
    pu.resolving = false;
    const bool fallingBack = pu.fallingBack;
    pu.fallingBack = false;
    std::string name = pu.lookMonitor, desc = pu.lookMonitorDesc;
    uint32_t index = pu.lookMonitorIndex;
    if (name.empty()) {
        name = pu.lookFirstMonitor;
        desc = pu.lookFirstMonitorDesc;
        index = pu.lookFirstMonitorIndex;
    }
    if (name.empty()) {
        name = pu.lookDefaultSource;
        desc = pu.lookSourceDesc;
        index = pu.lookSourceIndex;
    }
    if (name.empty()) {
        if (fallingBack) {
            DropStream();
            pu.current.clear();
            pu.currentIndex = PA_INVALID_INDEX;
            PulseEvent ev;
            ev.kind = kPulseLost;
            ev.from = pu.fallbackFrom;
            ev.why = "the sound server lists no source";
            Push(ev);
        }
    } else if (fallingBack || (pu.follow && name != pu.current)) {
        PulseEvent ev;
        ev.kind = fallingBack ? kPulseFellBack : kPulseMoved;
        ev.from = fallingBack ? pu.fallbackFrom : pu.currentDesc;
        ev.to = desc.empty() ? name : desc;
        Target(name, desc, index);
        Push(ev);
    }
    if (pu.resolveAgain) {
        pu.resolveAgain = false;
        Resolve(false, "");
    }
}

void OnSourceList(pa_context*, const pa_source_info* i, int eol, void*) {
    if (eol) {
        ResolveDone();
        return;
    }
    if (!i || !i->name) return;
    if (i->monitor_of_sink != PA_INVALID_INDEX && pu.lookFirstMonitor.empty()) {
        pu.lookFirstMonitor = i->name;
        pu.lookFirstMonitorDesc = Text(i->description);
        pu.lookFirstMonitorIndex = i->index;
    }
    if (pu.lookDefaultSource == i->name) {
        pu.lookSourceDesc = Text(i->description);
        pu.lookSourceIndex = i->index;
    }
    if (pu.lookMonitor == i->name) {
        pu.lookMonitorDesc = Text(i->description);
        pu.lookMonitorIndex = i->index;
    }
}

void OnSinkInfo(pa_context* c, const pa_sink_info* i, int eol, void*) {
    if (!eol) {
        if (i && i->monitor_source_name) pu.lookMonitor = i->monitor_source_name;
        return;
    }
    // The source list gives the descriptions and indices, and the fallbacks.
    pa_operation* op = pa_context_get_source_info_list(c, OnSourceList, nullptr);
    if (!op) {
        pu.resolving = false;
        return;
    }
    pa_operation_unref(op);
}

void OnServerInfo(pa_context* c, const pa_server_info* i, void*) {
    pu.lookDefaultSink = i ? Text(i->default_sink_name) : "";
    pu.lookDefaultSource = i ? Text(i->default_source_name) : "";
    pu.lookMonitor.clear();
    pu.lookMonitorDesc.clear();
    pu.lookMonitorIndex = pu.lookFirstMonitorIndex = pu.lookSourceIndex = PA_INVALID_INDEX;
    pu.lookFirstMonitor.clear();
    pu.lookFirstMonitorDesc.clear();
    pu.lookSourceDesc.clear();
    pa_operation* op = pu.lookDefaultSink.empty() ? pa_context_get_source_info_list(c, OnSourceList, nullptr)
                                                  : pa_context_get_sink_info_by_name(
                                                        c, pu.lookDefaultSink.c_str(), OnSinkInfo, nullptr);
    if (!op) {
        pu.resolving = false;
        return;
    }
    pa_operation_unref(op);
}

// Looks the default output's monitor up again (libpulse's thread) and moves capture when it
// should: always when falling back, else only while following.
void Resolve(bool fallingBack, const std::string& from) {
    if (fallingBack) {
        pu.fallingBack = true;
        pu.fallbackFrom = from;
    }
    if (pu.resolving) {
        pu.resolveAgain = true;
        return;
    }
    pa_operation* op = pa_context_get_server_info(pu.ctx, OnServerInfo, nullptr);
    if (!op) return;
    pu.resolving = true;
    pa_operation_unref(op);
}

void OnSubscribe(pa_context*, pa_subscription_event_type_t t, uint32_t index, void*) {
    const unsigned facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const unsigned type = t & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (!pu.bOpen) return;  // not capturing
    if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && type == PA_SUBSCRIPTION_EVENT_REMOVE &&
        index == pu.currentIndex && index != PA_INVALID_INDEX) {
        pu.follow = true;  // the choice is gone: the desktop's output from now on
        Resolve(true, pu.currentDesc.empty() ? pu.current : pu.currentDesc);
    } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && pu.follow) {
        Resolve(false, "");
    }
}

void OnContextState(pa_context* c, void*) {
    const pa_context_state_t s = pa_context_get_state(c);
    if (s == PA_CONTEXT_FAILED && pu.bOpen) {
        pu.bOpen = false;
        PulseEvent ev;
        ev.kind = kPulseLost;
        ev.from = pu.currentDesc;
        ev.why = pa_strerror(pa_context_errno(c));
        Push(ev);
    }
}

bool Connect(std::string* why) {
    if (pu.ctx && pa_context_get_state(pu.ctx) == PA_CONTEXT_READY) return true;
    Pulse_Close();
    // libpulse's thread must be gone before the program's static records are.
    static const bool closeAtExit = std::atexit(Pulse_Close) == 0;
    (void)closeAtExit;
    pu.ml = pa_threaded_mainloop_new();
    if (!pu.ml) {
        *why = "cannot make libpulse's main loop";
        return false;
    }
    pu.ctx = pa_context_new(pa_threaded_mainloop_get_api(pu.ml), "Kyvel");
    if (!pu.ctx || pa_threaded_mainloop_start(pu.ml) < 0) {
        *why = "cannot start libpulse";
        Pulse_Close();
        return false;
    }
    bool ready = false;
    {
        Locked l;
        pa_context_set_state_callback(pu.ctx, OnContextState, nullptr);
        // Never start a server: a screen saver must not leave one running behind it.
        if (pa_context_connect(pu.ctx, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            *why = pa_strerror(pa_context_errno(pu.ctx));
        } else {
            auto state = [] { return pa_context_get_state(pu.ctx); };
            const bool settled = WaitLocked(
                [&] {
                    const pa_context_state_t s = state();
                    return s == PA_CONTEXT_READY || s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED;
                },
                kConnectTimeoutMs);
            ready = settled && state() == PA_CONTEXT_READY;
            if (!ready)
                *why = settled ? pa_strerror(pa_context_errno(pu.ctx)) : "the sound server does not answer";
        }
        if (ready) {
            pa_context_set_subscribe_callback(pu.ctx, OnSubscribe, nullptr);
            Forget(pa_context_subscribe(pu.ctx,
                                        static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER |
                                                                            PA_SUBSCRIPTION_MASK_SOURCE),
                                        nullptr, nullptr));
        }
    }
    if (!ready) Pulse_Close();
    return ready;
}

// Blocking look-ups of the program's thread (lock held).
struct ListCtx {
    PulseList* out;
    std::string defaultSink;
};

void OnListServer(pa_context*, const pa_server_info* i, void* ud) {
    ListCtx* l = static_cast<ListCtx*>(ud);
    if (!i) return;
    l->defaultSink = Text(i->default_sink_name);
    l->out->defaultSource = Text(i->default_source_name);
}

void OnListSink(pa_context*, const pa_sink_info* i, int eol, void* ud) {
    if (eol || !i || !i->monitor_source_name) return;
    static_cast<ListCtx*>(ud)->out->defaultMonitor = i->monitor_source_name;
}

void OnListSource(pa_context*, const pa_source_info* i, int eol, void* ud) {
    if (eol || !i || !i->name) return;
    PulseSource s;
    s.name = i->name;
    s.description = i->description && *i->description ? i->description : i->name;
    s.bMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
    static_cast<ListCtx*>(ud)->out->sources.push_back(std::move(s));
}

}  // namespace

bool Pulse_Compiled() { return true; }

bool Pulse_List(PulseList* out, std::string* why) {
    *out = PulseList{};
    if (!Connect(why)) return false;
    Locked l;
    ListCtx ctx{out, ""};
    if (!WaitOp(pa_context_get_server_info(pu.ctx, OnListServer, &ctx)) ||
        !WaitOp(pa_context_get_source_info_list(pu.ctx, OnListSource, &ctx))) {
        *why = "the sound server did not list its sources";
        return false;
    }
    if (!ctx.defaultSink.empty())
        WaitOp(pa_context_get_sink_info_by_name(pu.ctx, ctx.defaultSink.c_str(), OnListSink, &ctx));
    return true;
}

int Pulse_OpenCapture(const std::string& name, const std::string& desc, bool follow, std::string* why) {
    if (!Connect(why)) return kCapErrNoDriver;
    Locked l;
    DropStream();
    pu.bOpen = false;
    pu.follow = follow;
    pu.current = name;
    pu.currentDesc = desc;
    pu.currentIndex = PA_INVALID_INDEX;
    pu.corked = true;
    pu.failures = 0;
    pu.st = NewStream(name, true, why);
    if (!pu.st) return kCapErrGeneric;
    pa_stream* s = pu.st;
    const bool settled = WaitLocked(
        [s] {
            const pa_stream_state_t st = pa_stream_get_state(s);
            return st == PA_STREAM_READY || st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED;
        },
        kStreamTimeoutMs);
    if (!settled || pa_stream_get_state(s) != PA_STREAM_READY) {
        *why = settled ? pa_strerror(pa_context_errno(pu.ctx)) : "the sound server does not answer";
        DropStream();
        pu.current.clear();
        return kCapErrGeneric;
    }
    pu.currentIndex = pa_stream_get_device_index(s);
    pu.current = Text(pa_stream_get_device_name(s));
    pu.bOpen = true;
    return kCapOk;
}

bool Pulse_Run(bool on) {
    if (!pu.ml) return false;
    Locked l;
    if (!pu.st) return false;
    pu.corked = !on;
    Forget(pa_stream_cork(pu.st, on ? 0 : 1, nullptr, nullptr));
    return true;
}

bool Pulse_TakeEvent(PulseEvent* ev) {
    if (!pu.hasEvents.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> g(pu.evMu);
    if (pu.events.empty()) return false;
    *ev = std::move(pu.events.front());
    pu.events.pop_front();
    pu.hasEvents.store(!pu.events.empty(), std::memory_order_release);
    return true;
}

std::string Pulse_CurrentSource() {
    if (!pu.ml) return "";
    Locked l;
    return pu.st ? pu.current : "";
}

void Pulse_Close() {
    if (pu.ml) {
        {
            Locked l;
            pu.bOpen = false;
            DropStream();
            if (pu.ctx) {
                pa_context_set_subscribe_callback(pu.ctx, nullptr, nullptr);
                pa_context_set_state_callback(pu.ctx, nullptr, nullptr);
                pa_context_disconnect(pu.ctx);
            }
        }
        pa_threaded_mainloop_stop(pu.ml);
    }
    if (pu.ctx) pa_context_unref(pu.ctx);
    if (pu.ml) pa_threaded_mainloop_free(pu.ml);
    {
        std::lock_guard<std::mutex> g(pu.evMu);
        pu.events.clear();
        pu.hasEvents.store(false);
    }
    pu.ml = nullptr;
    pu.ctx = nullptr;
    pu.follow = false;
    pu.current.clear();
    pu.currentDesc.clear();
    pu.currentIndex = PA_INVALID_INDEX;
    pu.resolving = pu.resolveAgain = pu.fallingBack = false;
}

#else  // built without libpulse: no server is ever found, and the SDL list is used

bool Pulse_Compiled() { return false; }
bool Pulse_List(PulseList* out, std::string* why) {
    *out = PulseList{};
    *why = "built without libpulse";
    return false;
}
int Pulse_OpenCapture(const std::string&, const std::string&, bool, std::string* why) {
    *why = "built without libpulse";
    return kCapErrOther;
}
bool Pulse_Run(bool) { return false; }
bool Pulse_TakeEvent(PulseEvent*) { return false; }
std::string Pulse_CurrentSource() { return ""; }
void Pulse_Close() {}

#endif

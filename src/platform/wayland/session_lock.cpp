// SPDX-License-Identifier: GPL-3.0-or-later
// session_lock.cpp -- the session lock's Wayland client: lock surfaces per output from shared
// memory, and the seat's keys as characters through libxkbcommon
#include "platform/wayland/session_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

// Takes the compositor's session lock, covers each bound output with the program's picture and
// turns key presses into character events. The calls go in order: WlLock_Connect binds the
// globals, WlLock_Begin asks for the lock, WlLock_Show and WlLock_PollEvent draw and read, and
// WlLock_Release ends it. Listeners only record what the compositor says in the shared state `ls`;
// Pump is what runs them during the lock, and Draw answers a recorded configure. The session is
// unlocked only if WlLock_AllowUnlock was called before the release; otherwise the compositor
// keeps it locked.
extern char** environ;

#include "platform/events.h"
#include "platform/sdl/video_driver_sdl.h"
#include "platform/wayland/shm_buffer.h"
#include "platform/wayland/wl_present.h"

#if KYVEL_HAVE_WAYLAND
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "ext-session-lock-v1-client-protocol.h"
#include "viewporter-client-protocol.h"

namespace {

constexpr int kMaxOutputs = 16;
// Two, so that one can be filled while the compositor still reads the other.
constexpr int kBuffers = 2;

// One slot per output, free while `out` is null. Its address is handed to the listeners as their
// data, so slots live in a fixed array and are never moved.
struct LockOutput {
    wl_output* out = nullptr;
    uint32_t name = 0;
    wl_surface* surface = nullptr;
    ext_session_lock_surface_v1* lockSurface = nullptr;
    wp_viewport* viewport = nullptr;
    int cfgW = 0, cfgH = 0;  // the last configure's size
    uint32_t cfgSerial = 0;
    // A later configure simply overwrites the serial and size; acknowledging the newest one covers
    // those before it.
    bool cfgPending = false;  // a configure not yet acknowledged
    bool committed = false;   // a buffer was committed for the current configure
    bool everCommitted = false;
    // Non-null while the compositor has not yet asked for another picture on this output.
    wl_callback* frame = nullptr;
    ShmBuffer buffers[kBuffers];
};

// Everything tied to one connection. WlLock_Release puts it back to its defaults, so a later
// connect starts afresh.
struct LockState {
    wl_display* dpy = nullptr;
    wl_registry* reg = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    wp_viewporter* viewporter = nullptr;
    ext_session_lock_manager_v1* manager = nullptr;
    ext_session_lock_v1* lock = nullptr;
    wl_seat* seat = nullptr;
    uint32_t seatName = 0;
    wl_keyboard* keyboard = nullptr;
    LockOutput outputs[kMaxOutputs];
    // lockedEvent is the compositor's word; reportedLocked also needs a picture on every lock
    // surface. finished means the lock was refused or ended, or the connection broke.
    bool lockedEvent = false, finished = false, reportedLocked = false, allowUnlock = false;

    xkb_context* xkb = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* state = nullptr;
    xkb_compose_table* composeTable = nullptr;
    xkb_compose_state* compose = nullptr;
    int32_t repeatRate = 25, repeatDelay = 600;  // characters per second, milliseconds
    uint32_t repeatKey = 0;                      // the key held (evdev code + 8), 0: none
    int64_t repeatNextNs = 0;
    // Characters typed but not yet handed out by WlLock_PollEvent, oldest first.
    std::deque<int> chars;
};
LockState ls;
WlLockFrameSource g_frameSource = nullptr;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void DropBuffer(ShmBuffer& b) { ShmBuffer_Drop(b); }

bool MakeBuffer(ShmBuffer& b, int w, int h) { return ShmBuffer_Make(ls.shm, b, w, h); }

// A frame callback fires once, so it is destroyed here; clearing the field lets WlLock_Show draw
// this output again.
void FrameDone(void* data, wl_callback* cb, uint32_t) {
    auto* o = static_cast<LockOutput*>(data);
    wl_callback_destroy(cb);
    if (o->frame == cb) o->frame = nullptr;
}
const wl_callback_listener kFrameListener = {FrameDone};

// Nothing is acknowledged here: Draw does that right before it commits a buffer made for this
// size. The limit is applied before the cast, so a huge unsigned value cannot turn negative.
void SurfaceConfigure(void* data, ext_session_lock_surface_v1*, uint32_t serial, uint32_t w, uint32_t h) {
    auto* o = static_cast<LockOutput*>(data);
    o->cfgSerial = serial;
    o->cfgW = static_cast<int>(std::min<uint32_t>(w, 16384));
    o->cfgH = static_cast<int>(std::min<uint32_t>(h, 16384));
    o->cfgPending = true;
    o->committed = false;
}
const ext_session_lock_surface_v1_listener kLockSurfaceListener = {SurfaceConfigure};

// Does nothing before the lock exists or when the output already has a surface, so Global and
// WlLock_Begin can both call it in either order. No buffer is attached yet, because the protocol
// wants the first configure acknowledged before that.
void MakeLockSurface(LockOutput& o) {
    if (!ls.lock || o.surface || !o.out) return;
    o.surface = wl_compositor_create_surface(ls.compositor);
    if (ls.viewporter) o.viewport = wp_viewporter_get_viewport(ls.viewporter, o.surface);
    o.lockSurface = ext_session_lock_v1_get_lock_surface(ls.lock, o.surface, o.out);
    ext_session_lock_surface_v1_add_listener(o.lockSurface, &kLockSurfaceListener, &o);
}

void DropOutput(LockOutput& o) {
    // The lock surface goes before its wl_surface, as the protocol asks.
    if (o.frame) wl_callback_destroy(o.frame);
    if (o.lockSurface) ext_session_lock_surface_v1_destroy(o.lockSurface);
    if (o.viewport) wp_viewport_destroy(o.viewport);
    if (o.surface) wl_surface_destroy(o.surface);
    for (ShmBuffer& b : o.buffers) DropBuffer(b);
    if (o.out) wl_output_release(o.out);
    // Makes the slot free again for the next output that Global announces.
    o = LockOutput{};
}

void LockLocked(void*, ext_session_lock_v1*) { ls.lockedEvent = true; }
void LockFinished(void*, ext_session_lock_v1*) { ls.finished = true; }
const ext_session_lock_v1_listener kLockListener = {LockLocked, LockFinished};

// The keyboard.
void KbKeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    // The descriptor belongs to the client, so it is closed on this path as well.
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || size == 0) {
        close(fd);
        return;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (map == MAP_FAILED) return;
    // The keymap is text; its size counts the terminator, which a broken peer may leave out.
    xkb_keymap* km = xkb_keymap_new_from_buffer(ls.xkb, static_cast<const char*>(map),
                                                strnlen(static_cast<const char*>(map), size),
                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    munmap(map, size);
    // A keymap that does not compile leaves the previous one in use.
    if (!km) return;
    if (ls.state) xkb_state_unref(ls.state);
    if (ls.keymap) xkb_keymap_unref(ls.keymap);
    ls.keymap = km;
    // The new state starts with no modifiers held; KbModifiers fills them in.
    ls.state = xkb_state_new(km);
}
void KbEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
// The release of a held key will not be sent here once the focus is gone, so its repeat stops now.
void KbLeave(void*, wl_keyboard*, uint32_t, wl_surface*) { ls.repeatKey = 0; }

// The character a key gives now (compose sequences included), or -1.
int KeyChar(uint32_t code) {
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(ls.state, code);
    // Each keysym is first offered to the compose machine; modifiers are ignored by it and do not
    // break a sequence. A dead acute gives COMPOSING and so -1; the e after it gives COMPOSED and
    // 233, the code point of é.
    if (ls.compose && xkb_compose_state_feed(ls.compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(ls.compose)) {
            case XKB_COMPOSE_COMPOSING: return -1;
            // A key that does not continue the sequence cancels it and is swallowed along with it.
            case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(ls.compose); return -1;
            case XKB_COMPOSE_COMPOSED: {
                const xkb_keysym_t c = xkb_compose_state_get_one_sym(ls.compose);
                xkb_compose_state_reset(ls.compose);
                const uint32_t u = xkb_keysym_to_utf32(c);
                return u ? static_cast<int>(u) : -1;
            }
            default: break;
        }
    }
    // Outside a sequence the key counts by itself. The state's modifiers apply, so Control with c
    // gives 3, and 0 means the key has no character.
    const uint32_t u = xkb_state_key_get_utf32(ls.state, code);
    return u && u <= 0x10ffff ? static_cast<int>(u) : -1;
}

void KbKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t st) {
    if (!ls.state) return;
    // XKB key codes are the evdev codes plus 8: the A key, 30, becomes 38.
    const uint32_t code = key + 8;
    if (st != WL_KEYBOARD_KEY_STATE_PRESSED) {
        // Only the release of the repeating key stops the repeat; letting go of another key does
        // not.
        if (ls.repeatKey == code) ls.repeatKey = 0;
        return;
    }
    const int ch = KeyChar(code);
    // Leaves before the repeat is touched, so pressing Shift while a letter is held does not stop
    // that letter.
    if (ch < 0) return;
    // The bound keeps the queue from growing without end when nobody polls; further characters are
    // dropped.
    if (ls.chars.size() < 4096) ls.chars.push_back(ch);
    if (ls.repeatRate > 0 && xkb_keymap_key_repeats(ls.keymap, code)) {
        ls.repeatKey = code;
        ls.repeatNextNs = NowNs() + static_cast<int64_t>(ls.repeatDelay) * 1'000'000;
    }
}
void KbModifiers(void*, wl_keyboard*, uint32_t, uint32_t dep, uint32_t lat, uint32_t lck, uint32_t grp) {
    // The compositor works out the modifiers and sends the result, so key presses are never fed
    // into the state. The group goes in as the locked layout.
    if (ls.state) xkb_state_update_mask(ls.state, dep, lat, lck, 0, 0, grp);
}
void KbRepeat(void*, wl_keyboard*, int32_t rate, int32_t delay) {
    ls.repeatRate = std::clamp(rate, 0, 1000);
    ls.repeatDelay = std::clamp(delay, 0, 10000);
    // Rate 0 means the compositor wants no repeat, which also applies to a key already held.
    if (ls.repeatRate == 0) ls.repeatKey = 0;
}
const wl_keyboard_listener kKeyboardListener = {KbKeymap, KbEnter, KbLeave, KbKey, KbModifiers, KbRepeat};

// Sent again whenever a keyboard comes or goes, so the keyboard object is created and released to
// match.
void SeatCaps(void*, wl_seat* seat, uint32_t caps) {
    const bool has = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    if (has && !ls.keyboard) {
        ls.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(ls.keyboard, &kKeyboardListener, nullptr);
    } else if (!has && ls.keyboard) {
        wl_keyboard_release(ls.keyboard);
        ls.keyboard = nullptr;
        ls.repeatKey = 0;
    }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {SeatCaps, SeatName};

// The versions are the lowest that have the requests used later: damage_buffer needs compositor 4,
// and the release requests need seat 5 and output 3. Only the first suitable seat is taken.
void Global(void*, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
    if (!std::strcmp(iface, wl_compositor_interface.name)) {
        ls.compositor = static_cast<wl_compositor*>(wl_registry_bind(reg, name, &wl_compositor_interface, 4));
    } else if (!std::strcmp(iface, wl_shm_interface.name)) {
        ls.shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
    } else if (!std::strcmp(iface, wp_viewporter_interface.name)) {
        ls.viewporter = static_cast<wp_viewporter*>(wl_registry_bind(reg, name, &wp_viewporter_interface, 1));
    } else if (!std::strcmp(iface, ext_session_lock_manager_v1_interface.name)) {
        ls.manager = static_cast<ext_session_lock_manager_v1*>(
            wl_registry_bind(reg, name, &ext_session_lock_manager_v1_interface, 1));
    } else if (!std::strcmp(iface, wl_seat_interface.name) && !ls.seat && version >= 5) {
        ls.seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 5));
        ls.seatName = name;
        wl_seat_add_listener(ls.seat, &kSeatListener, nullptr);
    } else if (!std::strcmp(iface, wl_output_interface.name) && version >= 3) {
        for (LockOutput& o : ls.outputs) {
            if (o.out) continue;
            o.name = name;
            o.out = static_cast<wl_output*>(wl_registry_bind(reg, name, &wl_output_interface, 3));
            MakeLockSurface(o);  // an output that comes while locked is covered too
            break;
        }
    }
}
// The compositor identifies what went by its registry name alone, hence the names kept with
// outputs and seat. With the seat cleared, Global can take another one.
void GlobalRemove(void*, wl_registry*, uint32_t name) {
    for (LockOutput& o : ls.outputs)
        if (o.out && o.name == name) DropOutput(o);
    if (ls.seat && ls.seatName == name) {
        if (ls.keyboard) wl_keyboard_release(ls.keyboard);
        ls.keyboard = nullptr;
        ls.repeatKey = 0;
        wl_seat_release(ls.seat);
        ls.seat = nullptr;
    }
}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

// Reads and dispatches what has come, waiting at most timeoutMs. False when the connection broke.
bool Pump(int timeoutMs) {
    if (wl_display_dispatch_pending(ls.dpy) < 0) return false;
    // prepare_read refuses while events are still queued, so they are dispatched until it
    // succeeds.
    while (wl_display_prepare_read(ls.dpy) != 0)
        if (wl_display_dispatch_pending(ls.dpy) < 0) return false;
    // Requests must leave before the wait, or both sides could wait for each other. EAGAIN only
    // means the socket is full; the rest goes with a later flush.
    if (wl_display_flush(ls.dpy) < 0 && errno != EAGAIN) {
        // A successful prepare_read has to be followed by a read or a cancel on every path.
        wl_display_cancel_read(ls.dpy);
        return false;
    }
    pollfd p = {wl_display_get_fd(ls.dpy), POLLIN, 0};
    const int r = poll(&p, 1, timeoutMs);
    if (r > 0) {
        if (wl_display_read_events(ls.dpy) < 0) return false;
    } else {
        wl_display_cancel_read(ls.dpy);
        // A signal that interrupts the wait counts as a timeout, not as a broken connection.
        if (r < 0 && errno != EINTR) return false;
    }
    // read_events only queues what came in; the listeners run here.
    return wl_display_dispatch_pending(ls.dpy) >= 0;
}

// Called after each drawing and each poll, but prints once. With two outputs and only one picture
// committed it returns early and tries again next time.
void ReportLocked() {
    if (ls.reportedLocked || !ls.lockedEvent) return;
    int n = 0;
    for (const LockOutput& o : ls.outputs) {
        if (o.lockSurface && !o.everCommitted) return;
        n += o.lockSurface != nullptr;
    }
    // With no lock surface at all nothing has been covered, so nothing is reported.
    if (n == 0) return;
    ls.reportedLocked = true;
    std::fprintf(stderr, "kyvel: the session is locked (%d output%s)\n", n, n == 1 ? "" : "s");
}

// One output's buffer from the frame: the frame in the output's aspect, scaled by the
// compositor (viewport), or scaled here to the configured size (nearest pixel).
void Draw(LockOutput& o, const uint8_t* px, int pitch, int w, int h, int bits, bool is555,
          const uint32_t lut[256]) {
    const bool scaled = o.viewport != nullptr;
    // With a viewport the layout gives the buffer's size and where the frame sits in it. Without
    // one the buffer must have exactly the configured size and the frame fills it.
    const WlLayout l = scaled ? WlPresent_Layout(w, h, o.cfgW, o.cfgH) : WlLayout{o.cfgW, o.cfgH, 0, 0};
    ShmBuffer* b = nullptr;
    // A free buffer of the right size is preferred, as it needs no new memory; failing that, any
    // free one is remade below.
    for (ShmBuffer& c : o.buffers)
        if (!c.busy && c.w == l.bw && c.h == l.bh) b = &c;
    for (ShmBuffer& c : o.buffers)
        if (!b && !c.busy) b = &c;
    if (!b) return;  // both still read by the compositor: this output skips the frame
    if ((b->w != l.bw || b->h != l.bh) && !MakeBuffer(*b, l.bw, l.bh)) return;
    auto* dst = reinterpret_cast<uint32_t*>(b->px);
    if (scaled) {
        // The frame begins fy rows down and fx pixels in, with rows bw pixels apart.
        WlPresent_Convert(px, pitch, w, h, bits, is555, lut, dst + static_cast<size_t>(l.fy) * l.bw + l.fx,
                          l.bw);
    } else {
        // Row by row: the source row converted once, then its pixels picked.
        std::vector<uint32_t> row(static_cast<size_t>(w));
        // Remembers the source row last converted, so enlarging does not convert it again. With h
        // 600 and bh 1080, rows 0 and 1 both use source row 0, row 2 uses row 1, and row 1079 uses
        // row 599, the last.
        int lastSy = -1;
        for (int y = 0; y < l.bh; ++y) {
            const int sy = static_cast<int>(static_cast<long long>(y) * h / l.bh);
            if (sy != lastSy)
                WlPresent_Convert(px + static_cast<size_t>(sy) * pitch, pitch, w, 1, bits, is555, lut,
                                  row.data(), w);
            lastSy = sy;
            uint32_t* d = dst + static_cast<size_t>(y) * l.bw;
            for (int x = 0; x < l.bw; ++x)
                d[x] = row[static_cast<size_t>(static_cast<long long>(x) * w / l.bw)];
        }
    }
    // The acknowledgement must come before the commit that carries the buffer of the new size.
    if (o.cfgPending) {
        ext_session_lock_surface_v1_ack_configure(o.lockSurface, o.cfgSerial);
        o.cfgPending = false;
    }
    if (o.viewport) wp_viewport_set_destination(o.viewport, o.cfgW, o.cfgH);
    wl_surface_attach(o.surface, b->buf, 0, 0);
    // Keeps the next Draw from writing into this buffer while the compositor may be reading it.
    b->busy = true;
    // Larger than any buffer, so the whole surface counts as changed whatever its size.
    wl_surface_damage_buffer(o.surface, 0, 0, INT32_MAX, INT32_MAX);
    // The callback belongs to the commit that follows, so it must be requested first.
    o.frame = wl_surface_frame(o.surface);
    wl_callback_add_listener(o.frame, &kFrameListener, &o);
    wl_surface_commit(o.surface);
    o.committed = o.everCommitted = true;
}

}  // namespace

// An existing connection with the needed globals is reused, which is how the one opened by
// WlLock_Offered serves the lock; an incomplete one is released and opened anew. On failure what
// was opened stays until WlLock_Release or the next call.
bool WlLock_Connect(std::string* why) {
    if (ls.dpy) {
        if (ls.manager && ls.compositor && ls.shm) return true;
        WlLock_Release();
    }
    ls.dpy = wl_display_connect(nullptr);
    if (!ls.dpy) {
        *why = "cannot connect to the Wayland compositor (is WAYLAND_DISPLAY set?)";
        return false;
    }
    ls.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (ls.xkb) {
        // The usual order for the character locale, where an empty variable counts as unset. It
        // selects the compose table.
        const char* locale = std::getenv("LC_ALL");
        if (!locale || !*locale) locale = std::getenv("LC_CTYPE");
        if (!locale || !*locale) locale = std::getenv("LANG");
        if (!locale || !*locale) locale = "C";
        ls.composeTable = xkb_compose_table_new_from_locale(ls.xkb, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
        // Without a table `compose` stays null and KeyChar uses the plain keys.
        if (ls.composeTable) ls.compose = xkb_compose_state_new(ls.composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    }
    ls.reg = wl_display_get_registry(ls.dpy);
    wl_registry_add_listener(ls.reg, &kRegistryListener, nullptr);
    // The first round trip brings the globals, which Global binds; the second brings the first
    // events of the bound objects, such as the seat's capabilities.
    if (wl_display_roundtrip(ls.dpy) < 0 || wl_display_roundtrip(ls.dpy) < 0) {
        *why = "the Wayland compositor closed the connection";
        return false;
    }
    if (!ls.manager) {
        *why =
            "this Wayland compositor offers no session lock (ext-session-lock-v1; sway 1.8 or "
            "later, Hyprland, river, niri and labwc do)";
        return false;
    }
    if (!ls.compositor || !ls.shm) {
        *why = "this Wayland compositor offers no shared-memory buffers to draw the lock with";
        return false;
    }
    return true;
}

// True means only that the request was not refused so far; WlLock_Locked tells when the session is
// locked and covered.
bool WlLock_Begin(std::string* why) {
    if (!ls.manager) return false;
    // Stored before the loop below, since MakeLockSurface does nothing without a lock.
    ls.lock = ext_session_lock_manager_v1_lock(ls.manager);
    ext_session_lock_v1_add_listener(ls.lock, &kLockListener, nullptr);
    for (LockOutput& o : ls.outputs) MakeLockSurface(o);
    if (wl_display_roundtrip(ls.dpy) < 0 || ls.finished) {
        *why = "the compositor refused the session lock (is another screen locker running?)";
        // Also set for a broken connection, so that WlLock_Release destroys the lock object
        // instead of leaving it in place.
        ls.finished = true;
        return false;
    }
    return true;
}

bool WlLock_Show(const uint8_t* px, int pitch, int w, int h, int bits, bool is555, const uint32_t lut[256]) {
    if (!ls.lock || ls.finished) return false;
    // Each output takes a frame when it is drawn; a dark output sends no callback, so after
    // about two refresh periods the frame goes anyway.
    const int64_t deadline = NowNs() + 34'000'000;
    for (;;) {
        bool waiting = false;
        // An output with a new configure is not waited for: it needs a picture of the new size at
        // once.
        for (const LockOutput& o : ls.outputs) waiting |= o.frame != nullptr && !o.cfgPending;
        const int64_t left = deadline - NowNs();
        if (!waiting || left <= 0) break;
        // At least 1 ms, so that a remainder such as 0.4 ms does not become a zero timeout and a
        // busy loop.
        if (!Pump(static_cast<int>(std::max<int64_t>(1, left / 1'000'000)))) return false;
    }
    if (!Pump(0)) return false;
    for (LockOutput& o : ls.outputs) {
        // The size stays 0 until the first configure, and before that no buffer may be attached.
        if (!o.lockSurface || o.cfgW <= 0 || o.cfgH <= 0) continue;
        // Still without its callback after the wait: this output keeps its last picture while the
        // others go on.
        if (o.frame && !o.cfgPending) continue;
        // A resized output may still have an old callback; it is dropped because Draw stores a new
        // one in the same field.
        if (o.frame) {
            wl_callback_destroy(o.frame);
            o.frame = nullptr;
        }
        Draw(o, px, pitch, w, h, bits, is555, lut);
    }
    ReportLocked();
    return wl_display_flush(ls.dpy) >= 0 || errno == EAGAIN;
}

void WlLock_SetFrameSource(WlLockFrameSource source) { g_frameSource = source; }

// Reads without blocking and hands out one event per call. It also draws and repeats keys, so it
// has to be called regularly even when nothing is typed.
bool WlLock_PollEvent(Event* ev) {
    if (!ls.dpy) return false;
    // A broken connection is treated like a lock that ended, which leads to the destroy event
    // below.
    if (!Pump(0)) ls.finished = true;
    // An output that waits for its first picture, or for one of a new size, gets the last one
    // now: no frame may come for a while (the prompt waiting for a key).
    bool needs = false;
    for (const LockOutput& o : ls.outputs) needs |= o.lockSurface && o.cfgW > 0 && o.cfgPending;
    const uint8_t* px = nullptr;
    int pitch = 0, w = 0, h = 0, bits = 0;
    bool is555 = false;
    uint32_t lut[256];
    if (needs && !ls.finished && g_frameSource && g_frameSource(&px, &pitch, &w, &h, &bits, &is555, lut)) {
        for (LockOutput& o : ls.outputs) {
            if (!o.lockSurface || o.cfgW <= 0 || !o.cfgPending) continue;
            if (o.frame) wl_callback_destroy(o.frame), o.frame = nullptr;
            Draw(o, px, pitch, w, h, bits, is555, lut);
        }
        wl_display_flush(ls.dpy);
    }
    ReportLocked();
    if (ls.finished) {
        *ev = Event{};  // every poll from now on: the run ends whatever waits
        ev->type = kEvDestroy;
        return true;
    }
    // A repeat is added only when the queue is empty, so slow polling does not pile up characters
    // that would keep coming after the key is released.
    if (ls.repeatKey && ls.state && NowNs() >= ls.repeatNextNs && ls.chars.empty()) {
        // Read from the state directly, so a repeat does not enter a compose sequence.
        const int ch = xkb_state_key_get_utf32(ls.state, ls.repeatKey);
        if (ch > 0) ls.chars.push_back(ch);
        // Counted from now rather than from the missed time: 25 per second gives the next one in
        // 40 ms.
        ls.repeatNextNs = NowNs() + 1'000'000'000LL / std::max(1, ls.repeatRate);
    }
    if (ls.chars.empty()) return false;
    *ev = Event{};
    ev->type = kEvChar;
    ev->ch = ls.chars.front();
    ls.chars.pop_front();
    return true;
}

bool WlLock_Locked() { return ls.reportedLocked; }
bool WlLock_Finished() { return ls.finished; }
// Only gives permission; the unlock itself is sent by WlLock_Release.
void WlLock_AllowUnlock() { ls.allowUnlock = true; }
bool WlLock_Active() { return ls.lock != nullptr; }

// True only when the unlock was sent and the compositor answered the round trip after it.
bool WlLock_Release() {
    if (!ls.dpy) return false;
    bool unlocked = false;
    // Emptying the queue alone would leave the typed characters in its memory, so they are
    // overwritten first.
    std::fill(ls.chars.begin(), ls.chars.end(), 0);
    ls.chars.clear();
    // All four are needed: the protocol allows the unlock only after the locked event and not
    // after finished, and the permission keeps an early exit from opening the session.
    if (ls.lock && !ls.finished && ls.allowUnlock && ls.lockedEvent) {
        // The lock surfaces go first, then the unlock, which the round trip makes sure reached
        // the compositor before the connection closes.
        for (LockOutput& o : ls.outputs) {
            if (o.frame) wl_callback_destroy(o.frame), o.frame = nullptr;
            if (o.lockSurface) ext_session_lock_surface_v1_destroy(o.lockSurface), o.lockSurface = nullptr;
        }
        ext_session_lock_v1_unlock_and_destroy(ls.lock);
        ls.lock = nullptr;
        unlocked = wl_display_roundtrip(ls.dpy) >= 0;
    } else if (ls.lock && ls.finished) {
        // After finished the protocol wants a plain destroy in place of an unlock.
        ext_session_lock_v1_destroy(ls.lock);
        ls.lock = nullptr;
        wl_display_roundtrip(ls.dpy);
    }
    // Otherwise the lock is left as it is: the compositor keeps the session locked. Our side
    // of its objects is freed without a request (wl_proxy_destroy sends none).
    for (LockOutput& o : ls.outputs) {
        // No lock object is left, so the ordinary destroy requests can be sent. Otherwise they
        // would take the lock surfaces off a session that is still locked.
        if (!ls.lock) {
            DropOutput(o);
            continue;
        }
        if (o.frame) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(o.frame));
        if (o.lockSurface) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(o.lockSurface));
        if (o.viewport) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(o.viewport));
        if (o.surface) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(o.surface));
        for (ShmBuffer& b : o.buffers) DropBuffer(b);
        if (o.out) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(o.out));
        o = LockOutput{};
    }
    if (ls.lock) wl_proxy_destroy(reinterpret_cast<wl_proxy*>(ls.lock));
    if (ls.keyboard) wl_keyboard_release(ls.keyboard);
    if (ls.seat) wl_seat_release(ls.seat);
    if (ls.manager) ext_session_lock_manager_v1_destroy(ls.manager);
    if (ls.viewporter) wp_viewporter_destroy(ls.viewporter);
    if (ls.shm) wl_shm_destroy(ls.shm);
    if (ls.compositor) wl_compositor_destroy(ls.compositor);
    if (ls.reg) wl_registry_destroy(ls.reg);
    // Disconnecting does not send what is still buffered, so the release requests are flushed
    // first.
    wl_display_flush(ls.dpy);
    if (ls.compose) xkb_compose_state_unref(ls.compose);
    if (ls.composeTable) xkb_compose_table_unref(ls.composeTable);
    if (ls.state) xkb_state_unref(ls.state);
    if (ls.keymap) xkb_keymap_unref(ls.keymap);
    if (ls.xkb) xkb_context_unref(ls.xkb);
    wl_display_disconnect(ls.dpy);
    // Clears the unlock permission too, so it cannot carry over to the next lock.
    ls = LockState{};
    return unlocked;
}

#endif

// Answers by trying: on success the connection stays open for the later WlLock_Connect, and on
// failure it is released.
bool WlLock_Offered() {
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    if (!wl || !*wl) return false;
    VideoDriverAsk ask;
    ask.kyvelDisplay = std::getenv("KYVEL_DISPLAY");
    ask.sdlDriver = std::getenv("SDL_VIDEODRIVER");
    ask.waylandDisplay = wl;
    const char* ignored = nullptr;
    std::string list = VideoDriver_Choose(ask, &ignored);
    if (list.empty()) list = ask.sdlDriver ? ask.sdlDriver : "";
    // Only a list that begins with wayland counts: "wayland,x11" passes, "x11,wayland" does not.
    if (list.rfind("wayland", 0) != 0) return false;
    std::string why;
    if (WlLock_Connect(&why)) return true;
    WlLock_Release();
    return false;
}

// Runs loginctl, looked up in PATH, and waits for it to end. True says that the command succeeded,
// not that a locker is already on the screen.
bool WlLock_AskLoginManager() {
    char a0[] = "loginctl", a1[] = "lock-session";
    char* argv[] = {a0, a1, nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "loginctl", nullptr, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "kyvel: loginctl could not be started; the session is not locked\n");
        return false;
    }
    int status = 0;
    // An interrupted wait leaves status at 0, which the test below would read as success, so it is
    // repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit status and counts as a failure.
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) std::fprintf(stderr, "kyvel: loginctl lock-session failed; the session is not locked\n");
    return ok;
}

#if !KYVEL_HAVE_WAYLAND  // built without Wayland

bool WlLock_Connect(std::string* why) {
    *why = "this build of kyvel has no Wayland support, so it cannot take the session lock";
    return false;
}
bool WlLock_Begin(std::string*) { return false; }
bool WlLock_Show(const uint8_t*, int, int, int, int, bool, const uint32_t*) { return false; }
bool WlLock_PollEvent(Event*) { return false; }
bool WlLock_Locked() { return false; }
bool WlLock_Finished() { return false; }
void WlLock_AllowUnlock() {}
bool WlLock_Release() { return false; }
bool WlLock_Active() { return false; }
void WlLock_SetFrameSource(WlLockFrameSource) {}

#endif

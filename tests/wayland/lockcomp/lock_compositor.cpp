// SPDX-License-Identifier: GPL-3.0-or-later
// lock_compositor.cpp -- a small Wayland compositor for the session lock's tests: outputs, a
// seat with a keyboard, shared memory, the viewporter and the lock manager; it records what the
// client asks, checks it against the lock protocol's rules, and takes commands on standard input
//
// Commands (one a line): "idle", "active" (the seat idle or used again), "type TEXT" (lower-case letters, digits, space; "\n" is Return, "\e" Esc),
// "output WxH" (a new output), "dump N FILE" (output N's last buffer as a PPM), "quit".
// Everything it sees goes to standard output, one event a line; rule breaks start "VIOLATION".
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-server.h>
#include <xkbcommon/xkbcommon.h>

#include "ext-idle-notify-v1-server-protocol.h"
#include "ext-session-lock-v1-server-protocol.h"
#include "viewporter-server-protocol.h"

namespace {

// Plays the server side of a session lock in one single-threaded libwayland event loop, with
// nearly all its state in the global c. Client requests arrive as callbacks that find their
// Surface or LockSurface through the resource's user data, print what they saw and count broken
// rules; bind callbacks hand out the globals. A lock surface moves through get_lock_surface,
// configure, ack and commit, and each commit is compared with the size last configured. Commands
// read from standard input act on the same state, adding outputs, sending keys or writing out a
// copied buffer. Destroy handlers unlink objects from the shared lists and from each other, so
// they may go in any order.
struct Output {
    int id = 0, w = 0, h = 0;
    wl_global* global = nullptr;
    std::vector<wl_resource*> resources;
};

struct Surface;
// Protocol state of one lock surface. It is owned by its resource and freed in LockSurfaceGone.
// The output is kept as an id, where 0 means the client's output resource matched none in the
// list.
struct LockSurface {
    wl_resource* res = nullptr;
    // Becomes null when the wl_surface goes first, so check it before use.
    Surface* surface = nullptr;
    int output = 0;
    // Since c.serial starts at 1, acked == 0 means that no configure has been acknowledged yet.
    uint32_t serial = 0, acked = 0;
    int w = 0, h = 0;
};

// Freed with its resource in SurfaceGone. An attached buffer waits here until the commit, and
// lastPixels is the compositor's own copy, so Dump still works after the buffer has gone back to
// the client.
struct Surface {
    wl_resource* res = nullptr;
    wl_resource* pendingBuffer = nullptr;
    // Tells a commit with a new attach, even of a null buffer, from one without; the latter leaves
    // the last picture and its checks alone.
    bool bufferAttached = false;
    int vpW = -1, vpH = -1;  // the viewport's destination (-1: none)
    LockSurface* lock = nullptr;
    std::vector<uint32_t> lastPixels;
    int lastW = 0, lastH = 0;
};

struct Comp {
    wl_display* dpy = nullptr;
    std::vector<Output*> outputs;
    std::vector<LockSurface*> lockSurfaces;
    wl_resource* lock = nullptr;  // the lock of the client holding it
    wl_client* lockClient = nullptr;
    // Outlives the lock resource: a client that dies without unlocking leaves lock null and locked
    // true, and ManagerLock then reports the next lock as taken over.
    bool locked = false;  // the session is locked (held or abandoned)
    std::vector<wl_resource*> keyboards;
    std::string keymap;
    // One counter for configures and key events, so a serial from one is not repeated by the
    // other.
    uint32_t serial = 1;
    int violations = 0;
    std::vector<wl_resource*> callbacks;  // frame callbacks waiting for the next tick
    wl_event_source* tick = nullptr;
};
Comp c;

void Say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::putchar('\n');
    // Flushed line by line, because standard output is block-buffered when it is a pipe, and a
    // script waiting for an event would otherwise not see it.
    std::fflush(stdout);
}
// The format must be a string literal, as it is joined to the prefix at compile time. The comma
// expression lets the macro stand as the single statement of an if. The count decides the exit
// code of main.
#define VIOLATION(...) (++c.violations, Say("VIOLATION " __VA_ARGS__))

// Searches the per-output lists, since a client may bind the same output several times and each
// bind has its own resource. Returns null when none matches.
Output* OutputOf(wl_resource* res) {
    for (Output* o : c.outputs)
        for (wl_resource* r : o->resources)
            if (r == res) return o;
    return nullptr;
}

// wl_output
void OutputRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_output_interface kOutputImpl = {OutputRelease};
void OutputResourceGone(wl_resource* r) {
    for (Output* o : c.outputs) std::erase(o->resources, r);
}
// The id places outputs apart in the layout: output 2 sits at x = 10000. The mode's refresh is in
// millihertz, so 60000 is 60 Hz. Scale and done exist from version 2 on, and sending them to an
// older resource would be an error for the client.
void BindOutput(wl_client* client, void* data, uint32_t version, uint32_t id) {
    auto* o = static_cast<Output*>(data);
    wl_resource* r = wl_resource_create(client, &wl_output_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &kOutputImpl, o, OutputResourceGone);
    o->resources.push_back(r);
    wl_output_send_geometry(r, (o->id - 1) * 10000, 0, 300, 200, 0, "Test", "Output", 0);
    wl_output_send_mode(r, WL_OUTPUT_MODE_CURRENT, o->w, o->h, 60000);
    if (version >= 2) wl_output_send_scale(r, 1), wl_output_send_done(r);
}
void AddOutput(int w, int h) {
    auto* o = new Output;
    // Outputs are not removed while running, so size + 1 gives unique ids from 1, matching the N
    // of the dump command and leaving 0 free for an unknown output.
    o->id = static_cast<int>(c.outputs.size()) + 1;
    o->w = w, o->h = h;
    o->global = wl_global_create(c.dpy, &wl_output_interface, 3, o, BindOutput);
    c.outputs.push_back(o);
    Say("output %d %dx%d", o->id, w, h);
}

// wl_surface
void SurfDestroy(wl_client*, wl_resource* r) {
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
    // Checked in the request and not in SurfaceGone, so a client that just disconnects, whose
    // resources go in whatever order, is not counted as breaking the rule.
    if (s->lock) VIOLATION("wl_surface destroyed before its lock surface");
    wl_resource_destroy(r);
}
void SurfAttach(wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
    s->pendingBuffer = buffer;
    s->bufferAttached = true;
}
void SurfDamage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
// Drops a callback whose client left before the tick, so Tick does not send to a freed resource.
void CallbackGone(wl_resource* r) { std::erase(c.callbacks, r); }
void FrameCb(wl_client* client, wl_resource*, uint32_t id) {
    // Answered by the next 60 Hz tick, as an output's refresh would.
    wl_resource* cb = wl_resource_create(client, &wl_callback_interface, 1, id);
    wl_resource_set_implementation(cb, nullptr, nullptr, CallbackGone);
    c.callbacks.push_back(cb);
}
int Tick(void*) {
    std::vector<wl_resource*> due;
    // The list is emptied before the loop because destroying a callback runs CallbackGone, which
    // erases from c.callbacks and would invalidate an iteration over it.
    due.swap(c.callbacks);
    for (wl_resource* cb : due) {
        wl_callback_send_done(cb, 0);
        wl_resource_destroy(cb);
    }
    // A libwayland timer fires once per arming, so without this line frame callbacks would stop
    // after the first tick. 16 ms gives about 62 ticks a second.
    wl_event_source_timer_update(c.tick, 16);
    return 0;
}
void SurfRegion(wl_client*, wl_resource*, wl_resource*) {}
// Copies the attached buffer, releases it, then checks the surface size against the configure.
// Commits without a new attach, or with a null buffer, return early and keep the previous picture.
void SurfCommit(wl_client*, wl_resource* r) {
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
    if (!s->bufferAttached) return;
    s->bufferAttached = false;
    wl_resource* b = s->pendingBuffer;
    if (!b) return;
    wl_shm_buffer* shm = wl_shm_buffer_get(b);
    if (!shm) {
        VIOLATION("a buffer that is not shared memory");
        return;
    }
    const int bw = wl_shm_buffer_get_width(shm), bh = wl_shm_buffer_get_height(shm);
    // The viewport's destination, where set, replaces the buffer size: a 320x240 buffer with
    // destination 640x480 counts as a 640x480 surface and fits a 640x480 output.
    const int sw = s->vpW > 0 ? s->vpW : bw, sh = s->vpH > 0 ? s->vpH : bh;
    s->lastW = bw, s->lastH = bh;
    s->lastPixels.resize(static_cast<size_t>(bw) * bh);
    wl_shm_buffer_begin_access(shm);
    const auto* px = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
    const int stride = wl_shm_buffer_get_stride(shm);
    // Copied row by row because the stride may be larger than the width. Four bytes a pixel match
    // the two 32-bit formats that wl_display_init_shm offers by default.
    for (int y = 0; y < bh; ++y)
        std::memcpy(&s->lastPixels[static_cast<size_t>(y) * bw], px + static_cast<size_t>(y) * stride,
                    static_cast<size_t>(bw) * 4);
    wl_shm_buffer_end_access(shm);
    // Released straight after the copy, so the client can draw into the same buffer again; nothing
    // below reads the shared memory.
    wl_buffer_send_release(b);
    if (LockSurface* l = s->lock) {
        // Also catches surfaces of a refused lock: they are sent no configure, so their serial and
        // acked stay 0.
        if (l->acked == 0) VIOLATION("output %d: a buffer before any configure was acknowledged", l->output);
        if (sw != l->w || sh != l->h)
            VIOLATION("output %d: surface %dx%d, configured %dx%d", l->output, sw, sh, l->w, l->h);
        Say("commit %d buffer %dx%d surface %dx%d", l->output, bw, bh, sw, sh);
    }
}
void SurfTransform(wl_client*, wl_resource*, int32_t) {}
void SurfScale(wl_client*, wl_resource*, int32_t) {}
void SurfDamageBuffer(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
void SurfOffset(wl_client*, wl_resource*, int32_t, int32_t) {}
// The entries are called by position, so they must follow the protocol's request order. SurfRegion
// stands twice, for the opaque and the input region; offset is the request that version 5, the
// version main advertises, added.
const struct wl_surface_interface kSurfaceImpl = {SurfDestroy, SurfAttach,       SurfDamage, FrameCb,
                                                  SurfRegion,  SurfRegion,       SurfCommit, SurfTransform,
                                                  SurfScale,   SurfDamageBuffer, SurfOffset};
// Clears the link from the lock surface before freeing, so LockSurfaceGone and Dump do not follow
// a dead pointer when the wl_surface goes first.
void SurfaceGone(wl_resource* r) {
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
    if (s->lock) s->lock->surface = nullptr;
    delete s;
}

void RegionDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void RegionOp(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
const struct wl_region_interface kRegionImpl = {RegionDestroy, RegionOp, RegionOp};

void CreateSurface(wl_client* client, wl_resource* r, uint32_t id) {
    auto* s = new Surface;
    s->res = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(s->res, &kSurfaceImpl, s, SurfaceGone);
}
void CreateRegion(wl_client* client, wl_resource* r, uint32_t id) {
    wl_resource* reg = wl_resource_create(client, &wl_region_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(reg, &kRegionImpl, nullptr, nullptr);
}
const struct wl_compositor_interface kCompositorImpl = {CreateSurface, CreateRegion};
void BindCompositor(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &kCompositorImpl, nullptr, nullptr);
}

// wp_viewporter
void VpDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void VpSource(wl_client*, wl_resource*, wl_fixed_t, wl_fixed_t, wl_fixed_t, wl_fixed_t) {}
void VpDestination(wl_client*, wl_resource* r, int32_t w, int32_t h) {
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(r));
    if (s) s->vpW = w, s->vpH = h;
}
const struct wp_viewport_interface kViewportImpl = {VpDestroy, VpSource, VpDestination};
void ViewporterDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void GetViewport(wl_client* client, wl_resource* r, uint32_t id, wl_resource* surface) {
    wl_resource* v = wl_resource_create(client, &wp_viewport_interface, wl_resource_get_version(r), id);
    // The viewport carries the Surface itself as user data, which is how VpDestination reaches vpW
    // and vpH.
    wl_resource_set_implementation(v, &kViewportImpl, wl_resource_get_user_data(surface), nullptr);
}
const struct wp_viewporter_interface kViewporterImpl = {ViewporterDestroy, GetViewport};
void BindViewporter(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(client, &wp_viewporter_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &kViewporterImpl, nullptr, nullptr);
}

// wl_seat and its keyboard
void KbRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_keyboard_interface kKeyboardImpl = {KbRelease};
void KeyboardGone(wl_resource* r) { std::erase(c.keyboards, r); }
// Creates no object. It fills both the pointer and the touch slot of kSeatImpl; BindSeat announces
// a keyboard alone, so clients have no cause to call either.
void SeatGetPointer(wl_client*, wl_resource*, uint32_t) {}
void SeatGetKeyboard(wl_client* client, wl_resource* r, uint32_t id) {
    wl_resource* k = wl_resource_create(client, &wl_keyboard_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(k, &kKeyboardImpl, nullptr, KeyboardGone);
    c.keyboards.push_back(k);
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    // One byte more than the text, so the terminating zero is part of what the client maps.
    const size_t size = c.keymap.size() + 1;
    // The keymap goes out only if the file was sized and written whole; a short write sends none
    // rather than a cut one.
    if (ftruncate(fd, static_cast<off_t>(size)) == 0 &&
        write(fd, c.keymap.c_str(), size) == static_cast<ssize_t>(size))
        wl_keyboard_send_keymap(k, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, static_cast<uint32_t>(size));
    // libwayland duplicates the descriptor when it queues the event, so this copy can be closed at
    // once.
    close(fd);
    // The event exists from version 4 on. A rate of 0 turns repeat off, so a slow client does not
    // read one key press as several letters.
    if (wl_resource_get_version(k) >= 4) wl_keyboard_send_repeat_info(k, 0, 600);  // no repeat: exact text
}
void SeatRelease(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct wl_seat_interface kSeatImpl = {SeatGetPointer, SeatGetKeyboard, SeatGetPointer, SeatRelease};
void BindSeat(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* r = wl_resource_create(client, &wl_seat_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &kSeatImpl, nullptr, nullptr);
    wl_seat_send_capabilities(r, WL_SEAT_CAPABILITY_KEYBOARD);
}

// The lock
void LockSurfDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
void LockSurfAck(wl_client*, wl_resource* r, uint32_t serial) {
    auto* l = static_cast<LockSurface*>(wl_resource_get_user_data(r));
    // Each lock surface is sent a single configure, so the one serial stored here is the only
    // right answer.
    if (serial != l->serial) VIOLATION("output %d: ack of serial %u, sent %u", l->output, serial, l->serial);
    l->acked = serial;
    Say("ack %d %u", l->output, serial);
}
const struct ext_session_lock_surface_v1_interface kLockSurfImpl = {LockSurfDestroy, LockSurfAck};
void LockSurfaceGone(wl_resource* r) {
    auto* l = static_cast<LockSurface*>(wl_resource_get_user_data(r));
    // The reverse of the unlinking in SurfaceGone: once this is cleared, destroying the wl_surface
    // is no longer a violation.
    if (l->surface) l->surface->lock = nullptr;
    std::erase(c.lockSurfaces, l);
    Say("lock surface %d gone", l->output);
    delete l;
}

// Takes the size from the output, records it as what SurfCommit will demand, and sends it under a
// new serial. For output 0 nothing matches and the size stays 0x0.
void SendConfigure(LockSurface* l) {
    for (Output* o : c.outputs)
        if (o->id == l->output) l->w = o->w, l->h = o->h;
    l->serial = c.serial++;
    ext_session_lock_surface_v1_send_configure(l->res, l->serial, static_cast<uint32_t>(l->w),
                                               static_cast<uint32_t>(l->h));
    Say("configure %d %dx%d", l->output, l->w, l->h);
}

void LockDestroy(wl_client*, wl_resource* r) {
    // Destroying a refused lock, or one already unlocked, is allowed because it is not c.lock.
    // When this does fire, the session stays locked and LockGone reports it as abandoned.
    if (r == c.lock && c.locked) VIOLATION("the lock destroyed while locked, without unlock");
    wl_resource_destroy(r);
}
void LockGetSurface(wl_client* client, wl_resource* r, uint32_t id, wl_resource* surface,
                    wl_resource* output) {
    Output* o = OutputOf(output);
    auto* s = static_cast<Surface*>(wl_resource_get_user_data(surface));
    auto* l = new LockSurface;
    l->res =
        wl_resource_create(client, &ext_session_lock_surface_v1_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(l->res, &kLockSurfImpl, l, LockSurfaceGone);
    l->output = o ? o->id : 0;
    l->surface = s;
    // Runs before the new surface joins the list, so it cannot match itself. Only the same
    // client's surfaces count, since a client taking over may lock an output while another's
    // surfaces still exist.
    for (LockSurface* other : c.lockSurfaces)
        if (other->output == l->output && wl_resource_get_client(other->res) == client)
            VIOLATION("a second lock surface for output %d", l->output);
    if (s->lock) VIOLATION("a surface made a lock surface twice");
    s->lock = l;
    c.lockSurfaces.push_back(l);
    Say("lock surface %d", l->output);
    if (r != c.lock) return;  // a refused lock's surfaces get no configure
    SendConfigure(l);
}
void LockUnlock(wl_client*, wl_resource* r) {
    // Holds for a refused lock, which was sent finished and is not stored in c.lock.
    if (r != c.lock) {
        VIOLATION("unlock of a lock that was never granted");
    } else {
        c.locked = false;
        // Cleared before the resource is destroyed below, so LockGone no longer recognises it and
        // does not report the lock as abandoned.
        c.lock = nullptr;
        c.lockClient = nullptr;
        Say("unlocked");
    }
    wl_resource_destroy(r);
}
const struct ext_session_lock_v1_interface kLockImpl = {LockDestroy, LockGetSurface, LockUnlock};
// Runs for a destroy request and for a lost client alike. It frees the place for another lock but
// leaves c.locked set, as a crashed locker must not open the session.
void LockGone(wl_resource* r) {
    if (r == c.lock) {
        c.lock = nullptr;
        c.lockClient = nullptr;
        if (c.locked) Say("abandoned: the session stays locked");
    }
}
void ManagerDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
// Grants the lock when no live lock resource holds it, even if the session is still locked from an
// abandoned one. The refused lock object stays valid until its client destroys it, which is why it
// gets the same handlers.
void ManagerLock(wl_client* client, wl_resource* r, uint32_t id) {
    wl_resource* lock =
        wl_resource_create(client, &ext_session_lock_v1_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(lock, &kLockImpl, nullptr, LockGone);
    if (c.lock) {  // another client holds it
        Say("lock refused");
        ext_session_lock_v1_send_finished(lock);
        return;
    }
    Say(c.locked ? "lock taken over" : "lock");
    c.lock = lock;
    c.lockClient = client;
    c.locked = true;
    ext_session_lock_v1_send_locked(lock);  // at once, before any buffer, as real ones may
}
const struct ext_session_lock_manager_v1_interface kManagerImpl = {ManagerDestroy, ManagerLock};
void BindManager(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* r =
        wl_resource_create(client, &ext_session_lock_manager_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &kManagerImpl, nullptr, nullptr);
}

// The idle notifier: "idle" and "active" commands stand for the seat's idle time.
std::vector<wl_resource*> notes;
void NoteDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
const struct ext_idle_notification_v1_interface kNoteImpl = {NoteDestroy};
void NoteGone(wl_resource* r) { std::erase(notes, r); }
void NotifierDestroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
// The timeout is printed but not timed: idled and resumed are sent to every notification when the
// matching command comes, so tests need not wait.
void GetNotification(wl_client* client, wl_resource* r, uint32_t id, uint32_t timeout, wl_resource*) {
    wl_resource* n =
        wl_resource_create(client, &ext_idle_notification_v1_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(n, &kNoteImpl, nullptr, NoteGone);
    notes.push_back(n);
    Say("idle notification %u ms", timeout);
}
const struct ext_idle_notifier_v1_interface kNotifierImpl = {NotifierDestroy, GetNotification};
void BindNotifier(wl_client* client, void*, uint32_t version, uint32_t id) {
    wl_resource* r =
        wl_resource_create(client, &ext_idle_notifier_v1_interface, static_cast<int>(version), id);
    wl_resource_set_implementation(r, &kNotifierImpl, nullptr, nullptr);
}

// Keys: the evdev codes of the us layout for the few characters the tests type.
int KeyCode(char ch) {
    static const char* rows[] = {"1234567890", "qwertyuiop", "asdfghjkl", "zxcvbnm"};
    static const int first[] = {2, 16, 30, 44};
    for (int i = 0; i < 4; ++i)
        if (const char* p = std::strchr(rows[i], ch); p && ch)
            return first[i] + static_cast<int>(p - rows[i]);
    if (ch == ' ') return 57;
    if (ch == '\n') return 28;
    if (ch == '\x1b') return 1;
    return -1;
}
void Type(const std::string& text) {
    for (char ch : text) {
        const int code = KeyCode(ch);
        // Characters without a code are left out silently, yet the count printed at the end still
        // includes them.
        if (code < 0) continue;
        for (wl_resource* k : c.keyboards) {
            wl_keyboard_send_key(k, c.serial++, 0, static_cast<uint32_t>(code),
                                 WL_KEYBOARD_KEY_STATE_PRESSED);
            wl_keyboard_send_key(k, c.serial++, 0, static_cast<uint32_t>(code),
                                 WL_KEYBOARD_KEY_STATE_RELEASED);
        }
    }
    Say("typed %zu", text.size());
}

// Writes the first lock surface of that output that has a picture. A file that cannot be opened
// ends in the same "no buffer" line as a missing picture.
void Dump(int output, const char* path) {
    for (LockSurface* l : c.lockSurfaces) {
        if (l->output != output || !l->surface || l->surface->lastPixels.empty()) continue;
        const Surface& s = *l->surface;
        FILE* f = std::fopen(path, "wb");
        if (!f) break;
        std::fprintf(f, "P6\n%d %d\n255\n", s.lastW, s.lastH);
        for (uint32_t p : s.lastPixels) {
            // Pixels are 32-bit words with red in bits 16 to 23, and the top byte is dropped:
            // 0x00FF8000 becomes 255, 128, 0.
            const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16),
                                          static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p)};
            std::fwrite(rgb, 1, 3, f);
        }
        std::fclose(f);
        Say("dumped %d", output);
        return;
    }
    Say("no buffer %d", output);
}

// Holds input not yet ended by a newline, as one read may bring half a command or several.
std::string line;
int Command(int fd, uint32_t, void*) {
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    // End of input or a read error stops the compositor too, so it does not outlive a script that
    // closes the pipe.
    if (n <= 0) {
        wl_display_terminate(c.dpy);
        return 0;
    }
    line.append(buf, static_cast<size_t>(n));
    size_t nl;
    while ((nl = line.find('\n')) != std::string::npos) {
        std::string cmd = line.substr(0, nl);
        line.erase(0, nl + 1);
        int w = 0, h = 0, out = 0;
        char path[400];
        if (cmd.rfind("type ", 0) == 0) {
            std::string t = cmd.substr(5);
            // Turns the two typed characters backslash and n into a newline. The replacement
            // contains no backslash, so the search moves on and the loop ends.
            for (size_t i; (i = t.find("\\n")) != std::string::npos;) t.replace(i, 2, "\n");
            for (size_t i; (i = t.find("\\e")) != std::string::npos;) t.replace(i, 2, "\x1b");
            Type(t);
        } else if (std::sscanf(cmd.c_str(), "output %dx%d", &w, &h) == 2) {
            AddOutput(w, h);
        } else if (std::sscanf(cmd.c_str(), "dump %d %399s", &out, path) == 2) {
            Dump(out, path);
        } else if (cmd == "idle" || cmd == "active") {
            for (wl_resource* n : notes)
                cmd == "idle" ? ext_idle_notification_v1_send_idled(n)
                              : ext_idle_notification_v1_send_resumed(n);
            Say("sent %s to %zu", cmd.c_str(), notes.size());
        } else if (cmd == "state") {
            Say("state %s %zu", c.locked ? "locked" : "unlocked", c.lockSurfaces.size());
        } else if (cmd == "quit") {
            wl_display_terminate(c.dpy);
        }
    }
    return 0;
}

}  // namespace

int main() {
    c.dpy = wl_display_create();
    const char* socket = wl_display_add_socket_auto(c.dpy);
    if (!socket) {
        std::fprintf(stderr, "lock_compositor: no socket (is XDG_RUNTIME_DIR set?)\n");
        return 1;
    }
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    xkb_keymap* km = ctx ? xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!km) {
        std::fprintf(stderr, "lock_compositor: no us keymap (xkb-data missing?)\n");
        return 1;
    }
    char* text = xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1);
    c.keymap = text;
    // xkbcommon returns the text in malloc'ed memory that the caller frees; c.keymap keeps its own
    // copy for each later keyboard.
    std::free(text);
    wl_display_init_shm(c.dpy);
    wl_global_create(c.dpy, &wl_compositor_interface, 5, nullptr, BindCompositor);
    wl_global_create(c.dpy, &wp_viewporter_interface, 1, nullptr, BindViewporter);
    wl_global_create(c.dpy, &wl_seat_interface, 7, nullptr, BindSeat);
    const char* noLock = std::getenv("LOCK_NO_MANAGER");  // a compositor without the lock
    if (!noLock || !*noLock)
        wl_global_create(c.dpy, &ext_session_lock_manager_v1_interface, 1, nullptr, BindManager);
    wl_global_create(c.dpy, &ext_idle_notifier_v1_interface, 1, nullptr, BindNotifier);
    const char* sizes = std::getenv("LOCK_OUTPUTS");  // "WxH,WxH"
    std::string list = sizes && *sizes ? sizes : "640x480,800x600";
    // Steps from comma to comma: "640x480,800x600" is read at 0 and then at 8, making outputs 1
    // and 2. An entry that is not WxH is skipped and takes no id.
    for (size_t p = 0; p < list.size();) {
        int w = 0, h = 0;
        if (std::sscanf(list.c_str() + p, "%dx%d", &w, &h) == 2) AddOutput(w, h);
        const size_t comma = list.find(',', p);
        p = comma == std::string::npos ? list.size() : comma + 1;
    }
    // Printed once the globals and first outputs exist, so a script that waits for this line can
    // connect a client and find them all.
    Say("socket %s", socket);
    wl_event_loop_add_fd(wl_display_get_event_loop(c.dpy), 0, WL_EVENT_READABLE, Command, nullptr);
    c.tick = wl_event_loop_add_timer(wl_display_get_event_loop(c.dpy), Tick, nullptr);
    wl_event_source_timer_update(c.tick, 16);
    wl_display_run(c.dpy);
    Say("end violations=%d", c.violations);
    // Runs the destroy handlers of clients still connected, so lines such as "lock surface 1 gone"
    // or "abandoned" can follow the "end" line. Those handlers count no violations, so the printed
    // number and the exit code agree.
    wl_display_destroy_clients(c.dpy);
    wl_display_destroy(c.dpy);
    return c.violations ? 1 : 0;
}

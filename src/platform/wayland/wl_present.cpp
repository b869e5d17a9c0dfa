// SPDX-License-Identifier: GPL-3.0-or-later
// wl_present.cpp -- frames put on a Wayland surface through shared-memory buffers, scaled by
// the compositor and paced by its frame callbacks
#include "platform/wayland/wl_present.h"

#include "platform/wayland/shm_buffer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#if KYVEL_HAVE_WAYLAND
#include <wayland-client.h>

#include "presentation-time-client-protocol.h"
#include "viewporter-client-protocol.h"
#endif

// Fits a frame into a window, converts its pixels to XRGB8888 and, with Wayland built in, shows it
// on a surface. WlPresent_Connect binds the compositor's globals on a private event queue,
// WlPresent_UseSurface then ties a viewport and buffers to one surface, and WlPresent_Show draws
// and commits a frame. WlPresent_Show waits on that queue for the frame callback and buffer
// releases, whose handlers update the shared state wp. That state is global and has no lock, so
// calls must not overlap.
WlLayout WlPresent_Layout(int fw, int fh, int ww, int wh) {
    WlLayout l;
    l.bw = std::max(1, fw), l.bh = std::max(1, fh);
    if (ww <= 0 || wh <= 0) return l;
    // Cross products compare the two aspects without dividing. For a 640x480 frame in a 1920x1080
    // window, 640 * 1080 = 691200 is below 480 * 1920 = 921600, so the width grows to (921600 +
    // 540) / 1080 = 853 and the height stays 480.
    const long long w = l.bw, h = l.bh;
    // The frame's side that is too short for the window's aspect grows; the other stays.
    if (w * wh > h * ww)
        l.bh = static_cast<int>(std::min<long long>(16384, (w * wh + ww / 2) / ww));
    else
        l.bw = static_cast<int>(std::min<long long>(16384, (h * ww + wh / 2) / wh));
    // The 16384 cap could leave a grown side shorter than the frame's own. Taking the larger keeps
    // the frame inside the buffer and the offsets from going negative; in the example fx is (853 -
    // 640) / 2 = 106.
    l.bw = std::max(l.bw, static_cast<int>(w));
    l.bh = std::max(l.bh, static_cast<int>(h));
    l.fx = (l.bw - static_cast<int>(w)) / 2;
    l.fy = (l.bh - static_cast<int>(h)) / 2;
    return l;
}

// Inverts the placement WlPresent_Show draws with, so it needs the same frame and window sizes.
// With 640x480 in 1920x1080, window x 960 becomes buffer x 960 * 853 / 1920 = 426, and less the
// border of 106 that is frame x 320. Points on the border clamp to the nearest frame edge.
void WlPresent_WindowToFrame(int wx, int wy, int fw, int fh, int ww, int wh, int* fx, int* fy) {
    const WlLayout l = WlPresent_Layout(fw, fh, ww, wh);
    const long long bx = ww > 0 ? static_cast<long long>(wx) * l.bw / ww : wx;
    const long long by = wh > 0 ? static_cast<long long>(wy) * l.bh / wh : wy;
    *fx = static_cast<int>(std::clamp(bx - l.fx, 0LL, static_cast<long long>(std::max(0, fw - 1))));
    *fy = static_cast<int>(std::clamp(by - l.fy, 0LL, static_cast<long long>(std::max(0, fh - 1))));
}

// Touches only w pixels of each destination row, so the caller can aim it at a rectangle inside a
// larger buffer. pitch counts bytes, dstStride counts pixels.
void WlPresent_Convert(const uint8_t* px, int pitch, int w, int h, int bits, bool is555,
                       const uint32_t lut[256], uint32_t* dst, int dstStride) {
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = px + static_cast<size_t>(y) * pitch;
        uint32_t* d = dst + static_cast<size_t>(y) * dstStride;
        switch (bits) {
            case 8:
                for (int x = 0; x < w; ++x) d[x] = lut[s[x]];
                break;
            case 16:
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = s[2 * x] | static_cast<uint32_t>(s[2 * x + 1]) << 8;
                    uint32_t r, g, b;
                    if (is555) {
                        r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
                        g = g << 3 | g >> 2;
                    } else {
                        r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
                        g = g << 2 | g >> 4;
                    }
                    // Repeating the high bits in the low ones reaches the full range: 31 becomes
                    // 248 | 7 = 255, where a plain shift would stop at 248.
                    r = r << 3 | r >> 2;
                    b = b << 3 | b >> 2;
                    d[x] = r << 16 | g << 8 | b;
                }
                break;
            case 24:
                for (int x = 0; x < w; ++x)
                    d[x] = static_cast<uint32_t>(s[3 * x + 2]) << 16 |
                           static_cast<uint32_t>(s[3 * x + 1]) << 8 | s[3 * x];
                break;
            default:  // 32: blue, green, red, unused is XRGB8888 in memory as it stands
                std::memcpy(d, s, static_cast<size_t>(w) * 4);
                break;
        }
    }
}

#if KYVEL_HAVE_WAYLAND

namespace {

constexpr int kBuffers = 3;  // one shown, one the compositor may still read, one drawn
constexpr int kMaxOutputs = 16;

// Filled by the output's events through a pointer into wp.outputs. A null out marks the slot of a
// removed output, and a zero size means no current mode has arrived, so readers check both.
struct OutputInfo {
    wl_output* out = nullptr;
    uint32_t name = 0;
    int x = 0, y = 0, w = 0, h = 0, mHz = 0;
};

// Everything tied to one connection and one surface. Objects made through the wrappers, and their
// children, deliver events to queue, so their handlers run only when this code dispatches it.
struct WlPresentState {
    wl_display* dpy = nullptr;
    wl_event_queue* queue = nullptr;
    wl_display* dpyWrap = nullptr;  // SDL's display with requests' objects on our queue
    wl_registry* reg = nullptr;
    wl_shm* shm = nullptr;
    wp_viewporter* viewporter = nullptr;
    wp_presentation* presentation = nullptr;
    OutputInfo outputs[kMaxOutputs];
    int nOutputs = 0;

    wl_surface* surface = nullptr;   // SDL's
    wl_surface* surfWrap = nullptr;  // the same surface, its new objects on our queue
    wp_viewport* viewport = nullptr;
    ShmBuffer buffers[kBuffers];
    wl_callback* frame = nullptr;  // the frame callback of the last commit, until done
    int64_t lastCommitNs = 0;
    int64_t periodNs = 16'666'667;  // the output's refresh period as last reported
    int refreshHz = 0;
    int vpW = 0, vpH = 0;  // the viewport's destination as last set
    // Presentation feedback not yet answered: destroyed with the queue's other objects, or an
    // answer would arrive for a queue that is gone.
    static constexpr int kMaxFeedback = 8;
    struct wp_presentation_feedback* feedback[kMaxFeedback] = {};
};
WlPresentState wp;

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void OutGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t, const char*,
                 const char*, int32_t) {
    auto* o = static_cast<OutputInfo*>(data);
    o->x = x, o->y = y;
}
// An output may announce several modes; only the current one is kept. mHz is in thousandths of a
// hertz.
void OutMode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t mHz) {
    auto* o = static_cast<OutputInfo*>(data);
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    o->w = w, o->h = h, o->mHz = mHz;
}
void OutDone(void*, wl_output*) {}
void OutScale(void*, wl_output*, int32_t) {}
void OutText(void*, wl_output*, const char*) {}
const wl_output_listener kOutputListener = {OutGeometry, OutMode, OutDone, OutScale, OutText, OutText};

void Global(void*, wl_registry* reg, uint32_t name, const char* iface, uint32_t version) {
    if (!std::strcmp(iface, wl_shm_interface.name)) {
        wp.shm = static_cast<wl_shm*>(wl_registry_bind(reg, name, &wl_shm_interface, 1));
    } else if (!std::strcmp(iface, wp_viewporter_interface.name)) {
        wp.viewporter = static_cast<wp_viewporter*>(wl_registry_bind(reg, name, &wp_viewporter_interface, 1));
    } else if (!std::strcmp(iface, wp_presentation_interface.name)) {
        wp.presentation =
            static_cast<wp_presentation*>(wl_registry_bind(reg, name, &wp_presentation_interface, 1));
    } else if (!std::strcmp(iface, wl_output_interface.name) && wp.nOutputs < kMaxOutputs) {
        OutputInfo& o = wp.outputs[wp.nOutputs++];
        o = OutputInfo{};
        o.name = name;
        // Binding version 2 at most limits the events to geometry, mode, done and scale; the
        // protocol adds name and description in version 4.
        o.out = static_cast<wl_output*>(
            wl_registry_bind(reg, name, &wl_output_interface, std::min<uint32_t>(version, 2)));
        wl_output_add_listener(o.out, &kOutputListener, &o);
    }
}
void GlobalRemove(void*, wl_registry*, uint32_t name) {
    for (int i = 0; i < wp.nOutputs; ++i) {
        if (wp.outputs[i].name != name) continue;
        wl_output_destroy(wp.outputs[i].out);
        // Listeners point into the array: the later entries keep their places; this one is
        // left empty.
        wp.outputs[i] = OutputInfo{};
    }
}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

// A frame callback fires once, so it is destroyed here. Clearing wp.frame is what ends the first
// wait in WlPresent_Show.
void FrameDone(void*, wl_callback* cb, uint32_t) {
    wl_callback_destroy(cb);
    if (wp.frame == cb) wp.frame = nullptr;
}
const wl_callback_listener kFrameListener = {FrameDone};

// Presented and discarded are both final answers, so the slot becomes free for a later commit.
// Clearing it also keeps WlPresent_UseSurface from destroying the object a second time.
void ForgetFeedback(struct wp_presentation_feedback* fb) {
    for (auto& f : wp.feedback)
        if (f == fb) f = nullptr;
    wp_presentation_feedback_destroy(fb);
}

void FbSync(void*, struct wp_presentation_feedback*, wl_output*) {}
void FbPresented(void*, struct wp_presentation_feedback* fb, uint32_t, uint32_t, uint32_t, uint32_t refresh,
                 uint32_t, uint32_t, uint32_t) {
    // A value outside the range, such as the 0 sent for an unknown period, leaves the last one
    // standing. 16666667 ns gives (1000000000 + 8333333) / 16666667 = 60 Hz. The period also sets
    // the wait limits in WlPresent_Show.
    if (refresh > 1'000'000 && refresh < 100'000'000) {  // 10 to 1000 Hz
        wp.periodNs = refresh;
        wp.refreshHz = static_cast<int>((1'000'000'000LL + refresh / 2) / refresh);
    }
    ForgetFeedback(fb);
}
void FbDiscarded(void*, struct wp_presentation_feedback* fb) { ForgetFeedback(fb); }
const wp_presentation_feedback_listener kFeedbackListener = {FbSync, FbPresented, FbDiscarded};

// Reads and dispatches our queue's events until done() holds or the deadline passes. False
// when the connection broke.
template <typename Done>
bool WaitQueue(Done done, int64_t deadlineNs) {
    // Reaching the deadline also returns true, so callers test their condition again afterwards.
    while (!done()) {
        if (wl_display_dispatch_queue_pending(wp.dpy, wp.queue) < 0) return false;
        if (done()) break;
        // libwayland grants a read only while the queue is empty, so waiting events are dispatched
        // first. Each granted read must end in wl_display_read_events or wl_display_cancel_read,
        // or other threads reading this display would block.
        while (wl_display_prepare_read_queue(wp.dpy, wp.queue) != 0)
            if (wl_display_dispatch_queue_pending(wp.dpy, wp.queue) < 0) return false;
        wl_display_flush(wp.dpy);
        const int64_t left = deadlineNs - NowNs();
        if (left <= 0) {
            wl_display_cancel_read(wp.dpy);
            break;
        }
        pollfd p = {wl_display_get_fd(wp.dpy), POLLIN, 0};
        // At least 1 ms, because a remainder below a millisecond would become a poll of 0 and spin
        // until the deadline.
        const int r = poll(&p, 1, static_cast<int>(std::max<int64_t>(1, left / 1'000'000)));
        if (r > 0) {
            if (wl_display_read_events(wp.dpy) < 0) return false;
        } else {
            wl_display_cancel_read(wp.dpy);
            if (r < 0 && errno != EINTR) return false;
        }
    }
    return wl_display_dispatch_queue_pending(wp.dpy, wp.queue) >= 0;
}

void DropBuffer(ShmBuffer& b) { ShmBuffer_Drop(b); }

bool MakeBuffer(ShmBuffer& b, int w, int h) { return ShmBuffer_Make(wp.shm, b, w, h); }

}  // namespace

bool WlPresent_Connect(wl_display* display) {
    // Asking again for the current display changes nothing. Another display drops the whole old
    // state, surface included, so WlPresent_UseSurface has to follow.
    if (wp.dpy == display && wp.dpy) return wp.shm && wp.viewporter;
    WlPresent_Release();
    wp.dpy = display;
    wp.queue = wl_display_create_queue(display);
    wp.dpyWrap = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
    // Has to come before the registry request: a new object inherits the queue of the proxy it is
    // made through, and this passes on to the globals and the shared-memory buffers.
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wp.dpyWrap), wp.queue);
    wp.reg = wl_display_get_registry(wp.dpyWrap);
    wl_registry_add_listener(wp.reg, &kRegistryListener, nullptr);
    // The globals, then the outputs' first events.
    for (int i = 0; i < 2; ++i)
        if (wl_display_roundtrip_queue(display, wp.queue) < 0) break;
    return wp.shm && wp.viewporter;
}

bool WlPresent_Connected() { return wp.dpy && wp.shm && wp.viewporter; }

// Tears down what belonged to the previous surface before adopting the new one; nullptr only tears
// down. Destroying the pending callbacks keeps late answers for the old surface away from the new
// state.
void WlPresent_UseSurface(wl_surface* surface) {
    if (wp.surface == surface) return;
    for (auto& f : wp.feedback)
        if (f) wp_presentation_feedback_destroy(f), f = nullptr;
    if (wp.frame) wl_callback_destroy(wp.frame);
    wp.frame = nullptr;
    if (wp.viewport) wp_viewport_destroy(wp.viewport);
    wp.viewport = nullptr;
    for (ShmBuffer& b : wp.buffers) DropBuffer(b);
    if (wp.surfWrap) wl_proxy_wrapper_destroy(wp.surfWrap);
    wp.surfWrap = nullptr;
    wp.surface = surface;
    // Makes the next WlPresent_Show send a destination to the new viewport even if the window size
    // is unchanged.
    wp.vpW = wp.vpH = 0;
    if (!surface || !WlPresent_Connected()) return;
    wp.surfWrap = static_cast<wl_surface*>(wl_proxy_create_wrapper(surface));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wp.surfWrap), wp.queue);
    wp.viewport = wp_viewporter_get_viewport(wp.viewporter, surface);
}

// The proxies go before the queue they are assigned to. The display is not disconnected here, as
// it belongs to whoever passed it in.
void WlPresent_Release() {
    WlPresent_UseSurface(nullptr);
    for (int i = 0; i < wp.nOutputs; ++i)
        if (wp.outputs[i].out) wl_output_destroy(wp.outputs[i].out);
    if (wp.presentation) wp_presentation_destroy(wp.presentation);
    if (wp.viewporter) wp_viewporter_destroy(wp.viewporter);
    if (wp.shm) wl_shm_destroy(wp.shm);
    if (wp.reg) wl_registry_destroy(wp.reg);
    if (wp.dpyWrap) wl_proxy_wrapper_destroy(wp.dpyWrap);
    if (wp.queue) wl_event_queue_destroy(wp.queue);
    wp = WlPresentState{};
}

// Picks the output whose reported position equals x, y, else the first with a known mode. On false
// nothing is written. The rate is rounded, so 59940 mHz gives 60440 / 1000 = 60, and an unknown
// rate gives 0.
bool WlPresent_OutputPixels(int x, int y, int* w, int* h, int* hz) {
    const OutputInfo* pick = nullptr;
    for (int i = 0; i < wp.nOutputs; ++i) {
        const OutputInfo& o = wp.outputs[i];
        if (!o.out || o.w <= 0 || o.h <= 0) continue;
        if (!pick) pick = &o;
        if (o.x == x && o.y == y) {
            pick = &o;
            break;
        }
    }
    if (!pick) return false;
    *w = pick->w, *h = pick->h;
    *hz = pick->mHz > 0 ? (pick->mHz + 500) / 1000 : 0;
    return true;
}

bool WlPresent_ProbeOutputPixels(int x, int y, int* w, int* h) {
    int hz = 0;
    // A live connection answers from the outputs it already tracks; connecting a second display
    // here would release it.
    if (wp.dpy) return WlPresent_OutputPixels(x, y, w, h, &hz);
    wl_display* d = wl_display_connect(nullptr);
    if (!d) return false;
    WlPresent_Connect(d);  // the outputs are bound even where presenting would not work
    const bool ok = WlPresent_OutputPixels(x, y, w, h, &hz);
    WlPresent_Release();
    wl_display_disconnect(d);
    return ok;
}

int WlPresent_RefreshHz() { return wp.refreshHz; }

bool WlPresent_Show(const uint8_t* px, int pitch, int w, int h, int bits, bool is555, const uint32_t lut[256],
                    int windowW, int windowH) {
    if (!wp.surfWrap || windowW <= 0 || windowH <= 0) return false;
    // The compositor takes a frame when it draws the output: until the last one's callback
    // comes, a new one would only replace it unseen. A hidden window gets no callbacks: then
    // two periods after the last commit the frame goes anyway.
    if (!WaitQueue([] { return wp.frame == nullptr; }, wp.lastCommitNs + 2 * wp.periodNs)) return false;
    if (wp.frame) {
        wl_callback_destroy(wp.frame);
        wp.frame = nullptr;
    }
    const WlLayout l = WlPresent_Layout(w, h, windowW, windowH);
    ShmBuffer* b = nullptr;
    // A released buffer of the right size, else any released one (made anew).
    auto freeBuffer = [&] {
        for (ShmBuffer& c : wp.buffers)
            if (!c.busy && c.w == l.bw && c.h == l.bh) b = &c;
        for (ShmBuffer& c : wp.buffers)
            if (!b && !c.busy) b = &c;
        return b != nullptr;
    };
    // freeBuffer assigns b as it tests, so it doubles as the wait condition: a release dispatched
    // by WaitQueue clears busy and the next test finds the buffer. At the default period the limit
    // is about 67 ms.
    if (!freeBuffer() && !WaitQueue(freeBuffer, NowNs() + 4 * wp.periodNs)) return false;
    if (!b) return true;  // every buffer still read by the compositor: this frame is skipped
    // The compositor does the scaling, so a window resized at the same aspect can keep its
    // buffers; only a changed layout size needs a new one.
    if ((b->w != l.bw || b->h != l.bh) && !MakeBuffer(*b, l.bw, l.bh)) return false;
    WlPresent_Convert(px, pitch, w, h, bits, is555, lut,
                      reinterpret_cast<uint32_t*>(b->px) + static_cast<size_t>(l.fy) * l.bw + l.fx, l.bw);
    wl_surface_attach(wp.surfWrap, b->buf, 0, 0);
    // Until the release event arrives the compositor may read these pixels, so freeBuffer must
    // pass this buffer over.
    b->busy = true;
    // Destination, attachment, damage and frame callback are pending state that the commit applies
    // together, so they all have to precede it.
    if (wp.vpW != windowW || wp.vpH != windowH) {
        wp_viewport_set_destination(wp.viewport, windowW, windowH);
        wp.vpW = windowW, wp.vpH = windowH;
    }
    wl_surface_damage(wp.surfWrap, 0, 0, INT32_MAX, INT32_MAX);
    wp.frame = wl_surface_frame(wp.surfWrap);
    wl_callback_add_listener(wp.frame, &kFrameListener, nullptr);
    // Feedback for a frame while a slot is free (the compositor answers each within a frame
    // or two).
    for (auto& f : wp.feedback) {
        if (f || !wp.presentation) continue;
        f = wp_presentation_feedback(wp.presentation, wp.surfWrap);
        wp_presentation_feedback_add_listener(f, &kFeedbackListener, nullptr);
        break;
    }
    wl_surface_commit(wp.surfWrap);
    wp.lastCommitNs = NowNs();
    // EAGAIN means the socket is full: the requests stay buffered in libwayland for a later flush,
    // so the connection does not count as broken.
    return wl_display_flush(wp.dpy) >= 0 || errno == EAGAIN;
}

#else  // built without Wayland: nothing to connect to

bool WlPresent_Connect(wl_display*) { return false; }
void WlPresent_UseSurface(wl_surface*) {}
void WlPresent_Release() {}
bool WlPresent_Connected() { return false; }
bool WlPresent_OutputPixels(int, int, int*, int*, int*) { return false; }
bool WlPresent_ProbeOutputPixels(int, int, int*, int*) { return false; }
int WlPresent_RefreshHz() { return 0; }
bool WlPresent_Show(const uint8_t*, int, int, int, int, bool, const uint32_t*, int, int) { return false; }

#endif

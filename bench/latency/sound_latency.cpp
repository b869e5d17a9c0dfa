// SPDX-License-Identifier: GPL-3.0-or-later
// sound_latency.cpp -- how long the picture takes to react to the desktop's sound: plays clicks
// into the default output and watches a window's brightness through X screenshots, timing
// each click from the moment the output plays it to the first brighter screenshot.
//   kyvel_sound_latency WINDOW_ID [CLICKS]     (bench/sound_latency runs it)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point t, Clock::time_point origin) {
    return std::chrono::duration<double, std::milli>(t - origin).count();
}

constexpr int kRate = 44100;
constexpr int kChunk = 220;  // stereo frames per write: 5 ms, so the output's queue stays short

// The player: silence in 5 ms pieces, and a click (80 ms of a loud 110 Hz square wave) when
// asked. It notes when the click's first piece will be played: the write time plus the
// latency the server reports for what is queued before it.
struct Player {
    pa_simple* s = nullptr;
    std::atomic<bool> stop{false}, click{false};
    std::mutex mu;
    std::vector<Clock::time_point> played;  // when each click reached the output
};

void Play(Player* p) {
    std::vector<int16_t> buf(2 * kChunk);
    int clickLeft = 0, phase = 0;
    while (!p->stop) {
        if (p->click.exchange(false)) {
            clickLeft = kRate * 80 / 1000;
            int err = 0;
            const pa_usec_t lat = pa_simple_get_latency(p->s, &err);
            std::lock_guard<std::mutex> g(p->mu);
            p->played.push_back(Clock::now() + std::chrono::microseconds(lat));
        }
        for (int i = 0; i < kChunk; ++i) {
            int16_t v = 0;
            if (clickLeft > 0) {
                v = (phase++ / (kRate / 220)) % 2 ? 30000 : -30000;
                --clickLeft;
            }
            buf[2 * i] = buf[2 * i + 1] = v;
        }
        int err = 0;
        if (pa_simple_write(p->s, buf.data(), buf.size() * 2, &err) < 0) {
            std::fprintf(stderr, "sound_latency: cannot play: %s\n", pa_strerror(err));
            std::exit(1);
        }
    }
}

// The window's luminance per pixel, from one screenshot. False when it cannot be taken.
bool Grab(Display* dpy, Window w, int width, int height, std::vector<uint8_t>* lum) {
    XImage* img = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
    if (!img) return false;
    lum->resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    size_t k = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long px = XGetPixel(img, x, y);
            (*lum)[k++] = static_cast<uint8_t>(((px & 0xff) + ((px >> 8) & 0xff) + ((px >> 16) & 0xff)) / 3);
        }
    XDestroyImage(img);
    return true;
}

// Pixels that became much brighter since the previous picture shown: the picture's own motion
// (a slow warp, small effects) brightens a few; a wave drawn for a loud click brightens many
// at once.
long NewlyBright(const std::vector<uint8_t>& now, const std::vector<uint8_t>& before) {
    long n = 0;
    for (size_t i = 0; i < now.size() && i < before.size(); ++i) n += now[i] > before[i] + 80;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kyvel_sound_latency WINDOW_ID [CLICKS]\n");
        return 2;
    }
    const Window win = std::strtoul(argv[1], nullptr, 0);
    const int clicks = argc > 2 ? std::atoi(argv[2]) : 20;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "sound_latency: no X display\n");
        return 1;
    }
    XWindowAttributes wa;
    if (!XGetWindowAttributes(dpy, win, &wa)) return 1;

    Player p;
    const pa_sample_spec spec = {PA_SAMPLE_S16LE, kRate, 2};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = kChunk * 4 * 2;  // about 10 ms queued
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    int err = 0;
    p.s = pa_simple_new(nullptr, "kyvel-latency", PA_STREAM_PLAYBACK, nullptr, "click", &spec, nullptr, &attr,
                        &err);
    if (!p.s) {
        std::fprintf(stderr, "sound_latency: no sound server: %s\n", pa_strerror(err));
        return 1;
    }
    std::thread player(Play, &p);

    // One entry per new picture on the screen (screenshots equal to the one before are skipped).
    struct Shot {
        double t;
        long bright;
    };
    std::vector<Shot> shots;
    std::vector<uint8_t> cur, prev;
    long grabsTaken = 0;
    const Clock::time_point origin = Clock::now();
    auto grabFor = [&](double ms) {
        const double end = Ms(Clock::now(), origin) + ms;
        for (double t; (t = Ms(Clock::now(), origin)) < end;) {
            if (!Grab(dpy, win, wa.width, wa.height, &cur)) continue;
            ++grabsTaken;
            const double mid = 0.5 * (t + Ms(Clock::now(), origin));
            if (cur == prev) continue;
            if (!prev.empty()) shots.push_back({mid, NewlyBright(cur, prev)});
            prev.swap(cur);
        }
    };
    grabFor(2000);  // the picture settles without sound
    std::vector<double> lat;
    for (int k = 0; k < clicks; ++k) {
        const size_t quietFrom = shots.size();
        grabFor(600);
        long quietMax = 0;
        for (size_t i = quietFrom; i < shots.size(); ++i) quietMax = std::max(quietMax, shots[i].bright);
        p.click = true;
        const size_t from = shots.size();
        grabFor(700);
        Clock::time_point played;
        {
            std::lock_guard<std::mutex> g(p.mu);
            played = p.played.back();
        }
        const double t0 = Ms(played, origin);
        // The reaction: the first new picture with far more newly bright pixels than any quiet one.
        const long threshold = 2 * quietMax + static_cast<long>(wa.width) * wa.height / 1000;
        double react = -1;
        for (size_t i = from; i < shots.size(); ++i)
            if (shots[i].t >= t0 && shots[i].bright > threshold) {
                react = shots[i].t - t0;
                break;
            }
        if (react < 0)
            std::printf("click %2d: no reaction (quiet pictures brighten up to %ld pixels)\n", k + 1,
                        quietMax);
        else
            std::printf("click %2d: %.1f ms (quiet pictures brighten up to %ld pixels)\n", k + 1, react,
                        quietMax);
        if (react >= 0) lat.push_back(react);
        grabFor(1200);  // the picture calms down before the next click
    }
    p.stop = true;
    player.join();
    pa_simple_free(p.s);
    const double elapsed = Ms(Clock::now(), origin);
    const double interval = grabsTaken > 0 ? elapsed / static_cast<double>(grabsTaken) : 0;
    if (lat.empty()) {
        std::printf("no click was seen\n");
        return 1;
    }
    std::sort(lat.begin(), lat.end());
    std::printf(
        "reaction: median %.1f ms, fastest %.1f, slowest %.1f over %zu of %d clicks; a screenshot every %.2f "
        "ms\n",
        lat[lat.size() / 2], lat.front(), lat.back(), lat.size(), clicks, interval);
    XCloseDisplay(dpy);
    return 0;
}

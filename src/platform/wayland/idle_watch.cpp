// SPDX-License-Identifier: GPL-3.0-or-later
// idle_watch.cpp -- the idle notification's client: the saver's process started on idle and
// ended on activity
#include "platform/wayland/idle_watch.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Acts as a Wayland client that waits for the seat to go idle and then starts this same program
// again as a child process. WlIdle_Run binds the seat and the notifier through Global, then polls
// the connection in short steps. Idled and Resumed only record the change in the shared state; the
// loop acts on it, so the child is started and ended in one place and at most one exists at a
// time. Without Wayland support, WlIdle_Run just fails with a reason.
extern char** environ;

#if KYVEL_HAVE_WAYLAND
#include <wayland-client.h>

#include "ext-idle-notify-v1-client-protocol.h"

namespace {

// The changed flag marks an event the loop has not handled yet. Because the loop clears it, a
// saver that ended by itself is not started again before the next idle event.
struct IdleState {
    wl_seat* seat = nullptr;
    ext_idle_notifier_v1* notifier = nullptr;
    bool idle = false, changed = false;
};
IdleState is;
// Written by a signal handler, hence the type; the loop does the real work of ending.
volatile sig_atomic_t g_end = 0;

void OnEnd(int) { g_end = 1; }

void Global(void*, wl_registry* reg, uint32_t name, const char* iface, uint32_t) {
    if (!std::strcmp(iface, wl_seat_interface.name) && !is.seat)
        is.seat = static_cast<wl_seat*>(wl_registry_bind(reg, name, &wl_seat_interface, 1));
    else if (!std::strcmp(iface, ext_idle_notifier_v1_interface.name))
        is.notifier = static_cast<ext_idle_notifier_v1*>(
            wl_registry_bind(reg, name, &ext_idle_notifier_v1_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

void Idled(void*, ext_idle_notification_v1*) { is.idle = true, is.changed = true; }
void Resumed(void*, ext_idle_notification_v1*) { is.idle = false, is.changed = true; }
const ext_idle_notification_v1_listener kNotificationListener = {Idled, Resumed};

// Gives the child's pid, or 0 when it could not be started, so 0 also means "no child" in the
// loop. The arguments sit in writable arrays because posix_spawn takes them as char*.
pid_t Start(const char* arg) {
    char self[] = "/proc/self/exe";
    char a0[] = "kyvel";
    std::string a1 = arg;
    char* argv[] = {a0, a1.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, environ) != 0) return 0;
    return pid;
}

}  // namespace

int WlIdle_Run(int minutes, const char* saverArg, std::string* why) {
    wl_display* dpy = wl_display_connect(nullptr);
    if (!dpy) {
        *why = "cannot connect to the Wayland compositor (is WAYLAND_DISPLAY set?)";
        return -1;
    }
    wl_registry* reg = wl_display_get_registry(dpy);
    wl_registry_add_listener(reg, &kRegistryListener, nullptr);
    // When this returns, the globals have been announced, so both pointers can be tested at once.
    wl_display_roundtrip(dpy);
    if (!is.notifier || !is.seat) {
        *why =
            "this Wayland compositor sends no idle notification (ext-idle-notify-v1); use swayidle "
            "or the desktop's own idle setting to start kyvel /s";
        wl_display_disconnect(dpy);
        return -1;
    }
    const bool lock = !std::strcmp(saverArg, "--lock");
    // The timeout is in milliseconds: 5 minutes give 300000.
    ext_idle_notification_v1* note = ext_idle_notifier_v1_get_idle_notification(
        is.notifier, static_cast<uint32_t>(minutes) * 60000u, is.seat);
    ext_idle_notification_v1_add_listener(note, &kNotificationListener, nullptr);
    struct sigaction sa = {};
    sa.sa_handler = OnEnd;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::fprintf(stderr, "kyvel: waiting for %d idle minute%s\n", minutes, minutes == 1 ? "" : "s");
    pid_t child = 0;
    int rc = 0;
    while (!g_end) {
        if (wl_display_flush(dpy) < 0 && errno != EAGAIN) break;
        pollfd p = {wl_display_get_fd(dpy), POLLIN, 0};
        // The limit of 200 ms bounds how long an ended child, or a signal that came just before
        // poll, goes unnoticed. A signal during poll gives r < 0, which skips both dispatches on
        // the way back to the g_end test.
        const int r = poll(&p, 1, 200);
        if (r > 0 && wl_display_dispatch(dpy) < 0) {
            rc = 1;
            break;
        }
        if (r == 0 && wl_display_dispatch_pending(dpy) < 0) {
            rc = 1;
            break;
        }
        if (child > 0) {  // the saver ended by itself (a key, the password)
            int status = 0;
            // WNOHANG keeps the loop going while the child lives; collecting it here lets the next
            // idle event start a new one.
            if (waitpid(child, &status, WNOHANG) == child) child = 0;
        }
        if (!is.changed) continue;
        is.changed = false;
        // When idle and resume arrive in one dispatch only the last state counts: idle is false,
        // no child runs, and nothing is done.
        if (is.idle && child == 0) {
            child = Start(saverArg);
            std::fprintf(
                stderr,
                child > 0 ? "kyvel: idle: started kyvel %s\n" : "kyvel: idle: could not start kyvel %s\n",
                saverArg);
        } else if (!is.idle && child > 0 && !lock) {
            // Activity ends the saver; a lock is only ended by its password.
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
            child = 0;
            std::fprintf(stderr, "kyvel: activity: the screen saver ended\n");
        }
    }
    // A lock child is left running, since the end of this process must not end the lock.
    if (child > 0 && !lock) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
    }
    ext_idle_notification_v1_destroy(note);
    ext_idle_notifier_v1_destroy(is.notifier);
    wl_seat_destroy(is.seat);
    wl_registry_destroy(reg);
    wl_display_disconnect(dpy);
    is = IdleState{};
    return rc;
}

#else

int WlIdle_Run(int, const char*, std::string* why) {
    *why =
        "this build of kyvel has no Wayland support, so it cannot wait for the compositor's idle "
        "notification";
    return -1;
}

#endif

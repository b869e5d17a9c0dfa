// SPDX-License-Identifier: GPL-3.0-or-later
// fake_screensaver.cpp -- a desktop screen-saver service for the Wayland tests: takes the name
// org.freedesktop.ScreenSaver on the session bus and writes each Inhibit and UnInhibit call to
// a log file ("ready" first, once the name is taken; then "Inhibit APP REASON -> COOKIE",
// "UnInhibit COOKIE").
//   fake_screensaver LOG
#include <systemd/sd-bus.h>

#include <cstdio>
#include <string>

namespace {

std::string g_log;
uint32_t g_next = 1;

void Log(const std::string& line) {
    if (FILE* f = std::fopen(g_log.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

int Inhibit(sd_bus_message* m, void*, sd_bus_error*) {
    const char* app = nullptr;
    const char* reason = nullptr;
    int r = sd_bus_message_read(m, "ss", &app, &reason);
    if (r < 0) return r;
    const uint32_t cookie = g_next++;
    Log(std::string("Inhibit ") + app + " " + reason + " -> " + std::to_string(cookie));
    return sd_bus_reply_method_return(m, "u", cookie);
}

int UnInhibit(sd_bus_message* m, void*, sd_bus_error*) {
    uint32_t cookie = 0;
    int r = sd_bus_message_read(m, "u", &cookie);
    if (r < 0) return r;
    Log("UnInhibit " + std::to_string(cookie));
    return sd_bus_reply_method_return(m, "");
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Inhibit", "ss", "u", Inhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("UnInhibit", "u", "", UnInhibit, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_screensaver LOG\n");
        return 2;
    }
    g_log = argv[1];
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return 1;
    // Both object paths the desktops offer.
    for (const char* path : {"/org/freedesktop/ScreenSaver", "/ScreenSaver"})
        if (sd_bus_add_object_vtable(bus, nullptr, path, "org.freedesktop.ScreenSaver", kVtable, nullptr) < 0)
            return 1;
    if (sd_bus_request_name(bus, "org.freedesktop.ScreenSaver", 0) < 0) return 1;
    Log("ready");
    for (;;) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 1;
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 1;
    }
}

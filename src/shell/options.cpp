// SPDX-License-Identifier: GPL-3.0-or-later
// options.cpp -- parsing of the long options
#include "shell/options.h"

#include "config/product.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

RunOptions opts;

void ResetOptions() { opts = RunOptions{}; }

namespace {

const char* const kUsage =
    "Usage: kyvel [/s | /c | /p ID | /a]\n"
    "       kyvel --window[=WxH] | --root | --window-id=ID  [--monitor=N] [--now-playing]\n"
    "       kyvel --render=OUT [--frames=N] [--size=WxH] [--bits=8|16|24|32] [--seed=N]\n"
    "             [--fps=F] [--audio=FILE] [--keys=SCRIPT] [--save=LIST]\n"
    "             [--dump-state=FILE] [--dump-map=FILE]\n"
    "\n"
    "A music visualiser and screen saver.\n"
    "\n"
    "Screen-saver switches ('-' may stand for '/', either case):\n"
    "  /s               run full screen\n"
    "  /c               show the settings\n"
    "  /p ID, /l ID     preview in the X window ID (decimal, or hex after 0x)\n"
    "  /a               say how to change the password (the system's own, with passwd)\n"
    "\n"
    "Options:\n"
    "  --window[=WxH]   run in a desktop window instead of full screen\n"
    "  --root           draw into the screen-saver host's window (XSCREENSAVER_WINDOW),\n"
    "                   else into the root window (an xscreensaver hack)\n"
    "  --window-id=ID   draw into the X window ID (decimal or 0x hex)\n"
    "  --monitor=N      run full screen on display N (1 is the first)\n"
    "  --lock           lock a Wayland session now: the picture on every output, the\n"
    "                   system password to unlock\n"
    "  --idle=MINUTES   on Wayland, start the screen saver (the lock when it is on in\n"
    "                   the settings) after MINUTES idle, and end the saver on activity\n"
    "  --render=OUT     render without a display: OUT is a folder (PNG frames), a .mp4,\n"
    "                   .webm or .mkv video, or /dev/null\n"
    "  --frames=N       number of frames to render (default: the length of --audio)\n"
    "  --size=WxH       frame size (default: the settings, else 640x480)\n"
    "  --bits=B         colour depth 8, 16, 24 or 32 (default: the settings)\n"
    "  --seed=N         seed of the random generator (default: the time)\n"
    "  --fps=F          frames per second of the virtual clock, 2 to 1000 (default 30)\n"
    "  --audio=FILE     music to visualise (WAV, FLAC, Ogg, MP3)\n"
    "  --keys=SCRIPT    keys before frames: FRAME:CHARS,... (escapes \\e \\t \\r \\, \\\\)\n"
    "  --save=LIST      PNG frames to write: numbers, every:N, last (default: all)\n"
    "  --dump-state=F   write the engine's named state as JSON after the last frame\n"
    "  --dump-map=F     write the warp map in use after the last frame\n"
    "  --frame-times=F  write each frame's number, work and present time (ms) to F\n"
    "  --threads=N      threads of the frame: 1, or 2 to use a second core (default: a\n"
    "                   render takes two where there are two cores; a window or screen\n"
    "                   takes the second only while one cannot keep up with the\n"
    "                   display); the pictures are the same\n"
    "  --now-playing    show the music player's song (Artist - Title) on each change\n"
    "  --warp=ENGINE    warp engine: auto, reference, generated, packed, sse2, avx2 or\n"
    "                   avx512 (default: auto, the fastest this processor runs)\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and the licence, and exit\n"
    "\n"
    "Kyvel shows flashing and fast-moving patterns: if you feel unwell, stop watching at once.\n"
    "\n"
    "Exit status: 0 after a normal end, 1 when the display or a device cannot be used (and\n"
    "after the settings or a refused first use), 2 for bad input.\n"
    "\n";

const char* const kLicenceLines =
    "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

std::string HelpText() {
    return std::string(kUsage) + "Report bugs to: " + kProductContactAddress + "\n" +
           "Kyvel home page: <" + kProductWebAddress + ">\n";
}

std::string VersionText() {
    return std::string("kyvel ") + KYVEL_VERSION + "\nCopyright (C) " + kProductYears + " " +
           kProductMaker + "\n" + kLicenceLines;
}

bool ParseInt(const std::string& s, long long lo, long long hi, long long* out) {
    if (s.empty()) return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool ParseSize(const std::string& s, int* w, int* h) {
    size_t x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    long long a, b;
    if (!ParseInt(s.substr(0, x), 32, 16384, &a) || !ParseInt(s.substr(x + 1), 32, 16384, &b))
        return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

bool ParseSaveList(const std::string& s, std::string* error) {
    size_t i = 0;
    while (i <= s.size()) {
        size_t c = s.find(',', i);
        if (c == std::string::npos) c = s.size();
        std::string item = s.substr(i, c - i);
        long long v;
        if (item == "last") {
            opts.saveLast = true;
        } else if (item == "all") {
            opts.saveEvery = 1;
        } else if (item.rfind("every:", 0) == 0 && ParseInt(item.substr(6), 1, 1000000000, &v)) {
            opts.saveEvery = static_cast<int>(v);
        } else if (ParseInt(item, 1, 2000000000, &v)) {
            opts.saveFrames.push_back(static_cast<int>(v));
        } else {
            *error = "--save: '" + item + "' is not a frame number, every:N, last or all";
            return false;
        }
        i = c + 1;
    }
    return true;
}

}  // namespace

bool ParseWindowId(const std::string& s, uint64_t* out) {
    if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
    // Hex only after 0x: a leading zero is a decimal digit here, not an octal prefix.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const char* digits = s.c_str() + (hex ? 2 : 0);
    if (!std::isxdigit(static_cast<unsigned char>(*digits))) return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(digits, &end, hex ? 16 : 10);
    // X ids are 29-bit numbers; 0 names no window.
    if (errno || *end || v == 0 || v > 0xffffffffULL) return false;
    *out = v;
    return true;
}

ParseResult ParseLongOptions(int argc, char** argv, std::string* out, std::string* error) {
    opts.bLongOptions = true;
    bool fpsGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string name = a, value;
        bool hasValue = false;
        size_t eq = a.find('=');
        if (eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        auto need = [&]() {
            if (!hasValue || value.empty()) {
                *error = name + " needs a value (" + name + "=...)";
                return false;
            }
            return true;
        };
        long long v;
        if (name == "--help") {
            *out = HelpText();
            return kParseDone;
        } else if (name == "--version") {
            *out = VersionText();
            return kParseDone;
        } else if (name == "--window") {
            opts.bWindow = true;
            if (hasValue && !ParseSize(value, &opts.winW, &opts.winH)) {
                *error = "--window: '" + value + "' is not a size like 1280x720";
                return kParseError;
            }
        } else if (name == "--root") {
            if (hasValue) {
                *error = "--root takes no value";
                return kParseError;
            }
            opts.bRoot = true;
        } else if (name == "--window-id") {
            // xscreensaver's settings preview passes the id as the next word.
            if (!hasValue && i + 1 < argc && argv[i + 1][0] != '-') {
                value = argv[++i];
                hasValue = true;
            }
            if (!need()) return kParseError;
            if (!ParseWindowId(value, &opts.hostWindow)) {
                *error = "--window-id: '" + value + "' is not an X window id (decimal or 0x hex)";
                return kParseError;
            }
        } else if (name == "--monitor") {
            if (!need()) return kParseError;
            if (!ParseInt(value, 1, 255, &v)) {
                *error = "--monitor: '" + value + "' is not a display number from 1 to 255";
                return kParseError;
            }
            opts.monitor = static_cast<int>(v);
        } else if (name == "--lock") {
            opts.bLock = true;
        } else if (name == "--idle") {
            if (!need()) return kParseError;
            if (!ParseInt(value, 1, 1440, &v)) {
                *error = "--idle: '" + value + "' is not a number of minutes from 1 to 1440";
                return kParseError;
            }
            opts.idleMinutes = static_cast<int>(v);
        } else if (name == "--render") {
            if (!need()) return kParseError;
            opts.bHeadless = true;
            opts.render = value;
        } else if (name == "--frames") {
            if (!need()) return kParseError;
            if (!ParseInt(value, 1, 100000000, &v)) {
                *error = "--frames: '" + value + "' is not a number of frames (1 or more)";
                return kParseError;
            }
            opts.frames = static_cast<int>(v);
        } else if (name == "--size") {
            if (!need()) return kParseError;
            if (!ParseSize(value, &opts.sizeW, &opts.sizeH)) {
                *error = "--size: '" + value + "' is not a size like 640x480 (32 to 16384 each way)";
                return kParseError;
            }
        } else if (name == "--bits") {
            if (!need()) return kParseError;
            if (!ParseInt(value, 8, 32, &v) || (v != 8 && v != 16 && v != 24 && v != 32)) {
                *error = "--bits: '" + value + "' is not one of 8, 16, 24, 32";
                return kParseError;
            }
            opts.bits = static_cast<int>(v);
        } else if (name == "--seed") {
            if (!need()) return kParseError;
            if (!ParseInt(value, 0, 4294967295LL, &v)) {
                *error = "--seed: '" + value + "' is not a number from 0 to 4294967295";
                return kParseError;
            }
            opts.bSeedSet = true;
            opts.seed = static_cast<uint32_t>(v);
        } else if (name == "--fps") {
            if (!need()) return kParseError;
            char* end = nullptr;
            double f = std::strtod(value.c_str(), &end);
            // From 2: at one frame a second each frame's sound is exactly the capture ring's
            // length, and the ring's reader takes a cursor back where it was for a still one.
            if (*end || !(f >= 2.0 && f <= 1000.0)) {
                *error = "--fps: '" + value + "' is not a frame rate from 2 to 1000";
                return kParseError;
            }
            opts.fps = f;
            fpsGiven = true;
        } else if (name == "--audio") {
            if (!need()) return kParseError;
            opts.audio = value;
        } else if (name == "--keys") {
            if (!need()) return kParseError;
            opts.keys = value;
            std::string e;
            if (!ParseKeyScript(value, &opts.script, &e)) {
                *error = "--keys: " + e;
                return kParseError;
            }
        } else if (name == "--save") {
            if (!need()) return kParseError;
            opts.save = value;
            if (!ParseSaveList(value, error)) return kParseError;
        } else if (name == "--dump-state") {
            if (!need()) return kParseError;
            opts.dumpState = value;
        } else if (name == "--dump-map") {
            if (!need()) return kParseError;
            opts.dumpMap = value;
        } else if (name == "--frame-times") {
            if (!need()) return kParseError;
            opts.frameTimes = value;
        } else if (name == "--threads") {
            long long n;
            if (!need()) return kParseError;
            if (!ParseInt(value, 1, 64, &n)) {
                *error = "--threads: '" + value + "' is not a number from 1 to 64";
                return kParseError;
            }
            opts.threads = static_cast<int>(n);
        } else if (name == "--now-playing") {
            if (hasValue) {
                *error = "--now-playing takes no value";
                return kParseError;
            }
            opts.bNowPlaying = true;
        } else if (name == "--warp") {
            if (!need()) return kParseError;
            static const char* const kEngines[] = {"auto", "reference", "generated", "packed",
                                                   "sse2", "avx2", "avx512"};
            bool known = false;
            for (const char* e : kEngines) known = known || value == e;
            if (!known) {
                *error = "--warp: '" + value +
                         "' is not one of auto, reference, generated, packed, sse2, avx2, avx512";
                return kParseError;
            }
            opts.warp = value;
        } else {
            *error = "unknown option '" + a + "' (see kyvel --help)";
            return kParseError;
        }
    }
    if (opts.bHeadless && opts.bWindow) {
        *error = "--render and --window cannot be used together";
        return kParseError;
    }
    if (opts.idleMinutes && (opts.bLock || opts.bHeadless || opts.bWindow || opts.bRoot || opts.hostWindow)) {
        *error = "--idle cannot be used with --lock, --render, --window, --root or --window-id";
        return kParseError;
    }
    if (opts.bLock && (opts.bHeadless || opts.bWindow || opts.bRoot || opts.hostWindow)) {
        *error = "--lock cannot be used with --render, --window, --root or --window-id";
        return kParseError;
    }
    if ((opts.bRoot || opts.hostWindow) && (opts.bHeadless || opts.bWindow)) {
        *error = "--root and --window-id cannot be used with --render or --window";
        return kParseError;
    }
    const bool headlessOnly = opts.frames > 0 || !opts.dumpState.empty() || !opts.dumpMap.empty() ||
                              !opts.save.empty() || !opts.keys.empty() || fpsGiven;
    if (!opts.bHeadless && headlessOnly) {
        *error = "--frames, --fps, --keys, --save, --dump-state and --dump-map need --render=OUT";
        return kParseError;
    }
    if (opts.bHeadless && opts.frames < 0 && opts.audio.empty()) {
        *error = "--render needs --frames=N (or --audio=FILE to render the whole song)";
        return kParseError;
    }
    return kParseRun;
}

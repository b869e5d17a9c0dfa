// SPDX-License-Identifier: GPL-3.0-or-later
// options.cpp -- the long options: one table that the parse and --help both read
#include "shell/options.h"

#include "config/product.h"
#include "engine/warp.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Turns the command line's long options into the global opts record that the rest of the program
// reads. ParseLongOptions splits each argument at its first '=', finds the row with that name,
// checks the value against the row's ValueUse and lets the row's apply function convert it and
// store it in opts. Rules between options are tested after the loop, once every argument has been
// read. Nothing here clears opts before a parse: values from an earlier parse stay until
// ResetOptions runs, and a parse that fails leaves behind what it had already stored.
RunOptions opts;

// Puts back the initialisers of RunOptions. They carry meaning for the parse: frames at -1, or
// hostWindow and idleMinutes at 0, is how the closing checks see that an option was not given.
void ResetOptions() { opts = RunOptions{}; }

namespace {

// Fixed text up to the "Options:" heading; HelpText puts the table's rows after it. A new row in
// kOptions shows up under that heading by itself, but the synopsis here has to be edited by hand.
const char* const kUsageHead =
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
    "Options:\n";

const char* const kUsageTail =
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

// Declared ahead because the --help row in kOptions calls it, while its body walks kOptions and so
// must come after the table.
std::string HelpText();

std::string VersionText() {
    return std::string("kyvel ") + kProductVersionText + "\nCopyright (C) " + kProductYears + " " +
           kProductMaker + "\n" + kLicenceLines;
}

// Reads a whole decimal number within lo..hi, both included. *out is written only on success, so
// callers may pass an uninitialised variable as long as they test the result first.
bool ParseInt(const std::string& s, long long lo, long long hi, long long* out) {
    if (s.empty()) return false;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // *end catches trailing text as well as text with no number: "12x" stops at 'x', and "abc"
    // stops at 'a' with v still 0.
    if (errno || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

// Splits at the first x of either case: "1280x720" gives 1280 and 720. A second x lands in the
// height and is refused there, as in "640x480x2". Both halves are read before either result is
// stored, so a refused size leaves *w and *h as they were.
bool ParseSize(const std::string& s, int* w, int* h) {
    size_t x = s.find_first_of("xX");
    if (x == std::string::npos) return false;
    long long a, b;
    if (!ParseInt(s.substr(0, x), 32, 16384, &a) || !ParseInt(s.substr(x + 1), 32, 16384, &b)) return false;
    *w = static_cast<int>(a);
    *h = static_cast<int>(b);
    return true;
}

// Reads a comma-separated list into three fields that work side by side: "1,every:50,last" adds 1
// to saveFrames, sets saveEvery to 50 and saveLast to true. Numbers add up over a repeated --save,
// while a later every:N replaces an earlier one. Items before a refused one have already been
// stored.
bool ParseSaveList(const std::string& s, std::string* error) {
    size_t i = 0;
    // With <= an empty item at the end is still looked at: "5," has size 2, and after the 5 i is
    // 2, so the empty rest is refused. Without a trailing comma c is s.size(), i becomes one more
    // than that and the loop ends.
    while (i <= s.size()) {
        size_t c = s.find(',', i);
        if (c == std::string::npos) c = s.size();
        std::string item = s.substr(i, c - i);
        long long v;
        if (item == "last") {
            opts.saveLast = true;
        } else if (item == "all") {
            // Shares its field with every:N, so of "all" and "every:N" the later one in the list
            // counts.
            opts.saveEvery = 1;
        } else if (item.rfind("every:", 0) == 0 && ParseInt(item.substr(6), 1, 1000000000, &v)) {
            opts.saveEvery = static_cast<int>(v);
        } else if (ParseInt(item, 1, 2000000000, &v)) {
            // The upper bounds here and for every:N lie below 2147483647, so the casts to int lose
            // nothing.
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
    // strtoull would skip the blank and accept the sign, even turning "-1" into a huge number, so
    // these are refused first.
    if (s.empty() || s[0] == '-' || s[0] == '+' || s[0] == ' ') return false;
    // Hex only after 0x: a leading zero is a decimal digit here, not an octal prefix.
    const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const char* digits = s.c_str() + (hex ? 2 : 0);
    // Looks at the first character after any prefix, so "0x-5" or "0x 5" cannot get past the test
    // above. It lets hex letters through for decimal input too; there "ab" is stopped by the *end
    // test below.
    if (!std::isxdigit(static_cast<unsigned char>(*digits))) return false;
    errno = 0;
    char* end = nullptr;
    // "0x1a" gives 26, "010" gives 10, and "12ab" stops at 'a' and is refused.
    const unsigned long long v = std::strtoull(digits, &end, hex ? 16 : 10);
    // X ids are 29-bit numbers; 0 names no window.
    if (errno || *end || v == 0 || v > 0xffffffffULL) return false;
    *out = v;
    return true;
}

namespace {

// What a parse gathers besides opts.
struct ParseState {
    // opts.fps starts at 30, so its value cannot tell a typed --fps=30 from none; the check that
    // --fps comes with --render needs this flag.
    bool fpsGiven = false;
    std::string* out = nullptr;  // where --help and --version print
};

// How a row treats its value. ParseLongOptions enforces this before apply runs, so a kNeedsValue
// or kValueOrNextWord row can count on a value that is not empty. A kMayTakeValue row gets
// "--name=" as an empty value with hasValue true and must deal with it itself.
enum ValueUse {
    kNoValue,          // a switch: "--root=x" is refused
    kNeedsValue,       // "--frames=N": a missing or empty value is refused
    kMayTakeValue,     // "--window" or "--window=WxH"
    kValueOrNextWord,  // "--window-id=ID", or "--window-id ID" as xscreensaver's preview passes it
};

// One long option: the parse and --help both read this row. apply is false with *error set
// when the value is refused.
struct OptionRow {
    // Compared whole and with its case, so neither "--frame" nor "--Frames" finds "--frames".
    const char* name;  // as typed: "--frames"
    ValueUse use;
    const char* label;  // the help's first column: "--frames=N"
    const char* help;   // the help's text; each '\n' starts a line under the first
    // A plain function pointer, so the lambdas in the table cannot capture: they reach the results
    // through the global opts, and anything else through st.
    bool (*apply)(const std::string& value, bool hasValue, ParseState* st, std::string* error);
    bool bEnds = false;  // --help, --version: the parse ends after it (kParseDone)
};

// "--name: 'value' is not ..." for a refused value.
bool Refuse(const char* name, const std::string& value, const char* what, std::string* error) {
    *error = std::string(name) + ": '" + value + "' is not " + what;
    return false;
}

// The help lists the rows in this order. Names must be unique, since FindOption stops at the first
// match.
const OptionRow kOptions[] = {
    {"--window", kMayTakeValue, "--window[=WxH]", "run in a desktop window instead of full screen",
     [](const std::string& v, bool has, ParseState*, std::string* e) {
         opts.bWindow = true;
         // A bare --window leaves winW and winH at 0. "--window=" does carry a value, an empty
         // one, and ParseSize refuses it.
         return !has || ParseSize(v, &opts.winW, &opts.winH) ||
                Refuse("--window", v, "a size like 1280x720", e);
     }},
    {"--root", kNoValue, "--root",
     "draw into the screen-saver host's window (XSCREENSAVER_WINDOW),\n"
     "else into the root window (an xscreensaver hack)",
     [](const std::string&, bool, ParseState*, std::string*) {
         opts.bRoot = true;
         return true;
     }},
    {"--window-id", kValueOrNextWord, "--window-id=ID", "draw into the X window ID (decimal or 0x hex)",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         // An id of 0 is refused, so a nonzero hostWindow means that the option was given; the
         // closing checks rely on this.
         return ParseWindowId(v, &opts.hostWindow) ||
                Refuse("--window-id", v, "an X window id (decimal or 0x hex)", e);
     }},
    {"--monitor", kNeedsValue, "--monitor=N", "run full screen on display N (1 is the first)",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         long long n;
         if (!ParseInt(v, 1, 255, &n)) return Refuse("--monitor", v, "a display number from 1 to 255", e);
         opts.monitor = static_cast<int>(n);
         return true;
     }},
    // Its value, if any, is not looked at.
    {"--lock", kMayTakeValue, "--lock",
     "lock a Wayland session now: the picture on every output, the\n"
     "system password to unlock",
     [](const std::string&, bool, ParseState*, std::string*) {
         opts.bLock = true;
         return true;
     }},
    {"--idle", kNeedsValue, "--idle=MINUTES",
     "on Wayland, start the screen saver (the lock when it is on in\n"
     "the settings) after MINUTES idle, and end the saver on activity",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         long long n;
         // The upper limit is one day, 24 x 60 minutes. As 0 is refused, a nonzero idleMinutes
         // stands for "--idle was given".
         if (!ParseInt(v, 1, 1440, &n)) return Refuse("--idle", v, "a number of minutes from 1 to 1440", e);
         opts.idleMinutes = static_cast<int>(n);
         return true;
     }},
    {"--render", kNeedsValue, "--render=OUT",
     "render without a display: OUT is a folder (PNG frames), a .mp4,\n"
     ".webm or .mkv video, or /dev/null",
     [](const std::string& v, bool, ParseState*, std::string*) {
         opts.bHeadless = true;
         opts.render = v;
         return true;
     }},
    {"--frames", kNeedsValue, "--frames=N", "number of frames to render (default: the length of --audio)",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         long long n;
         if (!ParseInt(v, 1, 100000000, &n))
             return Refuse("--frames", v, "a number of frames (1 or more)", e);
         opts.frames = static_cast<int>(n);
         return true;
     }},
    {"--size", kNeedsValue, "--size=WxH", "frame size (default: the settings, else 640x480)",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         return ParseSize(v, &opts.sizeW, &opts.sizeH) ||
                Refuse("--size", v, "a size like 640x480 (32 to 16384 each way)", e);
     }},
    {"--bits", kNeedsValue, "--bits=B", "colour depth 8, 16, 24 or 32 (default: the settings)",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         long long n;
         // The range test comes first because n has no value when ParseInt fails; the list then
         // drops numbers such as 12 that lie inside the range.
         if (!ParseInt(v, 8, 32, &n) || (n != 8 && n != 16 && n != 24 && n != 32))
             return Refuse("--bits", v, "one of 8, 16, 24, 32", e);
         opts.bits = static_cast<int>(n);
         return true;
     }},
    {"--seed", kNeedsValue, "--seed=N", "seed of the random generator (default: the time)",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         long long n;
         // The limit is 2^32 - 1, so the cast to uint32_t keeps the number whole. Since 0 is a
         // valid seed, bSeedSet records that one was given.
         if (!ParseInt(v, 0, 4294967295LL, &n))
             return Refuse("--seed", v, "a number from 0 to 4294967295", e);
         opts.bSeedSet = true;
         opts.seed = static_cast<uint32_t>(n);
         return true;
     }},
    {"--fps", kNeedsValue, "--fps=F", "frames per second of the virtual clock, 2 to 1000 (default 30)",
     [](const std::string& v, bool, ParseState* st, std::string* e) {
         // Fractions such as 29.97 are accepted. The range test below is written as a negated
         // "inside" so that "nan", which strtod reads and which fails every comparison, is refused
         // too.
         char* end = nullptr;
         const double f = std::strtod(v.c_str(), &end);
         // From 2: at one frame a second each frame's sound is exactly the capture ring's
         // length, and the ring's reader takes a cursor back where it was for a still one.
         if (*end || !(f >= 2.0 && f <= 1000.0)) return Refuse("--fps", v, "a frame rate from 2 to 1000", e);
         opts.fps = f;
         st->fpsGiven = true;
         return true;
     }},
    {"--audio", kNeedsValue, "--audio=FILE", "music to visualise (WAV, FLAC, Ogg, MP3)",
     [](const std::string& v, bool, ParseState*, std::string*) {
         opts.audio = v;
         return true;
     }},
    {"--keys", kNeedsValue, "--keys=SCRIPT",
     "keys before frames: FRAME:CHARS,... (escapes \\e \\t \\r \\, \\\\)",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         // The text is kept beside the parsed script because the closing check asks whether it is
         // empty to learn if --keys was given.
         opts.keys = v;
         std::string why;
         if (ParseKeyScript(v, &opts.script, &why)) return true;
         *e = "--keys: " + why;
         return false;
     }},
    {"--save", kNeedsValue, "--save=LIST", "PNG frames to write: numbers, every:N, last (default: all)",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         // Kept for the closing check as well: "--save=last" leaves saveFrames empty and saveEvery
         // at 0, so those two fields alone would not show that the option was used.
         opts.save = v;
         return ParseSaveList(v, e);
     }},
    {"--dump-state", kNeedsValue, "--dump-state=F",
     "write the engine's named state as JSON after the last frame",
     [](const std::string& v, bool, ParseState*, std::string*) {
         opts.dumpState = v;
         return true;
     }},
    {"--dump-map", kNeedsValue, "--dump-map=F", "write the warp map in use after the last frame",
     [](const std::string& v, bool, ParseState*, std::string*) {
         opts.dumpMap = v;
         return true;
     }},
    {"--frame-times", kNeedsValue, "--frame-times=F",
     "write each frame's number, work and present time (ms) to F",
     [](const std::string& v, bool, ParseState*, std::string*) {
         opts.frameTimes = v;
         return true;
     }},
    {"--threads", kNeedsValue, "--threads=N",
     "threads of the frame: 1, or 2 to use a second core (default: a\n"
     "render takes two where there are two cores; a window or screen\n"
     "takes the second only while one cannot keep up with the\n"
     "display); the pictures are the same",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         long long n;
         if (!ParseInt(v, 1, 64, &n)) return Refuse("--threads", v, "a number from 1 to 64", e);
         opts.threads = static_cast<int>(n);
         return true;
     }},
    {"--now-playing", kNoValue, "--now-playing",
     "show the music player's song (Artist - Title) on each change",
     [](const std::string&, bool, ParseState*, std::string*) {
         opts.bNowPlaying = true;
         return true;
     }},
    {"--warp", kNeedsValue, "--warp=ENGINE",
     "warp engine: auto, reference, generated, packed, sse2, avx2 or\n"
     "avx512 (default: auto, the fastest this processor runs)",
     [](const std::string& v, bool, ParseState*, std::string* e) {
         // The name is only checked here and stored as text; a negative result means that no
         // engine has it.
         if (WarpEngineFromName(v) >= 0) {
             opts.warp = v;
             return true;
         }
         std::string names = "one of";  // the engine's own list of names
         // The first name follows "one of" after a blank and the others after a comma, so the
         // message follows the engine list without being edited here. Refuse copies the text into
         // *error before names goes out of scope.
         for (int i = 0; i < kWarpEngineCount; ++i) names += std::string(i ? ", " : " ") + WarpEngineName(i);
         return Refuse("--warp", v, names.c_str(), e);
     }},
    // The value of --help and --version, if any, is not looked at.
    {"--help", kMayTakeValue, "--help", "show this help and exit",
     [](const std::string&, bool, ParseState* st, std::string*) {
         *st->out = HelpText();
         return true;
     },
     true},
    {"--version", kMayTakeValue, "--version", "show the version and the licence, and exit",
     [](const std::string&, bool, ParseState* st, std::string*) {
         *st->out = VersionText();
         return true;
     },
     true},
};

// The column the help's text starts in: two blanks, the label, at least one blank.
constexpr size_t kHelpColumn = 19;

// Joins the fixed head, one entry for each table row, the fixed tail and the contact lines.
std::string HelpText() {
    std::string text = kUsageHead;
    for (const OptionRow& row : kOptions) {
        std::string line = std::string("  ") + row.label;
        // Pads the label to the help column: "  --window[=WxH]" is 16 characters long and gets 3
        // blanks. A label that reaches the column or passes it still gets one blank, so it never
        // runs into its text.
        line.append(line.size() < kHelpColumn ? kHelpColumn - line.size() : 1, ' ');
        for (const char* p = row.help; *p; ++p) {
            line += *p;
            // Indents the next line of a longer help text so that it starts under the first.
            if (*p == '\n') line.append(kHelpColumn, ' ');
        }
        text += line + "\n";
    }
    return text + kUsageTail + "Report bugs to: " + kProductContactAddress + "\n" + "Kyvel home page: <" +
           kProductWebAddress + ">\n";
}

// Returns a pointer into the static table, valid for the whole run, or null for an unknown name.
const OptionRow* FindOption(const std::string& name) {
    for (const OptionRow& row : kOptions)
        if (name == row.name) return &row;
    return nullptr;
}

}  // namespace

// Handles the arguments from left to right and stops at the first error, so *error describes the
// earliest bad argument. *out is written just by the --help and --version rows.
ParseResult ParseLongOptions(int argc, char** argv, std::string* out, std::string* error) {
    opts.bLongOptions = true;
    ParseState st;
    st.out = out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        std::string name = a, value;
        bool hasValue = false;
        // Splits at the first '=' alone, so a value may contain more of them: "--audio=a=b.ogg"
        // gives the value "a=b.ogg".
        const size_t eq = a.find('=');
        if (eq != std::string::npos) {
            name = a.substr(0, eq);
            value = a.substr(eq + 1);
            hasValue = true;
        }
        const OptionRow* row = FindOption(name);
        if (!row) {
            *error = "unknown option '" + a + "' (see kyvel --help)";
            return kParseError;
        }
        if (row->use == kNoValue && hasValue) {
            *error = name + " takes no value";
            return kParseError;
        }
        // Takes the next argument as the value and steps i past it, so it is not parsed as an
        // option as well. A word starting with '-' is left alone: "--window-id --root" ends in the
        // "needs a value" error.
        if (row->use == kValueOrNextWord && !hasValue && i + 1 < argc && argv[i + 1][0] != '-') {
            value = argv[++i];
            hasValue = true;
        }
        if ((row->use == kNeedsValue || row->use == kValueOrNextWord) && (!hasValue || value.empty())) {
            *error = name + " needs a value (" + name + "=...)";
            return kParseError;
        }
        if (!row->apply(value, hasValue, &st, error)) return kParseError;
        // Returns before the closing checks, so "--help" works beside options that conflict.
        // Arguments after it are not looked at, while a bad one before it has already failed.
        if (row->bEnds) return kParseDone;
    }
    // The checks from here on compare options with each other. They wait until the loop is over so
    // that the order on the command line makes no difference.
    if (opts.bHeadless && opts.bWindow) {
        *error = "--render and --window cannot be used together";
        return kParseError;
    }
    if (opts.idleMinutes && (opts.bLock || opts.bHeadless || opts.bWindow || opts.bRoot || opts.hostWindow)) {
        *error = "--idle cannot be used with --lock, --render, --window, --root or --window-id";
        return kParseError;
    }
    // --idle is missing from this list because the check above has already refused the pair.
    if (opts.bLock && (opts.bHeadless || opts.bWindow || opts.bRoot || opts.hostWindow)) {
        *error = "--lock cannot be used with --render, --window, --root or --window-id";
        return kParseError;
    }
    // --root and --window-id are not refused together; each is only kept apart from --render and
    // --window.
    if ((opts.bRoot || opts.hostWindow) && (opts.bHeadless || opts.bWindow)) {
        *error = "--root and --window-id cannot be used with --render or --window";
        return kParseError;
    }
    // A typed --frames is at least 1 and the default is -1, so > 0 means that it was given.
    // --size, --bits, --seed, --audio and --frame-times are left out and pass without --render.
    const bool headlessOnly = opts.frames > 0 || !opts.dumpState.empty() || !opts.dumpMap.empty() ||
                              !opts.save.empty() || !opts.keys.empty() || st.fpsGiven;
    if (!opts.bHeadless && headlessOnly) {
        *error = "--frames, --fps, --keys, --save, --dump-state and --dump-map need --render=OUT";
        return kParseError;
    }
    // A negative frames means that no count was typed. With --audio it stays -1, and the length is
    // to come from the music; with neither there would be nothing to end the render.
    if (opts.bHeadless && opts.frames < 0 && opts.audio.empty()) {
        *error = "--render needs --frames=N (or --audio=FILE to render the whole song)";
        return kParseError;
    }
    return kParseRun;
}

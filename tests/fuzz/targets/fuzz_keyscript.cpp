// SPDX-License-Identifier: GPL-3.0-or-later
// fuzz_keyscript.cpp -- the --keys script: any text is parsed or refused with a reason, and a
// parsed script is delivered through the headless event source, every character (a code point,
// or a byte that starts no UTF-8 character) exactly once.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/display.h"
#include "platform/events.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = Disp_SelectBackend("headless");
    (void)once;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<KeyScriptEntry> script;
    std::string error;
    if (!ParseKeyScript(text, &script, &error)) {
        fuzz::Check(!error.empty(), "a refused script without a reason");
        return 0;
    }
    size_t chars = 0;
    for (const KeyScriptEntry& e : script) {
        fuzz::Check(e.frame >= 1, "a frame number below 1");
        chars += e.chars.size();
    }
    Events_UseScript(script, 0);
    size_t delivered = 0;
    Event ev;
    // Only the frames where something happens matter; step through those.
    std::vector<int> frames;
    for (const KeyScriptEntry& e : script) frames.push_back(e.frame - 1);
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    for (int done : frames) {
        while (Events_Poll(&ev, done)) {
            fuzz::Check(ev.type == kEvChar, "a script delivers characters only");
            fuzz::Check(ev.ch >= 0 && ev.ch <= 0x10ffff, "a character beyond the code points");
            ++delivered;
        }
    }
    fuzz::Check(delivered == chars, "a character lost or repeated");
    Events_Reset();
    return 0;
}

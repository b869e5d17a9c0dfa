// SPDX-License-Identifier: GPL-3.0-or-later
// events.cpp -- event source: the key script of headless runs, or SDL events
#include "platform/events.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/display.h"
#include "platform/sdl/events_sdl.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "platform/wayland/session_lock.h"

namespace {
struct ScriptState {
    std::vector<KeyScriptEntry> script;
    size_t next = 0;          // next script entry to deliver
    // Events_Requeue puts events here as well, and in a session lock run this queue is read before
    // the lock's own events.
    std::deque<Event> queue;  // characters of delivered entries not yet taken
    int lastFrame = 0;
    // Keeps the quit at lastFrame from being delivered again by later polls.
    bool quitSent = false;
};
ScriptState ss;
}  // namespace

// Empty text is a valid script without entries. "5:q,2:\e" yields Esc at frame 2, then q at frame
// 5. On failure out may already hold the entries read before the bad one, unsorted, so it is to be
// used only after true.
bool ParseKeyScript(const std::string& text, std::vector<KeyScriptEntry>* out, std::string* error) {
    out->clear();
    size_t i = 0;
    while (i < text.size()) {
        size_t colon = text.find(':', i);
        // The second test rejects an empty number, as in ":q". Only the first colon of an entry
        // separates, so "3:a:b" delivers a, colon and b.
        if (colon == std::string::npos || colon == i) {
            *error = "a key script entry must be FRAME:CHARS";
            return false;
        }
        std::string num = text.substr(i, colon - i);
        char* end = nullptr;
        long f = std::strtol(num.c_str(), &end, 10);
        // A character left over after the digits, as in "12x", fails the first test. The upper
        // limit keeps the cast to int in range and also catches numbers too large for strtol,
        // which returns LONG_MAX for them.
        if (*end || f < 1 || f > 2000000000L) {
            *error = "'" + num + "' is not a frame number (1 or more)";
            return false;
        }
        KeyScriptEntry e;
        e.frame = static_cast<int>(f);
        i = colon + 1;
        while (i < text.size() && text[i] != ',') {
            char32_t c = 0;
            if (text[i] == '\\') {
                if (++i >= text.size()) {
                    *error = "a key script ends with a lone backslash";
                    return false;
                }
                // Stepping past the escaped character here is what lets an escaped comma through;
                // the loop condition sees only unescaped ones.
                char n = text[i++];
                switch (n) {
                    case 'e': c = 27; break;
                    case 't': c = 9; break;
                    case 'r': c = 13; break;
                    case ',': c = ','; break;
                    case '\\': c = '\\'; break;
                    default:
                        *error = std::string("unknown escape \\") + n + " in the key script";
                        return false;
                }
            } else {
                const size_t len =
                    Utf8_Decode(reinterpret_cast<const unsigned char*>(text.data()) + i, text.size() - i, &c);
                if (len == 0) c = static_cast<unsigned char>(text[i]);  // no UTF-8: the byte itself
                // A malformed byte must still advance by one, or the loop would never end.
                i += len > 0 ? len : 1;
            }
            e.chars.push_back(c);
        }
        // A trailing comma is accepted, since the outer loop then finds no text left.
        if (i < text.size()) ++i;  // the comma
        out->push_back(e);
    }
    // Entries are delivered in frame order whatever order they were written in; entries of the
    // same frame keep theirs.
    std::stable_sort(out->begin(), out->end(),
                     [](const KeyScriptEntry& a, const KeyScriptEntry& b) { return a.frame < b.frame; });
    return true;
}

// The whole state is replaced, so the position, any queued events and the quit mark of an earlier
// script are gone.
void Events_UseScript(const std::vector<KeyScriptEntry>& script, int lastFrame) {
    ss = ScriptState{};
    ss.script = script;
    ss.lastFrame = lastFrame;
}

void Events_Requeue(const Event& ev) { ss.queue.push_front(ev); }

void Events_Reset() { ss = ScriptState{}; }

bool Events_Poll(Event* ev, int framesDone) {
    // Checked first for every backend, so an end signal is reported ahead of events still waiting.
    if (System_EndSignalled()) {
        *ev = Event{};
        ev->type = kEvQuit;
        return true;
    }
    if (std::strcmp(Disp_BackendName(), "sdl") == 0) return Sdl_PollEvent(ev);
    if (std::strcmp(Disp_BackendName(), "wlock") == 0) {
        if (!ss.queue.empty()) {
            *ev = ss.queue.front();
            ss.queue.pop_front();
            return true;
        }
        return WlLock_PollEvent(ev);
    }
    // Entries for the coming frame (framesDone + 1), and any passed over, are delivered now.
    while (ss.next < ss.script.size() && ss.script[ss.next].frame <= framesDone + 1) {
        // All characters of a due entry are queued at once, but each poll hands out a single
        // event, so the caller polls until false to take them all.
        for (char32_t c : ss.script[ss.next].chars) {
            Event e;
            e.type = kEvChar;
            e.ch = static_cast<int>(c);
            ss.queue.push_back(e);
        }
        ++ss.next;
    }
    if (!ss.queue.empty()) {
        *ev = ss.queue.front();
        ss.queue.pop_front();
        return true;
    }
    // Reached only with the queue empty, so due characters come before the quit. With lastFrame
    // 10, an entry for frame 10 is delivered at framesDone 9 and the quit at framesDone 10.
    if (ss.lastFrame > 0 && framesDone >= ss.lastFrame && !ss.quitSent) {
        ss.quitSent = true;
        ev->type = kEvQuit;
        return true;
    }
    return false;
}

// In a headless run only queued events go: ss.next stays, so later script entries still arrive,
// and the quit at lastFrame is made in Events_Poll rather than queued.
void Events_Discard() {
    Event dropped;
    if (std::strcmp(Disp_BackendName(), "sdl") == 0)
        Sdl_DiscardEvents();
    else if (std::strcmp(Disp_BackendName(), "wlock") == 0)
        while (WlLock_PollEvent(&dropped) && dropped.type == kEvChar) {
        }
    else
        ss.queue.clear();
}

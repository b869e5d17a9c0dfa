// SPDX-License-Identifier: GPL-3.0-or-later
// password.cpp -- the screen-saver lock: PAM asks, and its questions are answered in a prompt
// drawn over the frozen picture, read from the same events as the window procedure's
#include "shell/password.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "config/settings.h"
#include "core/debug_log.h"
#include "display/overlay.h"
#include "display/password_box.h"
#include "effects/effects.h"
#include "platform/events.h"
#include "platform/password.h"
#include "platform/system.h"
#include "platform/utf8.h"
#include "platform/wayland/session_lock.h"
#include "shell/shell.h"

const char kPasswordService[] = "kyvel";

namespace {

constexpr uint32_t kPromptIdleMs = 30000;  // a prompt left alone this long counts as cancelled
constexpr uint32_t kPollSleepMs = 10;      // pause between two empty event polls
constexpr size_t kFieldShown = 64;         // mask characters shown at most
// After a check, keys go on arriving for a while (typed during PAM's failure delay, or handed
// over late by the input method): all are dropped until none has come for this long...
constexpr uint32_t kDrainQuietMs = 250;
// ... or for at most this long, then whatever waits is thrown away in one go.
constexpr uint32_t kDrainMostMs = 3000;

constexpr float kWrongPasswordSeconds = 4.0f;  // the refusal's line after the prompt closes

struct Prompt {
    std::string message;  // the check's last message, shown with the next question
    bool error = false;
    bool bAnswered = false;  // an answer was given (Enter), not only cancelled
    int pictures = 0;        // prompts drawn during the check (the log says how many)
};

// Removes the last character (a whole UTF-8 sequence) of the answer.
void EraseLast(char* out, size_t* len) {
    while (*len > 0) {
        const unsigned char c = static_cast<unsigned char>(out[--*len]);
        out[*len] = '\0';
        if ((c & 0xc0) != 0x80) break;  // not a continuation byte: the character is gone
    }
}

// Appends a character as UTF-8 (1 to 4 bytes); nothing when it is no character or would not
// fit whole before the terminator.
void Append(char* out, size_t* len, size_t cap, int ch) {
    if (ch < 0 || *len + 1 >= cap) return;
    *len += Utf8_Encode(static_cast<char32_t>(ch), out + *len, cap - *len - 1);
    out[*len] = '\0';
}

size_t CountChars(const char* s) {
    size_t n = 0;
    for (; *s; ++s) n += (static_cast<unsigned char>(*s) & 0xc0) != 0x80;
    return n;
}

void Show(Prompt& p, const char* question, const char* field) {
    ++p.pictures;
    PasswordBoxView v;
    v.prompt = question;
    v.field = field;
    v.message = p.message.c_str();
    v.error = p.error;
    PasswordBox_Show(v);
}

// Reads one answer: Enter gives it, Esc cancels, Backspace takes a character back; a quit or
// the window's end cancels and ends the run. The typed text is only ever shown masked unless
// the question asks for an echoed answer. The prompt is drawn again once every waiting key has
// been taken, not once per key: a fast typist's keys cost one picture.
bool Ask(void* ctx, const char* question, bool echo, char* out, size_t cap) {
    Prompt& p = *static_cast<Prompt*>(ctx);
    size_t len = 0;
    out[0] = '\0';
    char field[kFieldShown + 1];
    field[0] = '\0';
    bool redraw = true;
    uint32_t lastKey = Clock_Ms();
    for (;;) {
        Event ev;
        if (!Events_Poll(&ev, fx.iFrameCount)) {
            if (redraw) {
                if (echo) {
                    Show(p, question, out);
                } else {
                    const size_t n = std::min(CountChars(out), kFieldShown);
                    std::memset(field, '*', n);
                    field[n] = '\0';
                    Show(p, question, field);
                }
                redraw = false;
                continue;
            }
            if (Clock_Ms() - lastKey > kPromptIdleMs) break;
            Clock_Sleep(kPollSleepMs);
            continue;
        }
        if (ev.type == kEvQuit || ev.type == kEvDestroy) {
            shell.bExitRequested = 1;
            break;
        }
        if (ev.type != kEvChar) continue;
        lastKey = Clock_Ms();
        if (ev.ch == 13 || ev.ch == 10) {
            p.bAnswered = true;
            p.message = "checking...";
            p.error = false;
            if (!echo) {
                const size_t n = std::min(CountChars(out), kFieldShown);
                std::memset(field, '*', n);
                field[n] = '\0';
            }
            Show(p, question, echo ? out : field);
            return true;
        }
        if (ev.ch == 27) break;
        if (ev.ch == 8 || ev.ch == 127)
            EraseLast(out, &len);
        else if (ev.ch >= 32)
            Append(out, &len, cap, ev.ch);
        redraw = true;
    }
    explicit_bzero(out, cap);
    return false;
}

void Tell(void* ctx, const char* text, bool error) {
    Prompt& p = *static_cast<Prompt*>(ctx);
    p.message = text;
    p.error = error;
}

// Drops every event until none has come for a short quiet time (keys reach the window system's
// queue and SDL's some milliseconds apart), then empties both queues.
void DropTypedAhead() {
    const uint32_t start = Clock_Ms();
    uint32_t last = start;
    for (;;) {
        Event ev;
        if (Events_Poll(&ev, fx.iFrameCount)) {
            if (ev.type == kEvQuit || ev.type == kEvDestroy) {
                shell.bExitRequested = 1;
                break;
            }
            last = Clock_Ms();
            continue;
        }
        const uint32_t now = Clock_Ms();
        if (now - last >= kDrainQuietMs || now - start >= kDrainMostMs) break;
        Clock_Sleep(kPollSleepMs);
    }
    Events_Discard();
}

// The check runs on a thread of its own so that the main thread goes on polling events while
// PAM works (a refused answer pauses for seconds inside it): each poll keeps the lock's window
// on top of what other programs map. The check's questions and messages are handed back to the
// main thread, which answers them with the prompt as before; the answer is typed straight into
// the check's own buffer (locked, wiped memory), so it is never copied.
struct Handoff {
    std::mutex m;
    std::condition_variable cv;
    enum Kind { kNone, kAsk, kTell } kind = kNone;  // the request waiting for the main thread
    const char* text = nullptr;
    bool flag = false;  // ask: echo; tell: error
    char* out = nullptr;
    size_t cap = 0;
    bool result = false;     // ask's answer: given or cancelled
    bool bFinished = false;  // the check has ended
    PwdResult r = kPwdRefused;
};

bool HandAsk(void* ctx, const char* question, bool echo, char* out, size_t cap) {
    Handoff& h = *static_cast<Handoff*>(ctx);
    std::unique_lock<std::mutex> lock(h.m);
    h.kind = Handoff::kAsk, h.text = question, h.flag = echo, h.out = out, h.cap = cap;
    h.cv.notify_all();
    h.cv.wait(lock, [&] { return h.kind == Handoff::kNone; });
    return h.result;
}

void HandTell(void* ctx, const char* text, bool error) {
    Handoff& h = *static_cast<Handoff*>(ctx);
    std::unique_lock<std::mutex> lock(h.m);
    h.kind = Handoff::kTell, h.text = text, h.flag = error;
    h.cv.notify_all();
    h.cv.wait(lock, [&] { return h.kind == Handoff::kNone; });
}

// Runs the check on its own thread and serves its requests here; between them every event is
// polled (which keeps the lock's window guarded) and dropped, as typed-ahead keys are, keeping
// only a request to quit. Where no thread can be started the check runs here, unguarded.
PwdResult VerifyGuarded(Prompt& prompt) {
    Handoff h;
    const PwdConversation conv = {HandAsk, HandTell, &h};
    std::thread worker;
    try {
        // The run's end signals stay with the main thread (the watchdog ends a check stuck in PAM).
        const EndSignalsBlocked keepOff;
        worker = std::thread([&] {
            const PwdResult r = Pwd_Verify(kPasswordService, conv);
            const std::lock_guard<std::mutex> lock(h.m);
            h.r = r;
            h.bFinished = true;
            h.cv.notify_all();
        });
    } catch (const std::system_error&) {
        return Pwd_Verify(kPasswordService, PwdConversation{Ask, Tell, &prompt});
    }
    std::unique_lock<std::mutex> lock(h.m);
    for (;;) {
        if (h.kind != Handoff::kNone) {
            const Handoff::Kind kind = h.kind;
            lock.unlock();
            bool result = false;
            if (kind == Handoff::kAsk) {
                // A quit that came during the check cancels the next question, as one that
                // reached the prompt itself does.
                if (shell.bExitRequested) {
                    explicit_bzero(h.out, h.cap);
                } else {
                    result = Ask(&prompt, h.text, h.flag, h.out, h.cap);
                }
            } else {
                Tell(&prompt, h.text, h.flag);
            }
            lock.lock();
            h.result = result;
            h.kind = Handoff::kNone;
            h.cv.notify_all();
            continue;
        }
        if (h.bFinished) break;
        // Before the first question nothing is checked yet: keys already typed wait for it.
        if (prompt.bAnswered) {
            lock.unlock();
            Event ev;
            while (Events_Poll(&ev, fx.iFrameCount))
                if (ev.type == kEvQuit || ev.type == kEvDestroy) shell.bExitRequested = 1;
            lock.lock();
        }
        h.cv.wait_for(lock, std::chrono::milliseconds(kPollSleepMs),
                      [&] { return h.kind != Handoff::kNone || h.bFinished; });
    }
    const PwdResult r = h.r;
    lock.unlock();
    worker.join();
    return r;
}

}  // namespace

bool PasswordLockArmed() { return settings.bPasswordLock && Pwd_ServiceExists(kPasswordService); }

int VerifyPassword() {
    if (!PasswordLockArmed()) {
        if (settings.bPasswordLock)
            LogMessage("VerifyPassword: no PAM service \"%s\" set up - closing allowed", kPasswordService);
        return 1;
    }
    LogMessage("VerifyPassword: kyvelproc stopped... bringing up dialog...");
    Prompt prompt;
    PasswordBox_Begin();
    const PwdResult r = VerifyGuarded(prompt);
    // What was typed while a refused answer was checked (a check may pause for seconds) is
    // an answer too, not keys for the run: drop it, but keep a request to quit.
    DropTypedAhead();
    PasswordBox_End();
    // A refused answer says so over the picture once the prompt has gone (a cancel says nothing).
    if (r != kPwdAccepted && prompt.bAnswered) ShowStatusLine(" - Wrong password - ", kWrongPasswordSeconds);
    LogMessage("VerifyPassword: dialog finished... (%d prompt pictures)", prompt.pictures);
    if (r == kPwdAccepted) WlLock_AllowUnlock();  // a Wayland session lock ends only here
    return r == kPwdAccepted ? 1 : 0;
}

void ChangePassword() {
    std::puts("kyvel: the screen saver asks for your system password; change it with passwd");
}

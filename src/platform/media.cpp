// SPDX-License-Identifier: GPL-3.0-or-later
// media.cpp -- the CD command-string interpreter, the choice of backend, the none and recording
// backends, and the media thread that runs a real backend off the frame's thread
//
// [SECTION] bus names
// [SECTION] media thread (real backends)
// [SECTION] recording drive
// [SECTION] interpreter
#include "platform/media.h"

#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/media_driver.h"
#include "platform/system.h"
#include "platform/test_hooks.h"

namespace {

constexpr char kMprisPrefix[] = "org.mpris.MediaPlayer2.";
constexpr size_t kMaxQueued = 64;  // commands waiting for a slow player; more are dropped
constexpr auto kPollPeriod = std::chrono::milliseconds(250);
constexpr auto kSettleTime = std::chrono::milliseconds(40);  // a player's properties follow a command
constexpr auto kStartWait = std::chrono::seconds(2);         // connect and first poll, at most
// The shutdown waits this long for the media thread (told to stop first, its backend's calls
// cut short at once); a thread stuck beyond it, in a drive's kernel call, is left to the
// process's end.
constexpr auto kStopWait = std::chrono::milliseconds(80);

// Error codes of Media_SendString.
constexpr int kErrUnknownCommand = 1;
constexpr int kErrBadArgument = 2;

// [SECTION] bus names ------------------------------------------------------------------------

bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// [SECTION] media thread (real backends) -----------------------------------------------------

// A real backend runs on its own thread. The frame's thread reads the last snapshot and queues
// commands; the media thread carries them out in order and polls the player between them.
struct MediaThread {
    const MediaDriver* drv = nullptr;
    std::string player;
    std::thread th;
    MediaStop stopSignal;  // set first by StopThread; the backend's waits end on it
    std::mutex mu;
    std::condition_variable cv;
    // Guarded by mu:
    std::deque<MediaCommand> queue;
    uint64_t queued = 0;      // commands queued so far; a poll that saw this number change is stale
    MediaSnapshot snap;       // the player as last heard, with the queued commands' effect applied
    uint64_t songSerial = 0;  // grows with each new song
    std::string lastSongKey;
    std::string song;  // the newest song's text
    bool stop = false;
    bool started = false;  // connect and the first poll are over
    bool startOk = false;
    bool finished = false;  // the thread has let the backend go and is about to return
    bool stray = false;     // given up on by StopThread: the thread deletes the record itself
};

// Threads that did not end in time (a drive stuck in the kernel): left to finish on their own,
// their records kept for them. A backend is not started again while one of its threads is here.
std::vector<MediaThread*> g_strays;
std::mutex g_straysMu;

void ApplySnapshot(MediaThread* t, const MediaSnapshot& s) {
    t->snap = s;
    if (s.present && !s.song.empty() && s.songKey != t->lastSongKey) {
        t->lastSongKey = s.songKey;
        t->song = s.song;
        ++t->songSerial;
    }
}

void CloseRecord(MediaThread* t) {
    if (t->stopSignal.wakeFd >= 0) close(t->stopSignal.wakeFd);
    delete t;
}

// The thread's last steps. A thread that was given up on (a stray) takes its own record away.
void FinishThread(MediaThread* t) {
    t->drv->disconnect();
    bool stray;
    {
        std::lock_guard<std::mutex> lk(t->mu);
        t->finished = true;
        stray = t->stray;
    }
    if (stray) {
        {
            std::lock_guard<std::mutex> g(g_straysMu);
            g_strays.erase(std::find(g_strays.begin(), g_strays.end(), t));
        }
        CloseRecord(t);
        return;
    }
    t->cv.notify_all();
}

void MediaThreadMain(MediaThread* t) {
    bool ok = t->drv->connect(t->player, &t->stopSignal);
    MediaSnapshot s;
    if (ok) ok = t->drv->poll(&s) && s.present;
    {
        std::lock_guard<std::mutex> lk(t->mu);
        if (ok) ApplySnapshot(t, s);
        t->started = true;
        t->startOk = ok;
    }
    t->cv.notify_all();
    if (!ok) {
        FinishThread(t);
        return;
    }
    std::unique_lock<std::mutex> lk(t->mu);
    while (!t->stop) {
        t->cv.wait_for(lk, kPollPeriod, [t] { return t->stop || !t->queue.empty(); });
        if (t->stop) break;
        bool acted = false;
        while (!t->queue.empty() && !t->stop) {
            const MediaCommand c = t->queue.front();
            t->queue.pop_front();
            lk.unlock();
            t->drv->execute(c);
            acted = true;
            lk.lock();
        }
        if (t->stop) break;
        if (acted) {
            // Give the player a moment to publish its new state; new commands cut it short.
            t->cv.wait_for(lk, kSettleTime, [t] { return t->stop || !t->queue.empty(); });
            if (t->stop || !t->queue.empty()) continue;
        }
        const uint64_t before = t->queued;
        lk.unlock();
        MediaSnapshot now;
        const bool polled = t->drv->poll(&now);
        lk.lock();
        if (!polled) now = MediaSnapshot{};
        // Commands queued during the poll are not in it: keep the expected state until the next.
        if (t->queued == before) ApplySnapshot(t, now);
    }
    lk.unlock();
    FinishThread(t);
}

// True when a thread of this backend that did not end in time still runs.
bool StrayRuns(const MediaDriver* drv) {
    std::lock_guard<std::mutex> g(g_straysMu);
    return std::any_of(g_strays.begin(), g_strays.end(),
                       [drv](const MediaThread* t) { return t->drv == drv; });
}

// Tells the thread to stop: its waits and the backend's end at once.
void SignalStop(MediaThread* t) {
    t->stopSignal.requested.store(true);
    if (t->stopSignal.wakeFd >= 0) {
        const uint64_t one = 1;
        if (write(t->stopSignal.wakeFd, &one, sizeof one) < 0) {
            // A full counter is readable already.
        }
    }
    {
        std::lock_guard<std::mutex> lk(t->mu);
        t->stop = true;
    }
    t->cv.notify_all();
}

// Ends the thread (lk holds its mutex): joined when it finishes within kStopWait, else left to
// finish on its own, when it takes its record away.
void EndThread(MediaThread* t, std::unique_lock<std::mutex>* lk) {
    if (t->cv.wait_for(*lk, kStopWait, [t] { return t->finished; })) {
        lk->unlock();
        t->th.join();
        CloseRecord(t);
        return;
    }
    t->th.detach();
    t->stray = true;
    {
        std::lock_guard<std::mutex> g(g_straysMu);
        g_strays.push_back(t);
    }
    lk->unlock();
}

// Starts a real backend. Null when it found nothing to control.
MediaThread* StartThread(const MediaDriver* drv, const std::string& player) {
    if (StrayRuns(drv)) return nullptr;  // its backend state is still in use
    auto* t = new MediaThread;
    t->drv = drv;
    t->player = player;
    t->stopSignal.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    try {
        const EndSignalsBlocked keepOff;  // the run's end is handled on the frame's thread
        t->th = std::thread(MediaThreadMain, t);
    } catch (const std::system_error&) {
        CloseRecord(t);  // no thread to be had: no control, as when nothing answers
        return nullptr;
    }
    std::unique_lock<std::mutex> lk(t->mu);
    const bool done = t->cv.wait_for(lk, kStartWait, [t] { return t->started; });
    if (done && t->startOk) return t;
    lk.unlock();
    SignalStop(t);  // a backend stuck in its start is told to give up
    lk.lock();
    EndThread(t, &lk);
    return nullptr;
}

void StopThread(MediaThread* t) {
    if (!t) return;
    SignalStop(t);
    std::unique_lock<std::mutex> lk(t->mu);
    EndThread(t, &lk);
}

// Queues a command and shows its expected effect at once, so that queries before the next
// poll answer what the player is about to do.
void QueueCommand(MediaThread* t, const MediaCommand& c) {
    {
        std::lock_guard<std::mutex> lk(t->mu);
        if (t->queue.size() >= kMaxQueued) return;  // a player that stopped answering
        t->queue.push_back(c);
        ++t->queued;
        MediaSnapshot& s = t->snap;
        if (s.present) {
            switch (c.op) {
                case kOpPlay:
                case kOpResume: s.mode = kMediaPlaying; break;
                case kOpPause:
                    if (s.mode == kMediaPlaying) s.mode = kMediaPaused;
                    break;
                case kOpStop: s.mode = kMediaStopped; break;
                case kOpStopForSeek: break;
                case kOpSeek: s.track = c.track; break;
            }
        }
    }
    t->cv.notify_all();
}

// [SECTION] recording drive -------------------------------------------------------------------

// A CD drive as the command strings see it, keeping every string it got.
struct RecordingDrive {
    std::string mode = "stopped";  // the answer to the mode query, whatever the tests set
    int track = 1;
    int numTracks = 12;
    std::vector<std::string> commands;
};

void RecordingExecute(RecordingDrive* d, const MediaCommand& c) {
    switch (c.op) {
        case kOpPlay: d->mode = "playing"; break;
        case kOpPause:
            if (d->mode == "playing") d->mode = "paused";
            break;
        case kOpResume:
            if (d->mode == "paused") d->mode = "playing";
            break;
        case kOpStop:
        case kOpStopForSeek: d->mode = "stopped"; break;
        case kOpSeek:
            // A seek leaves the drive stopped at the start of the track.
            if (c.track >= 1 && c.track <= d->numTracks) d->track = c.track;
            d->mode = "stopped";
            break;
    }
}

// [SECTION] interpreter -----------------------------------------------------------------------

enum Kind { kKindNone, kKindRecording, kKindThread };

struct MediaState {
    std::string requested = "none";  // the backend chosen for the next open
    std::string player;              // preferred player's bus name, validated
    bool open = false;
    Kind kind = kKindNone;
    std::string name = "none";  // the backend in use once open
    bool tmsf = false;          // the time format makes seek positions track numbers
    bool pendingStop = false;   // a stop without wait, held to see whether a seek follows
    MediaThread* thread = nullptr;
    RecordingDrive rec;
};

MediaState g;

void OpenBackend() {
    if (g.open) return;
    g.open = true;
    g.kind = kKindNone;
    g.name = "none";
    const std::string& r = g.requested;
    if (r == "recording") {
        g.kind = kKindRecording;
        g.name = "recording";
        return;
    }
    const MediaDriver* tries[2] = {nullptr, nullptr};
    if (r == "mpris" || r == "auto") tries[0] = &kMprisDriver;
    if (r == "cdio") tries[0] = &kCdioDriver;
    if (r == "auto") tries[1] = &kCdioDriver;
    for (const MediaDriver* d : tries) {
        if (!d) continue;
        if (MediaThread* t = StartThread(d, g.player)) {
            g.thread = t;
            g.kind = kKindThread;
            g.name = d->name;
            return;
        }
    }
}

// The drive's answers: false when there is nothing to ask (no backend, no player).
bool DriveStatus(std::string* modeWord, int* track, int* numTracks) {
    switch (g.kind) {
        case kKindNone: return false;
        case kKindRecording:
            *modeWord = g.rec.mode;
            *track = g.rec.track;
            *numTracks = g.rec.numTracks;
            return true;
        case kKindThread: {
            std::lock_guard<std::mutex> lk(g.thread->mu);
            const MediaSnapshot& s = g.thread->snap;
            if (!s.present) return false;
            *modeWord = s.mode == kMediaPlaying ? "playing" : s.mode == kMediaPaused ? "paused" : "stopped";
            *track = s.track;
            *numTracks = s.numTracks;
            return true;
        }
    }
    return false;
}

void DriveCommand(const MediaCommand& c) {
    switch (g.kind) {
        case kKindNone: break;
        case kKindRecording: RecordingExecute(&g.rec, c); break;
        case kKindThread: QueueCommand(g.thread, c); break;
    }
}

// A held stop that no seek followed is a stop after all.
void FlushPendingStop() {
    if (!g.pendingStop) return;
    g.pendingStop = false;
    DriveCommand(MediaCommand{kOpStop, 0});
}

void Answer(char* reply, size_t size, const std::string& text) {
    if (!reply || size == 0) return;
    std::snprintf(reply, size, "%s", text.c_str());
}

// Splits on blanks.
std::vector<std::string> Words(const char* cmd) {
    std::vector<std::string> w;
    std::string cur;
    for (const char* p = cmd; *p; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!cur.empty()) w.push_back(cur), cur.clear();
        } else {
            cur.push_back(*p);
        }
    }
    if (!cur.empty()) w.push_back(cur);
    return w;
}

// A seek position: in the tmsf format a track number, alone or before ":mm:ss:ff".
bool ParseTrack(const std::string& s, int* track) {
    const std::string head = s.substr(0, s.find(':'));
    if (head.empty() || head.size() > 5) return false;  // a player's list may pass 999
    int v = 0;
    for (char c : head) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *track = v;
    return true;
}

int Interpret(const std::vector<std::string>& w, char* reply, size_t size) {
    auto is = [&](std::initializer_list<const char*> words) {
        if (w.size() != words.size()) return false;
        size_t i = 0;
        for (const char* x : words)
            if (w[i++] != x) return false;
        return true;
    };
    if (is({"open"})) return 0;  // opened above
    if (is({"set", "time", "format", "tmsf"})) {
        g.tmsf = true;
        return 0;
    }
    if (is({"set", "time", "format", "msf"}) || is({"set", "time", "format", "milliseconds"})) {
        g.tmsf = false;
        return 0;
    }
    if (w.size() >= 1 && w[0] == "status") {
        std::string mode;
        int track = 0, numTracks = 0;
        const bool have = DriveStatus(&mode, &track, &numTracks);
        if (is({"status", "mode"})) {
            Answer(reply, size, have ? mode : "");
        } else if (is({"status", "current", "track"})) {
            Answer(reply, size, have ? std::to_string(track) : "");
        } else if (is({"status", "number", "of", "tracks"})) {
            Answer(reply, size, have ? std::to_string(numTracks) : "");
        } else {
            return kErrUnknownCommand;
        }
        return 0;
    }
    if (is({"play"})) {
        DriveCommand(MediaCommand{kOpPlay, 0});
        return 0;
    }
    if (is({"pause"})) {
        DriveCommand(MediaCommand{kOpPause, 0});
        return 0;
    }
    if (is({"resume"})) {
        DriveCommand(MediaCommand{kOpResume, 0});
        return 0;
    }
    if (w.size() == 3 && w[0] == "seek" && w[1] == "to") {
        int track = 0;
        if (!g.tmsf || !ParseTrack(w[2], &track)) return kErrBadArgument;
        DriveCommand(MediaCommand{kOpSeek, track});
        return 0;
    }
    return kErrUnknownCommand;
}

}  // namespace

bool Media_IsValidBusName(const std::string& name) {
    // At most 255 bytes; unique names ":1.42" may start elements with digits, well-known names
    // have two or more elements of letters, digits, '_' and '-' that do not start with a digit.
    if (name.empty() || name.size() > 255) return false;
    const bool unique = name[0] == ':';
    size_t i = unique ? 1 : 0;
    int elements = 0;
    while (true) {
        const size_t start = i;
        while (i < name.size() && IsNameChar(name[i])) ++i;
        if (i == start) return false;  // empty element or a bad character
        if (!unique && name[start] >= '0' && name[start] <= '9') return false;
        ++elements;
        if (i == name.size()) break;
        if (name[i] != '.') return false;
        ++i;
    }
    return elements >= 2;
}

bool Media_SelectBackend(const char* name) {
    const char* env = std::getenv("KYVEL_MEDIA");
    const std::string n = env && *env ? env : name ? name : "";
    if (n != "auto" && n != "mpris" && n != "cdio" && n != "none" && n != "recording") return false;
    Media_Close();
    g.requested = n;
    g.name = n;
    return true;
}

const char* Media_BackendName() { return g.name.c_str(); }

bool Media_SetPlayerName(const std::string& name) {
    g.player.clear();
    if (name.empty()) return true;
    const std::string full = name.rfind(kMprisPrefix, 0) == 0 ? name : kMprisPrefix + name;
    if (!Media_IsValidBusName(full) || full[0] == ':') return false;
    g.player = full;
    return true;
}

int Media_SendString(const char* cmd, char* reply, size_t size) {
    if (reply && size) reply[0] = '\0';
    if (!cmd) return kErrUnknownCommand;
    if (g.requested == "recording" || g.kind == kKindRecording) g.rec.commands.push_back(cmd);
    std::vector<std::string> w = Words(cmd);
    // "verb cdaudio [rest] [wait]": the device name is the only one there is.
    if (w.size() < 2 || w[1] != "cdaudio") return kErrUnknownCommand;
    w.erase(w.begin() + 1);
    bool wait = false;
    if (w.size() > 1 && w.back() == "wait") {
        wait = true;
        w.pop_back();
    }
    OpenBackend();  // a command to a device not yet open opens it, as "open" does

    // A stop sent without waiting and followed by a seek is the first half of a reposition: a
    // player does that without stopping, since a stop may make it forget its place.
    if (w.size() == 1 && w[0] == "stop") {
        FlushPendingStop();
        if (wait)
            DriveCommand(MediaCommand{kOpStop, 0});
        else
            g.pendingStop = true;
        return 0;
    }
    if (g.pendingStop) {
        if (w.size() == 3 && w[0] == "seek") {
            g.pendingStop = false;
            DriveCommand(MediaCommand{kOpStopForSeek, 0});
        } else {
            FlushPendingStop();
        }
    }
    return Interpret(w, reply, size);
}

bool Media_NowPlaying(uint64_t seen, std::string* text, uint64_t* serial) {
    if (g.kind != kKindThread) return false;
    std::lock_guard<std::mutex> lk(g.thread->mu);
    if (g.thread->songSerial == 0 || g.thread->songSerial == seen) return false;
    *text = g.thread->song;
    *serial = g.thread->songSerial;
    return true;
}

void Media_Close() {
    StopThread(g.thread);
    g.thread = nullptr;
    g.open = false;
    g.kind = kKindNone;
    g.name = g.requested;
    g.tmsf = false;
    g.pendingStop = false;
}

void Recording_SetDrive(const char* modeText, int track, int numTracks) {
    g.rec.mode = modeText ? modeText : "";
    g.rec.track = track;
    g.rec.numTracks = numTracks;
}

const std::vector<std::string>& Recording_Commands() { return g.rec.commands; }

void Recording_ClearCommands() { g.rec.commands.clear(); }

namespace {
std::vector<std::string> g_testPlayers;  // MediaTest_SetPlayers
}  // namespace

void MediaTest_SetPlayers(const std::vector<std::string>& names) { g_testPlayers = names; }

std::vector<std::string> Media_ListPlayers() {
    std::vector<std::string> out;
    for (const std::string& full : g_testPlayers.empty() ? Mpris_ListPlayers() : g_testPlayers)
        out.push_back(full.rfind(kMprisPrefix, 0) == 0 ? full.substr(sizeof kMprisPrefix - 1) : full);
    return out;
}

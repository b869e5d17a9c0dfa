// SPDX-License-Identifier: GPL-3.0-or-later
// media_mpris.cpp -- the media backend for desktop music players: MPRIS over the D-Bus session
// bus (sd-bus). Runs on the media thread only; every call gives up after 50 ms, and at once when
// the thread is told to stop.
#include <poll.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "platform/media.h"
#include "platform/media_driver.h"

namespace {

constexpr uint64_t kCallTimeoutUs = 50000;  // no answer within 50 ms counts as no answer
// The players on the bus are asked in parallel, all within this time: any number that never
// answer cost it once, and a live one among them is still found.
constexpr uint64_t kAskAllBudgetUs = 50000;
constexpr int kMaxSteps = 100;         // Next/Previous calls for one seek, at most
constexpr size_t kMaxSongBytes = 200;  // the song's text, cut on a character boundary
constexpr char kPrefix[] = "org.mpris.MediaPlayer2.";
constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRootIface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerIface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kTrackListIface[] = "org.mpris.MediaPlayer2.TrackList";
constexpr char kPropsIface[] = "org.freedesktop.DBus.Properties";

struct MprisState {
    sd_bus* bus = nullptr;
    const MediaStop* stop = nullptr;  // the media thread's stop request, watched by every wait
    std::string preferred;            // full bus name from the settings, or empty
    std::string name;                 // the player in use, or empty
    int mode = kMediaStopped;         // as last polled, then as the commands left it
    int track = 0;
    int numTracks = 0;
    bool hasTrackList = false;
    std::vector<std::string> tracks;  // object paths of the track list, in order
};

MprisState m;

// Every call is sent without blocking and waited for here, so that a stop request
// ends the wait at once, whatever the players on the bus do.

uint64_t NowUs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

bool Stopping() { return m.stop && m.stop->requested.load(std::memory_order_relaxed); }

// One call on its way: the answer, held until it is read, or nothing when it failed.
struct Pending {
    sd_bus_slot* slot = nullptr;
    sd_bus_message* reply = nullptr;
    bool done = false;
};

int OnReply(sd_bus_message* msg, void* userdata, sd_bus_error*) {
    auto* p = static_cast<Pending*>(userdata);
    p->done = true;
    if (!sd_bus_message_is_method_error(msg, nullptr)) p->reply = sd_bus_message_ref(msg);
    return 0;
}

// Forgets a call: an answer that comes later is dropped.
void Drop(Pending* p) {
    p->slot = sd_bus_slot_unref(p->slot);
    p->reply = sd_bus_message_unref(p->reply);
    p->done = true;
}

// Processes the bus until done() holds, the deadline (CLOCK_MONOTONIC, microseconds) passes, a
// stop is requested or the connection breaks. Whatever else arrives (answers that came too late,
// signals, calls to us) is handled and dropped on the way, so nothing piles up.
template <typename Done>
void WaitUntil(const Done& done, uint64_t deadline) {
    while (!done() && !Stopping()) {
        const int r = sd_bus_process(m.bus, nullptr);
        if (r < 0) return;
        if (r > 0) continue;
        if (done()) return;
        const uint64_t now = NowUs();
        if (now >= deadline) return;
        uint64_t until = deadline, busNext = 0;
        if (sd_bus_get_timeout(m.bus, &busNext) >= 0 && busNext < until) until = busNext;
        const int events = sd_bus_get_events(m.bus);
        const int fd = sd_bus_get_fd(m.bus);
        if (events < 0 || fd < 0) return;
        pollfd fds[2] = {{fd, static_cast<short>(events), 0}, {m.stop ? m.stop->wakeFd : -1, POLLIN, 0}};
        const uint64_t waitUs = until > now ? until - now : 0;
        poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>((waitUs + 999) / 1000));
    }
}

// One call and its answer, within the call's time. Null when it failed, timed out or a stop
// was requested; else the answer, which the caller unrefs.
sd_bus_message* Call(const char* dest, const char* path, const char* iface, const char* member,
                     const char* types, ...) {
    if (!m.bus || Stopping()) return nullptr;
    Pending p;
    va_list ap;
    va_start(ap, types);
    const int r =
        sd_bus_call_method_asyncv(m.bus, &p.slot, dest, path, iface, member, OnReply, &p, types, ap);
    va_end(ap);
    if (r < 0) return nullptr;
    // sd-bus ends the call at its timeout; the deadline here only guards against a clock jump.
    WaitUntil([&p] { return p.done; }, NowUs() + kCallTimeoutUs + 10000);
    sd_bus_message* reply = p.reply;
    p.reply = nullptr;
    Drop(&p);
    return reply;
}

// The song's text as shown on screen: no control characters, at most kMaxSongBytes bytes, cut
// before a UTF-8 continuation byte.
std::string CleanText(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7f) c = ' ';
        out.push_back(static_cast<char>(c));
    }
    if (out.size() > kMaxSongBytes) {
        size_t n = kMaxSongBytes;
        while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xc0) == 0x80) --n;
        out.resize(n);
    }
    return out;
}

// Reads a variant holding a string or object path; any other content is skipped.
bool ReadVariantString(sd_bus_message* msg, std::string* out) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(msg, &type, &contents) < 0 || type != 'v' || !contents) return false;
    if (!std::strcmp(contents, "s") || !std::strcmp(contents, "o")) {
        const char* s = nullptr;
        if (sd_bus_message_enter_container(msg, 'v', contents) < 0) return false;
        if (sd_bus_message_read_basic(msg, contents[0], &s) < 0) return false;
        *out = s ? s : "";
        return sd_bus_message_exit_container(msg) >= 0;
    }
    sd_bus_message_skip(msg, "v");
    return false;
}

// Reads a variant holding an integer of any width; any other content is skipped.
bool ReadVariantInt(sd_bus_message* msg, long long* out) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(msg, &type, &contents) < 0 || type != 'v' || !contents) return false;
    const char t = contents[0];
    if (contents[1] == '\0' && (t == 'i' || t == 'u' || t == 'x' || t == 't' || t == 'n' || t == 'q')) {
        if (sd_bus_message_enter_container(msg, 'v', contents) < 0) return false;
        union {
            int16_t n;
            uint16_t q;
            int32_t i;
            uint32_t u;
            int64_t x;
            uint64_t tt;
        } v{};
        if (sd_bus_message_read_basic(msg, t, &v) < 0) return false;
        switch (t) {
            case 'n': *out = v.n; break;
            case 'q': *out = v.q; break;
            case 'i': *out = v.i; break;
            case 'u': *out = v.u; break;
            case 'x': *out = v.x; break;
            default: *out = static_cast<long long>(v.tt & 0x7fffffffffffffffULL); break;
        }
        return sd_bus_message_exit_container(msg) >= 0;
    }
    sd_bus_message_skip(msg, "v");
    return false;
}

// Reads a variant holding a list of strings (the artists) joined with ", "; or a single string.
bool ReadVariantStrings(sd_bus_message* msg, std::string* out) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(msg, &type, &contents) < 0 || type != 'v' || !contents) return false;
    if (!std::strcmp(contents, "as")) {
        if (sd_bus_message_enter_container(msg, 'v', "as") < 0) return false;
        if (sd_bus_message_enter_container(msg, 'a', "s") < 0) return false;
        const char* s = nullptr;
        out->clear();
        int r;
        while ((r = sd_bus_message_read_basic(msg, 's', &s)) > 0) {
            if (!out->empty()) *out += ", ";
            *out += s ? s : "";
        }
        if (r < 0) return false;
        return sd_bus_message_exit_container(msg) >= 0 && sd_bus_message_exit_container(msg) >= 0;
    }
    return ReadVariantString(msg, out);
}

struct Metadata {
    std::string trackId, title, artist;
    long long trackNumber = 0, trackCount = 0;
};

// Reads the a{sv} of Metadata, the message standing at the variant that holds it.
bool ReadMetadata(sd_bus_message* msg, Metadata* md) {
    char type = 0;
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(msg, &type, &contents) < 0 || type != 'v' || !contents ||
        std::strcmp(contents, "a{sv}") != 0) {
        sd_bus_message_skip(msg, "v");
        return false;
    }
    if (sd_bus_message_enter_container(msg, 'v', "a{sv}") < 0) return false;
    if (sd_bus_message_enter_container(msg, 'a', "{sv}") < 0) return false;
    int r;
    while ((r = sd_bus_message_enter_container(msg, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read_basic(msg, 's', &key) < 0 || !key) return false;
        if (!std::strcmp(key, "mpris:trackid")) {
            ReadVariantString(msg, &md->trackId);
        } else if (!std::strcmp(key, "xesam:title")) {
            ReadVariantString(msg, &md->title);
        } else if (!std::strcmp(key, "xesam:artist")) {
            ReadVariantStrings(msg, &md->artist);
        } else if (!std::strcmp(key, "xesam:trackNumber")) {
            ReadVariantInt(msg, &md->trackNumber);
        } else if (!std::strcmp(key, "xesam:trackCount")) {
            ReadVariantInt(msg, &md->trackCount);
        } else if (sd_bus_message_skip(msg, "v") < 0) {
            return false;
        }
        if (sd_bus_message_exit_container(msg) < 0) return false;
    }
    if (r < 0) return false;
    return sd_bus_message_exit_container(msg) >= 0 && sd_bus_message_exit_container(msg) >= 0;
}

// Properties.Get of one property; the reply stands at the variant. Null on failure.
sd_bus_message* GetProperty(const std::string& dest, const char* iface, const char* prop) {
    return Call(dest.c_str(), kPath, kPropsIface, "Get", "ss", iface, prop);
}

int ModeOf(const std::string& status) {
    if (status == "Playing") return kMediaPlaying;
    if (status == "Paused") return kMediaPaused;
    return kMediaStopped;
}

// The MPRIS players named in a ListNames reply, in the bus's order. Takes the reply.
std::vector<std::string> PlayersInReply(sd_bus_message* reply) {
    std::vector<std::string> out;
    if (!reply) return out;
    if (sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
        const char* s = nullptr;
        while (sd_bus_message_read_basic(reply, 's', &s) > 0) {
            if (s && std::strncmp(s, kPrefix, sizeof kPrefix - 1) == 0 && Media_IsValidBusName(s))
                out.emplace_back(s);
        }
    }
    sd_bus_message_unref(reply);
    return out;
}

// The MPRIS players on the bus, in the bus's order.
std::vector<std::string> ListPlayers() {
    return PlayersInReply(
        Call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", ""));
}

// The player to control: the preferred one when it is there, else the first (in the bus's
// order) that plays, else the first that answers. Every player is asked at once and the answers
// are awaited together, within one budget: players that never answer cost that budget once,
// however many there are, and never hide a live one. Empty when none answers.
std::string PickPlayer() {
    const std::vector<std::string> players = ListPlayers();
    if (players.empty()) return {};
    for (const std::string& p : players)
        if (p == m.preferred) return p;
    constexpr int kUnread = -2, kNoAnswer = -1;
    std::vector<Pending> asks(players.size());  // never resized: the calls point into it
    std::vector<int> modes(players.size(), kUnread);
    for (size_t i = 0; i < players.size(); ++i) {
        if (sd_bus_call_method_async(m.bus, &asks[i].slot, players[i].c_str(), kPath, kPropsIface, "Get",
                                     OnReply, &asks[i], "ss", kPlayerIface, "PlaybackStatus") < 0) {
            asks[i].slot = nullptr;
            asks[i].done = true;
        }
    }
    auto modeOf = [&](size_t i) {
        if (modes[i] == kUnread && asks[i].done) {
            std::string status;
            modes[i] =
                asks[i].reply && ReadVariantString(asks[i].reply, &status) ? ModeOf(status) : kNoAnswer;
        }
        return modes[i];
    };
    // Decided once every player before the first that plays has answered (or failed).
    auto decided = [&] {
        for (size_t i = 0; i < asks.size(); ++i) {
            const int mode = modeOf(i);
            if (mode == kUnread) return false;
            if (mode == kMediaPlaying) return true;
        }
        return true;
    };
    WaitUntil(decided, NowUs() + kAskAllBudgetUs);
    int playing = -1, answered = -1;
    for (size_t i = 0; i < asks.size(); ++i) {
        const int mode = modeOf(i);
        if (mode >= 0 && answered < 0) answered = static_cast<int>(i);
        if (mode == kMediaPlaying && playing < 0) playing = static_cast<int>(i);
        Drop(&asks[i]);
    }
    const int pick = playing >= 0 ? playing : answered;
    return pick >= 0 ? players[static_cast<size_t>(pick)] : std::string();
}

// Reads the track list's object paths.
bool ReadTracks(const std::string& dest, std::vector<std::string>* tracks) {
    sd_bus_message* reply = GetProperty(dest, kTrackListIface, "Tracks");
    if (!reply) return false;
    bool ok = sd_bus_message_enter_container(reply, 'v', "ao") >= 0 &&
              sd_bus_message_enter_container(reply, 'a', "o") >= 0;
    tracks->clear();
    const char* s = nullptr;
    while (ok && sd_bus_message_read_basic(reply, 'o', &s) > 0) tracks->emplace_back(s ? s : "");
    sd_bus_message_unref(reply);
    return ok;
}

// Asks one player for its whole state.
bool PollPlayer(const std::string& dest, MediaSnapshot* out) {
    sd_bus_message* reply = Call(dest.c_str(), kPath, kPropsIface, "GetAll", "s", kPlayerIface);
    if (!reply) return false;
    int r = 0;
    std::string status = "Stopped";
    Metadata md;
    bool ok = sd_bus_message_enter_container(reply, 'a', "{sv}") >= 0;
    while (ok && (r = sd_bus_message_enter_container(reply, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if (sd_bus_message_read_basic(reply, 's', &key) < 0 || !key) {
            ok = false;
            break;
        }
        if (!std::strcmp(key, "PlaybackStatus"))
            ReadVariantString(reply, &status);
        else if (!std::strcmp(key, "Metadata"))
            ReadMetadata(reply, &md);
        else if (sd_bus_message_skip(reply, "v") < 0)
            ok = false;
        if (!ok || sd_bus_message_exit_container(reply) < 0) ok = false;
    }
    if (r < 0) ok = false;
    sd_bus_message_unref(reply);
    if (!ok) return false;

    bool hasTrackList = false;
    if (sd_bus_message* h = GetProperty(dest, kRootIface, "HasTrackList")) {
        int b = 0;
        if (sd_bus_message_enter_container(h, 'v', "b") >= 0 && sd_bus_message_read_basic(h, 'b', &b) >= 0)
            hasTrackList = b != 0;
        sd_bus_message_unref(h);
    }
    std::vector<std::string> tracks;
    if (hasTrackList && !ReadTracks(dest, &tracks)) hasTrackList = false;

    m.mode = ModeOf(status);
    m.hasTrackList = hasTrackList;
    m.tracks = tracks;
    if (hasTrackList) {
        m.numTracks = static_cast<int>(tracks.size());
        m.track = 0;
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i] == md.trackId) m.track = static_cast<int>(i) + 1;
    } else {
        m.numTracks = md.trackCount > 0 && md.trackCount < 100000 ? static_cast<int>(md.trackCount) : 0;
        // A player that gives no track number (a stream, a browser) stands on track 1 for the
        // keys, so that stepping back from it is one Previous and play stays where it is.
        m.track = md.trackNumber > 0 && md.trackNumber < 100000 ? static_cast<int>(md.trackNumber) : 1;
    }
    out->present = true;
    out->mode = m.mode;
    out->track = m.track;
    out->numTracks = m.numTracks;
    out->song.clear();
    if (!md.title.empty()) out->song = CleanText(md.artist.empty() ? md.title : md.artist + " - " + md.title);
    out->songKey = md.trackId + '\n' + out->song;
    return true;
}

// A method of the player in use, its answer awaited (its failure is silent).
void Command(const char* iface, const char* method) {
    if (m.name.empty()) return;
    sd_bus_message_unref(Call(m.name.c_str(), kPath, iface, method, ""));
}

// Goes to track n: through the track list when the player has one, else by steps from the
// current track, the shorter way round when the number of tracks is known.
void GoToTrack(int n) {
    if (m.hasTrackList) {
        if (n < 1 || n > static_cast<int>(m.tracks.size())) return;
        const std::string& id = m.tracks[n - 1];
        if (!sd_bus_object_path_is_valid(id.c_str())) return;
        sd_bus_message_unref(Call(m.name.c_str(), kPath, kTrackListIface, "GoTo", "o", id.c_str()));
        m.track = n;
        return;
    }
    int delta = n - m.track;
    if (m.numTracks > 0) {
        delta %= m.numTracks;  // now within -(N - 1) ... N - 1
        if (delta > m.numTracks / 2)
            delta -= m.numTracks;
        else if (delta < -(m.numTracks / 2))
            delta += m.numTracks;
    }
    const char* method = delta > 0 ? "Next" : "Previous";
    const int steps = delta > 0 ? delta : -delta;
    for (int i = 0; i < steps && i < kMaxSteps && !Stopping(); ++i) Command(kPlayerIface, method);
    m.track = n;
}

bool MprisConnect(const std::string& player, const MediaStop* stop) {
    m = MprisState{};
    m.preferred = player;
    m.stop = stop;
    if (sd_bus_open_user(&m.bus) < 0) {
        m.bus = nullptr;
        return false;
    }
    sd_bus_set_method_call_timeout(m.bus, kCallTimeoutUs);
    return true;
}

bool MprisPoll(MediaSnapshot* out) {
    *out = MediaSnapshot{};
    if (!m.bus) return false;
    // Between polls nothing reads the connection: an answer that came after its call gave up,
    // and anything else sent to it, waits in the read queue until processed. Processing drops
    // them (and answers stray calls with an error), so the queue stays empty.
    while (!Stopping() && sd_bus_process(m.bus, nullptr) > 0) {
    }
    // Another player stands in while the preferred one is away: it takes over again as soon as
    // it is back on the bus (started again, or started after the run).
    if (!m.preferred.empty() && m.name != m.preferred) {
        const std::vector<std::string> players = ListPlayers();
        if (std::find(players.begin(), players.end(), m.preferred) != players.end()) m.name = m.preferred;
    }
    if (!m.name.empty() && PollPlayer(m.name, out)) return true;
    // The player is gone or does not answer: look again.
    m.name = PickPlayer();
    if (m.name.empty()) return false;
    return PollPlayer(m.name, out);
}

void MprisExecute(const MediaCommand& c) {
    if (!m.bus || m.name.empty()) return;
    switch (c.op) {
        case kOpPlay:
        case kOpResume:
            Command(kPlayerIface, "Play");
            m.mode = kMediaPlaying;
            break;
        case kOpPause:
            Command(kPlayerIface, "Pause");
            if (m.mode == kMediaPlaying) m.mode = kMediaPaused;
            break;
        case kOpStop:
            Command(kPlayerIface, "Stop");
            m.mode = kMediaStopped;
            break;
        case kOpStopForSeek:
            // A player's Stop may forget its place or its playlist: a pause holds it.
            if (m.mode == kMediaPlaying) {
                Command(kPlayerIface, "Pause");
                m.mode = kMediaPaused;
            }
            break;
        case kOpSeek: GoToTrack(c.track); break;
    }
}

void MprisDisconnect() {
    // No flush: it waits without a limit for a bus that does not read, and every command has
    // been sent (its answer awaited) before this.
    if (m.bus) sd_bus_close_unref(m.bus);
    m = MprisState{};
}

}  // namespace

size_t MprisQueuedMessages() {
    uint64_t n = 0;
    if (!m.bus || sd_bus_get_n_queued_read(m.bus, &n) < 0) return 0;
    return static_cast<size_t>(n);
}

std::vector<std::string> Mpris_ListPlayers() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return {};
    sd_bus_set_method_call_timeout(bus, kCallTimeoutUs);
    sd_bus_message* reply = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "ListNames", nullptr, &reply, "") < 0)
        reply = nullptr;
    std::vector<std::string> out = PlayersInReply(reply);
    sd_bus_flush_close_unref(bus);
    return out;
}

const MediaDriver kMprisDriver = {"mpris", MprisConnect, MprisPoll, MprisExecute, MprisDisconnect};

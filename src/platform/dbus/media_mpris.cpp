// SPDX-License-Identifier: GPL-3.0-or-later
// media_mpris.cpp -- the media backend for desktop music players: MPRIS over the D-Bus session
// bus (sd-bus). Runs on the media thread only; every call gives up after 50 ms.
#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/media.h"
#include "platform/media_driver.h"

namespace {

constexpr uint64_t kCallTimeoutUs = 50000;  // no answer within 50 ms counts as no answer
constexpr int kMaxSteps = 100;              // Next/Previous calls for one seek, at most
constexpr size_t kMaxSongBytes = 200;       // the song's text, cut on a character boundary
constexpr char kPrefix[] = "org.mpris.MediaPlayer2.";
constexpr char kPath[] = "/org/mpris/MediaPlayer2";
constexpr char kRootIface[] = "org.mpris.MediaPlayer2";
constexpr char kPlayerIface[] = "org.mpris.MediaPlayer2.Player";
constexpr char kTrackListIface[] = "org.mpris.MediaPlayer2.TrackList";
constexpr char kPropsIface[] = "org.freedesktop.DBus.Properties";

struct MprisState {
    sd_bus* bus = nullptr;
    std::string preferred;            // full bus name from the settings, or empty
    std::string name;                 // the player in use, or empty
    int mode = kMediaStopped;         // as last polled, then as the commands left it
    int track = 0;
    int numTracks = 0;
    bool hasTrackList = false;
    std::vector<std::string> tracks;  // object paths of the track list, in order
};

MprisState m;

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
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(m.bus, dest.c_str(), kPath, kPropsIface, "Get", &err, &reply,
                                     "ss", iface, prop);
    sd_bus_error_free(&err);
    if (r < 0) return nullptr;
    return reply;
}

int ModeOf(const std::string& status) {
    if (status == "Playing") return kMediaPlaying;
    if (status == "Paused") return kMediaPaused;
    return kMediaStopped;
}

bool PlaybackStatus(const std::string& dest, int* mode) {
    sd_bus_message* reply = GetProperty(dest, kPlayerIface, "PlaybackStatus");
    if (!reply) return false;
    std::string s;
    const bool ok = ReadVariantString(reply, &s);
    sd_bus_message_unref(reply);
    if (ok) *mode = ModeOf(s);
    return ok;
}

// The MPRIS players on a bus, in the bus's order.
std::vector<std::string> ListPlayersOn(sd_bus* bus) {
    std::vector<std::string> out;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus", "ListNames", &err, &reply, "");
    sd_bus_error_free(&err);
    if (r < 0) return out;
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

std::vector<std::string> ListPlayers() { return ListPlayersOn(m.bus); }

// The player to control: the preferred one when it is there, else the first that plays, else
// the first. Empty when there is none.
std::string PickPlayer() {
    const std::vector<std::string> players = ListPlayers();
    if (players.empty()) return {};
    for (const std::string& p : players)
        if (p == m.preferred) return p;
    for (const std::string& p : players) {
        int mode = kMediaStopped;
        if (PlaybackStatus(p, &mode) && mode == kMediaPlaying) return p;
    }
    return players.front();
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
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(m.bus, dest.c_str(), kPath, kPropsIface, "GetAll", &err, &reply, "s",
                               kPlayerIface);
    sd_bus_error_free(&err);
    if (r < 0) return false;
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

void Call(const char* iface, const char* method) {
    if (m.name.empty()) return;
    sd_bus_error err = SD_BUS_ERROR_NULL;
    sd_bus_call_method(m.bus, m.name.c_str(), kPath, iface, method, &err, nullptr, "");
    sd_bus_error_free(&err);
}

// Goes to track n: through the track list when the player has one, else by steps from the
// current track, the shorter way round when the number of tracks is known.
void GoToTrack(int n) {
    if (m.hasTrackList) {
        if (n < 1 || n > static_cast<int>(m.tracks.size())) return;
        const std::string& id = m.tracks[n - 1];
        if (!sd_bus_object_path_is_valid(id.c_str())) return;
        sd_bus_error err = SD_BUS_ERROR_NULL;
        sd_bus_call_method(m.bus, m.name.c_str(), kPath, kTrackListIface, "GoTo", &err, nullptr, "o",
                           id.c_str());
        sd_bus_error_free(&err);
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
    for (int i = 0; i < steps && i < kMaxSteps; ++i) Call(kPlayerIface, method);
    m.track = n;
}

bool MprisConnect(const std::string& player) {
    m = MprisState{};
    m.preferred = player;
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
    // Nothing here handles messages as they come: a reply that arrived after its call gave up,
    // and anything else sent to this connection, waits in the read queue until processed.
    // Processing drops them (and answers stray calls with an error), so the queue stays empty.
    while (sd_bus_process(m.bus, nullptr) > 0) {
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
            Call(kPlayerIface, "Play");
            m.mode = kMediaPlaying;
            break;
        case kOpPause:
            Call(kPlayerIface, "Pause");
            if (m.mode == kMediaPlaying) m.mode = kMediaPaused;
            break;
        case kOpStop:
            Call(kPlayerIface, "Stop");
            m.mode = kMediaStopped;
            break;
        case kOpStopForSeek:
            // A player's Stop may forget its place or its playlist: a pause holds it.
            if (m.mode == kMediaPlaying) {
                Call(kPlayerIface, "Pause");
                m.mode = kMediaPaused;
            }
            break;
        case kOpSeek: GoToTrack(c.track); break;
    }
}

void MprisDisconnect() {
    if (m.bus) sd_bus_flush_close_unref(m.bus);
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
    std::vector<std::string> out = ListPlayersOn(bus);
    sd_bus_flush_close_unref(bus);
    return out;
}

const MediaDriver kMprisDriver = {"mpris", MprisConnect, MprisPoll, MprisExecute, MprisDisconnect};

// SPDX-License-Identifier: GPL-3.0-or-later
// fake_mpris_player.cpp -- a music player for the media tests: takes an MPRIS name on the
// session bus, keeps a playback status and a current track among N, writes each call it gets
// to a log file, and can be told to stop answering.
//
//   fake_mpris_player --name=SUFFIX --log=FILE [--tracks=N] [--track=K] [--status=Playing]
//                     [--tracklist] [--count] [--no-number] [--hang] [--hang-on=METHOD]
//                     [--names=N]
//                     [--slow-after=K --slow-count=C --slow-ms=N]
//
// --tracklist offers the track list (TrackList.Tracks, GoTo); --count puts xesam:trackCount in
// the metadata; --hang takes the name and then never answers; --names=N takes N names instead
// of one, SUFFIX_1 ... SUFFIX_N, on its one connection (a crowd of players, with --hang); --hang-on=Next stops answering
// at the first call of that method. --no-number leaves xesam:trackNumber out (a stream);
// --slow-after=K makes the C metadata reads after the first K take N ms more (--slow-count,
// --slow-ms), answered after the caller gave up. SIGUSR1 moves to the next track (a song change). The log
// starts with "ready" once the name is taken; then one line per call ("Play", "GoTo 3").
#include <systemd/sd-bus.h>

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Option parsing in main fills these globals, the bus object is registered, the name is taken, and
// then a single loop hands each bus message to a handler that reads or changes the same globals.
// Handlers run one at a time on the loop's thread, so no lock is needed; a handler that sleeps or
// hangs therefore holds up every caller, which is how slow and stuck players are played. The
// signal handler touches only g_nextSong.
std::string g_log;
std::string g_status = "Stopped";
std::string g_hangOn;
int g_tracks = 5;
int g_track = 1;
bool g_trackList = false;
bool g_count = false;
bool g_number = true;
// Below zero turns the delay off. With --slow-after=2 --slow-count=6, reads 0 and 1 are quick, 2
// to 7 are slow, and 8 onward are quick again.
int g_slowAfter = -1;
int g_slowCount = 0;
int g_slowMs = 0;
int g_metadataReads = 0;
volatile sig_atomic_t g_nextSong = 0;

constexpr char kTrackPrefix[] = "/org/kyvel/fake/track/";

// Opening and closing per line puts each line in the file at once, so a reader sees it while the
// player runs and it outlasts a SIGKILL.
void Log(const std::string& line) {
    if (FILE* f = std::fopen(g_log.c_str(), "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

// A method named by --hang-on never returns: the player stops answering anyone.
void MaybeHang(const char* method) {
    if (g_hangOn == method) {
        // Logged before blocking, since nothing after the loop runs; this line takes the place of
        // the plain one from OnMethod.
        Log(std::string(method) + " (hanging)");
        // pause() returns after a handled signal such as SIGUSR1, so it has to be repeated.
        for (;;) pause();
    }
}

std::string TrackPath(int k) { return kTrackPrefix + std::to_string(k); }

// Works zero-based and wraps both ways; adding g_tracks keeps the left side of % from going
// negative. With 5 tracks, -1 from track 1 gives (0 - 1 + 5) % 5 + 1 = 5, and +1 from track 5
// gives 10 % 5 + 1 = 1.
void Step(int delta) { g_track = (g_track - 1 + delta + g_tracks) % g_tracks + 1; }

// Serves the methods of all three interfaces, told apart by member name alone. Raise and Quit are
// just logged and answered. The reply goes out last, so a caller that has its answer can already
// find the call in the log.
int OnMethod(sd_bus_message* m, void*, sd_bus_error*) {
    const char* name = sd_bus_message_get_member(m);
    MaybeHang(name);
    const std::string n = name;
    if (n == "GoTo") {
        const char* path = nullptr;
        // The string belongs to the message and is not freed here. The -1 leaves the terminating
        // NUL out of the prefix comparison.
        if (sd_bus_message_read(m, "o", &path) >= 0 && path &&
            std::strncmp(path, kTrackPrefix, sizeof kTrackPrefix - 1) == 0) {
            const int k = std::atoi(path + sizeof kTrackPrefix - 1);
            // A number outside 1..g_tracks leaves the track alone, yet is still logged and
            // answered.
            if (k >= 1 && k <= g_tracks) g_track = k;
            Log("GoTo " + std::to_string(k));
        }
        return sd_bus_reply_method_return(m, "");
    }
    Log(n);
    if (n == "Play") g_status = "Playing";
    // Pause while stopped stays stopped, whereas PlayPause starts playing from either stopped or
    // paused.
    if (n == "Pause" && g_status == "Playing") g_status = "Paused";
    if (n == "PlayPause") g_status = g_status == "Playing" ? "Paused" : "Playing";
    if (n == "Stop") g_status = "Stopped";
    if (n == "Next") Step(+1);
    if (n == "Previous") Step(-1);
    return sd_bus_reply_method_return(m, "");
}

int GetBool(sd_bus*, const char*, const char*, const char* prop, sd_bus_message* reply, void*,
            sd_bus_error*) {
    // An int because sd-bus reads a "b" argument as int.
    const int v = !std::strcmp(prop, "HasTrackList") ? g_trackList : 1;
    return sd_bus_message_append(reply, "b", v);
}

int GetString(sd_bus*, const char*, const char*, const char* prop, sd_bus_message* reply, void*,
              sd_bus_error*) {
    if (!std::strcmp(prop, "PlaybackStatus")) {
        MaybeHang("PlaybackStatus");
        return sd_bus_message_append(reply, "s", g_status.c_str());
    }
    return sd_bus_message_append(reply, "s", "Kyvel test player");
}

int GetMetadata(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    const std::string title = "Song " + std::to_string(g_track);
    const std::string artist = "Artist " + std::to_string(g_track);
    const std::string path = TrackPath(g_track);
    const int read = g_metadataReads++;
    if (g_slowAfter >= 0 && read >= g_slowAfter && read < g_slowAfter + g_slowCount)
        usleep(static_cast<useconds_t>(g_slowMs) * 1000);
    int r = sd_bus_message_open_container(reply, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "mpris:trackid", "o", path.c_str());
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "xesam:title", "s", title.c_str());
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "xesam:artist", "as", 1, artist.c_str());
    if (r >= 0 && g_number) r = sd_bus_message_append(reply, "{sv}", "xesam:trackNumber", "i", g_track);
    if (r >= 0 && g_count) r = sd_bus_message_append(reply, "{sv}", "xesam:trackCount", "i", g_tracks);
    if (r >= 0) r = sd_bus_message_append(reply, "{sv}", "xesam:album", "s", "Fake Album");
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

int GetTracks(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
    int r = sd_bus_message_open_container(reply, 'a', "o");
    for (int k = 1; r >= 0 && k <= g_tracks; ++k) r = sd_bus_message_append(reply, "o", TrackPath(k).c_str());
    if (r >= 0) r = sd_bus_message_close_container(reply);
    return r;
}

const sd_bus_vtable kRoot[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Raise", "", "", OnMethod, 0),
    SD_BUS_METHOD("Quit", "", "", OnMethod, 0),
    SD_BUS_PROPERTY("Identity", "s", GetString, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("HasTrackList", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanQuit", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanRaise", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END,
};

// Status and metadata carry no change flag and no change signal is sent, so clients learn of a new
// state by reading again.
const sd_bus_vtable kPlayer[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Play", "", "", OnMethod, 0),
    SD_BUS_METHOD("Pause", "", "", OnMethod, 0),
    SD_BUS_METHOD("PlayPause", "", "", OnMethod, 0),
    SD_BUS_METHOD("Stop", "", "", OnMethod, 0),
    SD_BUS_METHOD("Next", "", "", OnMethod, 0),
    SD_BUS_METHOD("Previous", "", "", OnMethod, 0),
    SD_BUS_PROPERTY("PlaybackStatus", "s", GetString, 0, 0),
    SD_BUS_PROPERTY("Metadata", "a{sv}", GetMetadata, 0, 0),
    SD_BUS_PROPERTY("CanControl", "b", GetBool, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("CanPlay", "b", GetBool, 0, 0),
    SD_BUS_PROPERTY("CanPause", "b", GetBool, 0, 0),
    SD_BUS_PROPERTY("CanGoNext", "b", GetBool, 0, 0),
    SD_BUS_PROPERTY("CanGoPrevious", "b", GetBool, 0, 0),
    SD_BUS_VTABLE_END,
};

const sd_bus_vtable kTrackList[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GoTo", "o", "", OnMethod, 0),
    SD_BUS_PROPERTY("Tracks", "ao", GetTracks, 0, 0),
    SD_BUS_VTABLE_END,
};

void OnUsr1(int) { g_nextSong = 1; }

}  // namespace

int main(int argc, char** argv) {
    std::string name;
    bool hang = false;
    int names = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const size_t eq = a.find('=');
        const std::string key = a.substr(0, eq), val = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (key == "--name")
            name = "org.mpris.MediaPlayer2." + val;
        else if (key == "--log")
            g_log = val;
        else if (key == "--tracks")
            g_tracks = std::atoi(val.c_str());
        else if (key == "--track")
            g_track = std::atoi(val.c_str());
        else if (key == "--status")
            g_status = val;
        else if (key == "--tracklist")
            g_trackList = true;
        else if (key == "--count")
            g_count = true;
        else if (key == "--no-number")
            g_number = false;
        else if (key == "--slow-after")
            g_slowAfter = std::atoi(val.c_str());
        else if (key == "--slow-ms")
            g_slowMs = std::atoi(val.c_str());
        else if (key == "--slow-count")
            g_slowCount = std::atoi(val.c_str());
        else if (key == "--hang")
            hang = true;
        else if (key == "--names")
            names = std::atoi(val.c_str());
        else if (key == "--hang-on")
            g_hangOn = val;
        else {
            std::fprintf(stderr, "fake_mpris_player: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (name.empty() || g_log.empty() || g_tracks < 1) {
        std::fprintf(stderr, "fake_mpris_player: --name and --log are needed\n");
        return 2;
    }
    std::signal(SIGUSR1, OnUsr1);
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return 1;
    const char* path = "/org/mpris/MediaPlayer2";
    if (sd_bus_add_object_vtable(bus, nullptr, path, "org.mpris.MediaPlayer2", kRoot, nullptr) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, path, "org.mpris.MediaPlayer2.Player", kPlayer, nullptr) < 0 ||
        (g_trackList && sd_bus_add_object_vtable(bus, nullptr, path, "org.mpris.MediaPlayer2.TrackList",
                                                 kTrackList, nullptr) < 0))
        return 1;
    if (names <= 0) {
        if (sd_bus_request_name(bus, name.c_str(), 0) < 0) return 1;
    }
    for (int k = 1; k <= names; ++k)
        if (sd_bus_request_name(bus, (name + "_" + std::to_string(k)).c_str(), 0) < 0) return 1;
    Log("ready");
    if (hang)
        for (;;) pause();
    for (;;) {
        if (g_nextSong) {
            g_nextSong = 0;
            Step(+1);
            Log("song changed");
        }
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 1;
        if (r > 0) continue;
        sd_bus_wait(bus, 50000);
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// media_driver.h -- what a real media backend provides to the media thread of media.cpp:
// blocking operations on a player or drive, called only on that thread, never on the frame's
#pragma once
#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

enum MediaMode { kMediaStopped = 0, kMediaPlaying = 1, kMediaPaused = 2 };

// What the player or drive said at its last poll.
struct MediaSnapshot {
    bool present = false;  // something answered and can be controlled
    int mode = kMediaStopped;
    int track = 0;        // current track, 1-based; 0 when unknown
    int numTracks = 0;    // 0 when unknown
    std::string song;     // "Artist - Title", "Title", or empty when unknown
    std::string songKey;  // identity of the song (track id and text), to notice a change
};

enum MediaOp {
    kOpPlay,  // start playing where the player stands
    kOpPause,
    kOpResume,
    kOpStop,         // a stop meant to last
    kOpStopForSeek,  // a stop immediately followed by a seek: halt playback, keep the position
    kOpSeek,         // go to track `track` (1-based)
};

struct MediaCommand {
    MediaOp op = kOpPlay;
    int track = 0;  // kOpSeek only
};

// The frame's thread asks the media thread to end through this: every wait of a backend ends
// as soon as `requested` is set. wakeFd (an eventfd, or -1) becomes readable at the same time,
// so a backend that waits in poll() on its own descriptors wakes at once.
struct MediaStop {
    std::atomic<bool> requested{false};
    int wakeFd = -1;
};

struct MediaDriver {
    const char* name;
    // Finds the player or drive; player is the preferred D-Bus name (may be empty); stop (may be
    // null) is watched by every wait until disconnect. True when the backend can go on; a first
    // poll follows.
    bool (*connect)(const std::string& player, const MediaStop* stop);
    // The state now. False when nothing can be controlled at the moment.
    bool (*poll)(MediaSnapshot* out);
    // Carries a command out; failures are silent (the next poll shows the truth).
    void (*execute)(const MediaCommand& cmd);
    // Lets the player or drive go.
    void (*disconnect)();
};

extern const MediaDriver kMprisDriver;  // dbus/media_mpris.cpp
extern const MediaDriver kCdioDriver;   // cdio/media_cdio.cpp

// The MPRIS players on the session bus now (full bus names), on a connection of its own; empty
// without a bus. For the settings dialog's list; blocks for at most 50 ms.
std::vector<std::string> Mpris_ListPlayers();

// Messages waiting unread on the music-player connection (for tests; 0 when not connected).
size_t MprisQueuedMessages();

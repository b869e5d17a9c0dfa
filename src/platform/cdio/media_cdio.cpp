// SPDX-License-Identifier: GPL-3.0-or-later
// media_cdio.cpp -- the media backend for an audio CD in the drive (libcdio): the drive's own
// audio play, pause, resume and stop. Runs on the media thread only.
#include <cdio/cdio.h>  // first: the other headers need its types

#include <cdio/audio.h>
#include <cdio/logging.h>
#include <cdio/memory.h>
#include <cdio/mmc.h>

#include <string>

#include "platform/media_driver.h"

namespace {

struct CdioState {
    CdIo_t* p = nullptr;
    int mode = kMediaStopped;  // as last polled, then as the commands left it
    int track = 0;             // as last polled
    int seekTrack = 0;         // the track a seek went to; a play starts there (0: none)
};

CdioState c;

// libcdio reports a missing drive or disc on standard error; the CD control is silent.
void QuietLog(cdio_log_level_t, const char*) {}

track_t FirstTrack() { return cdio_get_first_track_num(c.p); }

track_t LastTrack() {
    const track_t first = FirstTrack(), n = cdio_get_num_tracks(c.p);
    if (first == CDIO_INVALID_TRACK || n == CDIO_INVALID_TRACK || n == 0) return CDIO_INVALID_TRACK;
    return static_cast<track_t>(first + n - 1);
}

// Plays from the start of track t (or from msf when given) to the end of the disc.
void PlayFrom(track_t t, const msf_t* from) {
    msf_t start, end;
    if (from)
        start = *from;
    else if (!cdio_get_track_msf(c.p, t, &start))
        return;
    if (!cdio_get_track_msf(c.p, CDIO_CDROM_LEADOUT_TRACK, &end)) return;
    cdio_audio_play_msf(c.p, &start, &end);
}

bool CdioConnect(const std::string&, const MediaStop*) {
    c = CdioState{};
    cdio_log_set_handler(QuietLog);
    char* dev = cdio_get_default_device(nullptr);
    if (!dev) return false;
    c.p = cdio_open(dev, DRIVER_DEVICE);
    cdio_free(dev);
    if (!c.p) return false;
    // Only a disc with at least one audio track can be played.
    const track_t first = FirstTrack(), last = LastTrack();
    if (last == CDIO_INVALID_TRACK) return false;
    for (track_t t = first; t <= last; ++t)
        if (cdio_get_track_format(c.p, t) == TRACK_FORMAT_AUDIO) return true;
    return false;
}

bool CdioPoll(MediaSnapshot* out) {
    *out = MediaSnapshot{};
    if (!c.p) return false;
    const track_t last = LastTrack();
    if (last == CDIO_INVALID_TRACK) return false;  // the disc is gone
    cdio_subchannel_t sub{};
    if (cdio_audio_read_subchannel(c.p, &sub) != DRIVER_OP_SUCCESS) return false;
    switch (sub.audio_status) {
        case CDIO_MMC_READ_SUB_ST_PLAY: c.mode = kMediaPlaying; break;
        case CDIO_MMC_READ_SUB_ST_PAUSED: c.mode = kMediaPaused; break;
        default: c.mode = kMediaStopped; break;
    }
    if (c.mode != kMediaStopped) c.seekTrack = 0;
    c.track = c.seekTrack ? c.seekTrack : sub.track;
    out->present = true;
    out->mode = c.mode;
    out->track = c.track;
    out->numTracks = cdio_get_num_tracks(c.p);
    return true;
}

void CdioExecute(const MediaCommand& cmd) {
    if (!c.p) return;
    switch (cmd.op) {
        case kOpPlay:
            if (c.seekTrack) {
                PlayFrom(static_cast<track_t>(c.seekTrack), nullptr);
                c.seekTrack = 0;
            } else if (c.mode == kMediaPaused) {
                cdio_audio_resume(c.p);
            } else {
                // From where the drive stands, as a play without a position does.
                cdio_subchannel_t sub{};
                if (cdio_audio_read_subchannel(c.p, &sub) == DRIVER_OP_SUCCESS && sub.track != 0)
                    PlayFrom(0, &sub.abs_addr);
                else
                    PlayFrom(FirstTrack(), nullptr);
            }
            c.mode = kMediaPlaying;
            break;
        case kOpPause:
            cdio_audio_pause(c.p);
            if (c.mode == kMediaPlaying) c.mode = kMediaPaused;
            break;
        case kOpResume:
            cdio_audio_resume(c.p);
            c.mode = kMediaPlaying;
            break;
        case kOpStop:
        case kOpStopForSeek:
            cdio_audio_stop(c.p);
            c.mode = kMediaStopped;
            break;
        case kOpSeek: {
            const track_t first = FirstTrack(), last = LastTrack();
            if (last == CDIO_INVALID_TRACK || cmd.track < first || cmd.track > last) break;
            // The drive has no separate seek: it stops, and the next play starts at the track.
            cdio_audio_stop(c.p);
            c.mode = kMediaStopped;
            c.seekTrack = cmd.track;
            break;
        }
    }
}

void CdioDisconnect() {
    if (c.p) cdio_destroy(c.p);
    c = CdioState{};
}

}  // namespace

const MediaDriver kCdioDriver = {"cdio", CdioConnect, CdioPoll, CdioExecute, CdioDisconnect};

// SPDX-License-Identifier: GPL-3.0-or-later
// cd_control.cpp -- the CD player model and the CD key actions; the command strings go to the
// media control of the platform layer, which answers them like a CD drive
#include "sound/cd_control.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/debug_log.h"
#include "core/settings.h"
#include "display/overlay.h"
#include "platform/media.h"

CdRecord cd;

namespace {

CdCommandFn g_hook = nullptr;

constexpr size_t kReplySize = 128;

void Send(const char* cmd) { CdSendCommand(cmd, nullptr, 0); }

void SendSeekToTrack() {
    char cmd[48];
    std::snprintf(cmd, sizeof cmd, "seek cdaudio to %d", cd.iCdTrack);
    Send(cmd);
}

// Reads a decimal integer from a reply into *field; a reply with no number keeps the field.
void ReadNumber(const char* reply, int* field) {
    char* end = nullptr;
    const long v = std::strtol(reply, &end, 10);
    if (end != reply && v >= -2147483647L - 1 && v <= 2147483647L) *field = static_cast<int>(v);
}

// With CD control switched off a key only shows the "can't control" line, and only when the
// drive was found uncontrollable. True when the key may go on.
bool ControlOn() {
    if (!settings.g_bDisableCdControls) return true;
    if (cd.CdState == CD_NOCONTROL) ovl.iCdMsgFrames = kOverlayFrames;
    return false;
}

// z and b: the track steps with wrap-around; the drive is stopped, seeks, and plays again
// when it was playing. A player that does not say how many tracks it has (0) is stepped
// forward without wrapping, so that b always means the next track.
void StepTrack(int delta) {
    if (!ControlOn()) return;
    RefreshCdStatus();
    cd.iCdTrack += delta;
    ovl.iCdMsgFrames = kOverlayFrames;
    if (delta < 0 && cd.iCdTrack < 1) cd.iCdTrack = cd.iCdNumTracks;
    if (delta > 0 && cd.iCdNumTracks > 0 && cd.iCdTrack > cd.iCdNumTracks) cd.iCdTrack = 1;
    Send("stop cdaudio");
    SendSeekToTrack();
    if (cd.CdState == CD_PLAYING) Send("play cdaudio");
}

}  // namespace

void ResetCd() {
    cd = CdRecord{};
    g_hook = nullptr;
}

void CdSetCommandHook(CdCommandFn fn) { g_hook = fn; }

int CdSendCommand(const char* cmd, char* reply, size_t size) {
    if (g_hook) return g_hook(cmd, reply, size);
    return Media_SendString(cmd, reply, size);
}

void RefreshCdStatus() {
    if (settings.g_bDisableCdControls) return;
    char reply[kReplySize];
    CdSendCommand("status cdaudio mode wait", reply, sizeof reply);
    if (!std::strcmp(reply, "playing")) {
        cd.CdState = CD_PLAYING;
    } else if (!std::strcmp(reply, "paused")) {
        cd.CdState = CD_PAUSED;
    } else if (!std::strcmp(reply, "stopped")) {
        cd.CdState = CD_STOPPED;
    } else {
        cd.CdState = CD_NOCONTROL;
        settings.g_bDisableCdControls = 1;  // in memory only, never stored
        return;
    }
    Send("open cdaudio wait");
    Send("set cdaudio time format tmsf wait");
    CdSendCommand("status cdaudio current track wait", reply, sizeof reply);
    ReadNumber(reply, &cd.iCdTrack);
    CdSendCommand("status cdaudio number of tracks", reply, sizeof reply);
    ReadNumber(reply, &cd.iCdNumTracks);
}

void CdCheckAtStartup() {
    if (settings.g_bDisableCdControls) return;
    LogMessage("checking cd audio...");
    if (!Media_SetPlayerName(settings.szMediaPlayer))
        LogMessage(
            "MediaPlayer setting is not a D-Bus name (like vlc or org.mpris.MediaPlayer2.vlc): ignored");
    Send("open cdaudio wait");
    Send("set cdaudio time format tmsf wait");
    RefreshCdStatus();
    LogMessage("media control: %s", Media_BackendName());
}

void CdPrevTrack() { StepTrack(-1); }

void CdNextTrack() { StepTrack(+1); }

void CdPlay() {
    if (!ControlOn()) return;
    RefreshCdStatus();
    if (cd.CdState == CD_PAUSED) {
        ovl.iCdMsgFrames = kOverlayFrames;
        cd.CdState = CD_PLAYING;
        Send("resume cdaudio wait");
    } else if (cd.CdState == CD_STOPPED) {
        ovl.iCdMsgFrames = kOverlayFrames;
        cd.CdState = CD_PLAYING;
        Send("stop cdaudio");
        SendSeekToTrack();
        Send("play cdaudio");
    }
}

void CdPauseToggle() {
    if (!ControlOn()) return;
    if (cd.CdState == CD_PAUSED) {
        ovl.iCdMsgFrames = kOverlayFrames;
        cd.CdState = CD_PLAYING;
        Send("play cdaudio");
    } else if (cd.CdState == CD_PLAYING) {
        ovl.iCdMsgFrames = kOverlayFrames;
        cd.CdState = CD_PAUSED;
        Send("pause cdaudio wait");
    }
}

void CdStop() {
    if (!ControlOn()) return;
    RefreshCdStatus();
    ovl.iCdMsgFrames = kOverlayFrames;
    cd.CdState = CD_STOPPED;
    Send("stop cdaudio wait");
}

// SPDX-License-Identifier: GPL-3.0-or-later
// capture_ring.cpp -- the capture device table, the capture buffer's set-up, start and stop, and
// the per-frame fetch of the newest window of the one-second ring into RawBuf
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/debug_log.h"
#include "core/process.h"
#include "core/settings.h"
#include "platform/audio.h"
#include "sound/sound.h"

SoundState snd;

namespace {

// What a user can act on when capture cannot start or stops.
const char kNoInputText[] =
    "no sound input: open the settings with kyvel /c, or check that the sound server runs";

// The log line of a capture-buffer failure (the codes keep their names there); 0 for the
// failures that are not reported.
const char* BufferFailureName(int result) {
    switch (result) {
        case kCapErrInvalidParam: return "CreateCaptureBuffer: DSERR_INVALIDPARAM";
        case kCapErrOutOfMemory: return "CreateCaptureBuffer: DSERR_OUTOFMEMORY";
        case kCapErrGeneric: return "CreateCaptureBuffer: DSERR_GENERIC";
        case kCapErrNoDriver: return "CreateCaptureBuffer: DSERR_NODRIVER";
        case kCapErrUninitialized: return "CreateCaptureBuffer: DSERR_UNINITIALIZED";
        case kCapErrBadFormat: return "CreateCaptureBuffer: DSERR_BADFORMAT";
        default: return nullptr;
    }
}

// The popup line waiting for the run loop (the newest notice wins).
std::string g_notice;
bool g_bNotice = false;

// Set when the chosen device's capture object could not be made during this enumeration. The
// table is emptied then and later devices are listed from index 0 again; without this flag the
// device that lands on the chosen index would be opened in its place.
bool g_bCreateFailed = false;

// The list position to open in this enumeration, chosen when the first device is listed (the
// whole list is known then); -1 = none.
int g_target = -1;
bool g_bTargetChosen = false;
bool g_bGoneSaid = false;  // the stored device's absence has been reported

// The stored choice against the list: the stored name where it is found; an older file's
// position when no name is stored; else (no choice, or a name that is gone) the default.
int ChooseCaptureDevice() {
    // A music file or silence is the run's only device, whatever the settings chose for the
    // live devices; the choice stays for the runs that have them.
    if (Audio_Source() == kSourceFile || Audio_Source() == kSourceSilence) return 0;
    const std::string& name = settings.szSoundDeviceName;
    if (name.empty()) return Audio_FindDeviceByOrder(settings.iCurSoundDriver);
    const int named = Audio_FindDeviceByName(name);
    if (named >= 0) return named;
    const int fallback = Audio_DefaultDevice();
    if (name != kFollowDefaultMonitor) {
        // Said once per run, and only by the run that captures.
        if (!g_bGoneSaid && shell.iRunMode == kRunNormal) {
            g_bGoneSaid = true;
            if (fallback >= 0)
                SoundNotice("sound device %s is not there; capturing %s instead", name.c_str(),
                            Audio_DeviceDescription(fallback).c_str());
            else
                SoundNotice("sound device %s is not there; %s", name.c_str(), kNoInputText);
        }
    }
    return fallback;
}

// One listed device. Fills the next table entry; in the normal run the chosen device also gets
// its capture object and buffer. Nonzero: go on listing.
int CaptureDeviceCallback(int device, const char* description, const char* module, void*) {
    if (!g_bTargetChosen) {
        g_bTargetChosen = true;
        g_target = ChooseCaptureDevice();
    }
    LogMessage("capture device %d: %s%s%s%s (%s)", device, description, module && *module ? " [" : "",
               module ? module : "", module && *module ? "]" : "", Audio_DeviceName(device).c_str());
    // Devices past the table's end are left out; they cannot be chosen.
    if (snd.iNumCaptureDevices >= kMaxCaptureDevices) return 1;
    char* entry = snd.CaptureDevices[snd.iNumCaptureDevices];
    // Names longer than an entry are cut.
    if (module && *module)
        std::snprintf(entry, kCaptureNameChars, "%s [%s]", description, module);
    else
        std::snprintf(entry, kCaptureNameChars, "%s", description);
    const int index = snd.iNumCaptureDevices++;
    if (shell.iRunMode != kRunNormal || index != g_target || g_bCreateFailed) return 1;

    const int created = Audio_CreateCaptureObject(index);
    if (created != kCapOk) {
        LogMessage("DirectSoundCaptureCreate() failed!!!");
        if (created == kCapErrNoAggregation) LogMessage("(...DSERR_NOAGGREGATION)");
        if (created == kCapErrOutOfMemory) LogMessage("(...DSERR_OUTOFMEMORY)");
        if (created == kCapErrInvalidParam) LogMessage("(...DSERR_INVALIDPARAM)");
        g_bCreateFailed = true;
        snd.iNumCaptureDevices = 0;
        settings.SoundEnabled = 0;
        snd.SoundReady = 0;
        snd.SoundActive = 0;
        return 1;
    }
    LogMessage("DirectSoundCaptureCreate() success.");
    const int buffer = Audio_CreateCaptureBuffer(kCaptureRingBytes);
    if (buffer == kCapOk) {
        // Capture is not running yet; the run loop starts it after the display set-up.
        snd.SoundReady = 1;
        snd.SoundActive = 1;
        LogMessage("capturing %s", entry);
        return 1;
    }
    LogMessage("capture device %s: %s", entry, Audio_LastError());
    if (const char* failure = BufferFailureName(buffer)) {
        // Never a box: the picture runs on without sound and the line says what to do.
        LogMessage("%s", failure);
        SoundNotice("%s", kNoInputText);
        settings.SoundEnabled = 0;
        return 0;
    }
    return 1;
}

// What the capture driver did on its own since the last frame: log lines, and a popup line
// when the user's device went away or nothing is left to capture.
void TakeCaptureEvents() {
    AudioEvent ev;
    while (Audio_TakeEvent(&ev)) {
        switch (ev.kind) {
            case kAudioMoved: LogMessage("capture follows the default output: %s", ev.to.c_str()); break;
            case kAudioFellBack:
                SoundNotice("sound device %s went away; capturing %s instead", ev.from.c_str(),
                            ev.to.c_str());
                break;
            case kAudioLost:
                LogMessage("capture lost (%s): %s", ev.from.c_str(), ev.why.c_str());
                SoundNotice("%s", kNoInputText);
                break;
        }
    }
}

}  // namespace

void ResetSound() {
    snd = SoundState{};
    g_notice.clear();
    g_bNotice = false;
    g_bGoneSaid = false;
}

void SoundNotice(const char* fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "kyvel: %s\n", text);
    LogMessage("%s", text);
    g_notice = text;
    g_bNotice = true;
}

bool TakeSoundNotice(std::string* text) {
    if (!g_bNotice) return false;
    g_bNotice = false;
    *text = g_notice;
    return true;
}

bool EnumerateCaptureDevices() {
    snd.iNumCaptureDevices = 0;
    g_bCreateFailed = false;
    g_bTargetChosen = false;
    g_target = -1;
    const bool listed = Audio_EnumerateCaptureDevices(CaptureDeviceCallback, nullptr);
    if (listed) {
        LogMessage("capture driver: %s%s%s", Audio_DriverName(), *Audio_DriverNote() ? "; libpulse: " : "",
                   Audio_DriverNote());
        // No live device at all, and no stored position to blame: say so. (A render without
        // music has no device on purpose.)
        const bool live = Audio_Source() == kSourceDevices || Audio_Source() == kSourceManual;
        if (shell.iRunMode == kRunNormal && live && !g_bTargetChosen && !settings.szSoundDeviceName.empty()) {
            LogMessage("no capture device listed");
            SoundNotice("%s", kNoInputText);
        }
    }
    return listed;
}

bool StartCapture() { return Audio_HasBuffer() && Audio_Start(); }

bool StopCapture() { return Audio_HasBuffer() && Audio_Stop(); }

int CaptureFetchBytes(int width) {
    // Whole stereo frames, so every fetch starts on a left sample whatever the width; the
    // analysis reads as many values as bytes are fetched, and RawBuf holds 16384 values.
    const int n = std::max(kMinSampleCount, 3 * std::max(width, 0)) & ~(kCaptureBlock - 1);
    return std::min(n, kRawBufValues);
}

void ReadCapture() {
    if (Audio_HasBuffer()) TakeCaptureEvents();
    if (!snd.SoundReady || !snd.SoundActive || !Audio_HasBuffer()) return;
    uint32_t capture = 0, read = 0;
    if (!Audio_GetCurrentPosition(&capture, &read)) return;
    const int n = CaptureFetchBytes(settings.FXW);
    if (n < 3 * settings.FXW) {
        static bool logged = false;
        if (!logged) LogMessage("frame width %d: the sound fetch is held to %d bytes", settings.FXW, n);
        logged = true;
    }
    snd.iSampleCount = n;

    // After the cursor moves the window lies three windows behind it; while it stands still the
    // window steps forward one window per frame until it starts at the cursor.
    long start;
    if (read == snd.dwLastReadPos) {
        if (snd.iReadRepeat < 0) ++snd.iReadRepeat;
        start = static_cast<long>(read) + static_cast<long>(snd.iReadRepeat) * n;
    } else {
        snd.iReadRepeat = -3;
        snd.dwLastReadPos = read;
        start = static_cast<long>(read) - 3L * n;
    }
    if (start < 0)
        start += kCaptureRingBytes;
    else if (start >= kCaptureRingBytes)
        start -= kCaptureRingBytes;

    const uint8_t *p1 = nullptr, *p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    if (!Audio_Lock(static_cast<uint32_t>(start), static_cast<uint32_t>(n), &p1, &n1, &p2, &n2)) {
        LogMessage("pDSCB->Lock() failed");
        shell.bExitRequested = 1;
    }
    uint8_t* raw = reinterpret_cast<uint8_t*>(snd.RawBuf);
    const uint32_t room = sizeof snd.RawBuf;
    n1 = std::min(n1, room);
    n2 = std::min(n2, room - n1);
    if (n1) std::memcpy(raw, p1, n1);
    if (n2) std::memcpy(raw + n1, p2, n2);
    if (p1 && !Audio_Unlock()) {
        LogMessage("pDSCB->Unlock() failed");
        shell.bExitRequested = 1;
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
// capture_ring.cpp -- the capture device table, the capture buffer's set-up, start and stop, and
// the per-frame fetch of the newest window of the one-second ring into RawBuf
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/settings.h"
#include "platform/audio.h"
#include "platform/msgbox.h"
#include "shell/debug_log.h"
#include "shell/shell.h"
#include "sound/sound.h"

SoundState snd;

void ResetSound() { snd = SoundState{}; }

namespace {

const char kBadFormatText[] =
    "CreateCaptureBuffer: DSERR_BADFORMAT.  Most likely your system is playing an \"Open "
    "Program\" sound, which takes the sound channels away from the visualiser just as it "
    "starts.  Open the Control Panel, select [Sounds] and set the [Open Program] sound to "
    "[None].\r\n\r\n"
    "In the rare case that this does not help, reinstall DirectX or update the drivers of your "
    "sound card.  A card for which none of this helps cannot capture 44100 Hz, 16-bit, stereo "
    "sound.\r\n\r\n"
    "--> The visualiser will now run without sound synchronisation. <--";

// The message box of a capture-buffer failure; false for the failures that show none.
bool ShowBufferFailure(int result) {
    const char* text = nullptr;
    const char* caption = "ERROR";
    switch (result) {
        case kCapErrInvalidParam: text = "CreateCaptureBuffer: DSERR_INVALIDPARAM"; break;
        case kCapErrOutOfMemory: text = "CreateCaptureBuffer: DSERR_OUTOFMEMORY"; break;
        case kCapErrGeneric: text = "CreateCaptureBuffer: DSERR_GENERIC"; break;
        case kCapErrNoDriver: text = "CreateCaptureBuffer: DSERR_NODRIVER"; break;
        case kCapErrUninitialized: text = "CreateCaptureBuffer: DSERR_UNINITIALIZED"; break;
        case kCapErrBadFormat:
            text = kBadFormatText;
            caption = "ERROR - read carefully, you can probably fix it";
            break;
        default: return false;
    }
    MessageBox_Show(text, caption);
    return true;
}

// Set when the chosen device's capture object could not be made during this enumeration. The
// table is emptied then and later devices are listed from index 0 again; without this flag the
// device that lands on the chosen index would be opened in its place.
bool g_bCreateFailed = false;

// One listed device. Fills the next table entry; in the normal run the chosen device also gets
// its capture object and buffer. Nonzero: go on listing.
int CaptureDeviceCallback(int, const char* description, const char* module, void*) {
    // Devices past the table's end are left out; they cannot be chosen.
    if (snd.iNumCaptureDevices >= kMaxCaptureDevices) return 1;
    char* entry = snd.CaptureDevices[snd.iNumCaptureDevices];
    // Names longer than an entry are cut.
    if (module && *module)
        std::snprintf(entry, kCaptureNameChars, "%s [%s]", description, module);
    else
        std::snprintf(entry, kCaptureNameChars, "%s", description);
    const int index = snd.iNumCaptureDevices++;
    if (shell.iRunMode != kRunNormal || index != settings.iCurSoundDriver || g_bCreateFailed)
        return 1;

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
        return 1;
    }
    LogMessage("capture device %s: %s", entry, Audio_LastError());
    if (ShowBufferFailure(buffer)) {
        settings.SoundEnabled = 0;
        return 0;
    }
    return 1;
}

}  // namespace

bool EnumerateCaptureDevices() {
    snd.iNumCaptureDevices = 0;
    g_bCreateFailed = false;
    return Audio_EnumerateCaptureDevices(CaptureDeviceCallback, nullptr);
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

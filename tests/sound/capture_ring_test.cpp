// SPDX-License-Identifier: GPL-3.0-or-later
// capture_ring_test.cpp -- the device table, the capture set-up failures, and the fetch window
// of the capture ring (its position after cursor moves and stills, the wrap, the lock failures)
#include <cstring>

#include "platform/test_hooks.h"
#include "sound_fixture.h"

namespace {

// Fills the whole ring with a byte pattern that tells every offset apart.
void FillRingPattern() {
    std::vector<uint8_t> ring(kCaptureRingBytes);
    for (int i = 0; i < kCaptureRingBytes; ++i) ring[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xff);
    AudioTest_WriteRing(0, ring.data(), kCaptureRingBytes);
}
uint8_t PatternAt(uint32_t i) { return static_cast<uint8_t>((i * 7 + i / 251) & 0xff); }

uint32_t LastLockOffset() {
    uint32_t off, bytes;
    AudioTest_LastLock(&off, &bytes);
    return off;
}

using CaptureRing = SoundTest;

TEST_F(CaptureRing, FetchLengthFollowsTheWidth) {
    struct Case {
        int width, bytes;
    } cases[] = {
        {640, 1920},    // 480 stereo frames
        {200, 748},     // the minimum
        {249, 748},     // 747 would be less
        {250, 748},     // 750, cut to whole stereo frames
        {642, 1924},    // 1926 cut to whole stereo frames
        {5461, 16380},  // the widest that fits unclamped
        {8000, 16384},  // clamped to RawBuf's 16384 values
        {16384, 16384},
    };
    for (const Case& c : cases) EXPECT_EQ(CaptureFetchBytes(c.width), c.bytes) << c.width;
}

TEST_F(CaptureRing, WindowStepsUpToAStillCursor) {
    settings.FXW = 640;
    OpenCapture();
    const uint32_t n = 1920, R = 100000;
    AudioTest_SetReadCursor(R);
    const uint32_t expected[] = {R - 3 * n, R - 2 * n, R - n, R, R};
    for (uint32_t e : expected) {
        ReadCapture();
        EXPECT_EQ(LastLockOffset(), e);
        EXPECT_EQ(snd.iSampleCount, static_cast<int>(n));
    }
    // A move starts again three windows behind the new cursor.
    AudioTest_SetReadCursor(R + 40);
    ReadCapture();
    EXPECT_EQ(LastLockOffset(), R + 40 - 3 * n);
    EXPECT_EQ(snd.iReadRepeat, -3);
    EXPECT_EQ(snd.dwLastReadPos, R + 40);
}

TEST_F(CaptureRing, WindowNearTheRingStartWrapsIntoTwoRegions) {
    settings.FXW = 640;
    OpenCapture();
    FillRingPattern();
    const uint32_t n = 1920, R = 5000;  // start 175640: 760 bytes to the end, 1160 from the start
    AudioTest_SetReadCursor(R);
    ReadCapture();
    const uint32_t start = R - 3 * n + kCaptureRingBytes;
    EXPECT_EQ(LastLockOffset(), start);
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(snd.RawBuf);
    for (uint32_t i = 0; i < n; ++i)
        ASSERT_EQ(raw[i], PatternAt((start + i) % kCaptureRingBytes)) << "byte " << i;
    // Bytes past the fetch keep what they held.
    EXPECT_EQ(raw[n], 0);
}

TEST_F(CaptureRing, StillCursorAtTheRingEndWrapsTheStartBack) {
    settings.FXW = 640;
    OpenCapture();
    // Cursor at 0 (moved there from the start value 0 counts as standing still): the window
    // starts at 0 and stays; a cursor just below the end wraps its later windows past the end.
    AudioTest_SetReadCursor(kCaptureRingBytes - 4);
    for (int i = 0; i < 3; ++i) ReadCapture();
    EXPECT_EQ(LastLockOffset(), kCaptureRingBytes - 4 - 1920u);
    ReadCapture();
    EXPECT_EQ(LastLockOffset(), kCaptureRingBytes - 4u);
}

TEST_F(CaptureRing, NothingIsFetchedWithoutARunningBuffer) {
    snd.RawBuf[0] = 1234;
    ReadCapture();  // no buffer at all
    EXPECT_EQ(snd.RawBuf[0], 1234);
    OpenCapture(false);
    snd.SoundActive = 0;  // stopped by the O key
    ReadCapture();
    EXPECT_EQ(snd.RawBuf[0], 1234);
}

TEST_F(CaptureRing, LockAndUnlockFailuresAskTheProgramToEnd) {
    OpenCapture();
    snd.RawBuf[0] = 1234;
    AudioTest_FailLocks(1);
    ReadCapture();
    EXPECT_EQ(shell.bExitRequested, 1);
    EXPECT_EQ(snd.RawBuf[0], 1234);  // nothing was copied

    shell.bExitRequested = 0;
    AudioTest_FailUnlocks(1);
    ReadCapture();
    EXPECT_EQ(shell.bExitRequested, 1);
    // The ring is free again: the next fetch locks it.
    shell.bExitRequested = 0;
    ReadCapture();
    EXPECT_EQ(shell.bExitRequested, 0);
}

// --- Device table and set-up ---

using CaptureDevices = SoundTest;

TEST_F(CaptureDevices, MonitorsComeFirstAndNamesCarryTheDriverInBracketsWhenThereIsOne) {
    const char* names[] = {"Built-in Microphone", "Monitor of Speakers"};
    const char* modules[] = {"", "pulseaudio"};
    AudioTest_SetDevices(names, modules, 2, false);
    settings.iCurSoundDriver = 1;  // the monitor, by its place in the driver's own order
    ASSERT_TRUE(EnumerateCaptureDevices());
    ASSERT_EQ(snd.iNumCaptureDevices, 2);
    EXPECT_STREQ(snd.CaptureDevices[0], "Monitor of Speakers (what the desktop plays) [pulseaudio]");
    EXPECT_STREQ(snd.CaptureDevices[1], "Built-in Microphone");
    EXPECT_EQ(snd.SoundReady, 1);
    EXPECT_EQ(snd.SoundActive, 1);
    EXPECT_EQ(Audio_CurrentDevice(), "Monitor of Speakers");
}

TEST_F(CaptureDevices, TableKeepsTenEntriesAndCutsLongNames) {
    std::vector<std::string> store;
    for (int i = 0; i < 12; ++i) store.push_back("device " + std::to_string(i));
    store[3] = std::string(3000, 'x');
    std::vector<const char*> names, modules;
    for (const std::string& s : store) {
        names.push_back(s.c_str());
        modules.push_back("");
    }
    AudioTest_SetDevices(names.data(), modules.data(), 12, false);
    settings.iCurSoundDriver = 11;  // beyond the table: never opened
    ASSERT_TRUE(EnumerateCaptureDevices());
    EXPECT_EQ(snd.iNumCaptureDevices, kMaxCaptureDevices);
    EXPECT_EQ(std::strlen(snd.CaptureDevices[3]), static_cast<size_t>(kCaptureNameChars - 1));
    EXPECT_STREQ(snd.CaptureDevices[9], "device 9");
    EXPECT_EQ(snd.SoundReady, 0);
}

TEST_F(CaptureDevices, ChosenDeviceBeyondTheListCreatesNothing) {
    settings.iCurSoundDriver = 3;  // one device listed
    ASSERT_TRUE(EnumerateCaptureDevices());
    EXPECT_EQ(snd.iNumCaptureDevices, 1);
    EXPECT_EQ(snd.SoundReady, 0);
    EXPECT_EQ(settings.SoundEnabled, 1);
    EXPECT_FALSE(StartCapture());
}

TEST_F(CaptureDevices, ConfigurationRunOnlyListsTheDevices) {
    shell.iRunMode = kRunConfig;
    ASSERT_TRUE(EnumerateCaptureDevices());
    EXPECT_EQ(snd.iNumCaptureDevices, 1);
    EXPECT_EQ(snd.SoundReady, 0);
    EXPECT_FALSE(Audio_HasBuffer());
}

TEST_F(CaptureDevices, FailuresOfTheChosenDevice) {
    struct Case {
        int objectResult, bufferResult;
        int devices, soundEnabled, soundReady;  // after the enumeration
    } cases[] = {
        // The capture object cannot be made: the table is emptied and listed afresh from the
        // next device on, sound is off, no box, and the device that lands on the chosen index
        // ("d") is not opened in its place.
        {kCapErrOutOfMemory, kCapOk, 2, 0, 0},
        {kCapErrOther, kCapOk, 2, 0, 0},
        // The buffer fails with one of the named codes: a line, sound off, listing stops.
        {kCapOk, kCapErrBadFormat, 2, 0, 0},
        {kCapOk, kCapErrGeneric, 2, 0, 0},
        // Any other buffer failure: no box, nothing changes, listing goes on.
        {kCapOk, kCapErrOther, 4, 1, 0},
    };
    for (const Case& c : cases) {
        Fresh(320, 240, 32);
        const char* names[] = {"a", "b", "c", "d"};
        const char* modules[] = {"", "", "", ""};
        AudioTest_SetDevices(names, modules, 4, false);
        AudioTest_SetCreateResults(c.objectResult, c.bufferResult);
        settings.iCurSoundDriver = 1;
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(EnumerateCaptureDevices());
        const std::string line = ::testing::internal::GetCapturedStderr();
        std::string popup;
        const bool notice = TakeSoundNotice(&popup);
        EXPECT_EQ(snd.iNumCaptureDevices, c.devices) << c.objectResult << "/" << c.bufferResult;
        EXPECT_EQ(settings.SoundEnabled, c.soundEnabled);
        EXPECT_EQ(snd.SoundReady, c.soundReady);
        EXPECT_EQ(snd.SoundActive, c.soundReady);
        // Never a box, never Windows advice: one line a Linux user can act on, on standard
        // error and as the popup over the picture.
        const char* const kLine =
            "no sound input: open the settings with kyvel /c, or check that the sound server runs";
        if (c.bufferResult == kCapErrBadFormat || c.bufferResult == kCapErrGeneric) {
            EXPECT_EQ(line, std::string("kyvel: ") + kLine + "\n");
            ASSERT_TRUE(notice);
            EXPECT_EQ(popup, kLine);
        } else {
            EXPECT_EQ(line, "");
            EXPECT_FALSE(notice);
        }
    }
}

// A sound server's list whose microphone comes first in the server's own order, as PipeWire
// lists a virtual microphone made before the outputs.
const AudioTestSource kServer[] = {
    {"vmic", "Virtual Microphone", false},
    {"nullA.monitor", "Monitor of Null A", true},
    {"nullB.monitor", "Monitor of Null B", true},
};

TEST_F(CaptureDevices, StoredChoiceAgainstTheServersList) {
    struct Case {
        const char* storedName;
        int storedPosition;
        int sources;  // of kServer
        const char* defaultMonitor;
        const char* captured;  // "" = nothing opened
        const char* notice;    // a part of the popup line; "" = none
    } cases[] = {
        // No settings: the default output's monitor, though the microphone comes first.
        {kFollowDefaultMonitor, 0, 3, "nullB.monitor", "nullB.monitor", ""},
        {kFollowDefaultMonitor, 0, 3, "", "nullA.monitor", ""},  // no default output: the first monitor
        {kFollowDefaultMonitor, 0, 1, "", "vmic", ""},           // no monitor: the default source
        {kFollowDefaultMonitor, 0, 0, "", "", "no sound input: open the settings with kyvel /c"},
        // A stored name wins over the position, whatever the order.
        {"nullA.monitor", 2, 3, "nullB.monitor", "nullA.monitor", ""},
        // A name stored from SDL2's list (its devices' descriptions) is found too.
        {"Monitor of Null A", 0, 3, "nullB.monitor", "nullA.monitor", ""},
        // An older file: its position in the server's order, the microphone as before.
        {"", 0, 3, "nullB.monitor", "vmic", ""},
        {"", 5, 3, "nullB.monitor", "", ""},  // beyond the list: nothing, and silently
        // A stored name that is gone: the default, and one line that says so.
        {"usb.monitor", 0, 3, "nullB.monitor", "nullB.monitor",
         "sound device usb.monitor is not there; capturing the default output's monitor instead"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.storedName) + " / " + std::to_string(c.storedPosition) + " / " +
                     std::to_string(c.sources));
        Fresh(320, 240, 32);
        AudioTest_SetSources(kServer, c.sources, c.defaultMonitor, "vmic");
        settings.szSoundDeviceName = c.storedName;
        settings.iCurSoundDriver = c.storedPosition;
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(EnumerateCaptureDevices());
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(Audio_CurrentDevice(), c.captured);
        EXPECT_EQ(snd.SoundReady, *c.captured ? 1 : 0);
        std::string popup;
        const bool notice = TakeSoundNotice(&popup);
        EXPECT_EQ(notice, *c.notice != 0) << popup;
        EXPECT_NE(popup.find(c.notice), std::string::npos) << popup;
        EXPECT_EQ(err, notice ? "kyvel: " + popup + "\n" : "");
    }
    // The missing device is reported once per run, not at every listing.
    EnumerateCaptureDevices();
    std::string again;
    EXPECT_FALSE(TakeSoundNotice(&again)) << again;
}

TEST_F(CaptureDevices, DriverEventsWhileCapturingBecomeLogLinesAndPopups) {
    AudioTest_SetSources(kServer, 3, "nullA.monitor", "vmic");
    settings.szSoundDeviceName = kFollowDefaultMonitor;
    OpenCapture();
    struct Case {
        AudioEvent ev;
        const char* popup;  // "" = the log only
    } cases[] = {
        {{kAudioMoved, "Monitor of Null A", "Monitor of Null B", ""}, ""},
        {{kAudioFellBack, "Monitor of Null B", "Monitor of Null A", ""},
         "sound device Monitor of Null B went away; capturing Monitor of Null A instead"},
        {{kAudioLost, "Monitor of Null A", "", "Connection terminated"},
         "no sound input: open the settings with kyvel /c, or check that the sound server runs"},
    };
    for (const Case& c : cases) {
        AudioTest_PushEvent(c.ev);
        ::testing::internal::CaptureStderr();
        ReadCapture();
        const std::string err = ::testing::internal::GetCapturedStderr();
        std::string popup;
        EXPECT_EQ(TakeSoundNotice(&popup), *c.popup != 0);
        EXPECT_EQ(popup, c.popup);
        EXPECT_EQ(err, *c.popup ? std::string("kyvel: ") + c.popup + "\n" : "");
    }
}

TEST_F(CaptureDevices, ListThatCannotBeMadeIsReported) {
    const char* names[] = {"a"};
    const char* modules[] = {""};
    AudioTest_SetDevices(names, modules, 1, true);
    EXPECT_FALSE(EnumerateCaptureDevices());
    EXPECT_EQ(snd.SoundReady, 0);
}

TEST_F(CaptureDevices, StartAndStopFollowTheBuffer) {
    OpenCapture(false);
    AudioTest_FailStarts(1);
    EXPECT_FALSE(StartCapture());
    EXPECT_TRUE(StartCapture());
    EXPECT_TRUE(StopCapture());
}

}  // namespace

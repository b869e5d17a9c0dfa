// SPDX-License-Identifier: GPL-3.0-or-later
// capture_ring_test.cpp -- the device table, the capture set-up failures, and the fetch window
// of the capture ring (its position after cursor moves and stills, the wrap, the lock failures)
#include <cstring>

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
    struct Case { int width, bytes; } cases[] = {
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

TEST_F(CaptureDevices, NamesCarryTheDriverInBracketsWhenThereIsOne) {
    const char* names[] = {"Built-in Microphone", "Monitor of Speakers"};
    const char* modules[] = {"", "pulseaudio"};
    AudioTest_SetDevices(names, modules, 2, false);
    settings.iCurSoundDriver = 1;
    ASSERT_TRUE(EnumerateCaptureDevices());
    ASSERT_EQ(snd.iNumCaptureDevices, 2);
    EXPECT_STREQ(snd.CaptureDevices[0], "Built-in Microphone");
    EXPECT_STREQ(snd.CaptureDevices[1], "Monitor of Speakers [pulseaudio]");
    EXPECT_EQ(snd.SoundReady, 1);
    EXPECT_EQ(snd.SoundActive, 1);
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
        // The buffer fails with one of the named codes: a box, sound off, listing stops.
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
        const std::string box = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(snd.iNumCaptureDevices, c.devices) << c.objectResult << "/" << c.bufferResult;
        EXPECT_EQ(settings.SoundEnabled, c.soundEnabled);
        EXPECT_EQ(snd.SoundReady, c.soundReady);
        EXPECT_EQ(snd.SoundActive, c.soundReady);
        if (c.bufferResult == kCapErrBadFormat) {
            EXPECT_NE(box.find("ERROR - read carefully, you can probably fix it"), std::string::npos);
            EXPECT_NE(box.find("CreateCaptureBuffer: DSERR_BADFORMAT."), std::string::npos);
            EXPECT_NE(box.find("\r\n\r\n"), std::string::npos);
        } else if (c.bufferResult == kCapErrGeneric) {
            EXPECT_NE(box.find("CreateCaptureBuffer: DSERR_GENERIC"), std::string::npos);
        } else {
            EXPECT_EQ(box, "");
        }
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

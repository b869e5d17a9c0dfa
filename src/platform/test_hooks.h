// SPDX-License-Identifier: GPL-3.0-or-later
// test_hooks.h -- what the tests, benchmarks and fuzz targets set and read in the platform's
// headless and recording backends; no run of the program calls these (ResetAll resets them)
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/dialog.h"
#include "platform/display.h"
#include "platform/media.h"

// --- Display: the headless backend ---

// Headless test hooks: the next n flips (or restores) fail; the mode list offered.
void Headless_FailFlips(int n);
void Headless_FailRestores(int n);
void Headless_FailLocks(int n);
void Headless_FailPaletteSets(int n);
// With a list set, only listed modes can be set; without one every size is accepted.
void Headless_SetModeList(const std::vector<VideoModeDesc>& modes);
// Forgets the mode list, pending faults, the current mode and the recorded calls; these
// test settings otherwise survive Disp_Release.
void Headless_ResetTestHooks();
// Queues the result of the next call of a set-up operation: 0 lets that call behave as
// usual, anything else makes it fail (operations with a result code return it).
enum HeadlessFault { kFaultWindow, kFaultDevice, kFaultExclusive, kFaultEnum, kFaultSurfaces, kFaultSetMode };
void Headless_InjectFault(HeadlessFault op, int result);
// Surfaces made from now on have rows longer than their pixels by this many bytes.
void Headless_SetPitchPadding(int bytes);
// The display devices Disp_EnumDevices lists (description, driver, id); empty: the primary
// display alone. With a list set, Disp_CreateDevice knows only the listed ids.
struct HeadlessDevice {
    uint8_t id[16];
    std::string description, driver;
};
void Headless_SetDevices(const std::vector<HeadlessDevice>& devices);
// The current mode Disp_CurrentMode reports (0 x 0: unknown).
void Headless_SetCurrentMode(int w, int h, int bits);
// Modes asked of Disp_SetMode since the last Headless_ResetTestHooks, in order.
const std::vector<VideoModeDesc>& Headless_SetModeCalls();
// Number of flips attempted, successful flips, and the last presented frame (tests).
int Headless_FlipCount();
std::vector<uint8_t> Headless_FrontPixels(int* pitch, int* bits);
// Where the flipping pair's pixels come from: obtain gives a block of at least the bytes asked
// (nullptr: out of memory), release takes it back. Both null (the default): the heap. A fuzz
// harness keeps blocks from run to run this way. Set it only while no surfaces exist; it
// survives Disp_Release and Headless_ResetTestHooks.
struct HeadlessSurfaceMemory {
    void* (*obtain)(size_t bytes);
    void (*release)(void* block);
};
void Headless_SetSurfaceMemory(HeadlessSurfaceMemory memory);

// --- Capture: the manual source (kSourceManual) ---

void AudioTest_SetReadCursor(uint32_t read);
// Writes bytes into the ring at offset, wrapping at its end.
void AudioTest_WriteRing(uint32_t offset, const void* data, uint32_t bytes);
// The next n calls of the named operation fail.
void AudioTest_FailLocks(int n);
void AudioTest_FailUnlocks(int n);
void AudioTest_FailStarts(int n);
// The result the next Audio_CreateCaptureObject / Audio_CreateCaptureBuffer gives.
void AudioTest_SetCreateResults(int objectResult, int bufferResult);
// The device list of the manual source: descriptions and driver names; "fail" makes the
// enumeration itself fail.
void AudioTest_SetDevices(const char* const* descriptions, const char* const* modules, int count, bool fail);
// The manual source's list as a sound server gives it: sources in the server's order (a
// monitor when `monitor`), its default output's monitor and default source ("" for none).
struct AudioTestSource {
    const char* name;
    const char* description;
    bool monitor;
};
void AudioTest_SetSources(const AudioTestSource* sources, int count, const char* defaultMonitor,
                          const char* defaultSource);
// Queues an event as the capture driver would.
void AudioTest_PushEvent(const AudioEvent& ev);
// The last Lock's offset and length.
void AudioTest_LastLock(uint32_t* offset, uint32_t* bytes);

// --- Dialogs: the headless backend, the test's hands ---

// Called once per dialog shown, after kDlgInit, with the dialog (its caption tells which).
// It acts through DlgTest_ calls; a dialog still open afterwards gets Escape.
void DlgTest_SetDriver(std::function<void(Dialog*)> driver);
const char* DlgTest_Caption(Dialog* d);
void DlgTest_Press(Dialog* d, int id);              // a push button (or Escape with kIdCancel)
void DlgTest_SetScale(Dialog* d, int id, int pos);  // as a user drags it
void DlgTest_Check(Dialog* d, int id, bool checked);
void DlgTest_Select(Dialog* d, int id, int index);  // then the combo box's command
bool DlgTest_Visible(Dialog* d, int id);
bool DlgTest_Enabled(Dialog* d, int id);
std::string DlgTest_Tooltip(Dialog* d, int id);
// Message boxes shown by headless dialogs since the last reset, "caption: text" each.
const std::string& DlgTest_Messages();
void DlgTest_Reset();

// --- Media: the recording backend and the player list ---

// Recording backend (tests): the simulated drive's answers and the command strings it got.
// The drive starts "stopped" at track 1 of 12. Its mode answer is the text given (any text,
// "" for none); play, pause, resume, stop and seek change it as a drive would.
void Recording_SetDrive(const char* modeText, int track, int numTracks);
const std::vector<std::string>& Recording_Commands();
void Recording_ClearCommands();
// Tests: the players Media_ListPlayers reports instead of the bus's (full bus names); an empty
// list puts the bus back.
void MediaTest_SetPlayers(const std::vector<std::string>& names);

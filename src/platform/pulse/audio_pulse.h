// SPDX-License-Identifier: GPL-3.0-or-later
// audio_pulse.h -- the sound server's sources through libpulse (PulseAudio, and PipeWire through
// pipewire-pulse): the list with the default output's monitor, and capture from one source that
// follows the default output, or falls back when its source goes away
#pragma once
#include <string>
#include <vector>

// One source of the server, in the server's own order.
struct PulseSource {
    std::string name;         // the server's stable name ("alsa_output.pci-....monitor")
    std::string description;  // what the server shows ("Monitor of Built-in Audio")
    bool bMonitor = false;    // the monitor of an output: what the desktop plays there
};

struct PulseList {
    std::vector<PulseSource> sources;
    std::string defaultMonitor;  // the default output's monitor source; "" when none
    std::string defaultSource;   // the server's default capture source; "" when none
};

// What the capture thread did on its own since the last call (moves, fallbacks).
enum PulseEventKind {
    kPulseMoved,     // following the default output: capture moved to `to`
    kPulseFellBack,  // the captured source `from` went away; capture moved to `to`
    kPulseLost,      // nothing left to capture (`why` says what failed)
};
struct PulseEvent {
    PulseEventKind kind = kPulseMoved;
    std::string from, to, why;  // source descriptions; why: the server's reason
};

// True when the program was built with libpulse.
bool Pulse_Compiled();

// Connects to the sound server (once; the connection is kept until Pulse_Close) and lists its
// sources. False with *why set when no server answers within a second. Never starts a server.
bool Pulse_List(PulseList* out, std::string* why);

// Opens a corked record stream (44100 Hz 16-bit stereo, converted by the server) on the source
// `name` (shown as `description` in the events), appending to the capture ring. follow: capture moves with the default output's monitor
// whenever the default output changes. Whatever the mode, when the captured source goes away
// capture falls back to the default output's monitor (then the first monitor, then the default
// capture source) and follows from then on. A CaptureResult; *why set on failure.
int Pulse_OpenCapture(const std::string& name, const std::string& description, bool follow, std::string* why);

// Runs (uncorks) or pauses the stream. False without one.
bool Pulse_Run(bool on);

// Takes the oldest event of the capture thread. False when there is none. Cheap when there is
// none (called once per frame).
bool Pulse_TakeEvent(PulseEvent* ev);

// The source capture is on now ("" without a stream); for tests and the log.
std::string Pulse_CurrentSource();

// Closes the stream and the connection.
void Pulse_Close();

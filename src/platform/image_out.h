// SPDX-License-Identifier: GPL-3.0-or-later
// image_out.h -- writing frames: PNG files and a raw-RGB pipe into an ffmpeg child process
#pragma once
#include <cstdint>
#include <string>

// What a render target names: nothing (/dev/null), a folder of PNG frames, a video ffmpeg
// writes (.mp4, .webm, .mkv, in either case), or a file type kyvel does not write (another
// video or picture extension), which is refused rather than taken for a folder.
enum RenderKind { kRenderNone, kRenderPng, kRenderVideo, kRenderUnsupported };
RenderKind RenderKindOf(const std::string& path);

// From now on SIGINT, SIGTERM and SIGHUP (unless ignored) remove the partial frame or video
// being written, then end the program as the signal would have. For a render, where nothing
// else handles them.
void RemovePartialFileOnSignals();

// The file those signals remove: named as soon as it is made (CreateTempBeside's `announce`),
// forgotten once it is renamed or removed. Any other file made before a render's first frame
// (a probe of the folder) or beside its video (a dump) goes through the same pair; the video's
// own partial file is kept apart, so it is removed whatever else is being written.
void AnnouncePartial(const char* name);
void ForgetPartial();

// Removes the named partial files at once (async-signal-safe): for a run that ends without its
// signal handlers, as when memory runs out.
void RemovePartialNow();

// Writes an RGB image (3 bytes per pixel, rows top to bottom) as PNG, atomically.
bool WritePngRgb(const std::string& path, const uint8_t* rgb, int w, int h);

// A running ffmpeg encoder fed with raw RGB frames on its standard input.
struct VideoPipe {
    int fd = -1;   // write end of the pipe
    int pid = -1;  // the ffmpeg process
    int w = 0, h = 0;
    bool lost = false;    // a frame could not be handed over: the video is never kept
    std::string path;     // the finished video
    std::string partial;  // where ffmpeg writes until it has finished successfully: a new file
                          // of a unique name, made by us and handed to ffmpeg already open
};

// Starts ffmpeg writing `path` (its container from the extension), optionally muxing audio,
// which then lasts exactly `frames` frames (when > 0). The video is 4:2:0 in BT.709, limited
// range, and says so. Arguments go straight to the program (no shell), so no name can change
// the command.
bool VideoPipe_Open(VideoPipe* vp, const std::string& path, int w, int h, double fps, int frames,
                    const std::string& audioPath);
bool VideoPipe_Write(VideoPipe* vp, const uint8_t* rgb);
// Closes the pipe and waits for ffmpeg. On success the video takes its name; on failure, or
// when a frame was lost, the partial file is removed, so no half-written video is left. False
// when it failed.
bool VideoPipe_Close(VideoPipe* vp);

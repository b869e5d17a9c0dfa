// SPDX-License-Identifier: GPL-3.0-or-later
// image_out.cpp -- PNG writing through libpng and the ffmpeg child process
#include "platform/image_out.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/paths.h"

extern char** environ;

namespace {

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string e = path.substr(dot);
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

// A partial file being written, for the signal handlers: its name is put here before the file
// is created and taken away once it is renamed or removed. Two name buffers, used in turn, so a
// handler never reads a name while it is being written.
struct PartialName {
    char names[2][PATH_MAX];
    std::atomic<int> slot{-1};  // the buffer holding the name; -1: no partial file
    int next = 0;
};
static_assert(std::atomic<int>::is_always_lock_free, "read in a signal handler");

// The video lives for the whole render; a frame, a dump or a probe comes and goes beside it.
PartialName g_partial, g_videoPartial;

void Announce(PartialName* p, const char* name) {
    if (!name || std::strlen(name) >= sizeof p->names[0]) {
        p->slot.store(-1);
        return;
    }
    const int slot = p->next;
    p->next ^= 1;
    std::memcpy(p->names[slot], name, std::strlen(name) + 1);
    p->slot.store(slot);
}

// Async-signal-safe.
void Remove(PartialName* p) {
    const int slot = p->slot.exchange(-1);
    if (slot >= 0) unlink(p->names[slot]);
}

void AnnounceVideoPartial(const char* name) { Announce(&g_videoPartial, name); }
void ForgetVideoPartial() { g_videoPartial.slot.store(-1); }

}  // namespace

void AnnouncePartial(const char* name) { Announce(&g_partial, name); }

void ForgetPartial() { g_partial.slot.store(-1); }

void RemovePartialNow() {
    Remove(&g_partial);
    Remove(&g_videoPartial);
}

namespace {

// Only async-signal-safe calls: unlink, signal, raise.
void RemovePartialAndDie(int sig) {
    RemovePartialNow();
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void RemovePartialFileOnSignals() {
    struct sigaction sa = {};
    sa.sa_handler = RemovePartialAndDie;
    sigemptyset(&sa.sa_mask);
    const int sigs[] = {SIGINT, SIGTERM, SIGHUP};
    for (int sig : sigs) sigaddset(&sa.sa_mask, sig);
    for (int sig : sigs) {
        // One the run was started with ignored (nohup) stays ignored.
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaction(sig, &sa, nullptr);
    }
}

RenderKind RenderKindOf(const std::string& path) {
    if (path.empty() || path == "/dev/null") return kRenderNone;
    const std::string e = LowerExtension(path);
    if (e == ".mp4" || e == ".webm" || e == ".mkv") return kRenderVideo;
    static const char* const kOther[] = {".avi",  ".mov", ".m4v", ".mpg", ".mpeg", ".wmv",  ".flv",
                                         ".ogv",  ".ts",  ".gif", ".png", ".jpg",  ".jpeg", ".apng",
                                         ".webp", ".y4m", ".mp3", ".wav", ".ogg",  ".flac"};
    for (const char* o : kOther)
        if (e == o) return kRenderUnsupported;
    return kRenderPng;
}

bool WritePngRgb(const std::string& path, const uint8_t* rgb, int w, int h) {
    // A new file of a unique name beside the frame, never one found there (or a link planted
    // in its place), then renamed over the frame's name.
    std::string tmp;
    const int fd = CreateTempBeside(path, &tmp, 0666, AnnouncePartial);
    if (fd < 0) return false;
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        unlink(tmp.c_str());
        ForgetPartial();
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        std::remove(tmp.c_str());
        ForgetPartial();
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        std::remove(tmp.c_str());
        ForgetPartial();
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y)
        png_write_row(png, const_cast<png_bytep>(rgb + static_cast<size_t>(y) * w * 3));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    bool ok = std::fclose(f) == 0 && std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(tmp.c_str());
    ForgetPartial();
    return ok;
}

namespace {

// Moves a descriptor to a number of 10 or more, closed on exec, so that it can be neither 0 nor 3,
// the numbers the child is given: with standard streams closed, a new descriptor takes 0 or 1,
// and a dup2 onto a target that another of its sources holds would swap them.
int MoveAboveChildTargets(int fd) {
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    return moved;
}

}  // namespace

bool VideoPipe_Open(VideoPipe* vp, const std::string& path, int w, int h, double fps, int frames,
                    const std::string& audioPath) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    fds[0] = MoveAboveChildTargets(fds[0]);
    fds[1] = MoveAboveChildTargets(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        return false;
    }
    char size[32], rate[32];
    std::snprintf(size, sizeof size, "%dx%d", w, h);
    std::snprintf(rate, sizeof rate, "%.6g", fps);
    // -xerror: without it ffmpeg ends with 0 when the video's end cannot be written (a full
    // disk), and the half file would be kept as the video.
    std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-xerror", "-y",
                                     "-f",     "rawvideo",     "-pix_fmt",  "rgb24", "-s",      size,
                                     "-r",     rate,           "-i",        "pipe:0"};
    if (!audioPath.empty()) {
        // "file:" keeps a name such as "http://..." or "concat:..." a plain file name for ffmpeg;
        // only the first audio stream is taken. The sound is padded with silence, so the video
        // alone decides where the file ends: it has every frame even when the song is shorter.
        // The name is the file's own, links resolved: /dev/stdin or /proc/self/fd/N name
        // another file in ffmpeg, whose standard input is the video.
        std::string song = audioPath;
        if (char* real = realpath(audioPath.c_str(), nullptr)) {
            song = real;
            std::free(real);
        }
        args.insert(args.end(), {"-i", "file:" + song, "-map", "0:v", "-map", "1:a:0", "-c:a", "aac", "-b:a",
                                 "192k", "-af", "apad", "-shortest"});
        // -shortest alone lets the sound run on to the end of its last coded block (20 ms or
        // more past the last frame); the frames' own length cuts it there.
        if (frames > 0 && fps > 0) {
            char length[32];
            // From the rate as ffmpeg is given it, so the cut falls after the last frame.
            std::snprintf(length, sizeof length, "%.6f", frames / std::strtod(rate, nullptr));
            args.insert(args.end(), {"-t", length});
        }
    }
    const std::string ext = LowerExtension(path);
    auto ends = [&](const char* e) { return ext == e; };
    const bool webm = ends(".webm");
    args.insert(args.end(), {"-f", webm ? "webm" : ends(".mkv") ? "matroska" : "mp4"});
    // The picture's RGB becomes BT.709 YUV in the limited range, and the video says so: players
    // guess the colours of a video that does not (BT.601 for small ones, BT.709 for HD), and
    // the guess decides how true they come out. 4:2:0 video needs even sizes: an odd frame gets
    // one black row or column more.
    std::string filter = "scale=out_color_matrix=bt709:out_range=tv";
    if ((w | h) & 1) filter = "pad=ceil(iw/2)*2:ceil(ih/2)*2," + filter;
    args.insert(args.end(), {"-vf", filter, "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                             "bt709", "-color_range", "tv"});
    if (webm) {
        // 4:2:0 like the others: from RGB input ffmpeg would pick planar RGB (VP9 profile 1),
        // which many players cannot play.
        args.insert(args.end(), {"-c:v", "libvpx-vp9", "-b:v", "0", "-crf", "32", "-deadline", "realtime",
                                 "-cpu-used", "8", "-pix_fmt", "yuv420p"});
        if (!audioPath.empty()) {
            // webm carries Opus, not AAC
            for (size_t i = 0; i + 1 < args.size(); ++i)
                if (args[i] == "-c:a") args[i + 1] = "libopus";
        }
    } else {
        args.insert(args.end(),
                    {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p"});
    }
    // ffmpeg writes into a file we made ourselves (unique name, O_EXCL, no links followed),
    // reached through its descriptor, so no name in the folder can redirect it.
    vp->path = path;
    int out = CreateTempBeside(path, &vp->partial, 0666, AnnounceVideoPartial);
    if (out >= 0) {
        out = MoveAboveChildTargets(out);
        if (out < 0) {
            unlink(vp->partial.c_str());
            ForgetVideoPartial();
        }
    }
    if (out < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    args.push_back("file:/proc/self/fd/3");

    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Every descriptor here is closed on exec and none is 0 or 3: the child keeps the copies
    // made by these two dup2 and nothing else of ours (the write end above all).
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out, 3);
    // Ignored, SIGCHLD (which a parent can hand down through exec) would have the child reaped
    // unseen, and the wait below could not learn how ffmpeg ended.
    signal(SIGCHLD, SIG_DFL);
    pid_t pid;
    int rc = posix_spawnp(&pid, "ffmpeg", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[0]);
    close(out);
    if (rc != 0) {
        close(fds[1]);
        unlink(vp->partial.c_str());
        ForgetVideoPartial();
        return false;
    }
    signal(SIGPIPE, SIG_IGN);
    vp->fd = fds[1];
    vp->pid = pid;
    vp->lost = false;
    vp->w = w;
    vp->h = h;
    return true;
}

bool VideoPipe_Write(VideoPipe* vp, const uint8_t* rgb) {
    if (vp->fd < 0) return false;
    size_t total = static_cast<size_t>(vp->w) * vp->h * 3, done = 0;
    while (done < total) {
        ssize_t n = write(vp->fd, rgb + done, total - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            vp->lost = true;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool VideoPipe_Close(VideoPipe* vp) {
    if (vp->fd < 0) return false;
    close(vp->fd);
    vp->fd = -1;
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(vp->pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // Only ffmpeg's own exit status 0 says the video is whole.
    const bool exited = waited == vp->pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    vp->pid = -1;
    // A video that lacks frames is not the one asked for, however ffmpeg ended.
    const bool ok = !vp->lost && exited && std::rename(vp->partial.c_str(), vp->path.c_str()) == 0;
    if (!ok) std::remove(vp->partial.c_str());
    ForgetVideoPartial();
    return ok;
}

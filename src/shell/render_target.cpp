// SPDX-License-Identifier: GPL-3.0-or-later
// render_target.cpp -- the checks of a render's outputs before its first frame: the video or the
// folder of frames, the dumps, and what they must not land on
#include "shell/render_target.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/image_out.h"
#include "platform/paths.h"
#include "shell/options.h"

namespace {

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a new file can be made beside `path` (with makeFolder, its folder is made first when
// missing, as the umask allows, like the frames in it): a file of a unique name is created and
// removed again. False with *why set when not.
bool CanCreateBeside(const std::string& path, std::string* why, bool makeFolder = false) {
    if (makeFolder && !EnsureParentDir(path, 0777)) {
        *why = std::strerror(errno);
        return false;
    }
    std::string probe;
    const int fd = CreateTempBeside(path, &probe, 0600, AnnouncePartial);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    ForgetPartial();
    return true;
}

// Where a write to `path` lands, as one name: links followed, the folder's own path made
// absolute and free of links, so two spellings of one file compare equal.
// A folder not made yet is named from the nearest one above it that exists.
std::string LandingName(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string target = ResolveLinks(path);
    if (target.empty()) return path;
    const std::string folder = FolderOf(target);
    std::string dir;
    if (char* real = realpath(folder.c_str(), nullptr)) {
        dir = real;
        std::free(real);
    } else if (folder.size() < target.size()) {
        dir = LandingName(folder);
    } else {
        return target;
    }
    const size_t slash = target.rfind('/');
    return (dir == "/" ? "" : dir) + "/" + (slash == std::string::npos ? target : target.substr(slash + 1));
}

// The number of a frame file's name ("frame000012.png" is 12); 0 for any other name.
long FrameNumberOf(const char* name) {
    if (std::strncmp(name, "frame", 5) != 0) return 0;
    const char* p = name + 5;
    long n = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 12; ++p, ++digits) n = n * 10 + (*p - '0');
    return digits >= 6 && !std::strcmp(p, ".png") ? n : 0;
}

// A dump must not land on the song, the video, a frame of the render, or the other dump: each
// would be lost or would make the output wrong.
bool CheckDumpCollisions(std::string* error) {
    struct Named {
        const char* option;
        const std::string* path;
    };
    const Named dumps[] = {{"--dump-state", &opts.dumpState}, {"--dump-map", &opts.dumpMap}};
    const std::string song = opts.audio.empty() ? "" : LandingName(opts.audio);
    const RenderKind kind = RenderKindOf(opts.render);
    const std::string video = kind == kRenderVideo ? LandingName(opts.render) : "";
    const std::string frames = kind == kRenderPng ? LandingName(opts.render) : "";
    std::string seen;
    for (const Named& d : dumps) {
        if (d.path->empty()) continue;
        const std::string at = LandingName(*d.path);
        struct stat st;
        if (stat(at.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) continue;  // a device or pipe takes both
        const char* clash = nullptr;
        if (!song.empty() && at == song)
            clash = "the song (--audio)";
        else if (!video.empty() && at == video)
            clash = "the video (--render)";
        else if (!frames.empty() && FolderOf(at) == frames &&
                 FrameNumberOf(at.substr(at.rfind('/') + 1).c_str()) > 0)
            clash = "a frame of the render (--render)";
        else if (at == seen)
            clash = "the other dump";
        if (clash) {
            *error =
                std::string(d.option) + ": " + *d.path + " is " + clash + ": give the dump a file of its own";
            return false;
        }
        seen = at;
    }
    return true;
}

// A folder of frames holding frames past this render's last one, which a whole render would
// leave mixed with its own (a later `ffmpeg -i frame%06d.png` would take them as its end). With
// --save the frames are picked one by one, and what else the folder holds is the user's.
bool CheckStaleFrames(const std::string& folder, std::string* error) {
    // --save=all is every frame, as without --save.
    if (!opts.saveFrames.empty() || opts.saveEvery > 1 || opts.saveLast || opts.frames <= 0) return true;
    DIR* d = opendir(folder.c_str());
    if (!d) return true;
    long count = 0, first = 0;
    while (const dirent* e = readdir(d)) {
        const long n = FrameNumberOf(e->d_name);
        if (n > opts.frames) {
            ++count;
            if (!first || n < first) first = n;
        }
    }
    closedir(d);
    if (!count) return true;
    char line[160];
    std::snprintf(line, sizeof line,
                  " holds %ld frame%s of an earlier render past this one's last (frame%06ld.png and "
                  "on): remove %s or give an empty folder",
                  count, count == 1 ? "" : "s", first, count == 1 ? "it" : "them");
    *error = "--render: " + folder + line;
    return false;
}

// An output file of a dump: a device or pipe must open for writing, anything else needs a new
// file beside it (it is replaced through one).
bool CheckDumpTarget(const char* option, const std::string& path, std::string* error) {
    struct stat st;
    std::string why;
    const std::string target = ResolveLinks(path);
    if (target.empty()) {
        why = "it is a link another user made in a shared folder";
    } else if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        why = "it is a folder";
    } else if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        const int fd = open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd >= 0) {
            close(fd);
            return true;
        }
        why = std::strerror(errno);
    } else if (CanCreateBeside(target, &why)) {
        return true;
    }
    *error = std::string(option) + ": cannot write " + path + ": " + why;
    return false;
}

}  // namespace

bool CheckRenderTarget(std::string* error) {
    const std::string& out = opts.render;
    std::string why;
    struct stat st;
    switch (RenderKindOf(out)) {
        case kRenderNone: break;
        case kRenderUnsupported:
            *error = "--render: " + out +
                     " is not a kind of file kyvel writes: give a .mp4, .webm or .mkv video, or a "
                     "folder for PNG frames";
            return false;
        case kRenderVideo:
            if (stat(out.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                *error = "--render: " + out + " is a folder, not a video file";
                return false;
            }
            if (!CanCreateBeside(out, &why)) {
                *error = "--render: cannot write a video into the folder " + FolderOf(out) + ": " + why;
                return false;
            }
            if (!opts.save.empty()) {
                *error = "--save picks PNG frames: it cannot be used with a video (--render=" + out + ")";
                return false;
            }
            break;
        case kRenderPng:
            if (stat(out.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                *error = "--render: " + out +
                         " exists and is not a folder (PNG frames go into a folder; a video "
                         "needs .mp4, .webm or .mkv)";
                return false;
            }
            break;  // the folder is made below, once nothing but the dumps can refuse the run
    }
    char line[128];
    for (int f : opts.saveFrames) {
        if (f > opts.frames) {
            std::snprintf(line, sizeof line, "--save: frame %d lies past the last frame (%d)", f,
                          opts.frames);
            *error = line;
            return false;
        }
    }
    if (opts.saveEvery > opts.frames && opts.saveFrames.empty() && !opts.saveLast) {
        std::snprintf(line, sizeof line, "--save: every:%d saves none of the %d frames", opts.saveEvery,
                      opts.frames);
        *error = line;
        return false;
    }
    // Keys for the frame after the last still act (on the state a dump then shows).
    for (const KeyScriptEntry& k : opts.script) {
        if (k.frame > opts.frames + 1) {
            std::snprintf(line, sizeof line,
                          "--keys: frame %d lies past the last frame (%d) and the one after it", k.frame,
                          opts.frames);
            *error = line;
            return false;
        }
    }
    if (!opts.save.empty() && RenderKindOf(out) == kRenderNone) {
        *error = "--save picks PNG frames: --render=" + out + " writes none";
        return false;
    }
    if (!CheckDumpCollisions(error)) return false;
    const bool png = RenderKindOf(out) == kRenderPng;
    if (png && !CheckStaleFrames(out, error)) return false;
    // The frame folder is made before the dumps are checked (a dump may go into it), and taken
    // away again, when this made it, if a dump is refused.
    const bool folderWasThere = stat(out.c_str(), &st) == 0;
    if (png && !CanCreateBeside(out + "/frame000001.png", &why, true)) {
        *error = "--render: cannot write PNG frames into the folder " + out + ": " + why;
        return false;
    }
    if ((!opts.dumpState.empty() && !CheckDumpTarget("--dump-state", opts.dumpState, error)) ||
        (!opts.dumpMap.empty() && !CheckDumpTarget("--dump-map", opts.dumpMap, error))) {
        if (png && !folderWasThere) rmdir(out.c_str());
        return false;
    }
    return true;
}

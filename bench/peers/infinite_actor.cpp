// SPDX-License-Identifier: GPL-3.0-or-later
// infinite_actor.cpp -- libvisual's "infinite" actor driven through libvisual itself, for the
// peer row of `make bench` where GStreamer has no element for it
//
//   kyvel_infinite_peer --size=WxH --audio=RAW [--fps=F]
// RAW is 16-bit signed little-endian stereo at 44100 Hz. One frame is rendered for every 1/F
// second of the music (F = 30 by default), each fed with the 512 samples from where that frame
// begins, as a GStreamer visualiser element does. Prints the number of frames the actor
// rendered; the caller takes the CPU time of the process.
#include <libvisual/libvisual.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChunk = 512;  // sample frames per rendered frame, as libvisual's actors take them

bool ParseSize(const char* s, int* w, int* h) {
    char tail = 0;
    return std::sscanf(s, "%dx%d%c", w, h, &tail) == 2 && *w > 0 && *h > 0 && *w <= 16384 && *h <= 16384;
}

// The whole file as interleaved stereo samples (an odd trailing byte or sample is dropped).
bool ReadMusic(const char* path, std::vector<int16_t>* pcm) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    const size_t samples = bytes.size() / 4 * 2;
    pcm->resize(samples);
    for (size_t i = 0; i < samples; ++i)
        (*pcm)[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int w = 0, h = 0;
    double fps = 30.0;
    const char* audio = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size=", 7) == 0) {
            if (!ParseSize(argv[i] + 7, &w, &h)) {
                std::fprintf(stderr, "infinite peer: --size=%s is not WxH\n", argv[i] + 7);
                return 2;
            }
        } else if (std::strncmp(argv[i], "--audio=", 8) == 0) {
            audio = argv[i] + 8;
        } else if (std::strncmp(argv[i], "--fps=", 6) == 0) {
            fps = std::atof(argv[i] + 6);
        } else {
            std::fprintf(stderr, "usage: %s --size=WxH --audio=RAW [--fps=F]\n", argv[0]);
            return 2;
        }
    }
    if (w == 0 || !audio || !(fps >= 1.0 && fps <= 1000.0)) {
        std::fprintf(stderr, "usage: %s --size=WxH --audio=RAW [--fps=F]\n", argv[0]);
        return 2;
    }
    std::vector<int16_t> pcm;
    if (!ReadMusic(audio, &pcm)) {
        std::fprintf(stderr, "infinite peer: cannot read %s\n", audio);
        return 1;
    }
    const size_t musicFrames = pcm.size() / 2;

    visual_log_set_verboseness(VISUAL_LOG_VERBOSENESS_LOW);
    if (visual_init(nullptr, nullptr) != VISUAL_OK || !visual_actor_valid_by_name("infinite")) {
        std::fprintf(stderr,
                     "infinite peer: libvisual has no actor \"infinite\" "
                     "(libvisual-0.4-plugins installed?)\n");
        return 1;
    }
    VisActor* actor = visual_actor_new("infinite");
    if (!actor || visual_actor_realize(actor) != VISUAL_OK) {
        std::fprintf(stderr, "infinite peer: the actor did not start\n");
        return 1;
    }
    // The actor's own depth (8-bit indexed for this one): no conversion after it.
    const VisVideoDepth depth = visual_video_depth_get_highest_nogl(visual_actor_get_supported_depth(actor));
    VisVideo* video = visual_video_new();
    visual_video_set_depth(video, depth);
    visual_video_set_dimension(video, w, h);
    if (visual_video_allocate_buffer(video) != VISUAL_OK ||
        visual_actor_set_video(actor, video) != VISUAL_OK ||
        visual_actor_video_negotiate(actor, 0, FALSE, FALSE) != VISUAL_OK) {
        std::fprintf(stderr, "infinite peer: no %dx%d video at depth %d\n", w, h,
                     visual_video_depth_value_from_enum(depth));
        return 1;
    }
    VisAudio* vaudio = visual_audio_new();

    // Each frame's 512 samples go in as a fresh buffer: the sample pool keeps what it is given.
    std::vector<int16_t> chunk(2 * kChunk);
    long rendered = 0;
    for (long frame = 0;; ++frame) {
        const size_t start = static_cast<size_t>(static_cast<double>(frame) * kRate / fps);
        if (start + kChunk > musicFrames) break;
        std::memcpy(chunk.data(), pcm.data() + 2 * start, chunk.size() * sizeof(int16_t));
        VisBuffer* buf =
            visual_buffer_new_allocate(chunk.size() * sizeof(int16_t), visual_buffer_destroyer_free);
        std::memcpy(visual_buffer_get_data(buf), chunk.data(), chunk.size() * sizeof(int16_t));
        visual_audio_samplepool_input(vaudio->samplepool, buf, VISUAL_AUDIO_SAMPLE_RATE_44100,
                                      VISUAL_AUDIO_SAMPLE_FORMAT_S16, VISUAL_AUDIO_SAMPLE_CHANNEL_STEREO);
        visual_audio_analyze(vaudio);
        if (visual_actor_run(actor, vaudio) == VISUAL_OK) ++rendered;
    }
    std::printf("%ld\n", rendered);
    std::fprintf(stderr, "infinite peer: %ld frames of %dx%d at %d bits\n", rendered, video->width,
                 video->height, visual_video_depth_value_from_enum(video->depth));
    return rendered > 0 ? 0 : 1;
}

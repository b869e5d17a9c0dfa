// SPDX-License-Identifier: GPL-3.0-or-later
// shm_buffer.h -- one XRGB8888 picture in shared memory as a Wayland buffer, for the frame
// presenter and the session lock
#pragma once

#include <cstddef>
#include <cstdint>

struct wl_buffer;
struct wl_shm;

struct ShmBuffer {
    wl_buffer* buf = nullptr;
    uint8_t* px = nullptr;  // w * 4 bytes a row; a new buffer is all zero (black)
    size_t bytes = 0;
    int w = 0, h = 0;
    bool busy = false;  // attached and not yet released by the compositor
};

// Makes b (dropping what it held) a w x h buffer of shm's; its release clears b.busy, so b must
// not move while the buffer lives. False (b empty) for a size of 0 or past 2 GB, or when the
// memory cannot be had.
bool ShmBuffer_Make(wl_shm* shm, ShmBuffer& b, int w, int h);

// Destroys the buffer and unmaps its memory; b is empty after.
void ShmBuffer_Drop(ShmBuffer& b);

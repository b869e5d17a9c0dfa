// SPDX-License-Identifier: GPL-3.0-or-later
// shm_buffer.cpp -- shared-memory Wayland buffers: a memfd mapped into the process and handed to
// the compositor through a one-buffer pool
#include "platform/wayland/shm_buffer.h"

#include <climits>

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>

namespace {

// Creates and drops shared-memory pictures that the compositor reads. ShmBuffer_Make registers the
// address of the caller's struct with the release listener, which clears busy once the event is
// dispatched. ShmBuffer_Drop undoes all of it and also runs first in ShmBuffer_Make, so a buffer
// can be remade in place without leaking the old mapping.
void BufferRelease(void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; }
const wl_buffer_listener kBufferListener = {BufferRelease};

}  // namespace

void ShmBuffer_Drop(ShmBuffer& b) {
    if (b.buf) wl_buffer_destroy(b.buf);
    if (b.px) munmap(b.px, b.bytes);
    b = ShmBuffer{};
}

bool ShmBuffer_Make(wl_shm* shm, ShmBuffer& b, int w, int h) {
    ShmBuffer_Drop(b);
    const size_t stride = static_cast<size_t>(w) * 4, bytes = stride * h;
    if (!shm || w <= 0 || h <= 0 || bytes > INT32_MAX) return false;
    const int fd = memfd_create("kyvel-frame", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
        close(fd);
        return false;
    }
    void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mem == MAP_FAILED) {
        close(fd);
        return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(bytes));
    b.buf = wl_shm_pool_create_buffer(pool, 0, w, h, static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);
    // The pool request carries its own duplicate of the descriptor, and both the mapping and the
    // buffer outlive descriptor and pool, so neither is kept.
    close(fd);
    b.px = static_cast<uint8_t*>(mem);
    b.bytes = bytes;
    b.w = w, b.h = h;
    wl_buffer_add_listener(b.buf, &kBufferListener, &b);
    return true;
}

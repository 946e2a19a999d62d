// The views' pixels. Each view has two shared-memory buffers: only what
// changed is copied into the one the compositor gave back (frame_copy.h),
// each rectangle damaged, and nothing is committed until the compositor has
// shown the last commit (its frame callback): a hidden surface gets no
// frames, and what changes meanwhile goes in with the next one.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "viewporter-client-protocol.h"
#include "win16/backend/wayland/view_listeners.h"
#include "win16/backend/wayland/wayland_backend.h"
#include "win16/gdi/surface.h"

namespace win16::backend {
namespace {

// Past this many rectangles waiting for a frame, they are merged into bands
// (frame_copy.h), few enough that the two buffers' ledger keeps them too.
constexpr std::size_t MOST_WAITING = 256;

}  // namespace

// Turns a surface's dirty rectangles into Wayland commits, view by view. present() clips the
// rectangles to each view and queues them as damage; commitView() sends them if no frame callback
// is pending and a buffer is free, and otherwise leaves them queued. onFrameDone() and
// onBufferRelease() call commitView() again once the obstacle is gone. ensureBuffers() makes both
// buffers inside one mapping, so freeBuffer() has to be run on both before either is made anew.
void WaylandBackend::freeBuffer(wl::ShmBuffer& buffer) {
    if (buffer.buffer) {
        wl_buffer_destroy(buffer.buffer);
    }
    if (buffer.mapping) {
        munmap(buffer.mapping, buffer.mappingSize);
    }
    // The link back to the view outlives the reset: onBufferRelease() needs it to find whose
    // commit is waiting.
    wl::View* view = buffer.view;
    buffer = wl::ShmBuffer{};
    buffer.view = view;
}

bool WaylandBackend::ensureBuffers(wl::View& view) {
    int width = std::max(1, view.source.width);
    int height = std::max(1, view.source.height);
    if (view.buffers[0].buffer && view.buffers[0].width == width && view.buffers[0].height == height) {
        return true;
    }
    for (auto& buffer : view.buffers) {
        freeBuffer(buffer);
    }
    view.ledger.reset(width, height);
    int stride = width * 4;
    std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    int fd = memfd_create("velvet-shadow", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size * FrameLedger::BUFFERS)) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    std::size_t total = size * FrameLedger::BUFFERS;
    void* mapping = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapping == MAP_FAILED) {
        close(fd);
        return false;
    }
    // Black, as a surface starts.
    static const std::uint32_t BLACK = 0xFF000000u;
    for (std::size_t p = 0; p < total; p += 4) {
        std::memcpy(static_cast<unsigned char*>(mapping) + p, &BLACK, 4);
    }
    // Only the first buffer records the mapping, so freeBuffer() unmaps it once; the second merely
    // points into it.
    view.buffers[0].mapping = static_cast<unsigned char*>(mapping);
    view.buffers[0].mappingSize = total;
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(total));
    for (int i = 0; i < FrameLedger::BUFFERS; ++i) {
        wl::ShmBuffer& buffer = view.buffers[i];
        buffer.data = static_cast<unsigned char*>(mapping) + size * i;
        buffer.size = size;
        buffer.width = width;
        buffer.height = height;
        buffer.stride = stride;
        buffer.buffer = wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(size * i), width, height, stride,
                                                  WL_SHM_FORMAT_ARGB8888);
        // libwayland keeps this address for the release event, so the ShmBuffer must not move
        // while its wl_buffer lives.
        wl_buffer_add_listener(buffer.buffer, &wl::BUFFER_LISTENER, &buffer);
    }
    // The buffers keep the pool's memory alive at the compositor, and the mapping outlasts the
    // descriptor, so both can go now.
    wl_shm_pool_destroy(pool);
    close(fd);
    return true;
}

void WaylandBackend::commitView(wl::View& view) {
    if (!view.surface || !view.configured || view.frame || !view.top->surface) {
        return;
    }
    if (view.damage.empty() && !view.wantCommit) {
        return;
    }
    if (!ensureBuffers(view)) {
        return;
    }
    int chosen = -1;
    for (int i = 0; i < FrameLedger::BUFFERS; ++i) {
        if (!view.buffers[i].busy) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        view.wantCommit = true;  // when one comes back
        return;
    }
    wl::ShmBuffer& buffer = view.buffers[chosen];
    // Both buffers are charged with the new damage before the chosen one is settled. If A went
    // into buffer 0 and B now goes into buffer 1, buffer 1 gets A and B, and buffer 0 still owes
    // B.
    view.ledger.changed(view.damage);
    std::vector<PixelRect> owed = view.ledger.take(chosen);
    Surface& surface = *view.top->surface;
    // What of the source the surface has (it may be smaller than its place).
    PixelRect inside{0, 0, std::min(view.source.width, surface.width() - view.source.x),
                     std::min(view.source.height, surface.height() - view.source.y)};
    // With a source 300 wide at x = 100 on a surface 350 wide, inside is 250 wide; the last 50
    // columns are not read from the surface.
    if (view.source.width > 0 && inside.width > 0 && inside.height > 0) {
        int stride = 0;
        const std::uint32_t* pixels = surface.pixels(stride);
        CopyRects(pixels, stride, view.source.x, view.source.y, buffer.data, buffer.stride,
                  ClipToSource(owed, inside));
    }
    wl_surface_attach(view.surface, buffer.buffer, 0, 0);
    buffer.busy = true;
    // Damage is relative to the last commit, so only this frame's rectangles are named, not the
    // older ones the buffer was also owed.
    for (const PixelRect& r : view.damage) {
        wl_surface_damage_buffer(view.surface, r.x, r.y, r.width, r.height);
    }
    view.damage.clear();
    view.wantCommit = false;
    if (view.viewport) {
        wp_viewport_set_destination(view.viewport, view.destWidth, view.destHeight);
    } else {
        wl_surface_set_buffer_scale(view.surface, view.bufferScale);
    }
    // The callback request belongs to the commit that follows it, so it has to come first; while
    // view.frame is set, commitView() sends nothing more.
    view.frame = wl_surface_frame(view.surface);
    wl_callback_add_listener(view.frame, &wl::FRAME_LISTENER, &view);
    wl_surface_commit(view.surface);
}

void WaylandBackend::present(SurfaceId id, Surface& surface) {
    wl::Top* top = byId(id);
    const std::vector<PixelRect>& rects = surface.takeDirty();
    if (!top || !top->shown || rects.empty()) {
        return;
    }
    for (auto& view : top->views) {
        std::vector<PixelRect> mine = ClipToSource(rects, view->source);
        view->damage.insert(view->damage.end(), mine.begin(), mine.end());
        if (view->damage.size() > MOST_WAITING) {
            // 257 waiting rectangles become at most 128, so two such frames, 256 in all, still fit
            // a buffer's list in the ledger without making it owe the whole picture.
            view->damage = MergeIntoBands(view->damage, MOST_WAITING / FrameLedger::BUFFERS);
        }
        commitView(*view);
    }
    wl_display_flush(display_);
}

void WaylandBackend::onFrameDone(wl::View& view) {
    if (view.frame) {
        wl_callback_destroy(view.frame);
        view.frame = nullptr;
    }
    commitView(view);
}

void WaylandBackend::onBufferRelease(wl::ShmBuffer& buffer) {
    buffer.busy = false;
    if (buffer.view && buffer.view->wantCommit) {
        commitView(*buffer.view);
    }
}

}  // namespace win16::backend

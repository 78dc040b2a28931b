#include "Platform/X11/X11ImagePresenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "Platform/X11/X11Library.h"

namespace qor::platform {

namespace {

// Room for the tiles of a typical frame before a put has to wait.
constexpr std::size_t kLeastSegmentBytes = std::size_t{4} << 20;

const xcb_visualtype_t* rootVisual(const xcb_screen_t* screen) {
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == screen->root_visual) return v.data;
        }
    }
    return nullptr;
}

}  // namespace

X11ImagePresenter::X11ImagePresenter(xcb_connection_t* connection, xcb_drawable_t drawable, Mode mode)
    : mConnection(connection), mDrawable(drawable) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen) {
        mDepth = screen->root_depth;
        // Pixel values are 0xRRGGBB on every 24-bit TrueColor server we know;
        // one with red in the low byte takes the bytes as they are.
        const xcb_visualtype_t* visual = rootVisual(screen);
        mSwapRedBlue = !(visual && visual->red_mask == 0xff);
    }
    mGc = xcb_generate_id(connection);
    const std::uint32_t noExposures[] = {0};
    xcb_create_gc(connection, mGc, drawable, XCB_GC_GRAPHICS_EXPOSURES, noExposures);
    if (mode == Mode::kAuto) {
        const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, X11Library::shmId());
        mShmAvailable = shm && shm->present;
    }
}

X11ImagePresenter::~X11ImagePresenter() {
    detachSegment();
    xcb_free_gc(mConnection, mGc);
}

void X11ImagePresenter::waitForServer() {
    if (!mFencePending) return;
    mFencePending = false;
    std::free(xcb_get_input_focus_reply(mConnection, mFence, nullptr));
}

void X11ImagePresenter::finish() {
    if (mShmSegment) {
        waitForServer();
        return;
    }
    std::free(xcb_get_input_focus_reply(mConnection, xcb_get_input_focus(mConnection), nullptr));
}

bool X11ImagePresenter::attachSegment(std::size_t bytes) {
    detachSegment();
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* data = shmat(id, nullptr, 0);
    if (data == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const std::uint32_t segment = xcb_generate_id(mConnection);
    // Checked once per segment: a remote server cannot reach our memory.
    xcb_generic_error_t* error =
        xcb_request_check(mConnection, xcb_shm_attach_checked(mConnection, segment, static_cast<std::uint32_t>(id), 0));
    // The segment goes away with its last user, also if we crash.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        std::free(error);
        shmdt(data);
        return false;
    }
    mShmSegment = segment;
    mShmId = id;
    mShmData = static_cast<std::uint8_t*>(data);
    mShmBytes = bytes;
    mShmOffset = 0;
    return true;
}

void X11ImagePresenter::detachSegment() {
    if (!mShmSegment) return;
    waitForServer();
    xcb_shm_detach(mConnection, mShmSegment);
    shmdt(mShmData);
    mShmSegment = 0;
    mShmId = -1;
    mShmData = nullptr;
    mShmBytes = 0;
    mShmOffset = 0;
}

void X11ImagePresenter::fitDrawable(std::int32_t width, std::int32_t height) {
    const std::size_t frameBytes =
        static_cast<std::size_t>(std::max(width, 1)) * 4 * static_cast<std::size_t>(std::max(height, 1));
    // Growing by doubling may leave up to twice a frame; only more than
    // that is a larger window's.
    if (mShmSegment && mShmBytes > std::max(2 * frameBytes, kLeastSegmentBytes)) detachSegment();
    if (mStrip.capacity() > frameBytes) std::vector<std::uint8_t>().swap(mStrip);
}

void X11ImagePresenter::convert(const std::uint8_t* pixels, std::int32_t stride, std::int32_t width,
                                std::int32_t height, std::uint8_t* out) const {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (std::int32_t row = 0; row < height; ++row) {
        const std::uint8_t* src = pixels + static_cast<std::ptrdiff_t>(row) * stride;
        std::uint8_t* dst = out + row * rowBytes;
        if (!mSwapRedBlue) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        // Whole pixels through restrict pointers: the compiler vectorises
        // this, while the byte stores it could not prove apart it did not.
        static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian words");
        const std::uint8_t* __restrict from = src;
        std::uint8_t* __restrict to = dst;
        for (std::int32_t i = 0; i < width; ++i) {
            std::uint32_t p;
            std::memcpy(&p, from + 4 * i, 4);
            p = ((p >> 16) & 0xFFu) | (p & 0xFF00u) | ((p & 0xFFu) << 16);
            std::memcpy(to + 4 * i, &p, 4);
        }
    }
}

void X11ImagePresenter::put(const std::uint8_t* pixels, std::int32_t stride, std::int32_t x, std::int32_t y,
                            std::int32_t width, std::int32_t height) {
    if (!pixels || width <= 0 || height <= 0) return;
    width = std::min(width, 32767);
    height = std::min(height, 32767);
    const std::size_t bytes = static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
    if (mShmAvailable) {
        // The server may still read what earlier puts left in the segment:
        // only going back to its start waits for the last of them.
        if (mShmOffset + bytes > mShmBytes) {
            waitForServer();
            mShmOffset = 0;
        }
        if (bytes > mShmBytes && !attachSegment(std::max({bytes, mShmBytes * 2, kLeastSegmentBytes}))) {
            mShmAvailable = false;
        }
    }
    if (mShmAvailable && mShmSegment) {
        const auto offset = static_cast<std::uint32_t>(mShmOffset);
        convert(pixels, stride, width, height, mShmData + offset);
        xcb_shm_put_image(mConnection, mDrawable, mGc, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 0, 0, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), mDepth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, mShmSegment, offset);
        mShmOffset += (bytes + 63) & ~std::size_t{63};
        // Replies come in order: the newest fence stands for every put.
        if (mFencePending) xcb_discard_reply(mConnection, mFence.sequence);
        mFence = xcb_get_input_focus(mConnection);
        mFencePending = true;
        return;
    }
    // Request length in 4-byte units, less the PutImage header.
    const std::size_t maxBytes = static_cast<std::size_t>(xcb_get_maximum_request_length(mConnection)) * 4 - 64;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const std::int32_t rowsPerStrip = static_cast<std::int32_t>(std::max<std::size_t>(1, maxBytes / rowBytes));
    for (std::int32_t row = 0; row < height; row += rowsPerStrip) {
        const std::int32_t rows = std::min(rowsPerStrip, height - row);
        mStrip.resize(rowBytes * static_cast<std::size_t>(rows));
        convert(pixels + static_cast<std::ptrdiff_t>(row) * stride, stride, width, rows, mStrip.data());
        xcb_put_image(mConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, mDrawable, mGc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y + row), 0, mDepth, static_cast<std::uint32_t>(mStrip.size()),
                      mStrip.data());
    }
}

}  // namespace qor::platform

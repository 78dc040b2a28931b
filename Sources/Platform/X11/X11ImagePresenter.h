#pragma once
// Copies finished R, G, B, X pixels into one X drawable: through a shared
// memory segment (MIT-SHM) when the server offers one, else with plain
// PutImage requests in strips that fit the server's request size. Owned by
// its surface; UI thread, on the surface's connection.
#include <xcb/xcb.h>

#include <cstdint>
#include <vector>

namespace qor::platform {

class X11ImagePresenter {
public:
    enum class Mode { kAuto, kPutImage };

    X11ImagePresenter(xcb_connection_t* connection, xcb_drawable_t drawable, Mode mode = Mode::kAuto);
    X11ImagePresenter(const X11ImagePresenter&) = delete;
    X11ImagePresenter& operator=(const X11ImagePresenter&) = delete;
    ~X11ImagePresenter();

    // Copies `width` × `height` pixels from `pixels` (rows `stride` bytes
    // apart) to (x, y) of the drawable. Queued requests only; the caller
    // flushes.
    void put(const std::uint8_t* pixels, std::int32_t stride, std::int32_t x, std::int32_t y, std::int32_t width,
             std::int32_t height);
    // The drawable is now `width` x `height`: a segment or strip buffer
    // left from a larger one is given back (the next put makes a fitting one).
    void fitDrawable(std::int32_t width, std::int32_t height);
    bool usesSharedMemory() const { return mShmSegment != 0; }
    // Bytes held for puts: the shared segment and the strip buffer.
    std::size_t heldBytes() const { return mShmBytes + mStrip.capacity(); }
    // Waits until the server has read everything put so far (benchmarks).
    void finish();

private:
    bool attachSegment(std::size_t bytes);
    void detachSegment();
    void waitForServer();
    // Rows of server pixels from R, G, B, X rows.
    void convert(const std::uint8_t* pixels, std::int32_t stride, std::int32_t width, std::int32_t height,
                 std::uint8_t* out) const;

    xcb_connection_t* mConnection;
    xcb_drawable_t mDrawable;
    xcb_gcontext_t mGc = 0;
    std::uint8_t mDepth = 24;
    bool mSwapRedBlue = true;
    bool mShmAvailable = false;
    std::uint32_t mShmSegment = 0;  // the server's id; 0 without
    int mShmId = -1;
    std::uint8_t* mShmData = nullptr;
    std::size_t mShmBytes = 0;
    // Where the next put goes: a frame's tiles follow one another in the
    // segment, so only a wrap waits for the server.
    std::size_t mShmOffset = 0;
    // A request sent behind the last shared-memory put: once its reply is
    // in, the server is done reading the segment.
    bool mFencePending = false;
    xcb_get_input_focus_cookie_t mFence{};
    std::vector<std::uint8_t> mStrip;
};

}  // namespace qor::platform

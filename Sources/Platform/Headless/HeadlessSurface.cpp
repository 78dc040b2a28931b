/*
 * A window surface without a window: it keeps its pixels in memory and talks to its sink through
 * facts. Frames are in points, and the framebuffer is their size times the backing scale, at four
 * bytes a pixel. Invalidated areas gather into one queued paint, and present() copies the drawn
 * pixels back in. Closing is in two steps: the surface goes quiet at once, and the release fact
 * follows from the system's queue.
 */
#include "Platform/Headless/HeadlessSurface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Platform/Headless/HeadlessWindowSystem.h"
#include "Platform/Headless/PngFile.h"

namespace qor::platform {

namespace {

std::int32_t devicePixels(double points, double scale) {
    const double pixels = std::round(points * scale);
    return pixels > 0 && pixels < 65536 ? static_cast<std::int32_t>(pixels) : 0;
}

bool isEmpty(const PixelRect& r) { return r.w <= 0 || r.h <= 0; }

// The smallest rectangle around both: {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0, 30, 15}. An
// empty one adds nothing, whatever its position.
PixelRect unite(const PixelRect& a, const PixelRect& b) {
    if (isEmpty(a)) return b;
    if (isEmpty(b)) return a;
    const std::int32_t left = std::min(a.x, b.x);
    const std::int32_t top = std::min(a.y, b.y);
    const std::int32_t right = std::max(a.x + a.w, b.x + b.w);
    const std::int32_t bottom = std::max(a.y + a.h, b.y + b.h);
    return {left, top, right - left, bottom - top};
}

}  // namespace

HeadlessSurface::HeadlessSurface(HeadlessWindowSystem& system, const SurfaceOptions& options, SurfaceSink* sink)
    : mSystem(system), mOptions(options), mSink(sink), mFrame(options.frame) {
    const std::vector<Screen> screens = system.screens();
    // The scale must be known before the framebuffer is sized; without a screen it keeps its
    // initial value.
    if (!screens.empty()) mScale = screens.front().backingScale;
    sizeFramebuffer();
}

HeadlessSurface::~HeadlessSurface() = default;

void HeadlessSurface::sizeFramebuffer() {
    const std::int32_t width = devicePixels(mFrame.w, mScale);
    const std::int32_t height = devicePixels(mFrame.h, mScale);
    if (width == mPixelWidth && height == mPixelHeight) return;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height), 0);
    const std::int32_t keepWidth = std::min(width, mPixelWidth);
    // Keeps the overlapping top left part, pixel for pixel without rescaling; newly gained area is
    // zero. Rows are copied singly because the row length may differ between the two buffers.
    for (std::int32_t y = 0; y < std::min(height, mPixelHeight); ++y) {
        std::memcpy(&pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 4],
                    &mPixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(mPixelWidth) * 4],
                    static_cast<std::size_t>(keepWidth) * 4);
    }
    mPixels.swap(pixels);
    mPixelWidth = width;
    mPixelHeight = height;
}

void HeadlessSurface::setFrame(const PointRect& frame) {
    mFrame = frame;
    sizeFramebuffer();
}

void HeadlessSurface::setBackingScale(double scale) {
    // The negated comparison also turns away a scale that is not a number.
    if (!(scale > 0) || scale == mScale) return;
    mScale = scale;
    sizeFramebuffer();
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kScaleChange;
    fact.scale = scale;
    // Sent after resizing, so a sink that reacts to the fact finds the framebuffer at its new
    // size.
    mSystem.sendFact(*this, fact);
}

void HeadlessSurface::invalidate(const PixelRect& rect) {
    if (isEmpty(rect) || mClosed) return;
    const bool queued = !isEmpty(mPendingPaint);
    mPendingPaint = unite(mPendingPaint, rect);
    // Only the first rectangle queues a delivery; later ones widen the pending area until it runs.
    if (!queued) mSystem.enqueue([this] { deliverPaint(); });
}

void HeadlessSurface::deliverPaint() {
    const PixelRect rect = mPendingPaint;
    // Cleared before the sink is called, so an invalidate() made while painting queues a fresh
    // paint instead of being lost.
    mPendingPaint = PixelRect{};
    if (isEmpty(rect)) return;
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kPaint;
    fact.rect = rect;
    deliver(fact);
}

void HeadlessSurface::present(const PresentedPixels& block) {
    // Recorded even when the block carries no pixels or lies wholly outside the framebuffer.
    mFrames.push_back({block.rect, block.points});
    if (!block.pixels) return;
    // Parts outside the framebuffer are dropped, as a window clips them.
    const std::int32_t left = std::max(block.rect.x, 0);
    const std::int32_t top = std::max(block.rect.y, 0);
    const std::int32_t right = std::min(block.rect.x + block.rect.w, mPixelWidth);
    const std::int32_t bottom = std::min(block.rect.y + block.rect.h, mPixelHeight);
    if (right <= left || bottom <= top) return;
    for (std::int32_t y = top; y < bottom; ++y) {
        // Skips the clipped rows and columns of the source: with rect.x at -3, left is 0 and each
        // row starts 12 bytes in. The stride is in bytes.
        const std::uint8_t* src = block.pixels + static_cast<std::ptrdiff_t>(y - block.rect.y) * block.stride +
                                  static_cast<std::ptrdiff_t>(left - block.rect.x) * 4;
        std::memcpy(&mPixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(mPixelWidth) +
                              static_cast<std::size_t>(left)) *
                             4],
                    src, static_cast<std::size_t>(right - left) * 4);
    }
}

void HeadlessSurface::takeKeyFocus() {
    if (!mClosed) mSystem.giveKeyFocus(this);
}

void HeadlessSurface::returnKeyFocus() {
    // Gives the focus up only if this surface holds it, so another surface's focus is not
    // disturbed.
    if (hasKeyFocus()) mSystem.giveKeyFocus(nullptr);
}

bool HeadlessSurface::hasKeyFocus() const { return mSystem.mKeyFocus == this; }

void HeadlessSurface::close() {
    if (mClosed) return;
    // Set first: from here on deliver() passes only the release, and takeKeyFocus() can no longer
    // win the focus back. A second close() does nothing, so the release is queued once.
    mClosed = true;
    mVisible = false;
    if (hasKeyFocus()) mSystem.giveKeyFocus(nullptr);
    SurfaceFact fact;
    fact.kind = SurfaceFact::Kind::kRelease;
    mSystem.enqueue([this, fact] { deliver(fact); });
}

void HeadlessSurface::deliver(const SurfaceFact& fact) {
    if (mReleased) return;
    // A closed surface hears nothing more but its release.
    if (mClosed && fact.kind != SurfaceFact::Kind::kRelease) return;
    // Marked before the sink runs, so nothing delivered from inside that call reaches it again.
    // The sink call is the last step, and no member is read after it.
    if (fact.kind == SurfaceFact::Kind::kRelease) mReleased = true;
    if (mSink) mSink->onSurfaceFact(*this, fact);
}

bool HeadlessSurface::writePng(const std::string& path, std::string* error) const {
    // Rows are stored without padding, so the stride is the width times four.
    return writePngFile(path, mPixels.data(), mPixelWidth, mPixelHeight, mPixelWidth * 4, error);
}

}  // namespace qor::platform

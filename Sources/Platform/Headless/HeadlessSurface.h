#pragma once
// A surface of the headless window system: an RGBX framebuffer of its size
// in device pixels that present() copies into, a log of presented frames,
// and the window state the editor set (shown, raised, minimised, parent,
// key focus, closed). Owned by its window system; UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/WindowSystem.h"

namespace qor::platform {

class HeadlessWindowSystem;

class HeadlessSurface : public Surface {
public:
    // One present() call as the surface received it.
    struct Frame {
        PixelRect rect;
        PointRect points;
    };

    HeadlessSurface(HeadlessWindowSystem& system, const SurfaceOptions& options, SurfaceSink* sink);
    HeadlessSurface(const HeadlessSurface&) = delete;
    HeadlessSurface& operator=(const HeadlessSurface&) = delete;
    ~HeadlessSurface() override;

    PointRect frame() override { return mFrame; }
    void setFrame(const PointRect& frame) override;
    void setVisible(bool visible) override { mVisible = visible; }
    double backingScale() override { return mScale; }
    void invalidate(const PixelRect& rect) override;
    void present(const PresentedPixels& pixels) override;
    void raise() override { ++mRaiseCount; }
    void minimise() override { mMinimised = true; }
    void setChildOf(Surface* parent) override { mParent = parent; }
    void takeKeyFocus() override;
    // The desktop's own windows hold the focus after.
    void returnKeyFocus() override;
    void passKeyOn(const SurfaceFact& fact) override { mPassedKeys.push_back(fact); }
    void close() override;

    // ---- The desktop's side (tests) ----

    // A new backing scale: the framebuffer is resized and kScaleChange queued.
    void setBackingScale(double scale);

    const SurfaceOptions& options() const { return mOptions; }
    bool isVisible() const { return mVisible; }
    bool isMinimised() const { return mMinimised; }
    bool isClosed() const { return mClosed; }
    bool isReleased() const { return mReleased; }
    bool hasKeyFocus() const;
    std::int32_t raiseCount() const { return mRaiseCount; }
    // Keys the editor handed back to the desktop.
    const std::vector<SurfaceFact>& passedKeys() const { return mPassedKeys; }
    Surface* parent() const { return mParent; }

    // Framebuffer: pixelWidth() × pixelHeight() pixels of R, G, B, X.
    std::int32_t pixelWidth() const { return mPixelWidth; }
    std::int32_t pixelHeight() const { return mPixelHeight; }
    const std::vector<std::uint8_t>& pixels() const { return mPixels; }
    const std::vector<Frame>& frames() const { return mFrames; }
    void clearFrames() { mFrames.clear(); }
    // The framebuffer as an RGB PNG file; false with the reason in `error`.
    bool writePng(const std::string& path, std::string* error) const;

private:
    friend class HeadlessWindowSystem;

    // Sizes the framebuffer to the frame at the scale, keeping what overlaps.
    void sizeFramebuffer();
    // Runs on the UI thread when a queued fact comes up.
    void deliver(const SurfaceFact& fact);
    void deliverPaint();

    HeadlessWindowSystem& mSystem;
    const SurfaceOptions mOptions;
    SurfaceSink* mSink;
    PointRect mFrame;
    double mScale = 1.0;
    bool mVisible = false;
    bool mMinimised = false;
    bool mClosed = false;
    bool mReleased = false;
    std::int32_t mRaiseCount = 0;
    Surface* mParent = nullptr;
    std::int32_t mPixelWidth = 0;
    std::int32_t mPixelHeight = 0;
    std::vector<std::uint8_t> mPixels;
    std::vector<Frame> mFrames;
    std::vector<SurfaceFact> mPassedKeys;
    PixelRect mPendingPaint;  // empty when no paint is queued
};

}  // namespace qor::platform

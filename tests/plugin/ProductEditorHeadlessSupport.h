#pragma once
// The product's editor on a headless desktop: the same instance and view as
// CProductEditorFixture makes, attached to a window of a headless window
// system whose clock is virtual, the instance fed block by block as time
// moves on, and frames drawn single-threaded (or by N render threads) for
// golden images. Everything is deterministic: the same steps give the same
// pixels on every run.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CPinkNoise.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "ProductEditorSupport.h"

namespace qor {

class CHeadlessRenderDriver;
class CPresetManager;
class CView;

namespace platform {
class HeadlessSurface;
}

namespace test {

class CHeadlessEditorFixture : public CProductEditorFixture {
protected:
    // The instance's input while time moves on.
    enum class Input { kSilence, kNoiseAndBursts };

    static constexpr double kRate = 48000.0;
    static constexpr std::int32_t kBlock = 480;  // 10 ms

    CHeadlessEditorFixture();
    ~CHeadlessEditorFixture() override;
    void TearDown() override;

    // The editor at UI scale `scale` ("ui-scale", so "VisualScale" too) on
    // the headless desktop, its instance processing `channels` inputs and
    // outputs at 48 kHz (every input the same signal), run until it has
    // settled.
    void openHeadless(const char* scale = "1.0", std::int32_t channels = 2);
    void wait(std::chrono::milliseconds span) override { advance(static_cast<double>(span.count())); }
    // Moves virtual time on by `ms` in 10 ms steps; each step runs one
    // block of `input` through the instance first, then the due timers and
    // queued calls, then the reports for the host.
    void advance(double ms);
    // One whole frame of the window shown by the root view at `window`
    // (below "ui"), `backingScale` device pixels per point, drawn by
    // `workers` render threads besides this one; "" or the error's text.
    std::string frame(std::int32_t workers = 0, double backingScale = 1.0,
                      const std::string& window = "main-window");
    // The same for the newest shown window (a popup, the preset manager,
    // settings), one device pixel per point.
    std::string frameNewestWindow(std::int32_t workers = 0);
    // The framed window's surface (null before a frame).
    platform::HeadlessSurface* surface() const { return mSurface; }
    // Of the last frame: R, G, B, X bytes, rows width * 4 apart.
    const std::vector<std::uint8_t>& pixels() const;
    std::int32_t width() const;
    std::int32_t height() const;
    // The last frame as an RGB PNG; "" or the reason it failed.
    std::string writePng(const std::string& path) const;
    // The last frame against tests/UI/goldens/<name>.png (QOR_UPDATE_GOLDENS
    // writes it). `tolerance` per channel only where content is resampled.
    void expectGolden(const std::string& name, std::int32_t tolerance = 0) const;

    // Pointer input as the desktop sends it, in points of the last framed
    // window; the facts are delivered before these return.
    void hover(double x, double y);
    void press(double x, double y, bool pressed, std::uint32_t modifiers = 0);
    // Two clicks at (x, y), the second a double click.
    void doubleClick(double x, double y);
    // A key pressed and released: `key`, or the character `c` with kNone.
    void typeKey(platform::Key key, char32_t c = 0, std::uint32_t modifiers = 0);
    // Each character of UTF-8 `text` typed in turn.
    void typeText(const std::string& text);
    // Press at `from`, moves in `steps` to `to`, release there.
    void drag(double fromX, double fromY, double toX, double toY, std::int32_t steps = 8);
    // The centre of the view at `path` (below "ui") in points of its window.
    bool centreOf(const std::string& path, double& x, double& y) const;
    // A click on the top bar's Presets button, then 300 ms: the manager of
    // the window it opened (null when none is open).
    CPresetManager* togglePresetManager();

    Input input = Input::kSilence;
    std::unique_ptr<platform::HeadlessWindowSystem> desktop;

private:
    void runBlock();
    // The root view at `window` after its surface became the framed one;
    // null when it shows no window.
    CView* useWindow(const std::string& window);
    CView* useWindow(CView* root);
    std::string frameOf(CView* root, std::int32_t workers, double backingScale);

    std::unique_ptr<CHeadlessRenderDriver> mDriver;
    platform::HeadlessSurface* mSurface = nullptr;
    qorhost::CPinkNoise mNoise;
    std::int64_t mSample = 0;
    std::vector<std::vector<double>> mIn;
    std::vector<std::vector<double>> mOut;
};

}  // namespace test
}  // namespace qor

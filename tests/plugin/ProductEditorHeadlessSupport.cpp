/*
 * Runs the product's editor on a virtual desktop, so that a test decides when time passes, when
 * input arrives and when a frame is drawn. openHeadless comes first: it makes the desktop, the
 * instance and the view, and starts the test signal. From then on advance moves audio, desktop
 * clock and host reports together, while the pointer and key helpers go to whichever surface
 * useWindow chose last. The frame calls choose a surface too, so framing a popup also redirects
 * later input, pixels and golden comparisons to it.
 */
#include "ProductEditorHeadlessSupport.h"

#include <cmath>

#include "Audio/WrapperTestSupport.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "UI/CPresetManager.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/Headless/CHeadlessRenderDriver.h"
#include "UI/Headless/GoldenTestSupport.h"

namespace qor::test {

namespace {

// Not a window of any X server: the headless desktop takes any handle.
constexpr std::uintptr_t kHostWindow = 0x51;

// The signal: pink noise about 20 dB below full scale, and every half
// second a 150 ms burst of 1 kHz peaking at -6 dBFS.
constexpr double kNoiseGain = 0.25;
// This is 10^(-6/20), the linear amplitude of -6 dB.
constexpr double kBurstPeak = 0.5011872336272722;
// Counted in samples, so both spans hold only at kRate: 24000 / 48000 is 500 ms and 7200 / 48000
// is 150 ms.
constexpr std::int64_t kBurstPeriod = 24000;
constexpr std::int64_t kBurstLength = 7200;
// Sizes the pointer arrays in runBlock; openHeadless refuses a larger channel count before any
// buffer is made.
constexpr std::size_t kMaxChannels = 8;

}  // namespace

// Constructor and destructor are defined here because the header only declares
// CHeadlessRenderDriver, and the unique_ptr that owns it needs the full type to delete it.
CHeadlessEditorFixture::CHeadlessEditorFixture() = default;

CHeadlessEditorFixture::~CHeadlessEditorFixture() = default;

void CHeadlessEditorFixture::TearDown() {
    // The driver was built on a reference to the surface, so it goes before the editor closes that
    // surface.
    mDriver.reset();
    mSurface = nullptr;
    CProductEditorFixture::TearDown();
    // The base class releases both objects but leaves the pointers set, so they are cleared here.
    editor = nullptr;
    wrapper = nullptr;
    // Surfaces the editor closed hand their release to the views on the queue.
    if (desktop) desktop->drainPosts();
    // The desktop goes last: the editor was given a raw pointer to it and uses it until it is
    // removed.
    desktop.reset();
}

// The order matters: the desktop exists before the editor is told to use it, rate and channel
// layout are set before processing starts, and useDesktop comes before attached, which opens the
// window there.
void CHeadlessEditorFixture::openHeadless(const char* scale, std::int32_t channels) {
    ASSERT_TRUE(channels >= 1 && static_cast<std::size_t>(channels) <= kMaxChannels) << channels;
    desktop = std::make_unique<platform::HeadlessWindowSystem>();
    platform::Screen screen;
    screen.frame = screen.visible = {0, 0, 3840, 2160};
    desktop->setScreens({screen});
    makeEditor(scale);
    // A failed ASSERT inside makeEditor returns from makeEditor only, so the failure has to be
    // checked again before wrapper is used.
    ASSERT_FALSE(HasFatalFailure());
    wrapper->setSampleRate(kRate);
    // Arranged as a host would, so that the channels have names.
    Steinberg::Vst::SpeakerArrangement arrangement = (Steinberg::Vst::SpeakerArrangement{1} << channels) - 1;
    // One speaker bit per channel, the same for input and output: 2 channels give (1 << 2) - 1 =
    // 3, and 8 give 255.
    wrapper->setBusArrangements(&arrangement, 1, &arrangement, 1);
    wrapper->setChannelCounts(channels, 0, channels);
    wrapper->setInputFormat(true, false);
    wrapper->setOutputFormat(true, false);
    wrapper->startProcessing();
    // Each editor hears the signal from its start.
    mNoise = qorhost::CPinkNoise();
    mSample = 0;
    input = Input::kSilence;
    mIn.assign(static_cast<std::size_t>(channels), std::vector<double>(kBlock, 0.0));
    mOut.assign(static_cast<std::size_t>(channels), std::vector<double>(kBlock, 0.0));
    editor->useDesktop(desktop.get());
    ASSERT_EQ(editor->attached(reinterpret_cast<void*>(kHostWindow), Steinberg::kPlatformTypeX11EmbedWindowID),
              Steinberg::kResultOk)
        << faults();
    // Thirty blocks of silence, since input was reset above; a test switches to the noise
    // afterwards.
    advance(300);
    // Input before the first frame goes to the main window.
    ASSERT_NE(useWindow("main-window"), nullptr) << faults();
}

// Fills one block, with the same sample on every channel, and processes it. mSample counts on
// through silence, so burst times are measured from opening the editor and not from the moment
// input is switched. The noise generator moves only while its signal is selected.
void CHeadlessEditorFixture::runBlock() {
    for (std::int32_t n = 0; n < kBlock; ++n, ++mSample) {
        double x = 0.0;
        if (input == Input::kNoiseAndBursts) {
            x = kNoiseGain * mNoise.next();
            const std::int64_t phase = mSample % kBurstPeriod;
            if (phase < kBurstLength) {
                // The phase restarts with every burst, so the sine begins at zero; 150 ms of 1 kHz
                // is 150 whole cycles, so it also ends near zero, without a step.
                x += kBurstPeak * std::sin(2.0 * M_PI * 1000.0 * static_cast<double>(phase) / kRate);
            }
        }
        for (std::vector<double>& channel : mIn) channel[static_cast<std::size_t>(n)] = x;
    }
    void* inputs[kMaxChannels];
    void* outputs[kMaxChannels];
    for (std::size_t c = 0; c < mIn.size() && c < kMaxChannels; ++c) {
        inputs[c] = mIn[c].data();
        outputs[c] = mOut[c].data();
    }
    wrapper->processBlock(inputs, outputs, kBlock);
}

void CHeadlessEditorFixture::advance(double ms) {
    constexpr double kStep = 1000.0 * kBlock / kRate;
    // Rounds to the nearest whole step, an exact half going down: 26 ms runs three steps, 25 ms
    // runs two, and 5 ms or less runs none.
    for (double done = 0.0; done + 0.5 * kStep < ms; done += kStep) {
        runBlock();
        desktop->advance(kStep);
        wrapper->deliverReports();
    }
}

CView* CHeadlessEditorFixture::useWindow(const std::string& window) { return useWindow(view(window)); }

// Makes the surface behind `root` the current one. On null, a view without a window or a surface
// of another kind it returns null and leaves the previous surface and driver in place.
CView* CHeadlessEditorFixture::useWindow(CView* root) {
    CWindowRenderer* shown = root ? root->getWindow() : nullptr;
    auto* target = shown ? dynamic_cast<platform::HeadlessSurface*>(shown->contentSurface) : nullptr;
    if (!target) return nullptr;
    // A driver belongs to one surface, so it is rebuilt only on a change and kept across frames of
    // the same window.
    if (target != mSurface) {
        mDriver = std::make_unique<CHeadlessRenderDriver>(*target);
        mSurface = target;
    }
    return root;
}

namespace {

// The root view of the window presenting into `surface`, below `o`.
CView* rootViewOf(CObject* o, const platform::Surface* surface) {
    auto* v = dynamic_cast<CView*>(o);
    CWindowRenderer* window = v ? v->getWindow() : nullptr;
    // Inner views can report the window as well, so a view counts only if the window names it as
    // its root.
    if (window && window->rootView == v && window->contentSurface == surface) return v;
    for (std::int32_t i = 0; i < o->getChildCount(); ++i) {
        if (CView* found = rootViewOf(o->getChild(i), surface)) return found;
    }
    return nullptr;
}

}  // namespace

std::string CHeadlessEditorFixture::frame(std::int32_t workers, double backingScale, const std::string& window) {
    CView* root = useWindow(window);
    if (!root) return "no window shown by " + window;
    return frameOf(root, workers, backingScale);
}

std::string CHeadlessEditorFixture::frameNewestWindow(std::int32_t workers) {
    const std::vector<platform::HeadlessSurface*> all = desktop->surfaces();
    // Walks the list from its end and stops at the first surface that is open and visible; if no
    // view tree belongs to it, the result is a message and older windows are not tried.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if ((*it)->isClosed() || !(*it)->isVisible()) continue;
        CView* root = useWindow(rootViewOf(editor->getUIRoot(), *it));
        return root ? frameOf(root, workers, 1.0) : "no view tree draws the newest window";
    }
    return "no window shown";
}

// Needs useWindow to have succeeded for `root` first, since mDriver draws into the surface chosen
// there.
std::string CHeadlessEditorFixture::frameOf(CView* root, std::int32_t workers, double backingScale) {
    // The whole window, not only what changed since the last frame.
    root->invalidate();
    root->invalidateChilds();
    CError* error = mDriver->renderViewTree(root, backingScale, workers);
    // The text is copied out before the error is destroyed.
    const std::string text = CError::getText(error).narrowCopy().c_str();
    CError::destroy(error);
    return text;
}

const std::vector<std::uint8_t>& CHeadlessEditorFixture::pixels() const {
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<std::uint8_t> kNone;
    return mSurface ? mSurface->pixels() : kNone;
}

std::int32_t CHeadlessEditorFixture::width() const { return mSurface ? mSurface->pixelWidth() : 0; }

std::int32_t CHeadlessEditorFixture::height() const { return mSurface ? mSurface->pixelHeight() : 0; }

std::string CHeadlessEditorFixture::writePng(const std::string& path) const {
    if (!mSurface) return "no frame";
    std::string error;
    return mSurface->writePng(path, &error) ? std::string() : error;
}

void CHeadlessEditorFixture::expectGolden(const std::string& name, std::int32_t tolerance) const {
    ASSERT_NE(mSurface, nullptr) << "no frame";
    expectMatchesGolden(*mSurface, name, tolerance);
}

void CHeadlessEditorFixture::hover(double x, double y) {
    ASSERT_NE(mSurface, nullptr) << "no frame";
    desktop->sendMouseMove(*mSurface, x, y);
    desktop->drainPosts();
}

// The click count is fixed at 1, so two calls in a row do not make a double click; doubleClick
// sends the count that does.
void CHeadlessEditorFixture::press(double x, double y, bool pressed, std::uint32_t modifiers) {
    ASSERT_NE(mSurface, nullptr) << "no frame";
    desktop->sendMouseButton(*mSurface, x, y, platform::kButtonLeft, pressed, 1, modifiers);
    desktop->drainPosts();
}

void CHeadlessEditorFixture::doubleClick(double x, double y) {
    ASSERT_NE(mSurface, nullptr) << "no frame";
    hover(x, y);
    for (std::int32_t count = 1; count <= 2; ++count) {
        desktop->sendMouseButton(*mSurface, x, y, platform::kButtonLeft, true, count);
        // Delivered after each event, so the first click has been handled before the second one
        // arrives.
        desktop->drainPosts();
        desktop->sendMouseButton(*mSurface, x, y, platform::kButtonLeft, false, count);
        desktop->drainPosts();
    }
}

void CHeadlessEditorFixture::typeKey(platform::Key key, char32_t c, std::uint32_t modifiers) {
    ASSERT_NE(mSurface, nullptr) << "no frame";
    desktop->sendKey(*mSurface, key, c, true, modifiers);
    desktop->drainPosts();
    desktop->sendKey(*mSurface, key, c, false, modifiers);
    desktop->drainPosts();
}

void CHeadlessEditorFixture::typeText(const std::string& text) {
    CString wide;
    wide.assignUTF8(text.c_str());
    for (std::int32_t i = 0; i < wide.length(); ++i) typeKey(platform::Key::kNone, static_cast<char32_t>(wide[i]));
}

// The last move has t = 1 and lands exactly on the target, where the button is released. From 0 to
// 80 in 8 steps the moves stop at 10, 20 and so on up to 80, taking 80 ms of virtual time. With no
// steps the pointer goes straight from press to release.
void CHeadlessEditorFixture::drag(double fromX, double fromY, double toX, double toY, std::int32_t steps) {
    hover(fromX, fromY);
    press(fromX, fromY, true);
    for (std::int32_t i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        hover(fromX + t * (toX - fromX), fromY + t * (toY - fromY));
        advance(10);
    }
    press(toX, toY, false);
}

CPresetManager* CHeadlessEditorFixture::togglePresetManager() {
    CView* button = view("main-window.top.presets");
    if (!button) return nullptr;
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in this
    // function.
    EXPECT_EQ(send(button, "mouse-press"), "");
    EXPECT_EQ(send(button, "mouse-release"), "");
    advance(300);
    CView* main = view("main-window");
    // The manager is looked for below each child of the main window; after a click that closed it
    // nothing is found and the result is null.
    for (std::int32_t i = 0; main && i < main->getChildCount(); ++i) {
        if (auto* m = dynamic_cast<CPresetManager*>(main->getChild(i)->findObject(CString(".manager")))) return m;
    }
    return nullptr;
}

// Leaves x and y untouched when it returns false.
bool CHeadlessEditorFixture::centreOf(const std::string& path, double& x, double& y) const {
    CView* v = view(path);
    const CViewArea* area = v ? v->getArea() : nullptr;
    CWindowRenderer* window = v ? v->getWindow() : nullptr;
    if (!area || !window) return false;
    const double scale = window->getPixelScale() > 0.0 ? window->getPixelScale() : 1.0;
    // Area rectangles are in pixels and pointer input in points: x = 100 and w = 40 at scale 2
    // give (100 + 20) / 2 = 60.
    x = (area->totalRect.x + 0.5 * area->totalRect.w) / scale;
    y = (area->totalRect.y + 0.5 * area->totalRect.h) / scale;
    return true;
}

}  // namespace qor::test

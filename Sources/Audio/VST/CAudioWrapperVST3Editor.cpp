#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "Platform/MainLoop.h"
#include "Audio/VST/CVST3LoopHandler.h"
#include "Audio/VST/CVST3RunLoop.h"
#include "Platform/X11/X11WindowSystem.h"

namespace qor {

using namespace Steinberg;

namespace {

const char* const kDocument = "UserInterface.xml";
const char* const kRendererPath = "ui.main-window.window-renderer";
// The product's default size at the size picker's largest scale (200 %).
constexpr std::int32_t kFallbackMaxWidth = 1960;
constexpr std::int32_t kFallbackMaxHeight = 1280;

ViewRect sizeRect(std::int32_t width, std::int32_t height) { return ViewRect(0, 0, width, height); }

// Facts of the blank child window: nothing draws into it.
class CBlankSink : public platform::SurfaceSink {
public:
    void onSurfaceFact(platform::Surface&, const platform::SurfaceFact&) override {}
};

CBlankSink gBlankSink;

}  // namespace

CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(CAudioWrapperVST3* wrapper)
    : EditorView(wrapper), mWrapper(wrapper) {
    // Hosts ask for the size before they attach the view: the desktop's
    // scale is read from the display now.
    mDisplayScale = platform::X11WindowSystem::displayScale(nullptr, &mDisplayScreens);
    mAppliedScale = pixelScale();
    rect = wrapperSize();
    fitSize(rect);
    // A host makes its window from getSize: the status row must be on the
    // screen from the start.
    fitOwnSize(rect);
    mAudioRoot = wrapper->getRoot();
}

CAudioWrapperVST3Editor::~CAudioWrapperVST3Editor() {
    stopRunLoop();
    releaseUIRoot();
}

tresult PLUGIN_API CAudioWrapperVST3Editor::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, IPlugViewContentScaleSupport::iid, IPlugViewContentScaleSupport)
    QUERY_INTERFACE(iid, obj, IPlugView::iid, IPlugView)
    return FObject::queryInterface(iid, obj);
}

std::uint32_t CAudioWrapperVST3Editor::getChildWindow() const {
    return mWindowSystem ? mWindowSystem->embeddedWindow() : 0;
}

// ---------------------------------------------------------------------------
// Attachment

tresult PLUGIN_API CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type) {
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::attached(void* parent, FIDString type) {
    if (mUIRoot || mWindowSystem) return kResultFalse;
    if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;

    // The host's run loop is the only thread the editor may draw and read
    // input on.
    Linux::IRunLoop* loop = nullptr;
    if (!plugFrame || plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk ||
        !loop) {
        CError::printAndDestroy(CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                            "@qorstr_CAudioWrapperVST3Editor_attached_NoRunLoop The host offers no "
                                            "run loop; the editor cannot open."));
        return kResultFalse;
    }
    auto adapter = std::make_unique<CVST3RunLoop>(loop);
    loop->release();
    const auto parentWindow = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parent));
    std::string reason;
    std::unique_ptr<platform::X11WindowSystem> system;
    if (!mDesktop) system = platform::X11WindowSystem::open(*adapter, reason);
    if (system && !system->windowExists(parentWindow)) {
        reason = "the host's window " + std::to_string(parentWindow) + " does not exist";
        system.reset();
    }
    if (!system && !mDesktop) {
        CError* error = CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                    "@qorstr_CAudioWrapperVST3Editor_attached_NoWindow The editor window could not "
                                    "be opened: %1",
                                    CString(reason.c_str()));
        CSystem::showError(error);
        return kResultFalse;
    }

    const tresult result = EditorView::attached(parent, type);
    if (result != kResultOk) return result;

    CObject* root = nullptr;
    if (CError* error = CApplication::initRootObject(root, CString::empty)) {
        error = CError::add(error, QOR_ERR_LOC);
        CSystem::showError(error);
        // A failed attachment leaves the view unattached, ready for another.
        EditorView::removed();
        return kResultFalse;
    }
    mUIRoot = root;
    mLoopAdapter = std::move(adapter);
    mWindowSystem = std::move(system);
    platform::WindowSystem* const desktop = mDesktop ? mDesktop : mWindowSystem.get();
    if (mWindowSystem) {
        if (mContentScale > 0) mWindowSystem->setBackingScale(mContentScale);
        mWindowSystem->setEmbeddedResizeHandler(
            [this](std::int32_t width, std::int32_t height) { windowResized(width, height); });
    }

    // The renderer embeds its surface in the host's window.
    CError* const errors[] = {
        mUIRoot->setAttrInt(CString("IsVST3"), 1, true),
        mUIRoot->setAttrPointer(CString("BaseConnectorRootPtr"), &mAudioRoot, true),
        mUIRoot->setAttrPointer(CString("WindowSystemPtr"), desktop, true),
        mUIRoot->setAttrPointer(CString("ParentWindow"), parent, true),
        mUIRoot->setAttribute(CString("plugin-tech"), CString("VST3 PlugIn Technology by Steinberg"), true),
    };
    // The editor can still open without them.
    for (CError* error : errors)
        if (error) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC));

    // Until the module carries the editor document the view stays empty.
    CResourceReader::CResource document;
    if (CResourceReader::findResource(CString(kDocument), document)) {
        if (CError* error = mUIRoot->loadXMLData(CString(kDocument), false)) {
            error = CError::add(error, QOR_ERR_LOC);
            CSystem::showError(error);
            removed();
            return kResultFalse;
        }
        mWindowRenderer = mUIRoot->findObject(CString(kRendererPath));
        if (!mWindowRenderer) {
            removed();
            return kResultFalse;
        }
        if (mWindowSystem) mWindowSystem->setFillColour(backgroundColour());
    } else {
        platform::SurfaceOptions options;
        options.kind = platform::SurfaceKind::kEmbedded;
        options.parentHandle = parentWindow;
        const double scale = mWindowSystem ? mWindowSystem->backingScaleFor(options) : 1.0;
        options.frame = {0.0, 0.0, rect.getWidth() / scale, rect.getHeight() / scale};
        mBlankSurface = desktop->createSurface(options, &gBlankSink);
        if (mBlankSurface) mBlankSurface->setVisible(true);
        if (mWindowSystem) mWindowSystem->sync();
    }
    startRunLoop();
    // The window system knows the desktop's scale and screens now.
    followScale(false);
    // The editor's own size keeps within the screens now known, as a pick does.
    ViewRect own = rect;
    if (!mHostSized && fitOwnSize(own)) {
        rect = own;
        if (mWindowSystem) mWindowSystem->resizeEmbedded(rect.getWidth(), rect.getHeight());
    }
    // A host may have made its window from getSize before a scale it told
    // (or the desktop's) changed the view's size: it hears that size once.
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (mWindowSystem && plugFrame && mWindowSystem->windowSize(parentWindow, width, height) &&
        (width != rect.getWidth() || height != rect.getHeight())) {
        ViewRect size = rect;
        plugFrame->resizeView(this, &size);
    }
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::removed() {
    stopRunLoop();
    // A clipboard manager saves what was copied while the tree goes: the
    // host's thread waits for the two together, not one after the other.
    if (mWindowSystem) mWindowSystem->startClipboardHandOver();
    releaseUIRoot();
    if (mBlankSurface) mBlankSurface->close();
    mBlankSurface = nullptr;
    // Surfaces closed by the tree get their release before the connection goes.
    mWindowSystem.reset();
    mLoopAdapter.reset();
    return EditorView::removed();
}

void CAudioWrapperVST3Editor::releaseUIRoot() {
    mWindowRenderer = nullptr;
    if (!mUIRoot) return;
    mUIRoot->release();
    mUIRoot = nullptr;
}

// ---------------------------------------------------------------------------
// The host's run loop

void CAudioWrapperVST3Editor::startRunLoop() {
    if (mRunLoop || !plugFrame) return;
    Linux::IRunLoop* loop = nullptr;
    if (plugFrame->queryInterface(Linux::IRunLoop::iid, reinterpret_cast<void**>(&loop)) != kResultOk || !loop)
        return;
    auto* timer = new CVST3LoopHandler([](void* view) { static_cast<CAudioWrapperVST3Editor*>(view)->pump(); }, this);
    if (loop->registerTimer(timer, kPumpMilliseconds) != kResultOk) {
        timer->abandon();
        loop->release();
        return;
    }
    mPumpTimer = timer;
    mPumpInterval = kPumpMilliseconds;
    mRunLoop = loop;
    mWrapper->viewLoopStarted();
}

void CAudioWrapperVST3Editor::stopRunLoop() {
    if (!mRunLoop) return;
    mRunLoop->unregisterTimer(mPumpTimer);
    mPumpTimer->abandon();
    mPumpTimer = nullptr;
    mRunLoop->release();
    mRunLoop = nullptr;
    mWrapper->viewLoopStopped();
}

void CAudioWrapperVST3Editor::pump() {
    // The host may close and release the view from inside a report below.
    const IPtr<CAudioWrapperVST3Editor> self(this);
    // An "Xft.dpi" changed while open.
    followScale();
    platform::pumpMainLoop();
    mWrapper->deliverReports();
    if (!mRunLoop) return;
    const Linux::TimerInterval interval =
        mWindowSystem && mWindowSystem->isIdle() ? kIdlePumpMilliseconds : kPumpMilliseconds;
    if (interval == mPumpInterval) return;
    // A loop that refuses the new pace keeps the old one.
    mRunLoop->unregisterTimer(mPumpTimer);
    if (mRunLoop->registerTimer(mPumpTimer, interval) == kResultOk) {
        mPumpInterval = interval;
    } else {
        mRunLoop->registerTimer(mPumpTimer, mPumpInterval);
    }
}

tresult PLUGIN_API CAudioWrapperVST3Editor::setContentScaleFactor(ScaleFactor factor) {
    if (!(factor > 0.0f) || factor > 16.0f) return kInvalidArgument;
    mContentScale = factor;
    if (mWindowSystem) mWindowSystem->setBackingScale(factor);
    followScale();
    return kResultTrue;
}

double CAudioWrapperVST3Editor::pixelScale() const {
    if (mContentScale > 0) return mContentScale;
    if (mWindowSystem) return mWindowSystem->desktopScale();
    // A headless desktop draws at the scale its frames ask for.
    return mDesktop ? 1.0 : mDisplayScale;
}

ViewRect CAudioWrapperVST3Editor::deviceSize(std::int32_t width, std::int32_t height) const {
    const double scale = pixelScale();
    return sizeRect(static_cast<std::int32_t>(std::lround(width * scale)),
                    static_cast<std::int32_t>(std::lround(height * scale)));
}

ViewRect CAudioWrapperVST3Editor::wrapperSize() const {
    return deviceSize(mWrapper->getWindowWidth(), mWrapper->getWindowHeight());
}

void CAudioWrapperVST3Editor::storeSize(const ViewRect& size) {
    const double scale = pixelScale();
    mWrapper->setWindowSize(static_cast<std::int32_t>(std::lround(size.getWidth() / scale)),
                            static_cast<std::int32_t>(std::lround(size.getHeight() / scale)));
}

bool CAudioWrapperVST3Editor::storesAsRect(std::int32_t width, std::int32_t height) const {
    // As the wrapper stores a size: device pixels to pixels at scale 1,
    // then to points of the UI scale, each rounded.
    const double scale = pixelScale();
    const double ui = mWrapper->getWindowScale();
    const auto points = [&](std::int32_t pixels) { return std::lround(std::lround(pixels / scale) / ui); };
    return points(width) == points(rect.getWidth()) && points(height) == points(rect.getHeight());
}

void CAudioWrapperVST3Editor::followScale(bool askHost) {
    const double scale = pixelScale();
    if (scale == mAppliedScale) return;
    mAppliedScale = scale;
    ViewRect size = wrapperSize();
    if (!mHostSized) {
        fitOwnSize(size);
    } else if (fitSize(size, nullptr, isRestoredSize())) {
        storeSize(size);
    }
    if (size.getWidth() == rect.getWidth() && size.getHeight() == rect.getHeight()) return;
    rect = size;
    if (mWindowSystem) mWindowSystem->resizeEmbedded(rect.getWidth(), rect.getHeight());
    if (askHost && plugFrame && mUIRoot) plugFrame->resizeView(this, &size);
}

void CAudioWrapperVST3Editor::windowResized(std::int32_t width, std::int32_t height) {
    // A new editor size (the size picker) scales what the host's sizes are
    // stored as and its limits.
    const double before = mWrapper->getWindowScale();
    mWrapper->initWindowSize();
    const bool picked = mWrapper->getWindowScale() != before;
    // The window taking the size the host gave the view (its stored size
    // arriving after it opened) asks the host for nothing.
    if (!picked && width == rect.getWidth() && height == rect.getHeight()) return;
    ViewRect size = sizeRect(width, height);
    if (picked) {
        // A pick gives that scale's own size, whatever the host did with
        // the last one, and only what the largest screen shows whole.
        std::int32_t defaultWidth = 0;
        std::int32_t defaultHeight = 0;
        if (mWrapper->getDefaultWindowSize(defaultWidth, defaultHeight)) size = deviceSize(defaultWidth, defaultHeight);
        fitSize(size, nullptr, true);
        storeSize(size);
        mUncutWidth = 0;
        mUncutHeight = 0;
    } else {
        // The stored size, not the window's: the layout may take its width
        // and height in separate passes.
        size = wrapperSize();
        if (storesAsRect(size.getWidth(), size.getHeight())) {
            // The layout's whole points rounded to pixels, or on its way to
            // the host's size: that size stands.
            mWindowSystem->resizeEmbedded(rect.getWidth(), rect.getHeight());
            return;
        }
        if (fitSize(size, nullptr, isRestoredSize())) storeSize(size);
    }
    // Beyond the limits the window never takes the asked size, even for a
    // moment.
    if (size.getWidth() != width || size.getHeight() != height) {
        mWindowSystem->resizeEmbedded(size.getWidth(), size.getHeight());
    }
    if (size.getWidth() == rect.getWidth() && size.getHeight() == rect.getHeight()) return;
    // A host that refuses keeps the size it gave the view, and a refused
    // pick lays out in it.
    if (!plugFrame || plugFrame->resizeView(this, &size) != kResultTrue) {
        mWindowSystem->resizeEmbedded(rect.getWidth(), rect.getHeight());
        if (picked) storeSize(rect);
    }
}

bool CAudioWrapperVST3Editor::isRestoredSize() const {
    std::int32_t width = 0;
    std::int32_t height = 0;
    return mWrapper->getDefaultWindowSize(width, height) &&
           (width != mWrapper->getWindowWidth() || height != mWrapper->getWindowHeight());
}

bool CAudioWrapperVST3Editor::fitOwnSize(ViewRect& size) {
    // A fixed size stores nothing: its layout could not follow a cut.
    if (!mWrapper->usesWindowResizing()) return false;
    const ViewRect before = size;
    const bool wasCut = mUncutWidth > 0;
    if (wasCut) size = deviceSize(mUncutWidth, mUncutHeight);
    const std::int32_t width = mWrapper->getWindowWidth();
    const std::int32_t height = mWrapper->getWindowHeight();
    const bool cut = fitSize(size, nullptr, true);
    if (cut || wasCut) storeSize(size);
    if (!cut) {
        mUncutWidth = 0;
        mUncutHeight = 0;
    } else if (!wasCut) {
        mUncutWidth = width;
        mUncutHeight = height;
    }
    return size.getWidth() != before.getWidth() || size.getHeight() != before.getHeight();
}

std::uint32_t CAudioWrapperVST3Editor::backgroundColour() const {
    // The palette's window colour as the document sets it ("RRGGBB").
    CObject* colour = mUIRoot ? mUIRoot->findObject(CString("ui.palette.Window")) : nullptr;
    const std::string tone = colour ? colour->getAttrString("tone").narrowCopy().c_str() : "";
    std::uint32_t rgb = 0;
    const auto [end, error] = std::from_chars(tone.data(), tone.data() + tone.size(), rgb, 16);
    return error == std::errc() && end == tone.data() + tone.size() && tone.size() == 6 ? rgb : 0;
}

// ---------------------------------------------------------------------------
// Size and input

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float) {
    // Wheel steps go to the window renderer, which draws and handles input.
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    mHostSized = true;
    mUncutWidth = 0;
    mUncutHeight = 0;
    // A host may skip checkSizeConstraint: the view takes what it can and
    // getSize tells the host what that is.
    ViewRect size = *newSize;
    fitSize(size);
    storeSize(size);
    EditorView::onSize(&size);
    if (mWindowSystem) {
        mWindowSystem->resizeEmbedded(rect.getWidth(), rect.getHeight());
        // A host whose window grew past the maximum anyway shows the
        // editor's background there, never its own old pixels.
        const auto hostSide = [](std::int32_t from, std::int32_t to) {
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{to} - from, 0, 32767));
        };
        mWindowSystem->fillBeyondEmbedded(hostSide(newSize->left, newSize->right),
                                          hostSide(newSize->top, newSize->bottom), backgroundColour());
    }
    return kResultTrue;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::setFrame(IPlugFrame* frame) {
    plugFrame = frame;
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::canResize() {
    return mWrapper->usesWindowResizing() ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::checkSizeConstraint(ViewRect* size) {
    if (!size) return kInvalidArgument;
    bool hasMinimum = false;
    const bool changed = fitSize(*size, &hasMinimum);
    // Without a minimum the answer stays "no constraint" for sizes the
    // maximum lets through.
    return hasMinimum || changed ? kResultOk : kResultFalse;
}

bool CAudioWrapperVST3Editor::fitSize(ViewRect& size, bool* hasMinimum, bool own) {
    // The wrapper's sizes are pixels at one device pixel a point.
    const double scale = pixelScale();
    const auto device = [scale](std::int32_t pixels) {
        return static_cast<std::int32_t>(std::lround(std::clamp(pixels * scale, 1.0, 1e9)));
    };
    std::int32_t minWidth = 1;
    std::int32_t minHeight = 1;
    const bool minimum = mWrapper->getMinWindowSize(minWidth, minHeight);
    if (hasMinimum) *hasMinimum = minimum;
    minWidth = device(std::max(minWidth, 1));
    minHeight = device(std::max(minHeight, 1));
    // Without the product's figure: the default size at 200 %.
    std::int32_t maxWidth = kFallbackMaxWidth;
    std::int32_t maxHeight = kFallbackMaxHeight;
    mWrapper->getMaxWindowSize(maxWidth, maxHeight);
    maxWidth = device(maxWidth);
    maxHeight = device(maxHeight);
    // A window as large as the screen (maximised) is always allowed; one
    // larger draws what nobody sees. The editor's own sizes keep within
    // the largest screen's work area, with room left for the frame a host
    // puts around them (the picker takes no scale whose minimum is larger).
    platform::WindowSystem* const desktop = mDesktop ? mDesktop : mWindowSystem.get();
    std::int32_t screenWidth = 0;
    std::int32_t screenHeight = 0;
    if (desktop) {
        for (const platform::Screen& screen : desktop->screens()) {
            const double s = screen.backingScale;
            screenWidth = std::max(screenWidth, static_cast<std::int32_t>(std::lround(screen.frame.w * s)));
            screenHeight = std::max(screenHeight, static_cast<std::int32_t>(std::lround(screen.frame.h * s)));
        }
    }
    if (!own && screenWidth > 0 && screenHeight > 0) {
        maxWidth = std::max(maxWidth, screenWidth);
        maxHeight = std::max(maxHeight, screenHeight);
    }
    // Before attaching, the screens read when the view was made.
    std::int32_t ownWidth = 0;
    std::int32_t ownHeight = 0;
    if (own && platform::WindowSystem::largestOwnSize(desktop ? desktop->screens() : mDisplayScreens, ownWidth,
                                                      ownHeight)) {
        maxWidth = std::min(maxWidth, ownWidth);
        maxHeight = std::min(maxHeight, ownHeight);
    }
    maxWidth = std::max(maxWidth, minWidth);
    maxHeight = std::max(maxHeight, minHeight);
    if (!own) {
        mWrapper->setWindowSizeLimit(static_cast<std::int32_t>(std::lround(maxWidth / scale)),
                                     static_cast<std::int32_t>(std::lround(maxHeight / scale)));
    }
    // In 64 bits: a host's edges may be anything.
    const std::int64_t askedWidth = std::int64_t{size.right} - size.left;
    const std::int64_t askedHeight = std::int64_t{size.bottom} - size.top;
    const std::int64_t width = std::clamp<std::int64_t>(askedWidth, minWidth, maxWidth);
    const std::int64_t height = std::clamp<std::int64_t>(askedHeight, minHeight, maxHeight);
    if (width == askedWidth && height == askedHeight) return false;
    constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
    size.left = static_cast<std::int32_t>(std::min<std::int64_t>(size.left, kLargest - width));
    size.top = static_cast<std::int32_t>(std::min<std::int64_t>(size.top, kLargest - height));
    size.right = static_cast<std::int32_t>(size.left + width);
    size.bottom = static_cast<std::int32_t>(size.top + height);
    return true;
}

}  // namespace qor

#include "Audio/VST/CAudioWrapperVST3Editor.h"

#include <cstring>
#include <string>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CSystem.h"
#include "Platform/MainLoop.h"
#include "Platform/X11/X11Window.h"

namespace qor {

using namespace Steinberg;

namespace {

const char* const kDocument = "UserInterface.xml";
const char* const kRendererPath = "ui.main-window.window-renderer";

ViewRect sizeRect(std::int32_t width, std::int32_t height) { return ViewRect(0, 0, width, height); }

}  // namespace

CAudioWrapperVST3Editor::CAudioWrapperVST3Editor(CAudioWrapperVST3* wrapper)
    : EditorView(wrapper), mWrapper(wrapper) {
    rect = sizeRect(wrapper->getWindowWidth(), wrapper->getWindowHeight());
    mAudioRoot = wrapper->getRoot();
    mVisualScale = wrapper->getUIScale();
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

tresult PLUGIN_API CAudioWrapperVST3Editor::CPumpTimer::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, Linux::ITimerHandler::iid, Linux::ITimerHandler)
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Linux::ITimerHandler)
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::CWindowEvents::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, Linux::IEventHandler::iid, Linux::IEventHandler)
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Linux::IEventHandler)
    *obj = nullptr;
    return kNoInterface;
}

std::uint32_t CAudioWrapperVST3Editor::getChildWindow() const { return mWindow ? mWindow->id() : 0; }

// ---------------------------------------------------------------------------
// Attachment

tresult PLUGIN_API CAudioWrapperVST3Editor::isPlatformTypeSupported(FIDString type) {
    return type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::attached(void* parent, FIDString type) {
    if (mUIRoot || mWindow) return kResultFalse;
    if (!parent || isPlatformTypeSupported(type) != kResultTrue) return kResultFalse;

    auto window = std::make_unique<platform::X11Window>();
    std::string reason;
    if (!window->openChild(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parent)), rect.getWidth(),
                           rect.getHeight(), reason)) {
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
    mWindow = std::move(window);

    // The renderer embeds itself in the view's child window.
    void* const renderParent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(mWindow->id()));
    CError* const errors[] = {
        mUIRoot->setAttrInt(CString("IsVST3"), 1, true),
        mUIRoot->setAttrPointer(CString("BaseConnectorRootPtr"), &mAudioRoot, true),
        mUIRoot->setAttrPointer(CString("ParentWindow"), renderParent, true),
        mUIRoot->setAttrDouble(CString("VisualScale"), mVisualScale, true),
        mUIRoot->setAttribute(CString("plugin-tech"), CString("VST3 PlugIn Technology by Steinberg"), true),
    };
    // The editor can still open without them.
    for (CError* error : errors)
        if (error) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC));

    // Until the module carries the editor document the view stays an empty
    // child window.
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
    }
    startRunLoop();
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::removed() {
    stopRunLoop();
    releaseUIRoot();
    mWindow.reset();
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
    if (loop->registerTimer(&mPumpTimer, kPumpMilliseconds) != kResultOk) {
        loop->release();
        return;
    }
    mRunLoop = loop;
    // A host without descriptor handlers gets the events read by the timer.
    mEventsByHandler =
        mWindow && mRunLoop->registerEventHandler(&mWindowEvents, mWindow->fileDescriptor()) == kResultOk;
}

void CAudioWrapperVST3Editor::stopRunLoop() {
    if (!mRunLoop) return;
    if (mEventsByHandler) mRunLoop->unregisterEventHandler(&mWindowEvents);
    mEventsByHandler = false;
    mRunLoop->unregisterTimer(&mPumpTimer);
    mRunLoop->release();
    mRunLoop = nullptr;
}

void CAudioWrapperVST3Editor::pump() {
    platform::pumpMainLoop();
    mWrapper->deliverReports();
    if (!mEventsByHandler) readWindowEvents();
}

void CAudioWrapperVST3Editor::readWindowEvents() {
    if (mWindow) mWindow->processEvents();
}

// ---------------------------------------------------------------------------
// Size and input

tresult PLUGIN_API CAudioWrapperVST3Editor::onWheel(float) {
    // Wheel steps go to the window renderer, which draws and handles input.
    return kResultOk;
}

tresult PLUGIN_API CAudioWrapperVST3Editor::onSize(ViewRect* newSize) {
    if (!newSize) return kInvalidArgument;
    mWrapper->setWindowSize(newSize->getWidth(), newSize->getHeight());
    EditorView::onSize(newSize);
    if (mWindow) mWindow->resize(rect.getWidth(), rect.getHeight());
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
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!mWrapper->getMinWindowSize(width, height)) return kResultFalse;
    if (size->getWidth() < width) size->right = size->left + width;
    if (size->getHeight() < height) size->bottom = size->top + height;
    return kResultOk;
}

}  // namespace qor

#include "UI/CWindowOpener.h"

#include "Core/Application.h"
#include "Core/CError.h"
#include "Platform/MonotonicClock.h"
#include "UI/CView.h"

namespace qor {

namespace {

double secondsSinceStart() {
    return static_cast<double>(static_cast<std::int64_t>(platform::monotonicNanos()) - getStartTime()) * 1e-9;
}

}  // namespace

CWindowOpener::~CWindowOpener() {
    for (std::int32_t i = mPending.count - 1; i >= 0; --i) delete mPending[i];
    mPending.clear();
}

CObject* CWindowOpener::create() { return new CWindowOpener(); }

void CWindowOpener::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "update-timer", CWindowOpener, onUpdateTimer);
}

CError* CWindowOpener::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

CError* CWindowOpener::requestOpen(const CString& parentPath, const CString& tag, const CString& name,
                                   const CAttrMap& params, const CString& waitForPath, bool showErrors) {
    CWindowOpenRequest* request = nullptr;
    for (CWindowOpenRequest* r : mPending) {
        if (r->parentPath.equals(parentPath) && r->tag.equals(tag)) {
            request = r;
            break;
        }
    }
    if (!request) {
        request = new CWindowOpenRequest;
        mPending.append(request);
    }
    request->parentPath = parentPath;
    request->tag = tag;
    request->name = name;
    request->params = params;
    request->showErrors = showErrors;
    request->waitForPath = waitForPath;
    request->requestTime = secondsSinceStart();
    request->waitTimeout = getAttrDouble("wait-timeout");
    CError* error = onUpdateTimer();
    return error ? located(error) : nullptr;
}

CError* CWindowOpener::onUpdateTimer() {
    // Opening runs other objects' handlers, which may ask for windows too:
    // those land in the emptied list and are kept after this pass's.
    CPoolList<CWindowOpenRequest*> work;
    for (CWindowOpenRequest* request : mPending) work.append(request);
    mPending.clear();
    CPoolList<CWindowOpenRequest*> kept;
    CError* failure = nullptr;
    std::int32_t next = 0;
    for (; next < work.count && !failure; ++next) {
        CWindowOpenRequest* request = work[next];
        CObject* waitFor = request->waitForPath.isEmpty() ? nullptr : findObject(request->waitForPath);
        if (!waitFor) {
            failure = openWindow(*request);
            delete request;
        } else if (secondsSinceStart() - request->requestTime <= request->waitTimeout) {
            kept.append(request);
        } else {
            delete request;
        }
    }
    for (; next < work.count; ++next) kept.append(work[next]);
    for (CWindowOpenRequest* added : mPending) kept.append(added);
    mPending.clear();
    for (CWindowOpenRequest* request : kept) mPending.append(request);
    if (failure) {
        // The timer stays while requests wait; its own error is secondary.
        CError::printAndDestroy(updateTimerChild());
        return located(failure);
    }
    CError* error = updateTimerChild();
    return error ? located(error) : nullptr;
}

CError* CWindowOpener::openWindow(const CWindowOpenRequest& request) {
    auto* parent = dynamic_cast<CView*>(findObject(request.parentPath));
    if (!parent) return nullptr;
    CAttrMap params = request.params;
    CObject* window = nullptr;
    if (CError* error = parent->createChild(window, request.tag, request.name, true, nullptr, &params)) {
        // A half-made window would hold the name and never show.
        if (window) window->release();
        if (request.showErrors) {
            parent->showErrorMessage(error, CString::empty, true);
            return nullptr;
        }
        return located(error);
    }
    const CString windowName = window->getFullName();
    bool isLocalPopup = window->getAttrBool("is-local-popup");
    if (window->getAttrBool("is-popup-window")) {
        CView* root = parent->getRootCView() ? parent->getRootCView() : parent;
        const CString& windowPath = root->getAttrString("window");
        if (CObject* parentWindow = windowPath.isEmpty() ? nullptr : root->findObject(windowPath)) {
            CAttrMap args;
            args.setString("opener", parent->getFullName());
            args.setString("popup", windowName);
            if (CError* error = parentWindow->runEvent("popup-changed", args)) return located(error);
        }
        isLocalPopup = true;
    }
    CAttrMap args;
    args.setBool("is-local-popup", isLocalPopup);
    // The window may be gone already when its own handlers closed it.
    CObject* made = findObject(windowName);
    args.setString("window", made ? made->getAttrString("window") : CString::empty);
    args.setString("window-tag", request.tag);
    if (CError* error = parent->runEvent("popup-created", args)) return located(error);
    return nullptr;
}

CError* CWindowOpener::updateTimerChild() {
    if (mPending.count > 0 && !mUpdateTimer) {
        CAttrMap attrs;
        attrs.setInt("interval", getAttrInt("update-interval"));
        CObject* timer = nullptr;
        CError* error = createChild(timer, getAttrString("interval-timer-tag"), CString("update-timer"), true, nullptr,
                                    &attrs);
        if (error) {
            if (timer) timer->release();
            return located(error);
        }
        mUpdateTimer = timer;
        listenObject(timer->getFullName(), "tick", "update-timer");
    } else if (mPending.count == 0 && mUpdateTimer) {
        unlistenObject(mUpdateTimer->getFullName(), "tick");
        mUpdateTimer->release();
        mUpdateTimer = nullptr;
    }
    return nullptr;
}

}  // namespace qor

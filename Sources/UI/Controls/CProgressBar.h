#pragma once
// The progress window of a long operation run on the UI thread: a draggable
// window, made from the document's run-time template "ui:progress-bar",
// with a current and an overall bar, a caption and a pause button. Each
// update of the current bar lets the editor run a few of its events, where
// the user may pause or close it. The operation asks the shared state
// (shareState), which outlives the window, whether to go on. UI thread;
// the opener's view tree owns the window.
#include "Core/CTarget.h"
#include "UI/Controls/CProgressState.h"
#include "UI/Controls/CWinDrag.h"

namespace qor {

class CProgressBar : public CWinDrag {
public:
    // Events pumped per progress update, at most.
    static constexpr std::int32_t kEventsPerUpdate = 10;

    CProgressBar();
    ~CProgressBar() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Opens the window as the child "progress-bar" of `opener`, at the
    // position of the opener's window.
    [[nodiscard]] static CError* openWindow(CView* opener, CProgressBar*& bar, const CString& title,
                                            bool doShowPauseButton, bool doShowOverallProgress);
    // "50.0000%" for 0.5; not clamped.
    static CString widthText(double fraction);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    // The window's teardown: the state learns that the window is gone.
    CError* unbindAll() override;

    [[nodiscard]] virtual CError* onCloseRequest();
    [[nodiscard]] virtual CError* onPauseToggle();

    // Sets the current bar, then runs pending events (while paused, waits
    // for them). The window may be torn down meanwhile: afterwards only the
    // shared state tells what happened.
    [[nodiscard]] CError* setCurrentProgress(double fraction);
    [[nodiscard]] CError* setOverallProgress(double fraction);
    [[nodiscard]] CError* setCurrentCaption(const CString& text);
    [[nodiscard]] CError* closeWindow();

    bool isClosed() const { return mState && mState->isClosed; }
    bool isPaused() const { return mState && mState->isPaused; }
    // A reference for the operation, which releases it; null without one.
    CProgressState* shareState() { return mState ? mState->retain() : nullptr; }

private:
    [[nodiscard]] CError* setBarWidth(CTarget<CView*>& bar, double fraction);

    CTarget<CView*> mCurrentBarFill;
    CTarget<CView*> mOverallBarFill;
    CProgressState* mState = nullptr;
};

}  // namespace qor

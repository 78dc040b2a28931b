#pragma once
// The view layer of control events: the input events the window dispatches
// to a view, whose defaults run the view's command lists and the "hover"
// state, and the flags that steer that dispatch. UI thread only; part of the
// view object.
#include "UI/CViewBaseState.h"

namespace qor {

class CViewBaseCtlEvents : public CViewBaseState {
public:
    [[nodiscard]] CError* init() override;

    [[nodiscard]] virtual CError* attrIsClickThrough(CAttrValue& value);
    [[nodiscard]] virtual CError* onBlur();
    [[nodiscard]] virtual CError* onFocus(CAttrMap& args);
    [[nodiscard]] virtual CError* onKeyPress(CAttrMap& args);
    [[nodiscard]] virtual CError* onKeyRelease(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseCancel();
    [[nodiscard]] virtual CError* onMouseCancelR();
    [[nodiscard]] virtual CError* onMouseEnter();
    [[nodiscard]] virtual CError* onMouseEnterTop();
    [[nodiscard]] virtual CError* onMouseExit();
    [[nodiscard]] virtual CError* onMouseExitTop();
    [[nodiscard]] virtual CError* onMouseTopExit();
    [[nodiscard]] virtual CError* onMouseMove(CAttrMap& args);
    [[nodiscard]] virtual CError* onMousePress(CAttrMap& args);
    [[nodiscard]] virtual CError* onMousePressR(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseRelease(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseReleaseR(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseWheel(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseXButtonPress(CAttrMap& args);
    [[nodiscard]] virtual CError* onMouseXButtonRelease(CAttrMap& args);

    static void initHandlerTable(CHandlerTable* table);

    // Takes the keyboard focus away from the view's window.
    [[nodiscard]] CError* dropKeyFocus();

    bool isClickThrough() const { return mClickThrough; }
    bool isFocusable() const { return mFocusable; }
    bool isIntercepting() const { return mIntercepting; }
    bool isInterceptingAllowChilds() const { return mInterceptingAllowChilds; }
    bool isInterceptingHoverOther() const { return mInterceptingHoverOther; }

private:
    [[nodiscard]] CError* runCommandList(const char* event, CAttrMap* args);

    bool mClickThrough = false;
    bool mFocusable = false;
    bool mIntercepting = false;
    bool mInterceptingAllowChilds = false;
    bool mInterceptingHoverOther = false;
};

}  // namespace qor

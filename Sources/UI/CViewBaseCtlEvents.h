#pragma once
// The view layer of control events: mouse, keys, focus and click-through.
// The handlers keep their neutral defaults until the control-event work
// fills them. UI thread only; part of the view object.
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

    bool isClickThrough() const { return mClickThrough; }
    bool isFocusable() const { return mFocusable; }
    bool isIntercepting() const { return mIntercepting; }

private:
    bool mClickThrough = false;
    bool mFocusable = false;
    bool mIntercepting = false;
    bool mInterceptingAllowChilds = false;
    bool mInterceptingHoverOther = false;
};

}  // namespace qor

#pragma once
// The general button: push button, toggle, checkbox, picture button and list
// button in one. Keeps the pushed and hover looks, the active flag with its
// ui-param ".ui-param-activity", the disabled rule and the derived flags;
// the document's command lists decide what a click does. UI thread, except
// render, which only reads what prepare left. The view tree owns it.
#include <cstdint>

#include "Core/CSharedAttribute.h"
#include "Core/CTarget.h"
#include "UI/CGlobalSettings.h"
#include "UI/CDynListObject.h"
#include "UI/CLayerBlitList.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/Controls/CFrame.h"

namespace qor {

class CUIParam;

class CButton : public CFrame, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CFrame::operator new;
    using CFrame::operator delete;

    CButton();
    ~CButton() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* attrIsDisabled(CAttrValue& value) override;
    // Whoever disables the view (the attribute, the ui-param handler) goes
    // through the button's rule.
    [[nodiscard]] CError* setDisabled(bool disabled) override;

    [[nodiscard]] CError* onMouseCancel() override;
    [[nodiscard]] CError* onMouseCancelR() override;
    [[nodiscard]] CError* onMouseEnterTop() override;
    [[nodiscard]] CError* onMouseExitTop() override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onPopupClosed() override;
    [[nodiscard]] CError* onPopupToggle(CAttrMap& args) override;

    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    [[nodiscard]] CError* handlePostLayout() override;
    void render(CRenderJob* job) override;
    bool prepare() override;

    [[nodiscard]] virtual CError* attrImageSetIndex(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsItemListEmpty(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsActive(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsTempPushed(CAttrValue& value);
    [[nodiscard]] virtual CError* attrSelectedItem(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTitle(CAttrValue& value);
    [[nodiscard]] virtual CError* attrUiStyleShadowHidden(CAttrValue& value);
    [[nodiscard]] virtual CError* onItemListUpdated();
    [[nodiscard]] virtual CError* onPopupToggleCheckPress(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupToggleCheckRelease();
    [[nodiscard]] virtual CError* onSharedAttrToggle();
    [[nodiscard]] CError* onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) override;
    // A change of a registered ui-param; the activity one sets the flag
    // without writing back.
    [[nodiscard]] virtual CError* updateActivity(const CUIParamUpdateInfo& info);
    [[nodiscard]] virtual CError* updateCompactSize();
    // Moves "selected-item" by `step` over the acceptable items and raises
    // "popup-result" when another one was found.
    [[nodiscard]] virtual CError* stepItem(std::int32_t step, bool combine);
    // Called whenever the pushed look is entered (true) or left (false).
    [[nodiscard]] virtual CError* onPushChanged(bool pushed);

    [[nodiscard]] CError* setActive(bool active, bool writeParam);
    [[nodiscard]] CError* applyDisabled(bool disabled);
    [[nodiscard]] CError* updateUndefined();
    [[nodiscard]] CError* updateShadowHidden(bool pushed);

    bool isActive() const { return mActive; }
    bool isPushed() const { return mPushed; }
    bool isPicture() const { return mIsPicture; }
    std::int32_t getPictureX() const { return mPicturePosition[0]; }
    std::int32_t getPictureY() const { return mPicturePosition[1]; }

protected:
    // The activity ui-param while the handler is active, else null.
    CUIParam* activityParam();
    [[nodiscard]] CError* enterPushedLook(const char* states);
    [[nodiscard]] CError* leavePushedLook(const char* states);

private:
    [[nodiscard]] CError* press(const char* commands, CAttrMap& args);
    [[nodiscard]] CError* release(const char* commands, CAttrMap* args);
    std::int32_t pictureImage();
    // The picture's position for the image the current range and index name.
    void placePicture();

    CTarget<CGlobalSettings*> mGlobalSettings;
    CLayerBlitList mPictureLayers;
    std::int32_t mPictureAlignH = -1;
    std::int32_t mPictureAlignV = -1;
    std::int32_t mImageSetIndex = 0;
    bool mActive = false;
    bool mIsInverse = false;
    bool mIsCheckbox = false;
    bool mMouseWheelDisabled = false;
    bool mIsPicture = false;
    bool mPushed = false;
    bool mRightClickAllowed = false;
    bool mTempPushed = false;
    bool mXButtonAllowed = false;
    CTarget<CDynListObject*> mItemList;
    std::int32_t mPicturePosition[2] = {0, 0};
    CTarget<CSharedAttribute*> mSharedAttribute;
    std::int32_t mActivityIndex = -1;
};

}  // namespace qor

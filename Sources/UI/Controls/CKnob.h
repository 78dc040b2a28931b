#pragma once
// "ui:knob": the rotary control. Shows one element of its ".ui-param" as a
// frame of its image set, fades a hover glow in and out, pops up a label
// view while hovered and drives its ".ui-param-controller". UI thread,
// except render, which only blits what prepare left; owned by the view tree.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "Other/CColor.h"
#include "UI/CColorSwatch.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/Controls/CMultiChangeDisplay.h"

namespace qor {

class CKnobLabels;
class CUIParam;
class CUIParamController;
struct CLayerBlit;

class CKnob : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    // (first, last) image indices; last < first means absent.
    struct Range {
        std::int32_t first = 0;
        std::int32_t last = -1;
        bool empty() const { return last < first; }
    };
    struct LayerItem {
        std::int32_t x = 0;
        std::int32_t y = 0;
        CLayerBlit* layer = nullptr;
    };

    CKnob();
    ~CKnob() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseCancel() override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    bool prepare() override;
    void render(CRenderJob* job) override;

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    [[nodiscard]] virtual CError* attrElement(CAttrValue& value);
    [[nodiscard]] virtual CError* onAdjustValue(CAttrMap& args);
    [[nodiscard]] virtual CError* onKnobLabelValuesChange();
    [[nodiscard]] virtual CError* onReadoutEnter();
    [[nodiscard]] virtual CError* onReadoutExit();
    [[nodiscard]] virtual CError* onWindowRender();

    // Frame of `range` at t: R((last − first) × clamp01(t) + first), -1 when absent.
    static std::int32_t frameOf(const Range& range, double t);
    // Base frame position of a dial turned by `degrees` (whole degrees).
    static double baseFramePosition(std::int32_t degrees);
    // Teeth image for pointer range `pointer`, teeth `teeth` and value; -1 when none.
    static std::int32_t teethImage(const Range& pointer, const Range& teeth, double value);
    // Normalized position of display value 0 on a straight display range; -1 when there is none.
    static double zeroPosition(double display0, double display1);
    // Offset of the zero mark from the image position for zero at z; false
    // near either end and near the middle, where no mark is drawn.
    static bool zeroMarkOffset(double z, double radius, std::int32_t& dx, std::int32_t& dy);

    // Turn fraction of (x, y) about the centre mapped onto the sweep from
    // zoneStart to zoneEnd; the dead zone snaps to the nearer end.
    static double radialValue(double x, double y, double cx, double cy, double zoneStart, double zoneEnd);
    // 0 none, 1 offset drag, 2 radial drag, for a left press at (x, y).
    std::int32_t dragKindAt(double x, double y, bool fromLevelMeter);

    [[nodiscard]] CError* updateDisabled() override;
    void updateHoverFade();
    [[nodiscard]] CError* updateKnobLabels();
    void resolveLinkedKnobs();
    Range findImageRange(const CString& name);

    double getValue() const { return mValue; }
    std::int32_t getGestureMode() const { return mGestureMode; }
    bool areLinksEngaged() const { return mLinksEngaged; }
    std::int32_t getStyle() const { return mStyle; }
    double getHoverLevel() const { return mHoverLevel; }
    bool isListeningRender() const { return mIsListeningRender; }
    bool isHoveredNow() const { return mIsHovered; }
    const std::int32_t* getZeroMarkPos() const { return mZeroMarkPos; }
    const std::int32_t* getImagePos() const { return mImagePos; }
    CView* getLabelsView() const;
    std::int32_t linkedKnobCount() const { return mLinkedKnobs.count; }
    CKnob* linkedKnob(std::int32_t i) { return mLinkedKnobs[i]->find(); }
    CUIParamController* getController() const { return mController; }
    CUIParam* getUIParam() const { return mUIParam; }
    std::int32_t layerItemCount() const { return mLayerItems.count; }
    const LayerItem& layerItem(std::int32_t i) const { return mLayerItems[i]; }
    // Images the last prepare drew, in order (tests read the frames chosen).
    std::int32_t drawnImageCount() const { return mDrawnImages.count; }
    std::int32_t drawnImage(std::int32_t i) const { return mDrawnImages[i]; }
    const CColor& getPointerColor() const { return mPointerColor; }

protected:
    // The knob or one of its parent views is disabled.
    bool isDisabledUp() const;
    // The labels' error is returned.
    [[nodiscard]] CError* setHovered(bool hovered);
    // Appends layer `layer` of image `image` at (x, y); nothing for a missing image or layer.
    void addItem(std::int32_t image, std::int32_t layer, std::int32_t x, std::int32_t y, double opacity);
    void addFrame(const Range& range, double t, std::int32_t start);
    // Groups and display values of the knob's element a gesture starts from.
    struct Snapshot {
        CPoolList<std::int32_t> distinct;
        CPoolList<std::int32_t> groups;
        CPoolList<double> values;
        void clear() {
            distinct.clear();
            groups.clear();
            values.clear();
        }
        void release() {
            distinct.array.release();
            groups.array.release();
            values.array.release();
        }
    };
    [[nodiscard]] CError* press(CAttrMap& args, bool rightButton);
    void startGesture(bool linear, bool reset, bool allGroups, CKnob* linking, bool fromLevelMeter, double x,
                      double y, bool vertical);
    void endGesture();
    void syncLinks(bool engage, bool reset, bool allGroups, double x, double y);
    void takeSnapshot(Snapshot& record, bool allGroups);
    void applySnapshot(const Snapshot& record, bool nested);
    double displayDelta();
    void applyDisplayOffset(double offset);
    [[nodiscard]] CError* showMultiChange(bool on);
    [[nodiscard]] CError* updateMultiChange();
    bool paramUsable() const;
    CString currentRangeName();
    // Where display value 0 of the parameter sits on the ring; (0, 0) for none.
    void updateZeroMark();
    // Re-tints the pointer when the swatch's palette colour changed.
    void updatePointerColor();

    double mCenterX = 0, mCenterY = 0;
    double mInnerRadius = 0, mOuterRadius = 0;
    double mZoneStart = 0, mZoneEnd = 0;
    std::int32_t mColorIndex = 0;
    std::int32_t mElement = 0;
    bool mIsLinkInversed = false;
    bool mIsKnobLabels = false;
    bool mIsUseKnobPointerColor = false;
    double mValue = -1.0;
    std::int32_t mGestureMode = 0;
    double mCenterPx[2] = {0, 0};
    double mInnerRadiusPx = 0, mOuterRadiusPx = 0;
    std::int32_t mImagePos[2] = {0, 0};
    std::int32_t mZeroMarkPos[2] = {0, 0};
    std::int32_t mStyle = 0;
    Range mRangeMain, mRangeIndicator, mRangeLed, mRangeColor, mRangeColorHover, mRangeHairlines,
        mRangeHairlineZero, mRangeKnobPointer, mRangeKnobLight, mRangeKnobTeeth, mRangeKnobStatic,
        mRangeKnobStaticColor;
    Snapshot mSnapshot;
    double mGestureStartPos[2] = {0, 0};
    bool mIsCtrlAtPress = false;
    bool mLastDragInverse = false;
    CPoolList<LayerItem> mLayerItems;
    CPoolList<std::int32_t> mDrawnImages;
    bool mIsHovered = false;
    bool mIsReadoutActive = false;
    double mHoverLevel = 0;
    double mHoverFadeStart = -1.0;
    bool mHoverFadeUp = false;
    bool mIsFadeAnimating = false;
    bool mIsListeningRender = false;
    bool mLinksEngaged = false;
    bool mLabelsShown = false;
    CTarget<CColorSwatch*> mColorSwatch;
    CTarget<CGlobalSettings*> mGlobalSettings;
    CTarget<CView*> mLabelMinView, mLabelMaxView;
    CTarget<CValueList*> mLabelValues;
    CTarget<CMultiChangeDisplay*> mMultiChangeDisplay;
    CKnobLabels* mLabelsView = nullptr;
    std::int32_t mPointerColorVersion = 0;
    // The knob's own ramp of its swatch colour, slot 2 as a raw colour while
    // "is-use-knob-pointer-color" is set.
    CColor mPointerColor;
    CPoolList<CTarget<CKnob*>*> mLinkedKnobs;
    CUIParam* mUIParam = nullptr;
    CUIParamController* mController = nullptr;
};

}  // namespace qor

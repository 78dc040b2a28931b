#pragma once
// "ui:simple-slider": a flat slider bar over one parameter element; drags,
// wheel turns and resets go through its ".ui-param-controller" child, and
// Alt shows the linked multi-change display. UI thread, except render,
// which only reads what prepare left; owned by the view tree.
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CGlobalSettings.h"
#include "UI/CLayerBlitList.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"
#include "UI/Controls/CMultiChangeDisplay.h"

namespace qor {

class CUIParamController;

class CSimpleSlider : public CView, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    // Images of the view's image set (range).
    enum Image : std::int32_t { kThumb = 0, kThumbPressed, kPitStart, kPitMiddle, kPitEnd, kShadow, kImageCount };

    CSimpleSlider();
    ~CSimpleSlider() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    // Compact size: the thumb, in layout units.
    [[nodiscard]] CError* handlePostLayout() override;
    bool prepare() override;
    void render(CRenderJob* job) override;

    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    [[nodiscard]] virtual CError* attrUiStyleShadowHidden(CAttrValue& value);

    // (x, y) relative to the view; within 0.4 of the thumb's size of its centre.
    bool isOnThumb(double x, double y) const;
    // The thumb's centre in window pixels, as prepare left it.
    std::int32_t thumbX() const { return mThumbPoint[0]; }
    std::int32_t thumbY() const { return mThumbPoint[1]; }
    double getValue() const { return mValue; }
    bool isHovered() const { return mHighlighted; }
    std::int32_t pitSubArea(std::int32_t part) const { return mPitAreas[part]; }
    CUIParamController* getController() const { return mController; }

protected:
    // Thumb centre from the value; called by prepare and before hit tests.
    void placeThumb();
    double axisLength() const;
    bool isDragging() const;
    CUIParam* controllerParam() const;

    CTarget<CGlobalSettings*> mGlobalSettings;
    CTarget<CMultiChangeDisplay*> mMultiChangeDisplay;
    CUIParamController* mController = nullptr;
    double mValue = 0;  // normalised
    bool mVertical = false;
    bool mShadowHidden = false;
    bool mHighlighted = false;
    double mDragOffsetX = 0;  // pixels, press point minus thumb centre
    double mDragOffsetY = 0;
    double mThumbWidth = 0;  // pixels
    double mThumbHeight = 0;
    double mTravel = 0;
    std::int32_t mBasePoint[2] = {0, 0};
    std::int32_t mThumbPoint[2] = {0, 0};
    // Centres of the pit start and end caps; the middle's tiles start at its point.
    std::int32_t mPitPoints[3][2] = {};
    std::int32_t mPitAreas[3] = {-1, -1, -1};
    CLayerBlitList mLayers[kImageCount];
};

}  // namespace qor

#pragma once
// The lowest view layer: ties a view into its window's view tree (parent and
// root view, its view area, z-index), keeps its opacities and its disabled
// and decorative state, parses the 32 placement attributes into the area and
// turns repaint requests into the window's repaint queue. UI thread only;
// the view tree owns the view, the view owns its area.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "UI/CViewArea.h"
#include "UI/CViewAreaUpdateHandler.h"
#include "UI/CViewRect.h"

namespace qor {

class CRenderJob;

class CViewBasePlacement : public CObject, public CViewAreaUpdateHandler {
public:
    CViewBasePlacement() = default;
    ~CViewBasePlacement() override;
    // Both bases come from the pool; the object is one block.
    using CObject::operator new;
    using CObject::operator delete;

    [[nodiscard]] CError* init() override;

    // How completely the view's drawing covers its opaque rectangle (0..1).
    virtual double getCoverValue(CRenderJob* job, const CViewRect& opaque, double a, double b, double c);
    [[nodiscard]] virtual CError* setDisabled(bool disabled);

    [[nodiscard]] virtual CError* attrAlignmentH(CAttrValue& value);
    [[nodiscard]] virtual CError* attrAlignmentV(CAttrValue& value);
    [[nodiscard]] virtual CError* attrCompactWidth(CAttrValue& value);
    [[nodiscard]] virtual CError* attrCompactHeight(CAttrValue& value);
    [[nodiscard]] virtual CError* attrDrawOpacity(CAttrValue& value);
    [[nodiscard]] virtual CError* attrInlineAlignmentH(CAttrValue& value);
    [[nodiscard]] virtual CError* attrInlineAlignmentV(CAttrValue& value);
    [[nodiscard]] virtual CError* attrInnerBorder(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsDisabled(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsHidden(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsInlineVertical(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsNewInlineRow(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsVisible(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMaxWidth(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMaxHeight(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMinRatioX(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMinRatioY(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMinWidth(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMinHeight(CAttrValue& value);
    [[nodiscard]] virtual CError* attrOffsetX(CAttrValue& value);
    [[nodiscard]] virtual CError* attrOffsetY(CAttrValue& value);
    [[nodiscard]] virtual CError* attrOpacity(CAttrValue& value);
    [[nodiscard]] virtual CError* attrOpaqueBorder(CAttrValue& value);
    [[nodiscard]] virtual CError* attrOuterBorder(CAttrValue& value);
    [[nodiscard]] virtual CError* attrPlacement(CAttrValue& value);
    [[nodiscard]] virtual CError* attrRatioX(CAttrValue& value);
    [[nodiscard]] virtual CError* attrRatioY(CAttrValue& value);
    [[nodiscard]] virtual CError* attrScrollerWidth(CAttrValue& value);
    [[nodiscard]] virtual CError* attrScrollerHeight(CAttrValue& value);
    [[nodiscard]] virtual CError* attrSpread(CAttrValue& value);
    [[nodiscard]] virtual CError* attrWidth(CAttrValue& value);
    [[nodiscard]] virtual CError* attrHeight(CAttrValue& value);

    // Drops `view` from the window's sector lists (run on the root view).
    virtual void invalidateSectors(const CViewRect& rect, CViewBasePlacement* view) = 0;
    [[nodiscard]] virtual CError* refreshHover() = 0;
    [[nodiscard]] virtual CError* updateDisabled();

    static void initHandlerTable(CHandlerTable* table);

    // ---- repaint ----
    void invalidate();
    // x, y relative to the view.
    void invalidateRect(double x, double y, double w, double h);
    void invalidateChilds();

    // ---- opacity (no clamping here) ----
    void setOpacity(double opacity);
    void setDrawOpacity(double opacity);
    void updateEffectiveOpacity();
    void updateEffectiveDrawOpacity();

    // Runs the window's pending layout.
    [[nodiscard]] CError* updateArea();

    // The side list "8 *T2", "L4 R6", "LR-3": sides bottom, left, right, top
    // in `sides` (starting at 0). A bad token is logged (about `name`) and
    // ends the parse, keeping what earlier tokens wrote.
    static void parseBorder(const CString& text, double sides[4], bool round, double scale, const CString& name);
    // "50%" → 0.5; 0 when the number does not parse.
    static double parsePercent(const CString& text);

    // ---- accessors ----
    CViewBasePlacement* getParentView() const { return mParentView; }
    CViewBasePlacement* getRootView() const { return mRootView; }
    CViewArea* getArea() const { return mArea; }
    std::int32_t getZIndex() const { return mZIndex; }
    double getOpacity() const { return mOpacity; }
    double getEffectiveOpacity() const { return mEffectiveOpacity; }
    double getDrawOpacity() const { return mDrawOpacity; }
    double getEffectiveDrawOpacity() const { return mEffectiveDrawOpacity; }
    bool isDisabled() const { return mDisabled; }
    bool isDecorative() const { return mDecorative; }
    bool isDynamic() const { return mDynamic; }
    bool isScrollable() const { return mScrollable; }
    bool isWholeViewDirty() const { return mWholeViewDirty; }
    std::int32_t getFrameStamp() const { return mFrameStamp; }
    void setFrameStamp(std::int32_t stamp) { mFrameStamp = stamp; }
    const CPoolList<CViewRect>& pendingRects() const { return mPendingRects; }
    // The paint step's hand-over: forget what was invalidated.
    void clearPending() {
        mPendingRects.clear();
        mWholeViewDirty = false;
    }

private:
    [[nodiscard]] CError* setAlignment(CAttrValue& value, bool inlineAlignment, bool vertical);
    [[nodiscard]] CError* setSize(CAttrValue& value, int axis);
    [[nodiscard]] CError* setMinSize(CAttrValue& value, int axis);
    [[nodiscard]] CError* setMaxSize(CAttrValue& value, int axis);
    [[nodiscard]] CError* turnInlineToDocked(int axis);
    double windowScale() const;
    void computeZIndex();
    bool isEffectivelyVisible() const;
    [[nodiscard]] CError* located(CError* error);

    std::int32_t mFrameStamp = 0;
    CPoolList<CViewRect> mPendingRects;
    double mDrawOpacity = 1.0;
    double mEffectiveDrawOpacity = 1.0;
    bool mDecorative = false;
    bool mDisabled = false;
    bool mDynamic = false;
    bool mWholeViewDirty = false;
    bool mScrollable = false;
    double mOpacity = 1.0;
    double mEffectiveOpacity = 1.0;
    CViewBasePlacement* mParentView = nullptr;
    CViewBasePlacement* mRootView = nullptr;
    CViewArea* mArea = nullptr;
    std::int32_t mZIndex = 0;
};

}  // namespace qor

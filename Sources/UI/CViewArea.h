#pragma once
// The geometry record of one view: its layout variables in the window's
// layout context, the placement choices its attributes made, its place in
// the tree of areas, and the rectangles the layout pass reported. Owned by
// the view's placement layer; the root view's area owns the layout context
// and the scale record. UI thread only.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "UI/CLayoutContext.h"
#include "UI/CViewRect.h"

namespace qor {

class CViewAreaUpdateHandler;

class CViewArea : public CCheckedObject {
public:
    enum Var : std::int32_t {
        kAreaX,
        kAreaY,
        kAreaWidth,
        kAreaHeight,
        kInnerBorderBottom,
        kInnerBorderLeft,
        kInnerBorderRight,
        kInnerBorderTop,
        kOuterBorderBottom,
        kOuterBorderLeft,
        kOuterBorderRight,
        kOuterBorderTop,
        kActiveChildCount,
        kCompactWidth,
        kCompactHeight,
        kMinWidth,
        kMinHeight,
        kMaxWidth,
        kMaxHeight,
        kSlotX,
        kSlotY,
        kSlotWidth,
        kSlotHeight,
        kOfferedWidth,
        kOfferedHeight,
        kScrollPosX,
        kScrollPosY,
        kVisibleRatioX,
        kVisibleRatioY,
        kScrollerWidth,
        kScrollerHeight,
        kVarCount,
        kPlainVarCount = kScrollPosX,
    };

    enum Placement : std::int32_t {
        kPlaceNone,
        kInline,
        kFull,
        kTop,
        kBottom,
        kLeft,
        kRight,
        kOverlay,
        kWindowOverlay,
        kMatch,
        kScrollerH,
        kScrollerV,
        kScrollerP,
    };

    enum SizeMode : std::int32_t {
        kModeNone = 0,
        kModeBalanced = 1,
        kModeCompact = 2,
        kModeCompactPercent = 3,
        kModeFullSimple = 4,
        kModeFixed = 5,
        kModePercent = 6,
    };

    // Pixel scale, its inverse, window scale, its inverse.
    struct ScaleRecord {
        double pixelScale = 1.0;
        double invPixelScale = 1.0;
        double windowScale = 1.0;
        double invWindowScale = 1.0;
    };

    struct InlineRow {
        std::int32_t first = 0;  // child positions
        std::int32_t last = 0;
        std::int32_t extent = -1;  // variable indices
        std::int32_t thickness = -1;
        std::int32_t fixedExtent = -1;
        std::int32_t fixedThickness = -1;
    };

    CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parent, bool scrollable);
    CViewArea(const CViewArea&) = delete;
    CViewArea& operator=(const CViewArea&) = delete;
    virtual ~CViewArea();

    // ---- window scale (root) ----
    void setWindowScale(double windowScale, double pixelScale);
    void dumpGeometry(const CString& prefix);

    // ---- constant setters ----
    void setInnerBorderBottom(double x) { setScaledConstant(kInnerBorderBottom, true, false, x); }
    void setInnerBorderLeft(double x) { setScaledConstant(kInnerBorderLeft, true, false, x); }
    void setInnerBorderRight(double x) { setScaledConstant(kInnerBorderRight, true, false, x); }
    void setInnerBorderTop(double x) { setScaledConstant(kInnerBorderTop, true, false, x); }
    void setOuterBorderBottom(double x) { setScaledConstant(kOuterBorderBottom, true, true, x); }
    void setOuterBorderLeft(double x) { setScaledConstant(kOuterBorderLeft, true, true, x); }
    void setOuterBorderRight(double x) { setScaledConstant(kOuterBorderRight, true, true, x); }
    void setOuterBorderTop(double x) { setScaledConstant(kOuterBorderTop, true, true, x); }
    void setCompactWidth(double x);
    void setCompactHeight(double x);
    void setMinWidth(double x);
    void setMinHeight(double x);
    void setMaxWidth(double x);
    void setMaxHeight(double x);
    void setScrollerWidth(double x);
    void setScrollerHeight(double x);

    // ---- plain values ----
    void setOffsetX(double x);
    void setOffsetY(double x);
    void setRatioX(double x);
    void setRatioY(double x);
    void setMinRatioX(double x);
    void setMinRatioY(double x);

    // ---- choices ----
    void setAlignmentH(std::int32_t a);
    void setAlignmentV(std::int32_t a);
    void setInlineAlignmentH(std::int32_t a);
    void setInlineAlignmentV(std::int32_t a);
    void setInlineVertical(bool on);
    void setNewInlineRow(bool on);
    void setPlacement(std::int32_t kind);
    void setOpaqueBorder(bool on, double left, double top, double right, double bottom);
    void setSpreadBottom(double pixels) { setSpread(0, pixels); }
    void setSpreadLeft(double pixels) { setSpread(1, pixels); }
    void setSpreadRight(double pixels) { setSpread(2, pixels); }
    void setSpreadTop(double pixels) { setSpread(3, pixels); }
    void setUnclipLevel(std::int32_t level);
    void setVisible(bool visible);
    void updateVisibility();
    // A new or no target gives the area its own size programs back at once;
    // a destroyed target calls it with null.
    void setMatchTarget(CViewArea* target);
    // Queues one area report even when the rectangles did not change.
    void queueForcedUpdate();

    // ---- sizes (rules 1 to 6) and their bounds ----
    void setWidthBalanced() { setSizeBalanced(0); }
    void setHeightBalanced() { setSizeBalanced(1); }
    void setWidthCompact() { setSizeCompact(0); }
    void setHeightCompact() { setSizeCompact(1); }
    void setWidthCompactPercent(double r) { setSizeCompactPercent(0, r); }
    void setHeightCompactPercent(double r) { setSizeCompactPercent(1, r); }
    void setWidthFullSimple() { setSizeFullSimple(0); }
    void setHeightFullSimple() { setSizeFullSimple(1); }
    void setFixedWidth(double pixels) { setSizeFixed(0, pixels); }
    void setFixedHeight(double pixels) { setSizeFixed(1, pixels); }
    void setWidthRatio(double r) { setSizeRatio(0, r); }
    void setHeightRatio(double r) { setSizeRatio(1, r); }
    void setMinWidthBalanced() { setMinBalanced(0); }
    void setMinHeightBalanced() { setMinBalanced(1); }
    void setMinWidthCompact() { setMinCompact(0); }
    void setMinHeightCompact() { setMinCompact(1); }
    void setMinWidthRatio(double r) { setMinRatio(0, r); }
    void setMinHeightRatio(double r) { setMinRatio(1, r); }
    void setMaxWidthRatio(double r) { setMaxRatio(0, r); }
    void setMaxHeightRatio(double r) { setMaxRatio(1, r); }

    // ---- queries ----
    double getSpreadBottom() const { return spread[0] * windowScaleValue(); }
    double getSpreadLeft() const { return spread[1] * windowScaleValue(); }
    double getSpreadRight() const { return spread[2] * windowScaleValue(); }
    double getSpreadTop() const { return spread[3] * windowScaleValue(); }
    CViewRect applyOpaqueBorder(const CViewRect& r) const;
    void releaseInlineRows();
    void leaveAreaChangeBatch();

    double get(std::int32_t var) const { return *mValues[var]; }
    std::int32_t varIndex(std::int32_t var) const { return mVarIndex[var]; }
    bool hasVar(std::int32_t var) const { return var < kPlainVarCount || isScrollable; }
    double windowScaleValue() const { return *mWindowScaleValue; }
    double pixelScaleValue() const { return *mPixelScaleValue; }
    std::int32_t windowScaleIndex() const { return mWindowScaleIndex; }
    std::int32_t pixelScaleIndex() const { return mPixelScaleIndex; }
    std::int32_t childCount() const { return children.count; }
    CViewArea* child(std::int32_t i) const { return children[i]; }

    // ---- placement formulas ----
    void layoutView();

    // ---- layout pass ----
    [[nodiscard]] CError* updateLayout();
    [[nodiscard]] CError* runLayoutPass();
    [[nodiscard]] CError* updateAreaRects(CViewArea* area);
    static CString rectToText(const CViewRect& r);
    static constexpr std::int32_t kMaxNestedPasses = 100;

    // ---- fields ----
    CPoolList<CViewArea*> children;
    CLayoutContext* context = nullptr;
    CViewRect clipRect;
    CPoolList<InlineRow> inlineRows;
    CViewArea* matchTarget = nullptr;
    std::int32_t maxModeX = kModeFixed;
    std::int32_t maxModeY = kModeFixed;
    double minRatioX = 1e-4;
    double minRatioY = 1e-4;
    std::int32_t minModeX = kModeNone;
    std::int32_t minModeY = kModeNone;
    CViewAreaUpdateHandler* updateHandler = nullptr;
    double opaqueBorder[4] = {0, 0, 0, 0};  // bottom, left, right, top (units)
    CViewArea* parent = nullptr;
    std::int32_t placement = kPlaceNone;
    CViewArea* root = nullptr;
    std::int32_t sizeModeX = kModeNone;
    std::int32_t sizeModeY = kModeNone;
    double spread[4] = {0, 0, 0, 0};  // bottom, left, right, top (units)
    CViewRect totalRect;
    std::int32_t unclipLevel = 0;
    std::int32_t alignmentH = 0;
    std::int32_t alignmentV = 0;
    std::int32_t inlineAlignmentH = 0;
    std::int32_t inlineAlignmentV = 0;
    bool isScrollable = false;
    bool isAutoCompactX = true;
    bool isAutoCompactY = true;
    bool isInlineVertical = false;
    bool isNewInlineRow = false;
    bool hasOpaqueBorder = false;
    bool isInScroller = false;
    bool hasUnclipLevel = false;
    bool isVisible = true;
    bool isActive = true;
    CAreaQueue* layoutBatch = nullptr;
    CAreaQueue* postLayoutBatch = nullptr;
    CAreaQueue* areaChangeBatch = nullptr;
    ScaleRecord* scaleRecord = nullptr;
    // The context's queues this area stands in (kept by the context).
    std::uint8_t queueMarks = 0;

    class Builder;
    struct Axis;

private:

    void queueLayoutOf(CViewArea* area);
    void setScaledConstant(std::int32_t var, bool round, bool pixelArg, double x);
    void setSpread(std::int32_t side, double pixels);
    void setSizeBalanced(int axis);
    void setSizeCompact(int axis);
    void setSizeCompactPercent(int axis, double r);
    // Installs the compact share of `axis`, or the size offered where the
    // share would feed back into itself: an inline child's size is part of
    // the compact size of a parent that computes its own.
    void installCompactPercent(int axis);
    bool compactShareFeedsBack(int axis) const;
    void setSizeFullSimple(int axis);
    void setSizeFixed(int axis, double pixels);
    void setSizeRatio(int axis, double r);
    void setMinBalanced(int axis);
    void setMinCompact(int axis);
    void setMinRatio(int axis, double r);
    void setMaxRatio(int axis, double r);
    void install(std::int32_t var, const Builder& b);
    void unlinkFromMatchTarget();
    void installSize(int axis, const Builder& b);
    void installMatchSizes();
    void restoreOwnSizes();
    void dropOwnSizes();

    void buildInlineRows();
    void compileCompact(int axis);
    void compileContentBox(bool withInner);
    void resetChildPrograms();
    // `rest` (four builders) receives the space the docked children leave.
    void compileDockedChildren(Builder* rest);
    void compileInlineChildren(const Builder* rest);
    void compileFreeChildren();

    enum class Clip { kDone, kAgain };
    // `again`: the line that asks for a nested pass, 0 when none.
    [[nodiscard]] CError* runPassLevel(std::int32_t& again);
    [[nodiscard]] CError* clipByAncestors(CViewArea* area, CViewRect& k, std::int32_t level, Clip& clip);
    [[nodiscard]] CError* clipByScrollingAncestors(CViewArea* area, CViewRect& k, Clip& clip);
    // Reads the root's clip rectangle after the root's own update of this pass.
    [[nodiscard]] CError* clipByWindow(CViewArea* area, CViewRect& k, Clip& clip);
    static void clipByParent(CViewArea* area, CViewArea* p, CViewRect& k);
    // Queues the areas only the window clips, below `area`, once the root's
    // rectangles changed.
    void queueWindowClipped(CViewArea* area);

    std::int32_t mVarIndex[kVarCount];
    double* mValues[kVarCount];
    double mCompactShare[2] = {1.0, 1.0};  // of "compact N%" per axis
    bool mCompactCycleBroken[2] = {false, false};
    std::int32_t mWindowScaleIndex = -1;
    std::int32_t mPixelScaleIndex = -1;
    double* mWindowScaleValue = nullptr;
    double* mPixelScaleValue = nullptr;
    // Content-box programs (x, y, width, height) between the compile steps.
    CPoolList<std::int32_t> mBox[4];
    // The areas whose match target this is, linked through mNextMatcher, so a
    // destroyed target reaches them without a search.
    CViewArea* mFirstMatcher = nullptr;
    CViewArea* mNextMatcher = nullptr;
    // The size programs a match target's sizes replaced; null while the area
    // follows no target's size.
    struct OwnSizes;
    OwnSizes* mOwnSizes = nullptr;
};

}  // namespace qor

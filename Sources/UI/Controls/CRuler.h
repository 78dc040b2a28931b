#pragma once
// "ui:ruler": marks the value axis of another view (the ruled view) with
// hairlines and labels, taking its range from a min-max object and its
// extent from the ruled view, or from a view that drives it (the level
// meter, the curve editor: setFixedExtent). Other views share its value
// mapping (valueToPixel) and copy its hairlines (collectHairlines after
// "hairlines-update"). UI thread only; the view tree owns it and its label
// readouts.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Core/CTarget.h"
#include "UI/CMinMax.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueFormat.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/Controls/CRulerArea.h"

namespace qor {

class CColor;
class CFontObject;
class CUIParam;

class CRuler : public CView, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    static constexpr double kEpsilon = 2.2204461e-16;
    // Hairline levels: 0 fine, 1 middle (every mark of a log scale), 2
    // coarse, 3 ends and zero.
    static constexpr std::int32_t kLevelCount = 4;
    // A stepped pass never walks more candidates than this.
    static constexpr std::int32_t kMaxStepCandidates = 10000;
    // Line-count subdivision stops at this depth.
    static constexpr std::int32_t kMaxLineCountDepth = 16;

    struct Mark {
        double position = 0.0;  // along-axis pixel of the scale
        bool minor = false;     // fine-pass marks only
    };
    struct Label {
        double position = 0.0;
        CString text;
    };
    // Parts fine, middle, coarse. A percent part keeps its fraction and gets
    // its step from the range at every build.
    struct SteppingItem {
        bool isPercent[3] = {false, false, false};
        double step[3] = {0.0, 0.0, 0.0};
        double percent[3] = {0.0, 0.0, 0.0};
    };

    // Range, extent and what the last build generated.
    struct Scale {
        double start = 0.0;  // pixel of the max end
        double end = 0.0;    // pixel of the min end (or of the mirrored max end)
        CPoolList<Mark> marks[kLevelCount];
        bool isHideOverlappingLabels = false;
        bool isLabelsLinear = false;
        bool isLog = false;
        bool isWaveform = false;
        CString labelFormat;
        CValueFormat format;  // labelFormat as checked; "%g" when unusable
        double labelSize = 0.0;  // unscaled pixels along the axis
        CPoolList<Label*> labels;  // owned
        std::int32_t lineCount = 0;
        CUIParam* lineCountParam = nullptr;
        CUIParam* scaleParam = nullptr;
        CPoolList<SteppingItem> stepping;
        double labelSpacing = 0.0;
        double power = 1.0;
        double min = 0.0;
        double max = 1.0;
        double visibleStart = 0.0;
        double visibleEnd = 0.0;
        double windowScale = 1.0;
        double base = 0.0;
        CPoolList<double> values;  // one per end and stepped label
        double length = 0.0;
    };

    CRuler();
    ~CRuler() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void render(CRenderJob* job) override;
    bool prepare() override;

    [[nodiscard]] virtual CError* attrFontName(CAttrValue& value);
    [[nodiscard]] virtual CError* attrLabelFormat(CAttrValue& value);
    [[nodiscard]] virtual CError* attrLabelShift(CAttrValue& value);
    [[nodiscard]] virtual CError* attrLabelSize(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMinMax(CAttrValue& value);
    [[nodiscard]] virtual CError* attrRulerStepping(CAttrValue& value);
    [[nodiscard]] virtual CError* onHoverUpdateTimer();
    [[nodiscard]] virtual CError* onReadoutEditboxShown();
    [[nodiscard]] virtual CError* onReadoutEditboxHidden();
    [[nodiscard]] virtual CError* onTitlesUpdate();
    [[nodiscard]] virtual CError* onUpdateHint();
    [[nodiscard]] virtual CError* onUpdateRuler();
    [[nodiscard]] CError* onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) override;

    // ---- the scale ----

    // Pixel of `value`: absolute, or relative to the lower edge of the
    // mapped span. Always finite.
    double valueToPixel(double value, bool isInverted, bool isAbsolute) const;
    void buildMarks(bool isVertical);
    CString formatValue(double value);
    CString formatNumber(double value, bool isLog, const CValueFormat& format, const CValueList* list, double min,
                         double max) const;
    // False (and an empty list) for a bad item.
    static bool parseRulerStepping(const CString& text, CPoolList<SteppingItem>& list);
    void clearLabels();
    void appendLabel(double position, const CString& text);
    std::int32_t getLabelCount() const { return scale.labels.count; }
    const Label& getLabel(std::int32_t i) const { return *scale.labels[i]; }
    void setLabelFormat(const CString& format);

    // ---- driven from outside ----

    // A view that lays out its own rulers writes the ends here; the layout
    // pass then keeps them. Requests a layout.
    void setFixedExtent(double start, double end);
    // Marks the ruler's area changed and queues it for the next layout pass.
    void requestLayout();
    // Every hairline position (window coordinate along the axis), levels
    // ascending; returns the count.
    std::int32_t collectHairlines(CPoolList<double>& out) const;

    // ---- the layout pass ----
    [[nodiscard]] CError* rebuild();

    // ---- state ----
    bool isVertical() const { return mIsVertical; }
    bool isHovered() const { return mIsHovered; }
    bool isMaxed() const { return mIsMaxed; }
    std::int32_t getHairlineLength(std::int32_t level) const {
        return level >= 0 && level < mHairlineLengths.count ? mHairlineLengths[level] : 0;
    }
    const CPoolList<double>& getHairlinePositions(std::int32_t level) const { return mHairlinePositions[level]; }
    struct Point {
        std::int32_t x = 0;
        std::int32_t y = 0;
    };
    const CPoolList<Point>& getHairlinePoints(std::int32_t level) const { return mHairlinePoints[level]; }
    // The two ends of the hairline drawn for `point` at `level`.
    void hairlineEnds(std::int32_t level, const Point& point, Point& p1, Point& p2) const;
    std::int32_t getLabelReadoutCount() const { return mLabelReadouts.count; }
    CView* getLabelReadout(std::int32_t i) const { return mLabelReadouts[i]; }

    Scale scale;
    bool isFixedExtent = false;

private:
    // Fraction 0..1 of `value` before the power curve.
    double rawFraction(double value) const;
    // The fraction with the power curve applied.
    double curvedFraction(double e) const;
    double posOfFraction(double e) const;
    double pos(double value) const { return valueToPixel(value, false, false); }
    std::int32_t addEndMarks();
    void addSteppedMarks(std::int32_t pass, const SteppingItem& item, bool isVertical);
    void addLineCountMarks(std::int32_t level, double first, double step, std::int32_t depth);
    void addLinearLabels();
    void mergeDuplicateLabels(std::int32_t n);
    void addMark(std::int32_t level, double position, bool minor);
    [[nodiscard]] CError* readStepping();
    // The label step of the layout pass.
    [[nodiscard]] CError* placeLabels(double offset, const CViewRect& clip, const CViewRect& total);
    CString shownVariant(const CString& text, bool useFirst) const;
    double textWidth(const CString& text) const;
    // The scale mark nearest to `position` (any level), or `position`.
    double nearestMarkPosition(double position) const;
    [[nodiscard]] CError* makeLabelReadouts(std::int32_t n);

    CTarget<CValueList*> mRoutingLabels;
    CColor* mHairlineColor = nullptr;
    CPoolList<Point> mHairlinePoints[kLevelCount];
    CPoolList<double> mHairlinePositions[kLevelCount];
    CPoolList<std::int32_t> mHairlineLengths;
    CString mHintTemplate;
    CTarget<CUpdateTimer*> mHoverTimer;
    bool mIsExportChannelsToHint = false;
    bool mIsHairlineInward = false;
    bool mIsLabelReadout = false;
    bool mIsMaxed = false;
    bool mIsShowHairlines = false;
    bool mIsEditboxShown = false;
    bool mIsHovered = false;
    bool mIsShowLabels = false;
    bool mIsUseInChannelLabels = false;
    bool mIsVertical = true;
    CTarget<CRulerArea*> mLabelArea;
    CFontObject* mLabelFont = nullptr;
    CString mLabelReadoutTag;
    double mLabelShift = 0.0;
    std::int32_t mLabelTextAlign = 0;
    CStringList mReadoutTitles;
    double mMaxedHoverThreshold = 0.0;
    double mMaxedOffsetInside = 0.0;
    double mMaxedOffsetMax = 0.0;
    double mMaxedOffsetMin = 0.0;
    double mMaxedWidthIncr = 0.0;
    CTarget<CMinMax*> mMinMax;
    CTarget<CView*> mReadoutMax;
    CTarget<CView*> mReadoutMaxTitle;
    CTarget<CView*> mReadoutMin;
    CTarget<CView*> mReadoutMinTitle;
    CPoolList<CView*> mLabelReadouts;
    CTarget<CView*> mRuledView;
    CTarget<CValueList*> mTitles;
    double mRulerSize = 0.0;
    std::int32_t mScaleParamIndex = -1;
    std::int32_t mSteppingParamIndex = -1;
};

}  // namespace qor

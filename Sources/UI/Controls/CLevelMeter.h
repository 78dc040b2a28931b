#pragma once
// "ui:level-meter": the drawn level meter over the level-meter base: one
// stripe of lamps per channel (or band), lamps tinted by three zones from
// pre-rendered strips, peak markers, threshold lines and a density display;
// it writes the extents of its rulers. UI thread, except render, which only
// reads what prepare left. The view tree owns it; it owns its lamp images.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "Other/CColor.h"
#include "UI/CMinMax.h"
#include "UI/Controls/CLevelMeterBase.h"
#include "UI/Controls/CLevelMeterDrawItem.h"
#include "UI/Controls/CRuler.h"

namespace qor {

class CHIDInfo;
class CImageLayer;
class CKnob;
class CRenderJob;

class CLevelMeter : public CLevelMeterBase {
public:
    struct CLampColor {
        double r = 0.0;  // 0..1
        double g = 0.0;
        double b = 0.0;
    };
    // Colour slots the meter names at init.
    enum Slot : std::int32_t { kPeak = 0, kPeakRed, kThreshold, kZone1, kZone2, kZone3, kSlotCount };
    // The position of anything while the range is empty.
    static constexpr double kNoPosition = -0.0001;
    // A lamp index that stands for the start of the stripe.
    static constexpr std::int32_t kNoLamp = -999;
    // The lamps between two levels and how much of the end lamps they cover.
    struct LampRange {
        std::int32_t first = 0;
        double firstCoverage = 0.0;
        std::int32_t last = 0;
        double lastCoverage = 0.0;
    };

    CLevelMeter();
    CLevelMeter(const CLevelMeter&) = delete;
    CLevelMeter& operator=(const CLevelMeter&) = delete;
    ~CLevelMeter() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;
    // The sums, then a redraw.
    [[nodiscard]] CError* onListenerUpdate() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;

    // Density bookkeeping of a channel meter and of a multiband display.
    void onChannelValue(std::int32_t listener, std::int32_t channel, double time) override;
    void onBandValue(std::int32_t listener, std::int32_t band, double time) override;

    // ---- frame: prepare on the UI thread, render on the render threads ----
    bool prepare() override;
    void render(CRenderJob* job) override;

    // ---- input: forwarded to the target knob while a threshold shows ----
    [[nodiscard]] CError* onMouseEnter() override;
    [[nodiscard]] CError* onMouseExit() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePressR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseReleaseR(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseWheel(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseXButtonRelease(CAttrMap& args) override;
    CKnob* findTargetKnob();
    void moveCursorToThreshold();

    [[nodiscard]] virtual CError* attrIsDensityMode(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsFlat(CAttrValue& value);
    [[nodiscard]] virtual CError* onMinMaxUpdate();
    [[nodiscard]] virtual CError* onShowRulerChannels(CAttrMap& args);

    // ---- geometry and images (UI thread) ----
    void setDensityMode(bool on);
    void readRange();
    [[nodiscard]] CError* rebuildAll();
    [[nodiscard]] CError* updateLamps();
    [[nodiscard]] CError* updateRulers();
    // Fills the stripe extra pixels and the stripe count.
    std::int32_t computeStripeWidth(bool keepMargin, double crossExtent);
    [[nodiscard]] CError* buildLampMask(std::int32_t stripeWidth, std::int32_t lampLength, std::int32_t variant);
    [[nodiscard]] CError* buildZoneColors();
    [[nodiscard]] CError* buildLampStrip(std::int32_t variant);
    std::int32_t getZoneColorIndex(std::int32_t zeroLamp, std::int32_t lamp) const;
    // A position to its value (`toValue`) or a value to its position.
    double valueToPosition(bool toValue, double x) const;

    // ---- the frame's draw list (UI thread) ----
    void buildDrawItems();
    void addChannelItems(std::int32_t stripe, bool fresh, std::int32_t source, double levelDb);
    void addLevelRuns(std::int32_t stripe, double levelDb);
    void addLampRun(std::int32_t stripe, std::int32_t first, std::int32_t last, double brightness);
    void addDensityRuns(std::int32_t stripe, const CPoolList<double>& density);
    void addPeakItem(std::int32_t stripe, double peakDb);
    void addThresholdItem(std::int32_t stripe);
    void freeDrawItems();
    // False while the scale ruler does not resolve.
    bool getLampRange(double a, double b, LampRange& out);
    // The stripe's start (kNoLamp) or the lamp's corner, in window pixels
    // with `addOrigin`, else in the view's.
    void getLampPosition(std::int32_t stripe, std::int32_t lamp, bool addOrigin, std::int32_t& x,
                         std::int32_t& y) const;
    void accumulateDensity(std::int32_t channel, bool fresh, double levelDb);
    // `time` in seconds; negative: the window's frame time.
    void updateChannelTime(std::int32_t channel, double time);

    // Extent along the axis (L) and across it (T), window pixels.
    double axisExtent() const;
    double crossExtent() const;
    double windowScale() const;

    // ---- state (the owner base's `layoutChanged` is the rebuild-needed
    // flag: lamps, rulers and colours are rebuilt by the next prepare) ----
    CPoolList<double> timeDeltas;      // per channel or band: seconds between its last two updates
    CPoolList<double> lastTimes;       // per channel or band: time of its last update
    CPoolList<double> previousValues;  // per channel or band: level at its last update, dB
    CPoolList<CPoolList<double>*> densities;  // owned; per channel or band, one value per lamp
    CPoolList<CLevelMeterDrawItem> drawItems;
    CPoolList<std::int32_t> subAreaIds;  // per draw item; grows, never shrinks
    bool fromStart = false;              // lamp 0 at the left or top edge
    bool densityMode = false;
    bool movedSincePress = false;
    bool movedSinceRightPress = false;
    bool flat = false;
    bool halfLampMargin = false;
    bool minimal = false;
    bool hasRange = false;
    bool mirroredZones = false;
    bool peakShown = false;
    bool updateRulerScale = false;
    bool vertical = false;
    std::int32_t gridOffset = 0;  // zero-based lamps: the grid's offset along the axis, pixels
    CImageLayer* lampMasks[2] = {nullptr, nullptr};   // one stripe wide, one pixel wider
    CPoolList<std::int32_t> stripeExtraPixels;        // per stripe, 0 or 1
    std::int32_t stripeCount = 0;
    std::int32_t stripeWidth = 0;  // pixels, without the extra pixel
    CImageLayer* lampStrips[2] = {nullptr, nullptr};  // every lamp of a stripe in its zone colour
    std::int32_t maskWidth = 0;
    std::int32_t maskHeight = 0;
    double colorStamp = 0.0;  // the root colour set's rebuild time the zone colours were built at
    CTarget<CMinMax*> minMax;
    double min = 0.0;
    double span = -1.0;  // -1 without a range
    double zeroPosition = 0.0;
    double redPosition = 0.0;
    double yellowPosition = 0.0;
    std::int32_t lampCount = 1;
    double peakTime = 1.0;       // seconds: the density's decay
    std::int32_t partialLamp = 0;  // pixels of a cut last lamp hidden in density mode
    CTarget<CRuler*> rulerChannels;
    CTarget<CRuler*> rulerCorrFreqs;
    CTarget<CRuler*> rulerScale;
    double rulerLabelSize = 0.0;
    CColor tint;  // a lamp's zone colour while a strip is drawn
    CUIParam* peakTimeParam = nullptr;
    CUIParam* zoneRedParam = nullptr;
    CUIParam* zoneYellowParam = nullptr;
    CPoolList<CLampColor> zoneColors;  // one per lamp
    double zoneRed = 0.0;
    double zoneYellow = 0.0;
    // The extents last written into the rulers (window pixels), and the
    // label size of the stripe rulers.
    double scaleStart = 0.0;
    double scaleEnd = 0.0;
    double stripeRulerStart = 0.0;
    double stripeRulerEnd = 0.0;
    double stripeRulerLabelSize = 0.0;

private:
    [[nodiscard]] CError* located(CError* error);
    // Drops every channel's density, times and previous level.
    void clearDensityData();
    // Every listener's values back to the floor.
    void resetListeners();
    // Stripes the first listener asks for: its channels, or its bands.
    std::int32_t stripeSourceCount();
    // The colour of a slot, 0..255 per component; white without a ramp.
    void slotColor(std::int32_t slot, double rgb[3]);
    // A value's pixel on the scale ruler; false when it does not resolve.
    bool scalePixel(double value, bool invertedScale, bool absolute, double& pixel);
    std::int32_t stripeOffset(std::int32_t stripe) const;
    std::int32_t stripeVariant(std::int32_t stripe) const;
    // The meter or a view above it is disabled.
    bool isDisabledHere() const;
    [[nodiscard]] CError* forwardPress(CAttrMap& args, bool right);
    [[nodiscard]] CError* forwardRelease(CAttrMap& args, bool right);
    // The area marked changed and queued for the next layout pass.
    static void queueLayout(CView* view);
    // buildDrawItems's stripes, with the scale ruler resolved.
    void addItemsOfStripes();
    // A link's target kept between frames while no object tree changed
    // shape and the link names the same path: resolving a path every frame
    // cost a tenth of the frame.
    template <class T>
    struct CKeptTarget {
        T* target = nullptr;
        std::uint64_t revision = 0;
        CString path;
    };
    template <class T>
    T* keptTarget(CTarget<T*>& link, CKeptTarget<T>& kept);
    bool mInitChildsDone = false;
    CRuler* mFrameRuler = nullptr;  // while the draw list is built
    CKeptTarget<CMinMax> mKeptMinMax;
    CKeptTarget<CRuler> mKeptRulerScale;
    // Sets item i's sub-area unless it was last set from the same
    // rectangle at the same view origin: most items keep theirs from frame
    // to frame, and snapping and clipping cost a tenth of the frame.
    void setItemSubArea(std::int32_t i, const CViewRect& rect);
    struct CSubAreaSource {
        CViewRect rect;
        double originX = 0.0;
        double originY = 0.0;
        bool valid = false;
    };
    CPoolList<CSubAreaSource> mSubAreaSources;  // per sub-area id index
    // The draw list of the last prepare, without its blits: a listener
    // update that builds the same list needs no repaint.
    CPoolList<CLevelMeterDrawItem> mDrawnItems;
    bool isDrawListUnchanged() const;
};

}  // namespace qor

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

namespace qor {

class CImageLayer;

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
    // Rulers are views of their own kind; any view is taken until that
    // class exists.
    CTarget<CView*> rulerChannels;
    CTarget<CView*> rulerCorrFreqs;
    CTarget<CView*> rulerScale;
    double rulerLabelSize = 0.0;
    CColor tint;  // a lamp's zone colour while a strip is drawn
    CUIParam* peakTimeParam = nullptr;
    CUIParam* zoneRedParam = nullptr;
    CUIParam* zoneYellowParam = nullptr;
    CPoolList<CLampColor> zoneColors;  // one per lamp
    double zoneRed = 0.0;
    double zoneYellow = 0.0;
    // The extents last computed for the rulers (window pixels), and the
    // label size of the stripe rulers.
    double scaleStart = 0.0;
    double scaleEnd = 0.0;
    double stripeRulerStart = 0.0;
    double stripeRulerEnd = 0.0;
    double stripeRulerLabelSize = 0.0;

private:
    [[nodiscard]] CError* located(CError* error);
    // Drops every channel's density and times (density mode, channel meter).
    void clearDensityData();
    // Every listener's values back to the floor.
    void resetListeners();
    // Stripes the first listener asks for: its channels, or its bands.
    std::int32_t stripeSourceCount();
    // The colour of a slot, 0..255 per component; white without a ramp.
    void slotColor(std::int32_t slot, double rgb[3]);
    // The area marked changed and queued for the next layout pass.
    static void queueLayout(CView* view);
    bool mInitChildsDone = false;
};

}  // namespace qor

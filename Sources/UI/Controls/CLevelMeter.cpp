/*
 * Turns the levels held by its listeners into rows of lamps, peak markers and threshold lines, and
 * passes mouse input on to a linked knob. Layout and colour changes rebuild grey lamp masks and,
 * from these, coloured strips that hold a whole row of lamps. A listener update builds a draw list
 * of strip pieces with different opacities and asks for a frame when it differs from the last one;
 * prepare renews stale images first, and render just blits. Density mode adds a decaying amount
 * per lamp. Lamps must be laid out before colours and strips, which use their count and size.
 */
#include "UI/Controls/CLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CTreeRevision.h"
#include "Other/CImageLayer.h"
#include "UI/CDynamicPalette.h"
#include "UI/CHIDInfo.h"
#include "UI/CLayerBlit.h"
#include "UI/CLayoutContext.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CLinearBitmap.h"
#include "UI/CRenderJob.h"
#include "UI/Controls/CKnob.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// Lamp indices are taken from levels: NaN and infinities show as the floor.
double drawable(double db) { return std::isfinite(db) ? db : CLevelMeterListener::kSilentDb; }

double roundAway(double x) { return layout::roundHalfAway(x); }

// Grows `list` to `count` entries, the new ones `fill`.
void growList(CPoolList<double>& list, std::int32_t count, double fill) {
    // Never shrinks, so a report for a low channel cannot drop the entries of higher ones.
    if (count <= list.count) return;
    list.array.ensure(list.count, count);
    for (std::int32_t i = list.count; i < count; ++i) list.array.data[i] = fill;
    list.count = count;
}

std::uint32_t grey(std::int32_t level) {
    const auto g = static_cast<std::uint32_t>(level);
    return g | (g << 8) | (g << 16) | 0xFF000000u;
}

}  // namespace

CLevelMeter::CLevelMeter() = default;

CLevelMeter::~CLevelMeter() {
    rulerScale.unbind();
    rulerCorrFreqs.unbind();
    rulerChannels.unbind();
    minMax.unbind();
    // The masks, the strips and the density lists are owned through plain pointers, so they are
    // deleted here; the lists in densities would not free what their entries point to.
    for (CImageLayer*& strip : lampStrips) {
        delete strip;
        strip = nullptr;
    }
    for (CImageLayer*& mask : lampMasks) {
        delete mask;
        mask = nullptr;
    }
    for (CPoolList<double>* d : densities) delete d;
    densities.clear();
}

CObject* CLevelMeter::create() { return new CLevelMeter; }

void CLevelMeter::initHandlerTable(CHandlerTable* table) {
    CLevelMeterBase::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "is-density-mode", CLevelMeter, attrIsDensityMode);
    QOR_ATTR_HANDLER(table, "is-flat", CLevelMeter, attrIsFlat);
    QOR_EVENT_HANDLER(table, "min-max-update", CLevelMeter, onMinMaxUpdate);
    QOR_EVENT_HANDLER_ARGS(table, "show-ruler-channels", CLevelMeter, onShowRulerChannels);
}

CError* CLevelMeter::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

CError* CLevelMeter::init() {
    if (CError* error = CLevelMeterBase::init()) return located(error);
    rulerChannels.bind(this, CString::empty, CString::empty, nullptr, "ruler-channels");
    rulerCorrFreqs.bind(this, CString::empty, CString::empty, nullptr, "ruler-corr-freqs");
    rulerScale.bind(this, CString::empty, CString::empty, nullptr, "ruler-scale");
    rulerScale.setRequired(true);

    hasRange = false;
    gridOffset = 0;
    colorStamp = 0.0;
    densityMode = movedSincePress = movedSinceRightPress = flat = false;
    min = 0.0;
    span = -1.0;
    zeroPosition = redPosition = yellowPosition = 0.0;
    lampCount = 1;
    peakTime = 1.0;
    partialLamp = 0;

    halfLampMargin = getAttrBool("is-half-lamp-margin");
    minimal = getAttrBool("is-minimal");
    mirroredZones = getAttrBool("is-mirrored-zones");
    peakShown = getAttrBool("is-peak-shown");
    updateRulerScale = getAttrBool("is-update-ruler-scale");
    vertical = getAttrBool("is-vertical");
    rulerLabelSize = getAttrDouble("ruler-label-size");
    zoneRed = getAttrDouble("zone-red");
    zoneYellow = getAttrDouble("zone-yellow");
    // True when lamp 0 sits at the left or top edge: a horizontal meter that is not inverted, or a
    // vertical one that is. Otherwise lamps count from the right or bottom edge, and the offsets
    // further down are mirrored by this flag.
    fromStart = vertical == inverted;
    densityMode = getAttrBool("is-density-mode");

    resetListeners();
    // Channel -1 stands for a reset and drops the density data. The report is ignored while
    // density mode is off, so the attribute has to be read before this call.
    onChannelValue(0, -1, 0.0);

    for (CImageLayer** set : {lampMasks, lampStrips}) {
        // Variant 0 has the usual stripe width and variant 1 is one pixel wider, for the stripes
        // that take up the remainder of an uneven division.
        for (std::int32_t v = 0; v < 2; ++v) {
            delete set[v];
            set[v] = new CImageLayer;
            set[v]->reset();
        }
    }
    // The new masks are empty; a size of 0 keeps buildLampMask from taking them for finished ones
    // and returning early.
    maskWidth = maskHeight = 0;

    if (CViewColorSet* colors = getColorSet()) {
        static const char* const kNames[kSlotCount] = {"Peak", "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3"};
        // The index is the slot number later given to getColor, so the names must stay in the
        // order of the slot constants.
        for (std::int32_t i = 0; i < kSlotCount; ++i) colors->setSlotName(i, CString(kNames[i]));
    }
    return nullptr;
}

CError* CLevelMeter::initChilds() {
    if (CError* error = CLevelMeterBase::initChilds()) return located(error);
    mInitChildsDone = true;
    minMax.bind(this, CString::empty, CString::empty, nullptr, "min-max");
    minMax.setRequired(true);
    minMax.listen("min-max-update", "min-max-update");
    // Read once by hand, since the event bound above reports later changes; without it the meter
    // would have no range until the first one.
    readRange();
    return nullptr;
}

void CLevelMeter::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    if (name == "ui-param-peaktime") {
        peakTimeParam = param;
    } else if (name == "ui-param-zone-red") {
        zoneRedParam = param;
    } else if (name == "ui-param-zone-yellow") {
        zoneYellowParam = param;
    } else {
        CLevelMeterBase::onUIParamRegistered(param);
    }
}

CError* CLevelMeter::onUIParamChanged(CUIParam* param, std::int32_t firstElement, std::int32_t elementCount) {
    // The base class gets the change first and with a null parameter too; the steps below need a
    // parameter to compare and read.
    if (CError* error = CLevelMeterBase::onUIParamChanged(param, firstElement, elementCount)) return located(error);
    if (!param) return nullptr;
    if (param == peakTimeParam) {
        const double seconds = param->getValues()[0];
        // A decay time that is no positive number would stop or explode
        // the density's decay.
        peakTime = seconds > 0.0 && std::isfinite(seconds) ? seconds : 0.001;
    } else if (param == zoneRedParam || param == zoneYellowParam) {
        (param == zoneRedParam ? zoneRed : zoneYellow) = param->getValues()[0];
        // The zone limits are turned into lamp colours and into the position where peaks become
        // red by buildZoneColors, which the next prepare reaches through rebuildAll.
        layoutChanged = true;
        invalidate();
    }
    return nullptr;
}

CError* CLevelMeter::onListenerUpdate() {
    if (CError* error = update()) return located(error);
    // Records keep coming while the host plays silence; an unchanged
    // picture must not cost a frame. The list is built again by prepare.
    buildDrawItems();
    if (!isDrawListUnchanged()) invalidate();
    return nullptr;
}

bool CLevelMeter::isDrawListUnchanged() const {
    // Compares with the copy kept by the last prepare. The blit is left out, because that copy is
    // made before prepare assigns the blits.
    if (drawItems.count != mDrawnItems.count) return false;
    for (std::int32_t i = 0; i < drawItems.count; ++i) {
        const CLevelMeterDrawItem& a = drawItems[i];
        const CLevelMeterDrawItem& b = mDrawnItems[i];
        if (a.opacity != b.opacity || a.rect.x != b.rect.x || a.rect.y != b.rect.y || a.rect.w != b.rect.w ||
            a.rect.h != b.rect.h || a.x != b.x || a.y != b.y || a.layer != b.layer || a.color != b.color ||
            a.usesSubArea != b.usesSubArea) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- handlers

void CLevelMeter::resetListeners() {
    for (CLevelMeterListener* listener : listeners) {
        if (listener) listener->clearValues();
    }
}

void CLevelMeter::clearDensityData() {
    timeDeltas.clear();
    lastTimes.clear();
    previousValues.clear();
    // The outer list holds pointers, so the inner lists are freed before it is cleared. The next
    // report for a channel starts from an empty list, a fresh time and no previous level.
    for (CPoolList<double>* d : densities) delete d;
    densities.clear();
    invalidate();
}

void CLevelMeter::setDensityMode(bool on) {
    // Set before the reset report below, which onChannelValue drops while the mode is off; in this
    // order switching on starts with no old density.
    densityMode = on;
    resetListeners();
    onChannelValue(0, -1, 0.0);
}

CError* CLevelMeter::attrIsDensityMode(CAttrValue& value) {
    setDensityMode(value.getBool());
    return nullptr;
}

CError* CLevelMeter::attrIsFlat(CAttrValue& value) {
    const bool on = value.getBool();
    // Setting the same value again must not wipe the listeners' values.
    if (on == flat) return nullptr;
    flat = on;
    resetListeners();
    onChannelValue(0, -1, 0.0);
    // Flat and raised lamps differ in length and count, so the grid is laid out again. Before
    // initChilds is done there is nothing to rebuild yet.
    if (mInitChildsDone) layoutChanged = true;
    return nullptr;
}

CError* CLevelMeter::onMinMaxUpdate() {
    // The range comes first because the draw list built by onListenerUpdate converts levels with
    // it. The layout is queued last and not run here.
    readRange();
    if (CError* error = onListenerUpdate()) return located(error);
    queueLayout(this);
    return nullptr;
}

CError* CLevelMeter::onShowRulerChannels(CAttrMap& args) {
    CRuler* ruler = rulerChannels.find();
    // The channel ruler is optional, so its absence is no error.
    if (!ruler) return nullptr;
    if (CError* error = ruler->setAttrInt("is-hidden", args.getBool("is-hidden") ? 1 : 0, true)) return located(error);
    return nullptr;
}

void CLevelMeter::queueLayout(CView* view) {
    CViewArea* area = view ? view->getArea() : nullptr;
    if (!area || !area->context) return;
    area->hasUnclipLevel = true;
    area->context->queueAreaUpdate(area);
}

// ---------------------------------------------------------------- geometry

double CLevelMeter::windowScale() const { return getArea() ? getArea()->windowScaleValue() : 1.0; }

double CLevelMeter::axisExtent() const {
    const CViewArea* area = getArea();
    if (!area) return 0.0;
    return vertical ? area->totalRect.h : area->totalRect.w;
}

double CLevelMeter::crossExtent() const {
    const CViewArea* area = getArea();
    if (!area) return 0.0;
    return vertical ? area->totalRect.w : area->totalRect.h;
}

std::int32_t CLevelMeter::stripeSourceCount() {
    // The first listener decides the number of stripes; with no listener, or a null first entry,
    // there are none and prepare draws nothing.
    if (listeners.count == 0 || !listeners[0]) return 0;
    CLevelMeterListener* first = listeners[0];
    return multibandDisplay ? first->getBandCount() : first->getChannelCount();
}

void CLevelMeter::readRange() {
    CMinMax* range = minMax.find();
    min = range ? range->min : 0.0;
    span = range ? range->max - min : 0.0;
    if (std::isfinite(span) && layout::isNonZero(span)) {
        hasRange = true;
        // The place of 0 dB on the axis as a fraction: -60 to 6 gives 60 / 66, about 0.91, or 0.09
        // when inverted; -18 to 18 gives 0.5 either way.
        zeroPosition = inverted ? 1.0 + min / span : -min / span;
    } else {
        // A missing, empty or infinite range leaves a span that is not zero, so nothing can divide
        // by zero, and hasRange turned off, which makes valueToPosition give kNoPosition and
        // prepare draw nothing.
        span = -1.0;
        hasRange = false;
        zeroPosition = kNoPosition;
    }
    if (densityMode) {
        // The amounts belong to lamps, and after a change of range a lamp stands for another
        // level, so they are not carried over.
        for (CPoolList<double>* d : densities) delete d;
        densities.clear();
    }
}

double CLevelMeter::valueToPosition(bool toValue, double x) const {
    if (!hasRange) return kNoPosition;
    // The inverse of the lines below. With -60 to 0, the value -15 is at 0.75, or at 0.25 when
    // inverted, and either position leads back to -15.
    if (toValue) return (inverted ? 1.0 - x : x) * span + min;
    const double p = (x - min) / span;
    return inverted ? 1.0 - p : p;
}

CError* CLevelMeter::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CLevelMeterBase::handleViewAreaUpdate(total, clip)) return located(error);
    // The images are renewed by the next prepare. With updateRulerScale the lamps and rulers are
    // also worked out here, so the scale gets its pixel extent during the layout and not a frame
    // later.
    layoutChanged = true;
    if (updateRulerScale) {
        if (CError* error = updateLamps()) return located(error);
        if (CError* error = updateRulers()) return located(error);
    }
    return nullptr;
}

CError* CLevelMeter::rebuildAll() {
    // The order matters: updateLamps sets the range, the lamp count and the mask size, the rulers
    // take the window scale and stripes as they are now, and the colours are made one per lamp and
    // painted into the strips.
    if (CError* error = updateLamps()) return located(error);
    if (CError* error = updateRulers()) return located(error);
    if (CError* error = buildZoneColors()) return located(error);
    return nullptr;
}

std::int32_t CLevelMeter::computeStripeWidth(bool keepMargin, double x) {
    const std::int32_t n = minimal ? 1 : stripeSourceCount();
    std::int32_t width = 0;
    stripeExtraPixels.array.ensure(stripeExtraPixels.count, n);
    stripeExtraPixels.count = n;
    if (n >= 2) {
        width = static_cast<std::int32_t>(std::floor(x / n));
        // With the half-lamp margin the stripes are spread over one more stripe width, and drawing
        // starts half a stripe before the box, so the outer stripes are cut. For 100 pixels and
        // three stripes x becomes 133 and the width 44.
        if (halfLampMargin && !keepMargin) {
            x += width;
            width = static_cast<std::int32_t>(std::floor(x / n));
        }
        const double s = std::floor(x) / n;
        for (std::int32_t i = 0; i < n; ++i) {
            // Marks the stripes one pixel wider than the rest, so that the row fills the extent
            // without a gap. For 100 pixels and three stripes of 33 the rounded edges are 0, 33,
            // 67 and 100, and the middle stripe gets the pixel.
            stripeExtraPixels[i] = layout::roundToInt((i + 1) * s) - layout::roundToInt(i * s) != width ? 1 : 0;
        }
    } else {
        width = layout::roundToInt(x);
        if (halfLampMargin && !keepMargin) {
            x += roundAway(x);
            width = layout::roundToInt(x);
        }
        if (n == 1) stripeExtraPixels[0] = 0;
    }
    // Stays 0 when there is no source; prepare tests it before building a frame.
    stripeCount = n;
    return width;
}

CError* CLevelMeter::updateLamps() {
    readRange();
    std::int32_t a = 1;
    if (!flat) {
        a = layout::roundToInt(getAttrDouble("lamp-size") * windowScale());
        // The lamp length is a divisor below, so a size that rounds to 0 pixels at this window
        // scale is refused.
        if (a < 1) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height.");
        }
    }
    stripeWidth = computeStripeWidth(false, crossExtent());
    // Does nothing when the size is the same. A new size redraws the strips too, still with the
    // old lamp count and colours; rebuildAll puts that right through buildZoneColors.
    if (CError* error = buildLampMask(stripeWidth, a, 0)) return located(error);
    gridOffset = 0;
    partialLamp = 0;

    const double L = axisExtent();
    double P = 0.0;  // the far end of the lamp grid
    double c = 0.0;  // the margin before its near end
    if (flat) {
        double b = L - 1.0;
        // Flat lamps are one pixel long. With a zero in the middle the count must be odd so that a
        // centre lamp exists: 100 pixels give 99 lamps, 101 give 101.
        if (zeroBase && (layout::roundToInt(L - 1.0) & 1) != 0) b = L - 2.0;  // an odd count
        lampCount = std::max(layout::roundToInt(b + 1.0), 1);
        P = b;
    } else if (zeroBase) {
        const std::int32_t f = layout::roundToInt((L - a) / 2.0);  // start of the centre lamp
        const std::int32_t g = layout::roundToInt(L) - a - f;      // room after it
        const std::int32_t h = std::max(std::min(f, g) / a, 0);
        lampCount = 2 * h + 1;
        // The shift from a grid that starts at the edge to one centred on the zero lamp. For 100
        // pixels and lamps of 6, f and g are 47 and h is 7: 15 lamps, shifted by 5 or, counted
        // from the other edge, by -5.
        gridOffset = fromStart ? f - a * h : a * h - g;
        P = std::min(L - 1.0, static_cast<double>(f + a * (h + 1) - 1));
        c = f - a * h >= 1 ? f - a * h : 0.0;
    } else {
        const auto n = static_cast<std::int32_t>(std::ceil(L / a));
        lampCount = n >= 2 ? n : 1;
        const std::int32_t e = a * n - static_cast<std::int32_t>(std::floor(L));  // how far the last lamp sticks out
        double g = L - 1.0;
        // A last lamp that sticks out by more than a third is treated as cut, and the scale ends
        // at the lamp before it. For 100 pixels and lamps of 7 there are 15 lamps, e is 5,
        // partialLamp is 2 and g is 97; lamps of 6 stick out by 2 and stay.
        if (e > a / 3) {
            partialLamp = a - e;
            g = (n - 1) * a - 1;
        }
        if (fromStart) {
            P = L - 1.0;
            c = L - 1.0 - g;
        } else {
            P = g;
        }
    }
    // P and c are counted from the far edge, so both are mirrored here. In a horizontal meter the
    // start is the larger pixel: the example with lamps of 7, counted from the left, gives 97 to
    // 0.
    if (vertical) {
        scaleStart = L - 1.0 - P;
        scaleEnd = L - 1.0 - c;
    } else {
        scaleStart = L - 1.0 - c;
        scaleEnd = L - 1.0 - P;
    }
    if (!updateRulerScale) return nullptr;
    if (CRuler* ruler = rulerScale.find()) ruler->setFixedExtent(scaleStart, scaleEnd);
    return nullptr;
}

CError* CLevelMeter::updateRulers() {
    CRuler* channels = rulerChannels.find();
    CRuler* second = rulerCorrFreqs.find();
    if (!channels && !second) return nullptr;
    if (channels) {
        CAttrMap args;
        args.setInt("is-hidden", minimal ? 1 : 0);
        // Posted to this view's own "show-ruler-channels" handler and not set directly from the
        // layout. The minimal meter has one summed stripe, so channel titles would not fit it.
        postEvent(getFullName(), "show-ruler-channels", args);
    }
    const double T = crossExtent();
    std::int32_t count = 1;
    double s = T;
    if (!minimal) {
        count = stripeSourceCount();
        s = count > 0 ? T / count : 0.0;
    }
    if (halfLampMargin && second) {
        stripeRulerStart = 1.0;
        stripeRulerEnd = T;
    } else {
        // The centres of the first and last stripe: 100 pixels and four stripes give 12.5 to 87.5.
        stripeRulerStart = s / 2.0;
        stripeRulerEnd = (count - 0.5) * s;
    }
    // Without a set size the label takes the stripe width in unscaled units, less one.
    stripeRulerLabelSize = rulerLabelSize > 0.0 ? rulerLabelSize : s / windowScale() - 1.0;

    CLevelMeterListener* first = listeners.count > 0 ? listeners[0] : nullptr;
    // The list with display labels is preferred; the plain channel list stands in when there is
    // none. The ruler gets it by name.
    CValueList* labels = first ? (first->channelLabelsList ? first->channelLabelsList : first->channelsList) : nullptr;
    if (!minimal && channels && labels) {
        channels->setFixedExtent(stripeRulerStart, stripeRulerEnd);
        if (CError* error = channels->setAttrDouble("label-size", stripeRulerLabelSize, true)) return located(error);
        if (CError* error = channels->setAttribute("titles", labels->getFullName(), true)) return located(error);
    }
    if (second) {
        second->setFixedExtent(stripeRulerStart, stripeRulerEnd);
        if (CError* error = second->setAttrDouble("label-size", stripeRulerLabelSize, true)) return located(error);
    }
    return nullptr;
}

// ---------------------------------------------------------------- images

void CLevelMeter::slotColor(std::int32_t slot, double rgb[3]) {
    CViewColorSet* colors = getColorSet();
    const CColor* color = colors ? colors->getColor(slot) : nullptr;
    for (std::int32_t k = 0; k < 3; ++k) {
        // The last ramp entry is the full colour, in 0 to 255. White stands in for a missing
        // colour or ramp, so the lamps still show.
        rgb[k] = color && color->ramp ? color->ramp[(CColor::kEntries - 1) * 4 + k] : 255.0;
    }
}

CError* CLevelMeter::buildLampMask(std::int32_t stripeWidth, std::int32_t lampLength, std::int32_t variant) {
    const std::int32_t width = vertical ? stripeWidth : lampLength;
    const std::int32_t height = vertical ? lampLength : stripeWidth;
    if (width <= 0 || height <= 0) return nullptr;
    // Just variant 0 is compared, since maskWidth and maskHeight hold its size; variant 1 is
    // redrawn together with it further down.
    if (variant == 0 && width == maskWidth && height == maskHeight) return nullptr;
    CImageLayer* mask = lampMasks[variant];
    if (!mask) return nullptr;

    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                      grey(width == 1 || height == 1 ? 240 : 160));
    auto at = [&](std::int32_t x, std::int32_t y) -> std::uint32_t& {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    };
    // The shading falls from 255 at the first shaded line to 192 after n lines.
    struct Shading {
        std::uint32_t accumulator = 0;
        std::uint32_t step = 0;
        std::int32_t counter = 0;
        explicit Shading(std::int32_t lines) {
            counter = static_cast<std::int32_t>(std::ceil(lines * 0.99));
            // The step is 2^31 - 1 over the line count, and next uses the top bits of the sum,
            // which reach 63. Ten lines give a step of 214748364 and the levels 255, 249, 243 and
            // so on.
            step = counter > 0 ? 2147483647u / static_cast<std::uint32_t>(counter) : 0u;
        }
        std::int32_t next() {
            const auto level = static_cast<std::int32_t>(255 - (accumulator >> 25));
            if (counter > 0) {
                // Once the counter is used up the sum runs back, so extra lines get lighter again
                // and the sum does not overflow into a jump.
                accumulator += step;
            } else {
                accumulator -= step;
            }
            --counter;
            return level;
        }
    };

    if (flat) {
        // A flat lamp is a single line of 240 here; the two end pixels are darkened to set
        // neighbouring stripes apart.
        pixels.front() = grey(160);
        pixels.back() = grey(160);
    } else if (vertical) {
        // The dark line between lamps. In a lamp of six rows that is not inverted, row 0 is the
        // gap, rows 1 to 4 are shaded and row 5 keeps 160; the outer columns keep 160 as well.
        const std::int32_t gapRow = height < 3 || inverted ? height - 1 : 0;
        for (std::int32_t x = 0; x < width; ++x) at(x, gapRow) = grey(100);
        if (height >= 3) {
            Shading shading(height - 2);
            const std::int32_t first = inverted && !zeroBase ? 0 : 1;
            for (std::int32_t y = first; y < first + height - 2; ++y) {
                const std::uint32_t g = grey(shading.next());
                for (std::int32_t x = 1; x <= width - 2; ++x) at(x, y) = g;
            }
        } else if (height == 2) {
            for (std::int32_t x = 1; x <= width - 2; ++x) at(x, 0) = grey(255);
        }
    } else {
        const std::int32_t gapColumn = width >= 3 && inverted ? 0 : width - 1;
        for (std::int32_t y = 0; y < height; ++y) at(gapColumn, y) = grey(100);
        if (width >= 3) {
            Shading shading(width - 2);
            const std::int32_t first = inverted && !zeroBase ? 1 : 0;
            for (std::int32_t x = first; x < first + width - 1; ++x) {
                const std::uint32_t g = grey(shading.next());
                for (std::int32_t y = 1; y <= height - 2; ++y) at(x, y) = g;
            }
        } else if (width == 2) {
            for (std::int32_t y = 1; y <= height - 2; ++y) at(0, y) = grey(255);
        }
    }

    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pixels.data());
    mask->initFromPixels(0, windowScale(), width, height, 0, 0, 0, 0, 0, 0.0, 2, -1, bytes, 32);
    mask->encodePixels(bytes, 32);
    if (variant != 0) return nullptr;
    // Stored before the calls below, because buildLampStrip takes its measures from these fields.
    // The calls made for variant 1 return above and leave them alone.
    maskWidth = width;
    maskHeight = height;
    if (CError* error = buildLampMask(stripeWidth + 1, lampLength, 1)) return located(error);
    if (CError* error = buildLampStrip(0)) return located(error);
    invalidate();
    return nullptr;
}

std::int32_t CLevelMeter::getZoneColorIndex(std::int32_t zeroLamp, std::int32_t lamp) const {
    const std::int32_t entries = zoneColors.count;
    if (!mirroredZones) return std::min(lamp, entries - 1);
    // Mirrors the lamps below zero onto those above it, so equal distances share a colour. With
    // the zero lamp at 7, lamps 4 and 10 both give t = 10 and colour 9.
    const std::int32_t t = lamp > zeroLamp ? lamp : 2 * zeroLamp - lamp;
    return t >= 1 ? std::min(t - 1, entries - 1) : 0;
}

CError* CLevelMeter::buildZoneColors() {
    double z1[3], z2[3], z3[3];
    slotColor(kZone1, z1);
    slotColor(kZone2, z2);
    slotColor(kZone3, z3);
    zoneColors.clear();
    const double R = hasRange ? valueToPosition(false, zoneRed) : kNoPosition;
    const double Y = hasRange ? valueToPosition(false, zoneYellow) : kNoPosition;
    redPosition = R;
    yellowPosition = Y;
    if (lampCount == 1) {
        zoneColors.append({z1[0] / 255.0, z1[1] / 255.0, z1[2] / 255.0});
        return nullptr;
    }
    const bool redApart = layout::differs(R, Y);
    for (std::int32_t i = 0; i < lampCount; ++i) {
        // The lamp's position from 0 to 1, on the same scale as R and Y.
        const double m = lampCount < 2 ? 0.0 : static_cast<double>(i) / (lampCount - 1);
        double o = 0.0;
        double t = 0.0;
        // In each branch u = 0 means zone 1, 0.5 zone 2 and 1 zone 3. Here the colours rise with
        // the position: with Y = 0.7 and R = 0.9, lamp position 0.35 gives u = 0.125 and 0.8 gives
        // 0.625.
        if (R > Y) {
            if (m >= Y && redApart) {
                t = 0.5;
                o = m >= R ? 1.0 : (m - Y) / (R - Y);
            } else {
                o = layout::isNonZero(Y) ? m / Y : 0.0;
            }
        } else if (zeroBase) {
            if (m >= R && redApart) {
                const double v = (Y - m) / (Y - R);
                // Falls from zone 2 at R to zone 1 at Y. The test for m >= Y also keeps the roots
                // away from a negative v. For v = 1/16 the roots are 0.25 and 0.5, so o is 0.375
                // and u about 0.07.
                o = m >= Y ? 0.0 : (std::sqrt(v) + std::sqrt(std::sqrt(v))) / 2.0;
            } else {
                t = 0.5;
                o = layout::isNonZero(R) ? 1.0 - m / R : 1.0;
            }
        } else {
            // Red lies before yellow, as on an inverted scale: zone 3 holds up to R, blends to
            // zone 2 at Y and on to zone 1 at the end. When Y is practically 1 no room is left
            // after it, and the division by 1 - Y is skipped.
            t = 0.5;
            o = 1.0;
            if (m >= R && redApart) {
                if (m >= Y) {
                    t = 0.0;
                    o = std::fabs(Y - 1.0) <= std::fabs(Y) * layout::kEpsilon + layout::kEpsilon
                            ? 1.0
                            : (Y - m) / (1.0 - Y) + 1.0;
                } else {
                    o = (R - m) / (Y - R) + 1.0;
                }
            }
        }
        // The square makes a blend leave its start colour slowly; t picks the half of the scale it
        // runs in.
        const double u = o * o / 2.0 + t;
        CLampColor color;
        double* out[3] = {&color.r, &color.g, &color.b};
        for (std::int32_t k = 0; k < 3; ++k) {
            *out[k] = (u >= 0.5 ? z2[k] + (2.0 * u - 1.0) * (z3[k] - z2[k]) : z1[k] + 2.0 * u * (z2[k] - z1[k])) / 255.0;
        }
        zoneColors.append(color);
    }
    if (CError* error = buildLampStrip(0)) return located(error);
    return nullptr;
}

CError* CLevelMeter::buildLampStrip(std::int32_t variant) {
    CImageLayer* strip = lampStrips[variant];
    const CImageLayer* mask = lampMasks[variant];
    if (!strip || !mask) return nullptr;
    const std::int32_t along = layout::roundToInt(axisExtent());
    const std::int32_t width = vertical ? maskWidth + variant : along;
    const std::int32_t height = vertical ? along : maskHeight + variant;
    // Nothing can be painted without colours, area or mask. The strip is emptied so that no old
    // picture is shown.
    if (zoneColors.count == 0 || width <= 0 || height <= 0 || maskWidth <= 0 || maskHeight <= 0) {
        strip->reset();
        return nullptr;
    }
    CLinearBitmap bitmap;
    if (CError* error = bitmap.resize(width, height, true)) return located(error);
    if (bitmap.width != width || bitmap.height != height) return nullptr;

    // Rounding to 1/128 of a lamp first lets a product just under a half, such as 6.499, count as
    // 6.5, so small arithmetic noise does not pick another centre lamp.
    const double z = roundAway(zeroPosition * 128.0 * (lampCount - 1)) / 128.0;
    const std::int32_t zeroLamp = layout::roundToInt(z);
    const std::int32_t l = vertical ? maskHeight : maskWidth;
    const CRect clip{0, 0, width, height};
    CLayerBlit blit;
    for (std::int32_t i = 0; i < lampCount; ++i) {
        // Lamps counted from the far edge are placed backwards. For a length of 100 and lamps of
        // 6, lamp 0 starts at 94 and lamp 16 at -2, where the clip cuts it.
        const std::int32_t offset = fromStart ? l * i : along - l * (i + 1);
        const CLampColor& c = zoneColors[getZoneColorIndex(zeroLamp, i)];
        tint.buildLinearRamp(layout::roundToInt(255.0 * c.r), layout::roundToInt(255.0 * c.g),
                             layout::roundToInt(255.0 * c.b));
        blit.prepare(*mask, tint, false, 1.0);
        bitmap.blitLayer(blit, vertical ? 0 : offset, vertical ? offset : 0, clip);
    }
    // Red and blue change places for the encoder; black stays transparent.
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint8_t* p = bitmap.row(y);
        for (std::int32_t x = 0; x < width; ++x, p += 4) {
            std::swap(p[0], p[2]);
            p[3] = p[0] || p[1] || p[2] ? 255 : 0;
        }
    }
    strip->initFromPixels(0, windowScale(), width, height, 0, 0, 0, 0, 0, 0.0, 4, -1, bitmap.pixels, 32);
    strip->encodePixels(bitmap.pixels, 32);
    if (variant != 0) return nullptr;
    // Variant 1 differs by one pixel across the stripe and is painted from its own mask, with the
    // same colours.
    if (CError* error = buildLampStrip(1)) return located(error);
    invalidate();
    return nullptr;
}

// ---------------------------------------------------------------- listener reports

void CLevelMeter::onChannelValue(std::int32_t listener, std::int32_t channel, double time) {
    if (!densityMode || multibandDisplay) return;
    if (channel < 0) {
        clearDensityData();
        return;
    }
    double level = CLevelMeterListener::kSilentDb;
    bool fresh = false;
    if (listener >= 0 && listener < listeners.count && listeners[listener]) {
        level = listeners[listener]->getChannelDb(channel, false, fresh);
    }
    // The density is worked out before the time is updated, so it uses the interval stored by the
    // report before. The first report of a channel finds none and neither decays nor adds
    // anything.
    accumulateDensity(channel, fresh, level);
    updateChannelTime(channel, time);
}

void CLevelMeter::onBandValue(std::int32_t listener, std::int32_t band, double time) {
    if (!densityMode || !multibandDisplay) return;
    if (band < 0) {
        clearDensityData();
        return;
    }
    double level = CLevelMeterListener::kSilentDb;
    bool fresh = false;
    CLevelMeterListener* source = listener >= 0 && listener < listeners.count ? listeners[listener] : nullptr;
    // The band count can differ from what the report names; a band outside it counts as silent and
    // not fresh, so its density still decays.
    if (source && band < source->getBandCount()) {
        level = rawData ? source->bandLevel[band] : CLevelMeterListener::toDb(source->bandLevel[band]);
        fresh = band < source->bandLive.count && source->bandLive[band];
    }
    accumulateDensity(band, fresh, level);
    updateChannelTime(band, time);
}

void CLevelMeter::updateChannelTime(std::int32_t channel, double time) {
    const double t = time >= 0.0 ? time : getCurrentTime();
    growList(lastTimes, channel + 1, t);
    growList(timeDeltas, channel + 1, 0.0);
    // Reports with the same time leave the last interval standing, where a difference of 0 would
    // stop decay and growth.
    if (layout::differs(lastTimes[channel], t)) {
        timeDeltas[channel] = t - lastTimes[channel];
        lastTimes[channel] = t;
    }
}

void CLevelMeter::accumulateDensity(std::int32_t channel, bool fresh, double level) {
    if (!densityMode || channel < 0) return;
    level = drawable(level);
    while (densities.count <= channel) densities.append(new CPoolList<double>);
    CPoolList<double>& d = *densities[channel];
    // The lamp count has changed, so the old amounts would belong to other positions; the channel
    // starts again from 0.
    if (d.count != lampCount) {
        d.array.ensure(d.count, lampCount);
        d.count = lampCount;
        for (double& x : d) x = 0.0;
    }
    const double dt = channel < timeDeltas.count ? timeDeltas[channel] : 0.0;
    // The factor is log2(10), so the result is 10^(-dt / peakTime): after one peakTime a tenth is
    // left, after half of it about 0.32.
    const double decay = std::exp2(-3.321928094887362 * dt / peakTime);
    for (double& x : d) x *= decay;
    if (!fresh) return;
    // The lamps between the last level and this one are fed, so a fast move leaves no holes. A
    // channel's first level counts as its own predecessor and feeds the lamps right at it.
    double previous = level;
    if (channel >= previousValues.count) {
        growList(previousValues, channel + 1, level);
    } else {
        previous = previousValues[channel];
    }
    previousValues[channel] = level;
    LampRange r;
    if (!getLampRange(level, previous, r)) return;
    if (flat && std::abs(r.last - r.first) >= 2) ++r.first;
    if (r.last < r.first) return;
    // Proportional to the interval, so the report rate has little influence. With 0.02 s and a
    // peakTime of 1 a covered lamp gains 0.18, or 0.24 when flat; a peakTime of 4 halves this.
    const double w = dt * (flat ? 12.0 : 9.0) / std::sqrt(peakTime);
    for (std::int32_t i = 0; i <= r.last - r.first; ++i) {
        const std::int32_t t = r.first + i;
        // getLampRange can give lamps from -3 up to a few past the end, which have no entry.
        if (t < 0 || t >= d.count) continue;
        const double coverage = i == 0 ? r.firstCoverage : t == r.last ? r.lastCoverage : 1.0;
        d[t] += coverage * w;
    }
}

// ---------------------------------------------------------------- draw list

bool CLevelMeter::scalePixel(double value, bool invertedScale, bool absolute, double& pixel) {
    // While a draw list is built the ruler found for it is used; outside of that, as in
    // moveCursorToThreshold, it is looked up.
    CRuler* ruler = mFrameRuler ? mFrameRuler : rulerScale.find();
    if (!ruler) return false;
    pixel = ruler->valueToPixel(value, invertedScale, absolute);
    return true;
}

bool CLevelMeter::getLampRange(double a, double b, LampRange& out) {
    const bool invertedScale = !fromStart && !zeroBase;
    double pa = 0.0;
    double pb = 0.0;
    if (!scalePixel(a, invertedScale, false, pa) || !scalePixel(b, invertedScale, false, pb)) return false;
    const double l = vertical ? maskHeight : maskWidth;
    if (l <= 0.0) return false;
    double positions[2] = {pa, pb};
    if (zeroBase) {
        double pz = 0.0;
        if (!scalePixel(0.0, false, false, pz)) return false;
        const double q = (lampCount - 1) * zeroPosition;
        // Counted in lamps from the zero lamp, whose index is q: 15 lamps with zero at 0.5 give 7.
        // Pixels grow with the index in one direction and against it in the other, hence the two
        // signs.
        for (double& p : positions) p = fromStart ? q - (pz - p) / l : q + (pz - p) / l;
    } else {
        // Lamp k is fully lit once the value passes its centre.
        for (double& p : positions) p = p / l - (flat ? 0.0 : 0.5);
    }
    // Lamps past either end are never seen: a level far off the range (the
    // floor of silence wobbles around -250 dB) gives the same runs whatever
    // it is, so a meter in silence does not ask for frames.
    const double outside = lampCount + 2.0;
    const double hi = std::min(std::max(std::max(positions[0], positions[1]), -3.0), outside);
    const double lo = std::min(std::max(std::min(positions[0], positions[1]), -3.0), outside);
    // The coverages are the lit parts of the two outer lamps. Two equal levels at position 4.3
    // give lamp 4 with 0.7 and lamp 5 with 0.3; last is thus at least first + 1.
    out.first = static_cast<std::int32_t>(std::floor(lo));
    out.firstCoverage = 1.0 - (lo - std::floor(lo));
    out.last = static_cast<std::int32_t>(std::floor(hi)) + 1;
    out.lastCoverage = hi - std::floor(hi);
    return true;
}

std::int32_t CLevelMeter::stripeOffset(std::int32_t stripe) const {
    std::int32_t across = stripe * stripeWidth;
    // Adds the spare pixels of the stripes before this one: with a width of 33 and the spare pixel
    // on stripe 1, the stripes start at 0, 33 and 67.
    for (std::int32_t i = 0; i < stripe && i < stripeExtraPixels.count; ++i) across += stripeExtraPixels[i];
    return across;
}

std::int32_t CLevelMeter::stripeVariant(std::int32_t stripe) const {
    return stripe >= 0 && stripe < stripeExtraPixels.count && stripeExtraPixels[stripe] ? 1 : 0;
}

void CLevelMeter::getLampPosition(std::int32_t stripe, std::int32_t lamp, bool addOrigin, std::int32_t& x,
                                  std::int32_t& y) const {
    std::int32_t across = stripeOffset(stripe);
    const std::int32_t l = vertical ? maskHeight : maskWidth;
    std::int32_t along = 0;
    // With kNoLamp the result is the start of the stripe itself.
    if (lamp != kNoLamp) along = fromStart ? l * lamp : layout::roundToInt(axisExtent()) - l * (lamp + 1);
    if (addOrigin && getArea()) {
        const CViewRect& box = getArea()->totalRect;
        across += layout::roundToInt(vertical ? box.x : box.y) - (halfLampMargin ? stripeWidth / 2 : 0);
        along += layout::roundToInt(vertical ? box.y : box.x);
    }
    x = vertical ? across : along;
    y = vertical ? along : across;
}

bool CLevelMeter::isDisabledHere() const {
    // The state is inherited, so a disabled parent dims the meter although its own flag is clear.
    for (const CViewBasePlacement* v = this; v; v = v->getParentView()) {
        if (v->isDisabled()) return true;
    }
    return false;
}

std::int32_t CLevelMeter::frameLampAlong(std::int32_t lamp) const {
    const std::int32_t l = vertical ? maskHeight : maskWidth;
    // Depends on the values buildDrawItems has worked out for this list; they are not kept up to
    // date between lists.
    if (lamp == kNoLamp) return mFrame.along;
    return mFrame.along + (fromStart ? l * lamp : mFrame.axis - l * (lamp + 1));
}

void CLevelMeter::addLampRun(std::int32_t stripe, std::int32_t first, std::int32_t last, double brightness) {
    // Callers rely on empty runs being dropped here and do not test for them.
    if (last < first || !mFrame.valid) return;
    const CViewRect& box = mFrame.box;
    const std::int32_t across = mFrame.across + stripeOffset(stripe);
    // The lamp of the run nearest the left or top edge, which is the last one when lamps count
    // from the far edge.
    const std::int32_t along = frameLampAlong(fromStart ? first : last);
    const std::int32_t X = vertical ? across : along;
    const std::int32_t Y = vertical ? along : across;
    const std::int32_t lamps = last - first + 1;
    // Along and across the axis as plain values, stored into the item in
    // place: a rectangle assembled on the stack was read back as vectors
    // before its stores had landed, which stalled every item.
    double start = (vertical ? Y - box.y : X - box.x);
    if (zeroBase) start += gridOffset;
    double size = double(lamps) * (vertical ? maskHeight : maskWidth);
    const double crossStart = vertical ? X - box.x : Y - box.y;
    double crossSize = vertical ? box.w : box.h;
    if (densityMode && partialLamp > 0 && size >= 1e-5 && crossSize >= 1e-5) {
        // The cut last lamp is never drawn.
        const double extent = vertical ? box.h : box.w;
        // The cut lamp is at the far end from lamp 0, so the bound moves at that side. For 100
        // pixels and partialLamp 2, runs end at 98 or, counted from the other edge, start at 2.
        const double lo = fromStart ? 0.0 : partialLamp;
        const double hi = fromStart ? extent - partialLamp : extent;
        const double from = std::max(start, lo);
        const double to = std::min(start + size, hi);
        start = from;
        size = to - from;
        if (size <= 0.0) size = crossSize = 0.0;
    }
    CLevelMeterDrawItem& item = newDrawItem();
    // An unlit lamp keeps an opacity of 0.1 so that the row stays visible, and a fully lit one
    // reaches 1. The dim factor brings a disabled meter to a quarter.
    item.opacity = std::min(std::max(0.9 * brightness + 0.1, 0.0), 1.0) * mFrame.dim;
    item.rect.x = vertical ? crossStart : start;
    item.rect.y = vertical ? start : crossStart;
    item.rect.w = vertical ? crossSize : size;
    item.rect.h = vertical ? size : crossSize;
    // The strip keeps its place for all runs and the rectangle decides which lamps show. A run
    // therefore needs no image of its own, and the lamps cannot shift against each other.
    const std::int32_t stripAlong = mFrame.along + (zeroBase ? gridOffset : 0);
    item.x = vertical ? across : stripAlong;
    item.y = vertical ? stripAlong : across;
    item.layer = lampStrips[stripeVariant(stripe)];
    item.color = mFrame.lampColor;
    item.usesSubArea = true;
}

void CLevelMeter::addLevelRuns(std::int32_t stripe, double level) {
    // Start and level are the same when the level has not passed the low end of the scale; the lit
    // range then lies outside the row or just at its edge.
    double start = level;
    if (zeroBase) {
        start = 0.0;
    } else if (hasRange && valueToPosition(false, level) > 0.0) {
        start = inverted ? min + span : min;
    }
    LampRange r;
    if (!getLampRange(level, start, r)) return;
    // Five runs cover the row: unlit, partly lit, full, partly lit, unlit. With first = -1, last =
    // 7 and 17 lamps, the first run is empty, the second is out of view, lamps 0 to 6 are full, 7
    // is partial and 8 to 16 are unlit.
    addLampRun(stripe, 0, r.first - 1, 0.0);
    addLampRun(stripe, r.first, r.first, r.firstCoverage);
    addLampRun(stripe, r.first + 1, r.last - 1, 1.0);
    addLampRun(stripe, r.last, r.last, r.lastCoverage);
    addLampRun(stripe, r.last + 1, lampCount - 1, 0.0);
}

void CLevelMeter::addDensityRuns(std::int32_t stripe, const CPoolList<double>& density) {
    std::int32_t a = -1;
    double b = 0.0;
    // The step past the last lamp reads 0 and so closes a lit run. For 0, 0, 0.5, 0.5, 0 the runs
    // are -1 to 1, 2 to 3 and 4 to 5.
    for (std::int32_t i = 0; i <= lampCount; ++i) {
        const double c = i < density.count ? std::min(std::max(density[i], 0.0), 1.0) : 0.0;
        // Lamps within 0.1 % of each other share a run.
        if (std::fabs(c - b) > (std::fabs(b) + std::fabs(c)) * 0.001) {
            addLampRun(stripe, a, i - 1, b);
            a = i;
            b = c;
        }
    }
    addLampRun(stripe, a, lampCount, b);
}

void CLevelMeter::addChannelItems(std::int32_t stripe, bool fresh, std::int32_t source, double level) {
    level = drawable(level);
    if (!fresh) {
        // A stripe without live data is drawn unlit over its full length, one lamp beyond both
        // ends.
        addLampRun(stripe, -1, lampCount, 0.0);
    } else if (!densityMode) {
        addLevelRuns(stripe, level);
    } else {
        const std::int32_t d = source >= 0 ? source : stripe;
        while (densities.count <= d) densities.append(new CPoolList<double>);
        addDensityRuns(stripe, *densities[d]);
    }
}

void CLevelMeter::addPeakItem(std::int32_t stripe, double peak) {
    peak = drawable(peak);
    double pixel = 0.0;
    if (!mFrame.valid || !scalePixel(peak, false, true, pixel)) return;
    const CViewRect& box = mFrame.box;
    const double origin = vertical ? box.y : box.x;
    const std::int32_t l = vertical ? maskHeight : maskWidth;
    const std::int32_t pv = layout::roundToInt(roundAway(pixel * 128.0) / 128.0);
    // The marker is one lamp long and centred on the peak. The limits below keep it wholly inside
    // the box at the loud end: for a box of 100 and lamps of 6 that count from the left, it stops
    // at 94.
    const std::int32_t u = mFrame.along + pv - l / 2;
    const double axis = vertical ? box.h : box.w;
    // Past the far end the marker is held one lamp out of sight, so a
    // falling peak far under the range asks for no frames.
    const std::int32_t along = fromStart
                                   ? std::max(std::min(u, layout::roundToInt(origin + axis - l)), mFrame.along - l)
                                   : std::min(std::max(u, mFrame.along), layout::roundToInt(origin + axis));
    const std::int32_t across = mFrame.across + stripeOffset(stripe);
    const std::int32_t x = vertical ? across : along;
    const std::int32_t y = vertical ? along : across;
    const double position = valueToPosition(false, peak);
    // A peak exactly on the limit counts as red, also when rounding puts it slightly below.
    const bool red = position > redPosition || !layout::differs(position, redPosition);
    CLevelMeterDrawItem item;
    item.x = x;
    item.y = y;
    item.layer = lampMasks[stripeVariant(stripe)];
    CViewColorSet* colors = getColorSet();
    item.color = colors ? colors->getColor(red ? kPeakRed : kPeak) : nullptr;
    drawItems.append(item);
}

void CLevelMeter::addThresholdItem(std::int32_t stripe) {
    const auto* entry = thresholds.find(stripe);
    double p = 0.0;
    if (!entry || !mFrame.valid || !scalePixel(entry->value, false, true, p)) return;
    const CViewRect& box = mFrame.box;
    const std::int32_t across = mFrame.across + stripeOffset(stripe);
    const std::int32_t along = frameLampAlong(0);
    const std::int32_t X = vertical ? across : along;
    const std::int32_t Y = vertical ? along : across;
    // The line grows with the window scale: 2 pixels at scale 1, 3 at scale 2. Half of it, rounded
    // down, goes before the threshold.
    const std::int32_t n = layout::roundToInt(windowScale()) + 1;
    const double lineStart = p - n / 2;
    const CImageLayer* mask = lampMasks[stripeVariant(stripe)];
    double extent = mask ? (vertical ? mask->width : mask->height) : 0.0;
    // The mask was made at another window scale, so its size across the stripe is converted to the
    // present one before the line is measured by it.
    if (mask && layout::differs(mask->scale, windowScale())) {
        const double s = windowScale() * mask->invScale;
        const double o = vertical ? mask->offsetX : mask->offsetY;
        extent = std::ceil(std::trunc(128.0 * s * (extent + o - std::floor(s * o) / s)) / 128.0);
    }
    CLevelMeterDrawItem item;
    item.rect = vertical ? CViewRect{X - box.x, lineStart, extent, double(n)}
                         : CViewRect{lineStart, Y - box.y, double(n), extent};
    CViewColorSet* colors = getColorSet();
    // No layer is set, which makes render fill the rectangle with this colour.
    item.color = colors ? colors->getColor(kThreshold) : nullptr;
    item.usesSubArea = true;
    drawItems.append(item);
}

void CLevelMeter::freeDrawItems() { drawItems.clear(); }

CLevelMeterDrawItem& CLevelMeter::newDrawItem() {
    // Built in its slot: a default item copied in was read back as vectors
    // before its stores had landed.
    CPoolArray<CLevelMeterDrawItem>& array = drawItems.array;
    // Growing can move the items, so a returned reference holds just until the next item is added.
    if (drawItems.count == array.capacity) array.reserve(CPoolArray<CLevelMeterDrawItem>::grown(array.capacity));
    return *new (array.data + drawItems.count++) CLevelMeterDrawItem();
}

// Returns the target found earlier as long as neither the view tree's revision nor the link's path
// has changed. The check must precede use of the stored pointer, which may be gone after a change
// of the tree.
template <class T>
T* CLevelMeter::keptTarget(CTarget<T*>& link, CKeptTarget<T>& kept) {
    const std::uint64_t revision = CTreeRevision::current();
    if (kept.target && kept.revision == revision && link.getPath().equals(kept.path)) return kept.target;
    // A missing target is looked for again every time, so a required link
    // keeps logging.
    kept.path = link.getPath();
    kept.target = link.find();
    kept.revision = revision;
    return kept.target;
}

void CLevelMeter::buildDrawItems() {
    freeDrawItems();
    // One lookup of the scale ruler for the whole list, and what every item
    // shares worked out once, not per item: the items are a few lamps each,
    // so this was most of their cost.
    mFrameRuler = keptTarget(rulerScale, mKeptRulerScale);
    mFrame = {};
    if (const CViewArea* area = getArea()) {
        const CViewRect& box = area->totalRect;
        mFrame.valid = true;
        mFrame.box = box;
        mFrame.across = layout::roundToInt(vertical ? box.x : box.y) - (halfLampMargin ? stripeWidth / 2 : 0);
        mFrame.along = layout::roundToInt(vertical ? box.y : box.x);
        mFrame.axis = layout::roundToInt(vertical ? box.h : box.w);
        mFrame.dim = isDisabledHere() ? 0.25 : 1.0;
        CViewColorSet* colors = getColorSet();
        // The strips already carry their zone colours, so lamp items take the palette's fallback
        // colour and not a zone slot.
        mFrame.lampColor = colors && colors->palette ? &colors->palette->fallbackColor : nullptr;
    }
    addItemsOfStripes();
    // Cleared so that later calls outside the list look the ruler up again and do not use a
    // pointer that a change of the view tree may have ended.
    mFrameRuler = nullptr;
    mFrame.valid = false;
}

void CLevelMeter::addItemsOfStripes() {
    CLevelMeterListener* first = listeners.count > 0 ? listeners[0] : nullptr;
    const std::int32_t n = stripeSourceCount();
    if (!first || n == 0) return;
    if (minimal) {
        if (first->channelLive.count > 0) {
            bool any = false;
            // The summed stripe counts as live as soon as one channel is.
            for (std::uint8_t live : first->channelLive) any = any || live;
            addChannelItems(0, any, -1, sumValue);
            if (any && peakShown) addPeakItem(0, sumPeak);
        } else {
            addChannelItems(0, false, -1, sumValue);
        }
        if (hasThresholdBridge) addThresholdItem(0);
        return;
    }
    auto bandFresh = [first](std::int32_t b) { return b >= 0 && b < first->bandLive.count && first->bandLive[b]; };
    auto channelFresh = [first](std::int32_t c) {
        return c >= 0 && c < first->channelLive.count && first->channelLive[c];
    };
    auto groupOf = [first](std::int32_t c) {
        // Channels without an entry share the group -1 and so can stand in for each other.
        return c >= 0 && c < first->groupPerChannel.count ? first->groupPerChannel[c] : -1;
    };
    auto db = [this](double value) { return rawData ? value : CLevelMeterListener::toDb(value); };
    for (std::int32_t k = 0; k < n; ++k) {
        // A channel without data shows an earlier one of its group.
        std::int32_t d = -1;
        if (multibandDisplay) {
            // A live band is its own source. Otherwise the search starts at band 0 and takes the
            // lowest live one before k; bands have no groups to match.
            for (std::int32_t j = bandFresh(k) ? k : 0; j <= k && d < 0; ++j) {
                if (bandFresh(j)) d = j;
            }
        } else if (channelFresh(k)) {
            d = k;
        } else {
            for (std::int32_t j = 0; j < k && d < 0; ++j) {
                if (channelFresh(j) && groupOf(j) == groupOf(k)) d = j;
            }
        }
        // With no source found the stripe gets no lamps and no peak, but its threshold is still
        // drawn below.
        if (d >= 0) {
            if (multibandDisplay) {
                const bool inRange = d < first->getBandCount();
                const double v = inRange ? db(first->bandLevel[d]) : CLevelMeterListener::kSilentDb;
                addChannelItems(k, inRange && bandFresh(d), d, v);
                if (peakShown) addPeakItem(k, d < first->bandPeak.count ? db(first->bandPeak[d]) : db(1.0));
            } else {
                const double v = d < first->channelLevelDb.count ? first->channelLevelDb[d] : CLevelMeterListener::kSilentDb;
                addChannelItems(k, channelFresh(d), d, v);
                if (peakShown) {
                    addPeakItem(k, d < first->channelPeakDb.count ? first->channelPeakDb[d] : CLevelMeterListener::kSilentDb);
                }
            }
        }
        if (hasThresholdBridge) addThresholdItem(k);
    }
}

// ---------------------------------------------------------------- frame

bool CLevelMeter::prepare() {
    CViewColorSet* colors = getColorSet();
    const CViewColorSet* root = colors ? colors->rootColors : nullptr;
    // Colours resolved since the last build make the lamp colours stale. The stamp is taken before
    // the rebuild, so a failing one is not tried again on each frame.
    if (root && root->resolveTime > colorStamp) {
        colorStamp = root->resolveTime;
        // A failed rebuild leaves the images it could not make; the frame goes on.
        if (CError* error = buildZoneColors()) CError::printAndDestroy(located(error));
    }
    if (layoutChanged) {
        // Cleared before the rebuild, so an error is reported once and not with each frame until
        // the next layout.
        layoutChanged = false;
        if (CError* error = rebuildAll()) CError::printAndDestroy(located(error));
    }
    if (!keptTarget(minMax, mKeptMinMax) || !hasRange || stripeCount <= 0 || maskWidth <= 0 || maskHeight <= 0) {
        // Both lists are emptied, so render has nothing to draw and the next listener update
        // compares with an empty picture.
        freeDrawItems();
        mDrawnItems.clear();
        return false;
    }
    buildDrawItems();
    mDrawnItems.clear();
    for (const CLevelMeterDrawItem& item : drawItems) mDrawnItems.append(item);
    // Grown before any item points into it.
    while (mKeptBlits.count < drawItems.count) mKeptBlits.append(CKeptBlit{});
    for (std::int32_t i = 0; i < drawItems.count; ++i) {
        CLevelMeterDrawItem& item = drawItems[i];
        if (item.usesSubArea) {
            while (subAreaIds.count <= i) subAreaIds.append(addSubArea());
            // Item i uses sub area i again in each frame, which lets setItemSubArea skip those
            // that have not moved.
            setItemSubArea(i, item.rect);
        }
        item.blit = nullptr;
        if (item.layer) item.blit = itemBlit(i, item);
    }
    return true;
}

CLayerBlit* CLevelMeter::itemBlit(std::int32_t i, const CLevelMeterDrawItem& item) {
    const CColor* color = item.color;
    CViewColorSet* colors = getColorSet();
    // Replaces the colour used for the comparison and the kept blit; the pool call below is given
    // the item's own colour.
    if (isEffectivelyDisabled() && colors) {
        colors->resolve();
        color = colors->disabledColor;
    }
    // Layers waiting for a copy at the window's scale go through the
    // window's pool, which makes the copy.
    if (!getWindowSharedData() || !color || !item.layer->encoded) {
        CLayerBlit* blit = nullptr;
        getScaledLayer(&blit, item.layer, item.color, false, false, item.opacity);
        return blit;
    }
    CKeptBlit& kept = mKeptBlits[i];
    const CImageLayer& layer = *item.layer;
    const double opacity = item.opacity * getEffectiveDrawOpacity();
    // The strip and mask objects are filled anew in place, so the same address can hold an image
    // of another size. The size, offsets and depth are compared as well, and the ramp and opacity
    // for the same reason with colours.
    if (!kept.valid || kept.layer != &layer || kept.color != color || kept.ramp != color->ramp ||
        kept.colorOpacity != color->opacity || kept.opacity != opacity || kept.width != layer.width ||
        kept.height != layer.height || kept.offsetX != layer.offsetX || kept.offsetY != layer.offsetY ||
        kept.depth != layer.depth) {
        kept.blit.prepare(layer, *color, false, opacity);
        kept.layer = &layer;
        kept.color = color;
        kept.ramp = color->ramp;
        kept.colorOpacity = color->opacity;
        kept.opacity = opacity;
        kept.width = layer.width;
        kept.height = layer.height;
        kept.offsetX = layer.offsetX;
        kept.offsetY = layer.offsetY;
        kept.depth = layer.depth;
        kept.valid = true;
    }
    return &kept.blit;
}

void CLevelMeter::setItemSubArea(std::int32_t i, const CViewRect& rect) {
    const CViewArea* area = getArea();
    const double originX = area ? area->totalRect.x : 0.0;
    const double originY = area ? area->totalRect.y : 0.0;
    while (mSubAreaSources.count <= i) mSubAreaSources.append(CSubAreaSource{});
    CSubAreaSource& source = mSubAreaSources[i];
    // The rectangle is relative to the area, so an unchanged one still has to be set again once
    // the area has moved.
    if (source.valid && source.rect.x == rect.x && source.rect.y == rect.y && source.rect.w == rect.w &&
        source.rect.h == rect.h && source.originX == originX && source.originY == originY) {
        return;
    }
    setSubArea(subAreaIds[i], rect);
    source = {rect, originX, originY, true};
}

void CLevelMeter::render(CRenderJob* job) {
    for (std::int32_t i = 0; i < drawItems.count; ++i) {
        const CLevelMeterDrawItem& item = drawItems[i];
        // Peak markers have no sub area of their own and use number 1; the check below skips an
        // item whose number does not exist.
        const std::int32_t subArea = item.usesSubArea && i < subAreaIds.count ? subAreaIds[i] : 1;
        if (subArea >= subAreaCount()) continue;
        if (!item.layer) {
            fillSubArea(job, subArea, item.color, CColor::kEntries - 1);
            continue;
        }
        CRect clip;
        if (!item.blit || !clipSubAreaToTile(*getSubArea(subArea), *job, clip)) continue;
        // Item positions are in window pixels, the target covers one tile; the job's origin
        // converts between them.
        job->target->blitLayer(*item.blit, item.x - job->originX, item.y - job->originY, clip);
    }
}

// ---------------------------------------------------------------- input

CKnob* CLevelMeter::findTargetKnob() {
    // Without thresholds the meter has nothing to drag, so mouse input is not passed on. The cast
    // gives null when the path leads to something other than a knob.
    if (thresholds.count() == 0) return nullptr;
    CString path = getAttrString("target-knob");
    if (path.isEmpty()) return nullptr;
    path += ".knob-base";
    return dynamic_cast<CKnob*>(findObject(path));
}

CError* CLevelMeter::onMouseEnter() {
    if (CKnob* knob = findTargetKnob()) {
        if (CError* error = knob->onMouseEnter()) return located(error);
    }
    return nullptr;
}

CError* CLevelMeter::onMouseExit() {
    if (CKnob* knob = findTargetKnob()) {
        if (CError* error = knob->onMouseExit()) return located(error);
    }
    return nullptr;
}

CError* CLevelMeter::onMouseWheel(CAttrMap& args) {
    if (CKnob* knob = findTargetKnob()) {
        if (CError* error = knob->onMouseWheel(args)) return located(error);
    }
    return nullptr;
}

CError* CLevelMeter::onMouseXButtonRelease(CAttrMap& args) {
    if (CKnob* knob = findTargetKnob()) {
        if (CError* error = knob->onMouseXButtonRelease(args)) return located(error);
    }
    return nullptr;
}

CError* CLevelMeter::onMouseMove(CAttrMap& args) {
    if (CKnob* knob = findTargetKnob()) {
        // Tells the knob that the pointer moves over the meter and along which axis, so it can
        // read the drag accordingly.
        args.setInt("is-from-level-meter", 1);
        args.setInt("is-level-meter-inverse", thresholdInverse ? 1 : 0);
        args.setInt("is-level-meter-vertical", vertical ? 1 : 0);
        if (CError* error = knob->onMouseMove(args)) return located(error);
    }
    // Set without a knob too; a press clears the flag of its own button, so the release can tell a
    // drag from a click.
    movedSincePress = movedSinceRightPress = true;
    return nullptr;
}

CError* CLevelMeter::forwardPress(CAttrMap& args, bool right) {
    if (CKnob* knob = findTargetKnob()) {
        args.setInt("is-from-level-meter", 1);
        args.setInt("is-level-meter-vertical", vertical ? 1 : 0);
        if (CError* error = right ? knob->onMousePressR(args) : knob->onMousePress(args)) return located(error);
    }
    (right ? movedSinceRightPress : movedSincePress) = false;
    return nullptr;
}

CError* CLevelMeter::forwardRelease(CAttrMap& args, bool right) {
    CKnob* knob = findTargetKnob();
    if (!knob) return nullptr;
    if (CError* error = right ? knob->onMouseReleaseR(args) : knob->onMouseRelease(args)) return located(error);
    // After a drag the pointer is put on the threshold line where the knob's value has left it; a
    // plain click leaves the pointer where it is.
    if (right ? movedSinceRightPress : movedSincePress) moveCursorToThreshold();
    return nullptr;
}

CError* CLevelMeter::onMousePress(CAttrMap& args) { return forwardPress(args, false); }
CError* CLevelMeter::onMousePressR(CAttrMap& args) { return forwardPress(args, true); }
CError* CLevelMeter::onMouseRelease(CAttrMap& args) { return forwardRelease(args, false); }
CError* CLevelMeter::onMouseReleaseR(CAttrMap& args) { return forwardRelease(args, true); }

void CLevelMeter::moveCursorToThreshold() {
    const auto* entry = thresholds.find(currentThresholdIndex);
    double p = 0.0;
    if (!entry || !getArea() || !scalePixel(entry->value, false, false, p)) return;
    const CHIDInfo* mouse = getSharedMouseState();
    if (!mouse) return;
    double ox = 0.0;
    double oy = 0.0;
    getWindowOrigin(ox, oy);
    const double scale = getPointerScale();
    // The pointer is brought from window input units to the pixels used by the layout. The
    // coordinate along the axis is then replaced by the threshold's, and the other one is kept.
    double x = (mouse->pointer.x - ox) * scale;
    double y = (mouse->pointer.y - oy) * scale;
    const CViewRect& box = getArea()->totalRect;
    (vertical ? y : x) = p + (vertical ? box.y : box.x);
    moveMouseCursor(x, y);
}

}  // namespace qor

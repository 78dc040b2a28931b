#include "UI/Controls/CLevelMeter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Other/CImageLayer.h"
#include "UI/CLayerBlit.h"
#include "UI/CLayoutContext.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CLinearBitmap.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

constexpr double kEpsilon = layout::kEpsilon;

double roundAway(double x) { return layout::roundHalfAway(x); }
std::int32_t roundInt(double x) { return static_cast<std::int32_t>(layout::roundHalfAway(x)); }
bool isNonZero(double x) { return std::fabs(x) > kEpsilon * std::fabs(x); }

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
    fromStart = vertical == inverted;
    densityMode = getAttrBool("is-density-mode");

    resetListeners();
    clearDensityData();

    for (CImageLayer** set : {lampMasks, lampStrips}) {
        for (std::int32_t v = 0; v < 2; ++v) {
            delete set[v];
            set[v] = new CImageLayer;
            set[v]->reset();
        }
    }
    maskWidth = maskHeight = 0;

    if (CViewColorSet* colors = getColorSet()) {
        static const char* const kNames[kSlotCount] = {"Peak", "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3"};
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
    if (CError* error = CLevelMeterBase::onUIParamChanged(param, firstElement, elementCount)) return located(error);
    if (!param) return nullptr;
    if (param == peakTimeParam) {
        const double seconds = param->getValues()[0];
        // A decay time that is no positive number would stop or explode
        // the density's decay.
        peakTime = seconds > 0.0 && std::isfinite(seconds) ? seconds : 0.001;
    } else if (param == zoneRedParam || param == zoneYellowParam) {
        (param == zoneRedParam ? zoneRed : zoneYellow) = param->getValues()[0];
        layoutChanged = true;
        invalidate();
    }
    return nullptr;
}

CError* CLevelMeter::onListenerUpdate() {
    if (CError* error = update()) return located(error);
    invalidate();
    return nullptr;
}

// ---------------------------------------------------------------- handlers

void CLevelMeter::resetListeners() {
    for (CLevelMeterListener* listener : listeners) {
        if (listener) listener->clearValues();
    }
}

void CLevelMeter::clearDensityData() {
    if (!densityMode || multibandDisplay) return;
    timeDeltas.clear();
    lastTimes.clear();
    previousValues.clear();
    for (CPoolList<double>* d : densities) delete d;
    densities.clear();
    invalidate();
}

void CLevelMeter::setDensityMode(bool on) {
    densityMode = on;
    resetListeners();
    clearDensityData();
}

CError* CLevelMeter::attrIsDensityMode(CAttrValue& value) {
    setDensityMode(value.getBool());
    return nullptr;
}

CError* CLevelMeter::attrIsFlat(CAttrValue& value) {
    const bool on = value.getBool();
    if (on == flat) return nullptr;
    flat = on;
    resetListeners();
    clearDensityData();
    if (mInitChildsDone) layoutChanged = true;
    return nullptr;
}

CError* CLevelMeter::onMinMaxUpdate() {
    readRange();
    if (CError* error = onListenerUpdate()) return located(error);
    queueLayout(this);
    return nullptr;
}

CError* CLevelMeter::onShowRulerChannels(CAttrMap& args) {
    CView* ruler = rulerChannels.find();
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
    if (listeners.count == 0 || !listeners[0]) return 0;
    CLevelMeterListener* first = listeners[0];
    return multibandDisplay ? first->getBandCount() : first->getChannelCount();
}

void CLevelMeter::readRange() {
    CMinMax* range = minMax.find();
    min = range ? range->min : 0.0;
    span = range ? range->max - min : 0.0;
    if (std::isfinite(span) && isNonZero(span)) {
        hasRange = true;
        zeroPosition = inverted ? 1.0 + min / span : -min / span;
    } else {
        span = -1.0;
        hasRange = false;
        zeroPosition = kNoPosition;
    }
    if (densityMode) {
        for (CPoolList<double>* d : densities) delete d;
        densities.clear();
    }
}

double CLevelMeter::valueToPosition(bool toValue, double x) const {
    if (!hasRange) return kNoPosition;
    if (toValue) return (inverted ? 1.0 - x : x) * span + min;
    const double p = (x - min) / span;
    return inverted ? 1.0 - p : p;
}

CError* CLevelMeter::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CLevelMeterBase::handleViewAreaUpdate(total, clip)) return located(error);
    layoutChanged = true;
    if (updateRulerScale) {
        if (CError* error = updateLamps()) return located(error);
        if (CError* error = updateRulers()) return located(error);
    }
    return nullptr;
}

CError* CLevelMeter::rebuildAll() {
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
        if (halfLampMargin && !keepMargin) {
            x += width;
            width = static_cast<std::int32_t>(std::floor(x / n));
        }
        const double s = std::floor(x) / n;
        for (std::int32_t i = 0; i < n; ++i) {
            stripeExtraPixels[i] = roundInt((i + 1) * s) - roundInt(i * s) != width ? 1 : 0;
        }
    } else {
        width = roundInt(x);
        if (halfLampMargin && !keepMargin) {
            x += roundAway(x);
            width = roundInt(x);
        }
        if (n == 1) stripeExtraPixels[0] = 0;
    }
    stripeCount = n;
    return width;
}

CError* CLevelMeter::updateLamps() {
    readRange();
    std::int32_t a = 1;
    if (!flat) {
        a = roundInt(getAttrDouble("lamp-size") * windowScale());
        if (a < 1) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CLevelMeter_updateLamps_BadLampHeight Invalid lamp height.");
        }
    }
    const std::int32_t w = computeStripeWidth(false, crossExtent());
    if (CError* error = buildLampMask(w, a, 0)) return located(error);
    gridOffset = 0;
    partialLamp = 0;

    const double L = axisExtent();
    double P = 0.0;  // the far end of the lamp grid
    double c = 0.0;  // the margin before its near end
    if (flat) {
        double b = L - 1.0;
        if (zeroBase && (roundInt(L - 1.0) & 1) != 0) b = L - 2.0;  // an odd count
        lampCount = std::max(roundInt(b + 1.0), 1);
        P = b;
    } else if (zeroBase) {
        const std::int32_t f = roundInt((L - a) / 2.0);  // start of the centre lamp
        const std::int32_t g = roundInt(L) - a - f;      // room after it
        const std::int32_t h = std::max(std::min(f, g) / a, 0);
        lampCount = 2 * h + 1;
        gridOffset = fromStart ? f - a * h : a * h - g;
        P = std::min(L - 1.0, static_cast<double>(f + a * (h + 1) - 1));
        c = f - a * h >= 1 ? f - a * h : 0.0;
    } else {
        const auto n = static_cast<std::int32_t>(std::ceil(L / a));
        lampCount = n >= 2 ? n : 1;
        const std::int32_t e = a * n - static_cast<std::int32_t>(std::floor(L));  // how far the last lamp sticks out
        double g = L - 1.0;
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
    if (vertical) {
        scaleStart = L - 1.0 - P;
        scaleEnd = L - 1.0 - c;
    } else {
        scaleStart = L - 1.0 - c;
        scaleEnd = L - 1.0 - P;
    }
    if (!updateRulerScale) return nullptr;
    if (CView* ruler = rulerScale.find()) queueLayout(ruler);
    return nullptr;
}

CError* CLevelMeter::updateRulers() {
    CView* channels = rulerChannels.find();
    CView* second = rulerCorrFreqs.find();
    if (!channels && !second) return nullptr;
    if (channels) {
        CAttrMap args;
        args.setInt("is-hidden", minimal ? 1 : 0);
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
        stripeRulerStart = s / 2.0;
        stripeRulerEnd = (count - 0.5) * s;
    }
    stripeRulerLabelSize = rulerLabelSize > 0.0 ? rulerLabelSize : s / windowScale() - 1.0;

    CLevelMeterListener* first = listeners.count > 0 ? listeners[0] : nullptr;
    CValueList* labels = first ? (first->channelLabelsList ? first->channelLabelsList : first->channelsList) : nullptr;
    if (!minimal && channels && labels) {
        if (CError* error = channels->setAttrDouble("label-size", stripeRulerLabelSize, true)) return located(error);
        if (CError* error = channels->setAttribute("titles", labels->getFullName(), true)) return located(error);
        queueLayout(channels);
    }
    if (second) {
        if (CError* error = second->setAttrDouble("label-size", stripeRulerLabelSize, true)) return located(error);
        queueLayout(second);
    }
    return nullptr;
}

// ---------------------------------------------------------------- images

void CLevelMeter::slotColor(std::int32_t slot, double rgb[3]) {
    CViewColorSet* colors = getColorSet();
    const CColor* color = colors ? colors->getColor(slot) : nullptr;
    for (std::int32_t k = 0; k < 3; ++k) {
        rgb[k] = color && color->ramp ? color->ramp[(CColor::kEntries - 1) * 4 + k] : 255.0;
    }
}

CError* CLevelMeter::buildLampMask(std::int32_t stripeWidth, std::int32_t lampLength, std::int32_t variant) {
    const std::int32_t width = vertical ? stripeWidth : lampLength;
    const std::int32_t height = vertical ? lampLength : stripeWidth;
    if (width <= 0 || height <= 0) return nullptr;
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
            step = counter > 0 ? 2147483647u / static_cast<std::uint32_t>(counter) : 0u;
        }
        std::int32_t next() {
            const auto level = static_cast<std::int32_t>(255 - (accumulator >> 25));
            if (counter > 0) {
                accumulator += step;
            } else {
                accumulator -= step;
            }
            --counter;
            return level;
        }
    };

    if (flat) {
        pixels.front() = grey(160);
        pixels.back() = grey(160);
    } else if (vertical) {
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
    const std::int32_t t = lamp > zeroLamp ? lamp : 2 * zeroLamp - lamp;
    return t >= 1 ? std::min(t - 1, entries - 1) : 0;
}

CError* CLevelMeter::buildZoneColors() {
    double z1[3], z2[3], z3[3];
    slotColor(kZone1, z1);
    slotColor(kZone2, z2);
    slotColor(kZone3, z3);
    zoneColors.clear();
    if (lampCount == 1) {
        zoneColors.append({z1[0] / 255.0, z1[1] / 255.0, z1[2] / 255.0});
        return nullptr;
    }
    const double R = hasRange ? valueToPosition(false, zoneRed) : kNoPosition;
    const double Y = hasRange ? valueToPosition(false, zoneYellow) : kNoPosition;
    redPosition = R;
    yellowPosition = Y;
    const bool redApart = layout::differs(R, Y);
    for (std::int32_t i = 0; i < lampCount; ++i) {
        const double m = lampCount < 2 ? 0.0 : static_cast<double>(i) / (lampCount - 1);
        double o = 0.0;
        double t = 0.0;
        if (R > Y) {
            if (m >= Y && redApart) {
                t = 0.5;
                o = m >= R ? 1.0 : (m - Y) / (R - Y);
            } else {
                o = isNonZero(Y) ? m / Y : 0.0;
            }
        } else if (zeroBase) {
            if (m >= R && redApart) {
                const double v = (Y - m) / (Y - R);
                o = m >= Y ? 0.0 : (std::sqrt(v) + std::sqrt(std::sqrt(v))) / 2.0;
            } else {
                t = 0.5;
                o = isNonZero(R) ? 1.0 - m / R : 1.0;
            }
        } else {
            t = 0.5;
            o = 1.0;
            if (m >= R && redApart) {
                if (m >= Y) {
                    t = 0.0;
                    o = std::fabs(Y - 1.0) <= std::fabs(Y) * kEpsilon + kEpsilon ? 1.0 : (Y - m) / (1.0 - Y) + 1.0;
                } else {
                    o = (R - m) / (Y - R) + 1.0;
                }
            }
        }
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
    const std::int32_t along = roundInt(axisExtent());
    const std::int32_t width = vertical ? maskWidth + variant : along;
    const std::int32_t height = vertical ? along : maskHeight + variant;
    if (zoneColors.count == 0 || width <= 0 || height <= 0 || maskWidth <= 0 || maskHeight <= 0) {
        strip->reset();
        return nullptr;
    }
    CLinearBitmap bitmap;
    if (CError* error = bitmap.resize(width, height, true)) return located(error);
    if (bitmap.width != width || bitmap.height != height) return nullptr;

    const double z = roundAway(zeroPosition * 128.0 * (lampCount - 1)) / 128.0;
    const std::int32_t zeroLamp = roundInt(z);
    const std::int32_t l = vertical ? maskHeight : maskWidth;
    const CRect clip{0, 0, width, height};
    CLayerBlit blit;
    for (std::int32_t i = 0; i < lampCount; ++i) {
        const std::int32_t offset = fromStart ? l * i : along - l * (i + 1);
        const CLampColor& c = zoneColors[getZoneColorIndex(zeroLamp, i)];
        tint.buildLinearRamp(roundInt(255.0 * c.r), roundInt(255.0 * c.g), roundInt(255.0 * c.b));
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
    if (CError* error = buildLampStrip(1)) return located(error);
    invalidate();
    return nullptr;
}

}  // namespace qor

/*
 * Draws the ruler beside another view: tick lines, value labels and, on hover, the readouts at
 * both ends. Property changes, events and parameter updates normally just ask for a layout; the
 * work happens in rebuild, which handleViewAreaUpdate runs. It refreshes the shared `scale` from
 * the range and the ruled view's rectangles, lets buildMarks fill marks and labels in
 * view-relative pixels, converts the visible ones to window coordinates and places the label views
 * or captions. prepare and render then draw from the points rebuild stored, so init, a found ruled
 * view and a layout have to come first.
 */
#include "UI/Controls/CRuler.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CSystem.h"
#include "UI/CCaptionText.h"
#include "UI/CDynamicPalette.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Resources/CFontObject.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// These index SteppingItem::step and, on linear scales, also the mark level. Level 3 is then left
// for the end and zero marks.
constexpr std::int32_t kFine = 0;
constexpr std::int32_t kMiddle = 1;
constexpr std::int32_t kCoarse = 2;

// To 1/128 pixel first, then to a whole pixel.
std::int32_t snap(double v) {
    // A value just under a half is lifted to it first: 2.498 * 128 = 319.744 becomes 320, which is
    // 2.5, and the second rounding sees an exact half. Tiny arithmetic differences thus don't move
    // a line by a pixel.
    const double r = layout::roundHalfAway(layout::roundHalfAway(128.0 * v) / 128.0);
    // The negated comparison also catches NaN. Casting NaN or a value beyond the integer range
    // would be undefined behaviour, so both give 0.
    if (!(std::fabs(r) < 2e9)) return 0;
    return static_cast<std::int32_t>(r);
}

// a >= b and a <= b, each with the relative tolerance.
bool atLeast(double a, double b) { return a >= b || CMinMax::nearlyEqual(a, b); }
bool atMost(double a, double b) { return a <= b || CMinMax::nearlyEqual(a, b); }

// The number a text begins with ("10k" -> 10), or -999 when it begins with none.
double leadingNumber(const CString& text) {
    // The first characters are checked by hand because parsing alone could not tell a real 0 from
    // a text without a number. One sign and a leading point are accepted, so "-.5" counts as a
    // number while " 5" and "k" do not.
    const CString narrow = text.narrowCopy();
    const char* c = narrow.c_str();
    const char* p = c[0] == '-' || c[0] == '+' ? c + 1 : c;
    const bool digit = (p[0] >= '0' && p[0] <= '9') || (p[0] == '.' && p[1] >= '0' && p[1] <= '9');
    return digit ? parseDouble(c) : -999.0;
}

CError* badStepping(CObject* object) {
    return CError::add(nullptr, QOR_ERR_LOC, object->getFullName(),
                       CString("@qorstr_CRuler_init_BadRulerStepping Invalid ruler-stepping format."));
}

}  // namespace

CRuler::CRuler() {
    scale.format.set(CString(), "%g");
}

CRuler::~CRuler() {
    // Bindings go first, then the Label objects, then the list storage. clearLabels walks
    // scale.labels to delete what it points to, so it must run before that array is released. The
    // readout views in mLabelReadouts are not deleted here; just the list of pointers is dropped.
    mRoutingLabels.unbind();
    mHoverTimer.unbind();
    mLabelArea.unbind();
    mMinMax.unbind();
    mReadoutMax.unbind();
    mReadoutMaxTitle.unbind();
    mReadoutMin.unbind();
    mReadoutMinTitle.unbind();
    mRuledView.unbind();
    mTitles.unbind();
    clearLabels();
    scale.labels.array.release();
    scale.values.array.release();
    scale.stepping.array.release();
    for (std::int32_t level = 0; level < kLevelCount; ++level) {
        scale.marks[level].array.release();
        mHairlinePoints[level].array.release();
        mHairlinePositions[level].array.release();
    }
    mHairlineLengths.array.release();
    mLabelReadouts.array.release();
}

CObject* CRuler::create() { return new CRuler(); }

void CRuler::initHandlerTable(CHandlerTable* table) {
    // The event names registered here are the ones init and initChilds pass to bind and listen.
    // Renaming one means changing both places, or the notification no longer reaches its handler.
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "font-name", CRuler, attrFontName);
    QOR_ATTR_HANDLER(table, "label-format", CRuler, attrLabelFormat);
    QOR_ATTR_HANDLER(table, "label-shift", CRuler, attrLabelShift);
    QOR_ATTR_HANDLER(table, "label-size", CRuler, attrLabelSize);
    QOR_ATTR_HANDLER(table, "min-max", CRuler, attrMinMax);
    QOR_ATTR_HANDLER(table, "ruler-stepping", CRuler, attrRulerStepping);
    QOR_EVENT_HANDLER(table, "hover-update-timer", CRuler, onHoverUpdateTimer);
    QOR_EVENT_HANDLER(table, "readout-editbox-shown", CRuler, onReadoutEditboxShown);
    QOR_EVENT_HANDLER(table, "readout-editbox-hidden", CRuler, onReadoutEditboxHidden);
    QOR_EVENT_HANDLER(table, "titles-update", CRuler, onTitlesUpdate);
    QOR_EVENT_HANDLER(table, "update-hint", CRuler, onUpdateHint);
    QOR_EVENT_HANDLER(table, "update-ruler", CRuler, onUpdateRuler);
}

// ---------------------------------------------------------------- value mapping

double CRuler::rawFraction(double value) const {
    const Scale& s = scale;
    if (s.isLog) {
        // The logarithm needs positive ends and a positive value, and equal ends would divide by
        // log(1) = 0; these cases count as fraction 0. With 20 to 20000, the value 200 gives
        // log(10) / log(1000) = 1/3.
        if (!(s.min > 0.0 && s.max > 0.0) || !(value > 0.0) || s.min == s.max) return 0.0;
        return std::log(value / s.min) / std::log(s.max / s.min);
    }
    const double d = s.max - s.min;
    // This fails just for a span of zero or one that isn't finite, and so keeps the division below
    // from producing NaN or infinity.
    if (!(std::fabs(d) > std::fabs(d) * kEpsilon)) return 0.0;
    return (value - s.min) / d;
}

double CRuler::curvedFraction(double e) const {
    const double p = scale.power;
    // A power of about 1 leaves the fraction as it is. Otherwise a negative fraction becomes 0,
    // since pow of a negative base with a fractional exponent is NaN. With power 0.5, a fraction
    // of 0.25 becomes 0.5.
    if (std::fabs(p - 1.0) > std::fabs(p) * kEpsilon + kEpsilon) e = e >= 0.0 ? std::pow(e, p) : 0.0;
    return e;
}

double CRuler::posOfFraction(double e) const {
    // Fraction 1 lies at scale.start and fraction 0 at start + h, where h is negative on a
    // horizontal ruler. A waveform uses half the extent for one copy of the range. Subtracting the
    // smaller end makes the result an offset from there: with start 199 and end 0, fraction 0.25
    // gives 199 - 199 * 0.75 = 49.75.
    const double h = (scale.end - scale.start) * (scale.isWaveform ? 0.5 : 1.0);
    const double p = scale.start + h * (1.0 - e);
    const double r = p - std::fmin(scale.start, scale.start + h);
    return std::isfinite(r) ? r : 0.0;
}

double CRuler::valueToPixel(double value, bool isInverted, bool isAbsolute) const {
    // This repeats the mapping of posOfFraction with two additions: the fraction can be flipped
    // after the power curve, and the result can stay in the coordinates of start and end instead
    // of being an offset from the smaller one.
    double e = curvedFraction(rawFraction(value));
    if (isInverted) e = 1.0 - e;
    const double h = (scale.end - scale.start) * (scale.isWaveform ? 0.5 : 1.0);
    const double p = scale.start + h * (1.0 - e);
    const double r = isAbsolute ? p : p - std::fmin(scale.start, scale.start + h);
    return std::isfinite(r) ? r : 0.0;
}

// ---------------------------------------------------------------- stepping

bool CRuler::parseRulerStepping(const CString& text, CPoolList<SteppingItem>& list) {
    // The text is a list of items separated by spaces, each "fine/middle/coarse". The list is
    // cleared at once and again on a malformed item, so after a false return it is empty and never
    // half filled.
    list.clear();
    CStringList pieces;
    text.split(pieces, ' ', true, true);
    for (const CString* piece : pieces) {
        CStringList parts;
        piece->split(parts, '/', true, true);
        // Two parts are a short form in which the first serves as both fine and middle step:
        // "1/10" is read as "1/1/10".
        if (parts.count() == 2) {
            CStringList three;
            three.append(*parts[0]);
            three.append(*parts[0]);
            three.append(*parts[1]);
            parts.assign(three);
        }
        if (parts.count() != 3) {
            list.clear();
            return false;
        }
        SteppingItem item;
        for (std::int32_t i = 0; i < 3; ++i) {
            const CString& part = *parts[i];
            // A percentage can't become a step yet because the range may still change. It is kept
            // as a factor, "25%" as 0.25, and buildMarks multiplies it with the current span on
            // each rebuild.
            if (CSystem::matchWildcard(part, CString("*%"))) {
                const CString number = CString(part, 0, part.length() - 1).narrowCopy();
                item.isPercent[i] = true;
                item.percent[i] = parseDouble(number.c_str()) * 0.01;
            } else {
                item.step[i] = parseDouble(part.narrowCopy().c_str());
            }
        }
        list.append(item);
    }
    return true;
}

// ---------------------------------------------------------------- labels

void CRuler::clearLabels() {
    // The list owns its Label objects, so clearing the list alone would leak them. Code that moves
    // the pointers elsewhere, as mergeDuplicateLabels does, has to bypass this method.
    for (Label* label : scale.labels) delete label;
    scale.labels.clear();
}

void CRuler::appendLabel(double position, const CString& text) {
    Label* label = new Label;
    label->position = position;
    label->text = text;
    scale.labels.append(label);
}

void CRuler::setLabelFormat(const CString& format) {
    scale.labelFormat = format;
    // "%g" is the fallback for the format. buildMarks asks usesFallback later to know which format
    // really shapes the texts.
    scale.format.set(format, "%g");
}

CString CRuler::formatNumber(double value, bool isLog, const CValueFormat& format, const CValueList* list, double min,
                             double max) const {
    // A title list replaces number formatting: the value's fraction of the range, clamped to 0..1,
    // picks the nearest entry. With five titles over 0..1, the value 0.6 gives 4 * 0.6 = 2.4 and
    // so index 2, the third title.
    if (list) {
        const double d = max - min;
        double f = std::fabs(d) > std::fabs(d) * kEpsilon ? (value - min) / d : 0.0;
        f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
        if (!std::isfinite(f)) f = 0.0;
        const std::int32_t count = list->texts.count();
        const double index = layout::roundHalfAway((count - 1) * f);
        // This covers an empty list, where count - 1 is -1: the index is then 0 or -1, and both
        // are refused before the array is touched.
        if (index < 0.0 || index >= count) return CString();
        return *list->texts[static_cast<std::int32_t>(index)];
    }
    if (format.isEmpty()) return CString();
    bool kilo = false;
    // Just log scales are shortened to thousands, so with "%g" 2000 reads "2k" there and "2000" on
    // a linear scale.
    if (isLog && value > 999.9) {
        value *= 0.001;
        kilo = true;
    }
    char buffer[64];
    format.format(value, buffer, sizeof buffer);
    CString text(buffer);
    // A small negative number can print as "-0", for example -0.2 with "%.0f"; the sign is dropped
    // so that it matches the label of zero.
    if (text == "-0") text = "0";
    if (kilo) text += "k";
    return text;
}

CString CRuler::formatValue(double value) {
    CValueList* list = mTitles.find();
    // Titles win over the scale parameter. Without titles, the parameter turns the value's
    // fraction into its own display number. The fraction is taken before the power curve, as the
    // curve affects where a value is drawn and not what it reads.
    if (!list && scale.scaleParam) {
        const double display = scale.scaleParam->normalizedToDisplay(0, rawFraction(value));
        return formatNumber(display, scale.isLog, scale.format, nullptr, 0.0, 1.0);
    }
    return formatNumber(value, scale.isLog, scale.format, list, scale.min, scale.max);
}

// ---------------------------------------------------------------- marks

void CRuler::addMark(std::int32_t level, double position, bool minor) {
    Mark mark;
    mark.position = position;
    mark.minor = minor;
    scale.marks[level].append(mark);
}

void CRuler::buildMarks(bool isVertical) {
    Scale& s = scale;
    // All results of the previous pass are dropped first, because the early returns below must not
    // leave old marks behind. scale.values runs parallel to scale.labels in the stepped layout, so
    // the two are cleared together.
    for (CPoolList<Mark>& level : s.marks) level.clear();
    clearLabels();
    s.values.clear();
    s.length = s.end - s.start;
    // `base` is the smaller end, the one to which the offsets from pos() are added. It is chosen
    // from the sign of the full length, before a waveform halves it.
    s.base = s.length > 0.0 ? s.start : s.end;
    if (s.isWaveform) s.length *= 0.5;
    // A range of 0 to 0 gives neither marks nor labels. An extent of zero pixels, just below,
    // still gets one label with the maximum.
    if (s.min == 0.0 && s.max == 0.0) return;
    if (s.length == 0.0) {
        appendLabel(s.start, formatValue(s.max));
        return;
    }
    if (s.lineCount > 1) {
        // Evenly spaced lines from 0 to 1: five lines give a step of 0.25. This way of marking,
        // like the linear labels after it, replaces the end marks and the stepping altogether.
        addLineCountMarks(1, 0.0, 1.0 / (s.lineCount - 1), 0);
        return;
    }
    if (s.isLabelsLinear) {
        addLinearLabels();
        return;
    }
    // `n` counts the labels for the ends and zero. They sit at the front of the list, and the
    // merging and mirroring below both rely on that to leave them alone.
    const std::int32_t n = addEndMarks();
    if (s.stepping.count == 0) return;
    for (SteppingItem& item : s.stepping) {
        // The computed step overwrites `step` but `percent` stays, so the next rebuild starts from
        // the percentage again. On a descending range the product is negative; addSteppedMarks
        // takes its magnitude.
        for (std::int32_t i = 0; i < 3; ++i)
            if (item.isPercent[i]) item.step[i] = item.percent[i] * (s.max - s.min);
    }
    // The finest item whose labels keep their spacing.
    const bool noMax = (std::fabs(s.max - s.min) <= std::fabs(s.max - s.min) * kEpsilon) ||
                       (s.isLog && !(s.min > 0.0 && s.max > 0.0));
    // The fraction of the maximum is 1 by definition, so it needs no logarithm; for the degenerate
    // ranges it is 0, as rawFraction would return.
    const double pMax = posOfFraction(curvedFraction(noMax ? 0.0 : 1.0));
    const double spacing = s.windowScale * s.labelSpacing;
    // The first item that fits wins, so items should be listed from fine to coarse; if none fits,
    // the last is used. With a range of 0 to 100 over 200 pixels and a spacing of 16, a middle
    // step of 5 gives 10 pixels and is passed over, while 10 gives 20 and is taken.
    std::int32_t chosen = s.stepping.count - 1;
    for (std::int32_t i = 0; i < s.stepping.count; ++i) {
        if (std::fabs(pMax - pos(s.max - s.stepping[i].step[kMiddle])) > spacing) {
            chosen = i;
            break;
        }
    }
    const SteppingItem item = s.stepping[chosen];
    // The order matters: the middle and fine passes test their marks against the coarse ones, and
    // the middle pass tests its labels against those already there. Run the other way round, the
    // coarse values would find their places taken.
    addSteppedMarks(kCoarse, item, isVertical);
    addSteppedMarks(kMiddle, item, isVertical);
    addSteppedMarks(kFine, item, isVertical);
    // Formats without decimals can print different values alike: with "%.0f" both 1.8 and 2 read
    // "2". "%.0f" contains a point but shows no decimals, so it is let through by name; a format
    // such as "%.1f" skips the merging.
    const CString effective = s.format.usesFallback() ? CString("%g") : s.labelFormat;
    if (!CSystem::matchWildcard(effective, CString("*.*")) || CSystem::matchWildcard(effective, CString("*.0f")))
        mergeDuplicateLabels(n);
    if (s.isWaveform) {
        // The second half of a waveform repeats the labels mirrored: with start 0 and end 200, a
        // label at 30 is copied to 170. The count is fixed before the loop because the loop
        // appends. It has to follow the merging, which would otherwise remove the copies as
        // duplicates.
        const std::int32_t count = s.labels.count;
        for (std::int32_t i = n; i < count; ++i) {
            const Label& label = *s.labels[i];
            const CString text = label.text;
            appendLabel(s.end - label.position + s.start, text);
        }
    }
}

std::int32_t CRuler::addEndMarks() {
    Scale& s = scale;
    // The ends get the topmost level on a linear scale, while a log scale puts all its marks on
    // level 1. The maximum goes to s.start and the minimum to s.start + s.length; a waveform has
    // the minimum in the middle and the maximum again at s.end.
    const std::int32_t level = s.isLog ? 1 : 3;
    addMark(level, s.start, false);
    // Each label appended here or in addSteppedMarks gets its value at the same index.
    // mergeDuplicateLabels depends on these pairs.
    s.values.append(s.max);
    appendLabel(s.start, formatValue(s.max));
    if (s.isWaveform) {
        addMark(level, s.end, false);
        s.values.append(s.max);
        appendLabel(s.end, formatValue(s.max));
    }
    addMark(level, s.start + s.length, false);
    s.values.append(s.min);
    appendLabel(s.start + s.length, formatValue(s.min));
    const double lo = std::fmin(s.min, s.max);
    const double hi = std::fmax(s.min, s.max);
    // Zero has no place on a log scale. On a linear one that contains it, the mark is always set,
    // but the label needs more than half a label size to both ends. For -60 to 12 with enough room
    // the labels are 12, -60 and 0, and the method returns 3.
    if (!s.isLog && lo <= 0.0 && 0.0 <= hi) {
        const double p0 = pos(0.0);
        const double q = s.base + p0;
        addMark(level, q, false);
        const double half = s.labelSize * 0.5 * s.windowScale;
        if (std::fabs(pos(s.min) - p0) > half && std::fabs(pos(s.max) - p0) > half) {
            s.values.append(0.0);
            appendLabel(q, formatValue(0.0));
        }
        if (s.isWaveform) addMark(level, s.end - q + s.start, false);
    }
    return s.labels.count;
}

void CRuler::addSteppedMarks(std::int32_t pass, const SteppingItem& item, bool isVertical) {
    Scale& s = scale;
    double f = std::fabs(item.step[pass]);
    // A zero or unusable step would walk forever; log scales walk fixed candidates.
    if (!s.isLog && (!(f > 0.0) || !std::isfinite(f))) return;
    const bool ascending = s.min <= s.max;
    // With a negative step on a descending range, the walk below still starts at the maximum and
    // runs towards the minimum.
    if (!ascending) f = -f;
    const double lo = std::fmin(s.min, s.max);
    const double hi = std::fmax(s.min, s.max);
    const double pMin = pos(s.min);
    const double pMax = pos(s.max);
    // When zero is outside the range, this far-off position makes the distance tests against zero
    // pass without a special case.
    const double p0 = lo <= 0.0 && 0.0 <= hi ? (s.isLog ? posOfFraction(curvedFraction(0.0)) : pos(0.0)) : -1e20;
    const std::int32_t level = s.isLog ? 1 : pass;
    const bool minor = pass == kFine;
    const double u = s.windowScale * s.labelSize;
    // Twice the length is at least one full length away from any offset on the ruler, whatever its
    // sign, so the first candidate isn't refused for being close to a predecessor.
    double lastMark = 2.0 * s.length;
    double lastLabel = 2.0 * s.length;

    auto use = [&](double g) {
        // The ends and zero were handled by addEndMarks. The walk may also step outside the range
        // by design, and such candidates end here.
        if (g == s.min || g == s.max || g == 0.0 || g < lo || g > hi) return;
        const double sp = pos(g);
        const double at = s.base + sp;
        // A mark needs more than 2 pixels to the last one kept and more than 3 to zero and both
        // ends. lastMark advances just when a mark is really added, so a dropped one doesn't hold
        // back the next.
        if (std::fabs(lastMark - sp) > 2.0 && std::fabs(p0 - sp) > 3.0 && std::fabs(pMin - sp) > 3.0 &&
            std::fabs(pMax - sp) > 3.0) {
            bool dropped = false;
            // Marks of the finer passes give way to a coarse mark in nearly the same place. On a
            // log scale level 2 stays empty, as all marks go to level 1, so nothing is dropped for
            // this reason.
            if (pass != kCoarse && s.isHideOverlappingLabels) {
                for (const Mark& m : s.marks[2])
                    if (std::fabs(m.position + 1.0 - at) < 2.0) dropped = true;
            }
            if (isVertical && at > s.start + s.length) dropped = true;
            if (!dropped) {
                addMark(level, at, minor);
                if (s.isWaveform) addMark(level, s.end - at + s.start, minor);
                lastMark = sp;
            }
        }
        // Fine steps give marks but never labels. For the other passes the label is judged
        // separately from the mark, with a full label size as the distance, so a value can have
        // one without the other.
        if (pass == kFine) return;
        if (!(std::fabs(lastLabel - sp) > u && std::fabs(pMin - sp) > u && std::fabs(pMax - sp) > u &&
              std::fabs(p0 - sp) > u))
            return;
        if (pass == kMiddle && s.isHideOverlappingLabels) {
            for (const Label* label : s.labels)
                if (std::fabs(label->position - at) < u) return;
        }
        s.values.append(g);
        appendLabel(at, formatValue(g));
        lastLabel = sp;
    };

    if (s.isLog) {
        bool crossed = false;
        double previous = NAN;
        auto visit = [&](double g) {
            // The first candidate below the maximum is skipped entirely if the walk jumped over
            // the maximum and this one lies within a label size of it. With 20 to 22000 over 500
            // pixels and power 1, 20000 follows 30000 and is about 6.8 pixels from the end, so a
            // label size of 10 drops it.
            if (!crossed && g < s.max) {
                crossed = true;
                if (previous > s.max && std::fabs(pMax - pos(g)) <= u) {
                    previous = g;
                    return;
                }
            }
            previous = g;
            use(g);
        };
        // Log candidates are fixed and descend: 1000000 to 10000 in steps of 10000, then 9000 to
        // 1000, 900 to 100, 90 to 10 and 9 to 2. The step sizes of the item play no part. The
        // limits 0.9 and 1.5 leave room for rounding when `j` should be exactly 1.
        for (std::int32_t k = 100; k >= 1; --k) visit(k * 10000.0);
        for (double j = 1000.0; j > 0.9; j /= 10.0) {
            for (std::int32_t k = 9; k >= 1; --k) {
                if (k == 1 && j < 1.5) break;  // 1 itself is never a candidate
                visit(k * j);
            }
        }
        return;
    }
    // The walk begins one step above the multiple nearest the maximum, so rounding down can't miss
    // a value. For 0 to 10 with step 3, `first` is 3 + 2 = 5 and the candidates are 12, 9, 6, 3
    // and 0; use() refuses 12 and 0.
    const double first = layout::roundHalfAway(s.max / f) + 2.0;
    if (!std::isfinite(first * f)) return;
    double previous = first * f;
    // The cap ends the walk for a tiny step over a large range, which would otherwise block the
    // layout.
    for (std::int32_t i = 1; i <= kMaxStepCandidates; ++i) {
        if (i > 1 && (ascending ? previous <= s.min : previous >= s.min)) break;
        // Multiplying an index, instead of subtracting the step repeatedly, keeps rounding errors
        // from adding up and makes zero come out exactly, which the test in use() needs.
        const double g = (first - i) * f;
        use(g);
        previous = g;
    }
}

void CRuler::addLineCountMarks(std::int32_t level, double first, double step, std::int32_t depth) {
    Scale& s = scale;
    // Deeper levels add nothing one can see.
    if (depth > kMaxLineCountDepth || !(step * std::fabs(s.length) >= 1.0)) return;
    CPoolList<double> found;
    CStringList texts;
    CParamBridge* bridge = s.lineCountParam ? s.lineCountParam->getBridge() : nullptr;
    const std::int32_t component = bridge && bridge->getElementSize() == 2 ? 1 : 0;
    for (std::int32_t i = 0; i < kMaxStepCandidates; ++i) {
        const double a = first + i * step;
        // The small excess over 1 lets the last line through when first + i * step rounds to
        // slightly more than 1.
        if (!(a < 1.0001)) break;
        const double b = (1.0 - a) * s.length + s.start;
        // Lines outside the visible part are not counted. That is why zooming in brings finer
        // levels: fewer of the coarse lines are in view, and the limit leaves room for more.
        if (!(s.visibleStart - 0.1 <= b && b <= s.visibleEnd + 0.1)) continue;
        found.append(b);
        CString* text = texts.appendNew();
        if (bridge) bridge->normalizedToText(*text, component, 0, a);
        // A level is added whole or not at all. The lines are collected first, and once they would
        // exceed the line count together with the earlier labels, nothing of this level is kept
        // and no deeper one is tried.
        if (found.count + s.labels.count > s.lineCount) {
            found.array.release();
            return;
        }
    }
    for (std::int32_t i = 0; i < found.count; ++i) {
        appendLabel(found[i], *texts[i]);
        addMark(level, found[i], false);
    }
    found.array.release();
    if (s.labels.count < s.lineCount) {
        // Each deeper level fills the gaps of those before. From a first step of 0.25, depth 1
        // starts at 0.125 with step 0.25, and depth 2 at 0.0625 with step 0.125. The halving
        // differs at depth 0 because that level starts at 0 and not at half a step.
        if (depth == 0)
            addLineCountMarks(0, step / 2.0, step, depth + 1);
        else
            addLineCountMarks(0, first / 2.0, step / 2.0, depth + 1);
    }
}

void CRuler::addLinearLabels() {
    Scale& s = scale;
    CValueList* list = mTitles.find();
    // This layout needs titles; without them the ruler has no labels. It adds no marks either, so
    // nearestMarkPosition later leaves these labels where they are.
    if (!list) return;
    const std::int32_t c = list->texts.count();
    if (c == 0) return;
    if (c == 1) {
        // A single title goes to the middle, which also avoids dividing by c - 1 = 0 below.
        appendLabel(s.start + s.length * 0.5, formatValue(s.min));
        return;
    }
    const double u = s.windowScale * s.labelSize;
    double lastKept = 0.0;
    for (std::int32_t i = 0; i < c; ++i) {
        const double offset = s.length * i / (c - 1);
        const double at = s.start + offset;
        // The first and last titles are always kept; one between needs a label size to the last
        // one kept and to both ends. With five titles over 100 pixels and a size of 30, the ones
        // at 25 and 75 are left out and those at 0, 50 and 100 stay.
        if (s.isHideOverlappingLabels && i > 0 && i < c - 1) {
            if (!(std::fabs(at - lastKept) >= u && std::fabs(offset) >= u && std::fabs(s.length - offset) >= u))
                continue;
        }
        // The title's index is turned into a value that formatValue maps back to the same index.
        appendLabel(at, formatValue(s.min + (s.max - s.min) * i / (c - 1)));
        lastKept = at;
    }
}

void CRuler::mergeDuplicateLabels(std::int32_t n) {
    Scale& s = scale;
    n = std::min(n, s.labels.count);
    // A missing value counts as 0, so an index past the end of scale.values isn't read.
    auto valueOf = [&](std::int32_t i) { return i < s.values.count ? s.values[i] : 0.0; };
    // Labels of one text are handled together, in the order of their first
    // appearance; grouping by sorting keeps long walks from going quadratic.
    std::vector<std::int32_t> order;
    for (std::int32_t i = n; i < s.labels.count; ++i)
        if (!s.labels[i]->text.isEmpty()) order.push_back(i);
    // A stable sort keeps labels of equal text in the order they were made, so the start of each
    // group is its first appearance.
    std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
        return s.labels[a]->text.compare(s.labels[b]->text) < 0;
    });
    // `first` is the index where a text first appeared and restores the order later; `chosen` is
    // the label whose position and value survive.
    struct Kept {
        std::int32_t first;
        std::int32_t chosen;
    };
    std::vector<Kept> kept;
    for (std::size_t g = 0; g < order.size();) {
        const CString& text = s.labels[order[g]]->text;
        std::size_t end = g + 1;
        while (end < order.size() && s.labels[order[end]]->text == text) ++end;
        // A text that an end or zero label already shows is dropped with its whole group, so the
        // scale doesn't repeat its own end value.
        bool atEnd = false;
        for (std::int32_t j = 0; j < n; ++j)
            if (s.labels[j]->text == text) atEnd = true;
        if (!atEnd) {
            // The label whose value is closest to the printed number wins: of 1.8 and 2, both
            // shown as "2", it is 2. If no distance is below 999 the first one stays; that happens
            // for "10k", where 10000 is compared with 10, and for texts without a number when the
            // values aren't negative.
            const double x = leadingNumber(text);
            std::int32_t chosen = order[g];
            double bestDistance = 999.0;
            for (std::size_t k = g; k < end; ++k) {
                const double d = std::fabs(valueOf(order[k]) - x);
                if (d < bestDistance) {
                    bestDistance = d;
                    chosen = order[k];
                }
            }
            kept.push_back({order[g], chosen});
        }
        g = end;
    }
    // The groups come out in text order; sorting by first appearance brings back the order of the
    // walk.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.first < b.first; });

    CPoolList<Label*> merged;
    CPoolList<double> values;
    for (std::int32_t i = 0; i < n; ++i) {
        merged.append(s.labels[i]);
        values.append(valueOf(i));
    }
    for (const Kept& k : kept) {
        // The chosen labels are copied because all originals from n on are deleted next. The first
        // n aren't copied: their pointers move over to `merged`.
        Label* copy = new Label;
        copy->position = s.labels[k.chosen]->position;
        copy->text = s.labels[k.chosen]->text;
        merged.append(copy);
        values.append(valueOf(k.chosen));
    }
    for (std::int32_t i = n; i < s.labels.count; ++i) delete s.labels[i];
    // This must be the list's own clear and not clearLabels, which would delete the first n labels
    // that `merged` still points to.
    s.labels.clear();
    s.values.clear();
    for (std::int32_t i = 0; i < merged.count; ++i) {
        s.labels.append(merged[i]);
        s.values.append(values[i]);
    }
    merged.array.release();
    values.array.release();
}

// ---------------------------------------------------------------- set-up

CError* CRuler::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mScaleParamIndex = registerUIParam(".ui-param-ruler-scale", false);
    mSteppingParamIndex = registerUIParam(".ui-param-ruler-stepping", false);
    // Both ui-params are optional; the ruler never goes disabled for them.
    isDisableWhenAbsent = false;
    isDisableWhenInactive = false;
    isAbsentAllowed = true;
    // Each of these targets brings the ruler back to "update-ruler", and so to a new layout, when
    // it changes. The edit box events of the two title views go to their own handlers, which keep
    // the end readouts visible while one is being edited.
    mMinMax.bind(this, CString::empty, "update-ruler", nullptr, "min-max");
    mMinMax.listen("min-max-update", "update-ruler");
    mReadoutMax.bind(this, CString::empty, "update-ruler", nullptr, "readout-max");
    mReadoutMaxTitle.bind(this, CString::empty, "update-ruler", nullptr, "readout-max-title");
    mReadoutMaxTitle.listen("editbox-shown", "readout-editbox-shown");
    mReadoutMaxTitle.listen("editbox-hidden", "readout-editbox-hidden");
    mReadoutMin.bind(this, CString::empty, "update-ruler", nullptr, "readout-min");
    mReadoutMinTitle.bind(this, CString::empty, "update-ruler", nullptr, "readout-min-title");
    mReadoutMinTitle.listen("editbox-shown", "readout-editbox-shown");
    mReadoutMinTitle.listen("editbox-hidden", "readout-editbox-hidden");
    mRuledView.bind(this, CString::empty, "update-ruler", nullptr, "ruled-view");
    mRuledView.listen("view-area-update", "update-ruler");
    // The ruled view may be created after the ruler. Then its full name is watched for
    // "view-ready", so a layout is requested once it can be found.
    if (!mRuledView.find()) {
        const CString& path = getAttrString("ruled-view");
        if (!path.isEmpty()) listenObject(makeFullName(path), "view-ready", "update-ruler");
    }
    mLabelArea.bind(this, CString::empty, CString::empty, nullptr, "label-area-path");
    mLabelArea.setRequired(true);

    CStringList pieces;
    getAttrString("hairline-lengths").split(pieces, ' ', true, true);
    // There has to be exactly one length per mark level, fine first and the end marks last, as
    // hairlineEnds looks them up by level.
    if (pieces.count() != 4) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CRuler_init_InvalidHairlineLengths Invalid 'hairline-lengths' value."));
    }
    mHairlineLengths.clear();
    for (const CString* piece : pieces) {
        const double v = layout::roundHalfAway(parseDouble(piece->narrowCopy().c_str()));
        // NaN and absurd lengths become 0 before the cast, which would be undefined for them.
        mHairlineLengths.append(std::fabs(v) < 1e6 ? static_cast<std::int32_t>(v) : 0);
    }
    mIsExportChannelsToHint = getAttrBool("is-export-channels-to-hint");
    mIsHairlineInward = getAttrBool("is-hairline-inward");
    mIsLabelReadout = getAttrBool("is-label-readout");
    mIsMaxed = getAttrBool("is-maxed");
    mIsShowHairlines = getAttrBool("is-show-hairlines");
    mIsShowLabels = getAttrBool("is-show-labels");
    mIsUseInChannelLabels = getAttrBool("is-use-in-channel-labels");
    mLabelShift = getAttrDouble("label-shift");
    mLabelReadoutTag = getAttrString("label-readout-tag");
    mMaxedHoverThreshold = getAttrDouble("maxed-readout-hover-threshold");
    mMaxedOffsetInside = getAttrDouble("maxed-readout-offset-inside");
    mMaxedOffsetMax = getAttrDouble("maxed-readout-offset-max");
    mMaxedOffsetMin = getAttrDouble("maxed-readout-offset-min");
    mMaxedWidthIncr = getAttrDouble("maxed-readout-width-incr");
    mRulerSize = getAttrDouble("ruler-size");
    scale.isHideOverlappingLabels = getAttrBool("is-hide-overlapping-labels");
    scale.isLabelsLinear = getAttrBool("is-labels-linear");
    scale.isWaveform = getAttrBool("is-waveform");
    scale.labelSize = getAttrDouble("label-size");
    scale.labelSpacing = scale.labelSize * 1.6;
    scale.lineCount = getAttrInt("line-count");
    const CString& align = getAttrString("label-text-align");
    // Any text other than "left" or "right", including an empty one, means centred.
    mLabelTextAlign = align == "left" ? -1 : (align == "right" ? 1 : 0);
    return nullptr;
}

CError* CRuler::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mTitles.bind(this, CString::empty, CString::empty, nullptr, "titles");
    if (!getAttrBool("is-ignore-titles-update")) mTitles.listen("values-changed", "titles-update");
    // Both conditions were read by init, so init has to run first. The timer is bound just for a
    // maxed ruler, whose enter and exit handlers ignore the mouse.
    if (mIsMaxed) {
        mHoverTimer.bind(this, CString::empty, CString::empty, nullptr, "hover-update-timer");
        mHoverTimer.setRequired(true);
        mHoverTimer.listen("tick", "hover-update-timer");
    }
    if (mIsExportChannelsToHint) {
        // The unexpanded text is saved because onUpdateHint overwrites the attribute. Later
        // updates need the "%s" that the first one replaced.
        mHintTemplate = getAttrString("hint");
        mRoutingLabels.bind(this, CString::empty, CString::empty, nullptr, "audio-routing-labels");
        mRoutingLabels.setRequired(true);
        mRoutingLabels.listen("values-changed", "update-hint");
        if (CError* error = onUpdateHint()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    if (CError* error = emitEvent("ruler-ready", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------- handlers

void CRuler::requestLayout() {
    // Nothing is recomputed here; the rebuild follows in handleViewAreaUpdate, so several changes
    // in a row needn't each rebuild the marks. Before the ruler has an area the call does nothing.
    if (CViewArea* area = getArea()) area->queueForcedUpdate();
}

void CRuler::setFixedExtent(double start, double end) {
    scale.start = start;
    scale.end = end;
    // From now on rebuild leaves start and end alone instead of deriving them from the ruled
    // view's size. Nothing here switches this back.
    isFixedExtent = true;
    requestLayout();
}

CError* CRuler::attrFontName(CAttrValue& value) {
    const CString path = value.getString();
    if (path.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CRuler_attrFontName_FontNameEmpty Attribute 'font-name' is empty"));
    }
    auto* font = dynamic_cast<CFontObject*>(findObject(path));
    if (!font)
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CRuler_attrFontName_NoFont Font '%1' not found."), path);
    // Captions that already exist keep their old font until the requested layout runs, where
    // placeLabels hands them the new one.
    if (font != mLabelFont) {
        mLabelFont = font;
        requestLayout();
    }
    return nullptr;
}

CError* CRuler::attrLabelFormat(CAttrValue& value) {
    const CString text = value.getString();
    if (text != scale.labelFormat) {
        setLabelFormat(text);
        requestLayout();
    }
    return nullptr;
}

CError* CRuler::attrLabelShift(CAttrValue& value) {
    const double v = value.getDouble(0.0);
    if (layout::differs(mLabelShift, v)) {
        mLabelShift = v;
        requestLayout();
    }
    return nullptr;
}

CError* CRuler::attrLabelSize(CAttrValue& value) {
    const double v = value.getDouble(0.0);
    if (layout::differs(scale.labelSize, v)) {
        scale.labelSize = v;
        requestLayout();
    }
    return nullptr;
}

// The value isn't read: rebuild fetches the range through mMinMax, so a fresh layout is enough.
CError* CRuler::attrMinMax(CAttrValue&) {
    requestLayout();
    return nullptr;
}

CError* CRuler::attrRulerStepping(CAttrValue& value) {
    // This parses straight into the live list. A malformed text therefore reports an error and
    // also leaves the ruler without steps.
    if (!parseRulerStepping(value.getString(), scale.stepping)) return badStepping(this);
    requestLayout();
    return nullptr;
}

CError* CRuler::readStepping() {
    // The parameter's text is parsed into a separate list, so a malformed or empty one can't
    // disturb the steps in use. In that case, or without the parameter, the attribute supplies
    // them.
    CPoolList<SteppingItem> parsed;
    if (CUIParam* param = getRegisteredUIParam(mSteppingParamIndex)) {
        CString text;
        param->getValueText(0, text, 0, -1, 0);
        if (parseRulerStepping(text, parsed) && parsed.count > 0) {
            scale.stepping.clear();
            for (const SteppingItem& item : parsed) scale.stepping.append(item);
            parsed.array.release();
            requestLayout();
            return nullptr;
        }
    }
    parsed.array.release();
    if (!parseRulerStepping(getAttrString("ruler-stepping"), scale.stepping)) return badStepping(this);
    requestLayout();
    return nullptr;
}

CError* CRuler::onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) {
    if (info.index == mScaleParamIndex) {
        requestLayout();
    } else if (info.index == mSteppingParamIndex) {
        if (CError* error = readStepping()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CRuler::onReadoutEditboxShown() {
    mIsEditboxShown = true;
    requestLayout();
    return nullptr;
}

CError* CRuler::onReadoutEditboxHidden() {
    mIsEditboxShown = false;
    requestLayout();
    return nullptr;
}

CError* CRuler::onTitlesUpdate() {
    requestLayout();
    return nullptr;
}

CError* CRuler::onUpdateRuler() {
    requestLayout();
    return nullptr;
}

CError* CRuler::onMouseEnter() {
    // A maxed ruler takes up no room of its own, so entering or leaving it says little.
    // onHoverUpdateTimer sets mIsHovered for it instead.
    if (mIsMaxed) return nullptr;
    mIsHovered = true;
    requestLayout();
    return nullptr;
}

CError* CRuler::onMouseExit() {
    if (mIsMaxed) return nullptr;
    mIsHovered = false;
    requestLayout();
    return nullptr;
}

CError* CRuler::onHoverUpdateTimer() {
    CWindowSharedData* shared = getWindowSharedData();
    // While a mouse button is held the hover state is frozen, so a drag passing near an end
    // doesn't show or hide the readouts.
    if (shared && (shared->hidInfo.isButtonL || shared->hidInfo.isButtonR)) return nullptr;
    const double h = scale.windowScale * mMaxedHoverThreshold;
    double mx = -1.0;
    double my = -1.0;
    getMousePosition(mx, my, false, false);
    auto near = [&](CView* readout) {
        const CViewArea* area = readout ? readout->getArea() : nullptr;
        if (!area) return false;
        const CViewRect& r = area->clipRect;
        // The readout's visible rectangle is widened by the threshold on all sides. With x 100,
        // width 40 and threshold 5, the pointer counts as near from 95 up to but not including
        // 145.
        return mx >= r.x - h && my >= r.y - h && mx < r.x + h + r.w && my < r.y + h + r.h;
    };
    const bool hovered = near(mReadoutMin.find()) || near(mReadoutMax.find());
    // The timer ticks repeatedly, so a layout is requested just when the state flips.
    if (hovered != mIsHovered) {
        mIsHovered = hovered;
        requestLayout();
    }
    return nullptr;
}

CError* CRuler::onUpdateHint() {
    CString joined;
    if (CValueList* list = mRoutingLabels.find()) joined.join(list->texts, ", ");
    if (joined.isEmpty()) joined = "N/A";
    CString hint = mHintTemplate;
    // The search resumes behind the inserted text. Starting over would loop forever if a channel
    // name itself contained "%s".
    for (std::int32_t at = hint.find("%s"); at >= 0; at = hint.find("%s", at + joined.length())) {
        hint.replace(at, 2, joined);
    }
    if (CError* error = setAttribute("hint", hint, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------- layout pass

CError* CRuler::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = rebuild()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CRuler::rebuild() {
    CView* ruled = mRuledView.find();
    CViewArea* area = getArea();
    // Without a laid-out ruled view there is nothing to measure against. This is not an error; the
    // old marks stay until a later update finds it.
    if (!ruled || !area || !ruled->getArea()) return nullptr;
    // If the range can't be found, the values of the last layout remain in use.
    if (CMinMax* range = mMinMax.find()) {
        scale.isLog = range->isLog;
        scale.power = range->scalePower;
        scale.min = range->min;
        scale.max = range->max;
    }
    const double ws = area->windowScaleValue();
    scale.windowScale = ws;
    const CViewRect clip = ruled->getArea()->clipRect;
    const CViewRect total = ruled->getArea()->totalRect;
    const std::int32_t placement = area->placement;
    mIsVertical = placement == CViewArea::kLeft || placement == CViewArea::kRight;
    // A maxed ruler reserves no space and puts its labels on top of the ruled view.
    const double size = mIsMaxed ? 0.0 : mRulerSize * ws;
    if (mIsVertical)
        area->setFixedWidth(size);
    else
        area->setFixedHeight(size);
    if (mIsVertical) {
        // On a vertical ruler the maximum is at the top, pixel 0. On a horizontal one start and
        // end are swapped, so the maximum is at the right. The last pixel of a 200-pixel view is
        // 199, hence the subtraction of 1.
        if (!isFixedExtent) {
            scale.start = 0.0;
            scale.end = total.h - 1.0;
        }
        scale.visibleStart = clip.y - total.y;
        scale.visibleEnd = clip.y - total.y + clip.h;
    } else {
        if (!isFixedExtent) {
            scale.start = total.w - 1.0;
            scale.end = 0.0;
        }
        scale.visibleStart = clip.x - total.x;
        scale.visibleEnd = clip.x - total.x + clip.w;
    }
    // Both parameters are looked up again on each rebuild until found, since they may come into
    // being after the ruler.
    if (!scale.lineCountParam) {
        const CString& path = getAttrString("line-count-ui-param");
        if (!path.isEmpty()) scale.lineCountParam = dynamic_cast<CUIParam*>(findObject(path));
    }
    if (!scale.scaleParam) scale.scaleParam = getRegisteredUIParam(mScaleParamIndex);
    buildMarks(mIsVertical);

    for (std::int32_t level = 0; level < kLevelCount; ++level) {
        mHairlinePoints[level].clear();
        mHairlinePositions[level].clear();
    }
    // `offset` turns positions along the ruler into window coordinates, and `anchor` is the edge
    // of the ruled view's visible part where the tick lines begin. The starting values serve a
    // ruler on top.
    double offset = total.x;
    double anchor = clip.y;
    switch (placement) {
        case CViewArea::kRight:
            offset = total.y;
            anchor = clip.x + clip.w;
            break;
        case CViewArea::kLeft:
            offset = total.y;
            anchor = clip.x;
            break;
        case CViewArea::kBottom:
            anchor = clip.y + clip.h;
            break;
        default:
            break;
    }
    for (std::int32_t level = 0; level < kLevelCount; ++level) {
        for (const Mark& mark : scale.marks[level]) {
            const double a = mark.position + offset;
            Point point;
            if (mIsVertical) {
                // When the ruled view is zoomed or scrolled its total area exceeds the visible
                // one, so marks outside the clip are skipped. The tolerance keeps one that lies on
                // the edge but for rounding.
                if (!atLeast(a, clip.y) || !atMost(a, clip.y + clip.h)) continue;
                point.x = snap(anchor);
                point.y = snap(a);
            } else {
                if (!atLeast(a, clip.x) || !atMost(a, clip.x + clip.w)) continue;
                point.x = snap(a);
                point.y = snap(anchor);
            }
            mHairlinePoints[level].append(point);
            // Minor marks are drawn but not handed on through collectHairlines. The position is
            // kept unrounded here, unlike the point.
            if (!mark.minor) mHairlinePositions[level].append(a);
        }
    }
    if (CError* error = placeLabels(offset, clip, total)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The event comes after the points, positions and labels are complete, so a listener that
    // calls collectHairlines gets the new state.
    if (CError* error = emitEvent("hairlines-update", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    invalidate();
    return nullptr;
}

std::int32_t CRuler::collectHairlines(CPoolList<double>& out) const {
    // The levels are simply strung together, so the result isn't sorted by position.
    out.clear();
    for (const CPoolList<double>& level : mHairlinePositions)
        for (double position : level) out.append(position);
    return out.count;
}

// ---------------------------------------------------------------- drawing

void CRuler::hairlineEnds(std::int32_t level, const Point& point, Point& p1, Point& p2) const {
    const double ws = scale.windowScale;
    const auto t = static_cast<std::int32_t>(layout::roundHalfAway(3.0 * ws));
    const auto l = static_cast<std::int32_t>(layout::roundHalfAway(getHairlineLength(level) * ws));
    const auto l3 = static_cast<std::int32_t>(layout::roundHalfAway(getHairlineLength(3) * ws));
    // `d` lines the ticks up at their outer ends unless they are to start at the ruled view. On
    // top, with y 100, scale 1, length 4 and a level 3 length of 10, the line runs from 91 to 88;
    // with the inward setting it runs from 97 to 94. Both cover 4 pixels, ends included.
    const std::int32_t d = mIsHairlineInward ? 0 : l3 - l;
    const std::int32_t x = point.x;
    const std::int32_t y = point.y;
    const CViewArea* area = getArea();
    switch (area ? area->placement : CViewArea::kPlaceNone) {
        case CViewArea::kTop:
            p1 = {x, y - t - d};
            p2 = {x, y + 1 - l - t - d};
            break;
        case CViewArea::kBottom:
            p1 = {x, y + t + d};
            p2 = {x, y + l + t - 1 + d};
            break;
        case CViewArea::kLeft:
            p1 = {x - t - 1 - d, y};
            p2 = {x - l - t - d, y};
            break;
        case CViewArea::kRight:
            p1 = {x + t + d, y};
            p2 = {x + l + t - 1 + d, y};
            break;
        default:
            p1 = point;
            p2 = point;
            break;
    }
}

bool CRuler::prepare() {
    if (!mIsShowHairlines) return false;
    CViewColorSet* colors = getColorSet();
    // The colour is looked up before drawing and kept, so render needs neither the palette nor the
    // attributes. Without a colour set the previous one stays.
    if (colors && colors->palette) mHairlineColor = colors->palette->findColor(getAttrString("color"), 0.0);
    return true;
}

void CRuler::render(CRenderJob* job) {
    if (!mIsShowHairlines || !mHairlineColor) return;
    for (std::int32_t level = 0; level < kLevelCount; ++level) {
        for (const Point& point : mHairlinePoints[level]) {
            Point p1;
            Point p2;
            hairlineEnds(level, point, p1, p2);
            drawLine(job, p1.x, p1.y, p2.x, p2.y, mHairlineColor, 255, 1.0);
        }
    }
}

// ---------------------------------------------------------------- labels

CString CRuler::shownVariant(const CString& text, bool useFirst) const {
    // A label may carry two forms separated by a semicolon: "L;Left" gives "L" or "Left". A text
    // without one is returned whole.
    const std::int32_t at = text.find(";");
    if (at < 0) return text;
    return useFirst ? CString(text, 0, at) : CString(text, at + 1, text.length() - at - 1);
}

double CRuler::textWidth(const CString& text) const {
    CCaptionText measured;
    measured.fontObject = mLabelFont;
    measured.text = text;
    measured.scale = scale.windowScale;
    double w = 0.0;
    double h = 0.0;
    measured.measure(w, h, false);
    return w;
}

double CRuler::nearestMarkPosition(double position) const {
    // A label is drawn at the closest mark of any level, so text and line agree even if the
    // label's own mark was dropped. Without marks the position comes back unchanged; on a tie the
    // first mark found wins.
    double best = position;
    double bestDistance = INFINITY;
    for (const CPoolList<Mark>& level : scale.marks) {
        for (const Mark& mark : level) {
            const double d = std::fabs(mark.position - position);
            if (d < bestDistance) {
                bestDistance = d;
                best = mark.position;
            }
        }
    }
    return best;
}

CError* CRuler::makeLabelReadouts(std::int32_t n) {
    // The readouts are a pool that grows and never shrinks; surplus ones are merely made invisible
    // and used again when more labels appear.
    for (std::int32_t i = n; i < mLabelReadouts.count; ++i) mLabelReadouts[i]->setOpacity(0.0);
    while (mLabelReadouts.count < n) {
        CAttrMap attrs;
        attrs.setInt("element", mLabelReadouts.count);
        attrs.setInt("opacity", 0);
        attrs.setString("title", CString());
        attrs.setString("tab-group", getAttrString("tab-group"));
        if (mIsVertical) attrs.setString("text-alignment-v", "center");
        attrs.setString("virtual-keyboard-tag", getAttrString("virtual-keyboard-tag"));
        CView* readout = nullptr;
        if (CError* error = createChild(readout, mLabelReadoutTag, "label", false, nullptr, &attrs))
            return CError::add(error, QOR_ERR_LOC, getFullName());
        mLabelReadouts.append(readout);
        // mReadoutTitles must stay as long as mLabelReadouts, as placeLabels uses one index for
        // both. Each entry holds the title last set on its view.
        mReadoutTitles.append(CString());
    }
    return nullptr;
}

CError* CRuler::placeLabels(double offset, const CViewRect& clip, const CViewRect& total) {
    // With labels switched off the count becomes 0, so the code below hides or removes whatever an
    // earlier layout had placed.
    if (!mIsShowLabels) clearLabels();
    const Scale& s = scale;
    const double ws = s.windowScale;
    const std::int32_t n = s.labels.count;
    // The box measures the label size along the ruler and the ruler size across it, so the two
    // swap with the orientation.
    const double boxW = (mIsVertical ? mRulerSize : s.labelSize) * ws;
    const double boxH = (mIsVertical ? s.labelSize : mRulerSize) * ws;
    CRulerArea* labelArea = nullptr;
    if (mIsLabelReadout) {
        if (CError* error = makeLabelReadouts(n)) return CError::add(error, QOR_ERR_LOC, getFullName());
    } else {
        // Without its area a ruler that shows texts has nowhere to put them.
        labelArea = mLabelArea.find();
        // Captions are matched to the labels by number alone. Which one is removed doesn't matter,
        // since the loop below rewrites all that remain.
        if (labelArea) {
            while (labelArea->captionCount() > n) labelArea->removeCaption(0);
            while (labelArea->captionCount() < n) {
                CCaptionText* caption = labelArea->appendCaption();
                caption->fontObject = mLabelFont;
                caption->textColour = 0;
                caption->shadowColour = -1;
                caption->alignH = mLabelTextAlign;
                caption->alignV = mIsVertical ? 0 : -1;
                caption->rightGap = 2.0;
                caption->scale = ws;
            }
        }
    }

    // The short forms are used for all labels or for none. A single one that doesn't fit, of two
    // or more characters on a vertical ruler or wider than the box on a horizontal one, switches
    // the whole ruler to the second form. Measuring needs a font, hence the condition.
    bool useFirst = mIsUseInChannelLabels && mLabelFont;
    for (std::int32_t i = 0; i < n && useFirst; ++i) {
        const CString& text = s.labels[i]->text;
        const std::int32_t at = text.find(";");
        if (at < 0) continue;
        const CString first(text, 0, at);
        if (mIsVertical ? first.length() >= 2 : textWidth(first) > boxW) useFirst = false;
    }

    CView* readoutMin = mReadoutMin.find();
    CView* readoutMax = mReadoutMax.find();
    const bool endReadouts = readoutMin && readoutMax;
    bool minVisible = false;
    bool maxVisible = false;
    const CViewArea* ownArea = getArea();
    const CViewRect own = ownArea ? ownArea->totalRect : CViewRect();
    CViewRect united;
    const std::int32_t placement = ownArea ? ownArea->placement : CViewArea::kPlaceNone;

    for (std::int32_t i = 0; i < n; ++i) {
        const Label& label = *s.labels[i];
        CView* readout = mIsLabelReadout ? mLabelReadouts[i] : nullptr;
        CCaptionText* caption = labelArea ? labelArea->getCaption(i) : nullptr;
        const double a = nearestMarkPosition(label.position) + offset;
        const bool outside = mIsVertical ? (a < clip.y || a > clip.y + clip.h) : (a < clip.x || a > clip.x + clip.w);
        // A label outside the visible part is blanked, not removed, so the indices of labels,
        // readouts and captions still match. It also doesn't make an end readout visible.
        if (outside) {
            if (readout) readout->setOpacity(0.0);
            if (caption) caption->text = CString();
            continue;
        }
        const CString text = shownVariant(label.text, useFirst);
        // The box is centred on the mark; rounding half its size down shifts it by whole pixels.
        const double along = a - std::floor(s.labelSize * 0.5 * ws);
        double across = 0.0;
        // A normal ruler puts its labels outside the ruled view, a maxed one just inside the same
        // edge. For the left side with clip.x 100, shift 2, ruler size 20 and scale 1, that is 78
        // or 102.
        switch (placement) {
            case CViewArea::kLeft:
                across = mIsMaxed ? clip.x + mLabelShift * ws : clip.x - (mLabelShift + mRulerSize) * ws;
                break;
            case CViewArea::kRight:
                across = mIsMaxed ? clip.x + clip.w - (mLabelShift + mRulerSize) * ws : clip.x + clip.w + mLabelShift * ws;
                break;
            case CViewArea::kBottom:
                across = mIsMaxed ? clip.y + clip.h - (mLabelShift + mRulerSize) * ws : clip.y + clip.h + mLabelShift * ws;
                break;
            default:
                across = mIsMaxed ? clip.y + mLabelShift * ws : clip.y - (mLabelShift + mRulerSize) * ws;
                break;
        }
        const double x = mIsVertical ? across : along;
        const double y = mIsVertical ? along : across;
        if (readout) {
            CString* title = mReadoutTitles[i];
            // The attribute is set just when the text changed, as this runs for each label in each
            // layout.
            if (text != *title) {
                *title = text;
                if (CError* error = readout->setAttribute("title", text, true))
                    return CError::add(error, QOR_ERR_LOC, getFullName());
            }
            if (CViewArea* area = readout->getArea()) {
                area->setFixedWidth(boxW);
                area->setFixedHeight(boxH);
                area->setOuterBorderLeft(x);
                area->setOuterBorderTop(y);
            }
        }
        if (caption) {
            // A font named after the caption was made still reaches it.
            caption->fontObject = mLabelFont;
            caption->text = text;
            caption->scale = ws;
            caption->measure(caption->textWidth, caption->textHeight, false);
            const CViewRect box{layout::roundHalfAway(x), layout::roundHalfAway(y), layout::roundHalfAway(boxW),
                                layout::roundHalfAway(boxH)};
            caption->boxX = box.x;
            caption->boxY = box.y;
            caption->boxWidth = box.w;
            caption->boxHeight = box.h;
            // The label area is sized to the union of its caption boxes. An empty union must take
            // over the first box as it is, or the origin would be included.
            if (layout::isEmptyExtent(united.w, united.h)) {
                united = box;
            } else if (!layout::isEmptyExtent(box.w, box.h)) {
                const double right = std::fmax(united.x + united.w, box.x + box.w);
                const double bottom = std::fmax(united.y + united.h, box.y + box.h);
                united.x = std::fmin(united.x, box.x);
                united.y = std::fmin(united.y, box.y);
                united.w = right - united.x;
                united.h = bottom - united.y;
            }
        }
        bool hidden = false;
        if (mIsMaxed) {
            // On a maxed ruler a label is hidden once more than 30 percent of its box sticks out
            // of the ruled view: with a height of 20, more than 6 pixels.
            hidden = mIsVertical ? (y - total.y < -0.3 * boxH || y + boxH - (total.y + total.h) > 0.3 * boxH)
                                 : (x - total.x < -0.3 * boxW || x + boxW - (total.x + total.w) > 0.3 * boxW);
        }
        if (readout) readout->setOpacity(hidden ? 0.0 : 1.0);
        if (caption && hidden) caption->text = CString();
        if (!endReadouts) continue;
        // The end is recognised by the label's own position, before it was moved to a mark. The
        // check for the start comes first, so a label can't count as both.
        const bool isMax = CMinMax::nearlyEqual(label.position, s.start);
        const bool isMin = !isMax && CMinMax::nearlyEqual(label.position, s.end);
        if (!isMax && !isMin) continue;
        CView* end = isMax ? readoutMax : readoutMin;
        // The end readouts are placed relative to the ruler's own area, so its origin is taken off
        // the window coordinates.
        double ex = x - own.x;
        double ey = y - own.y;
        if (mIsMaxed) {
            const double shift = (isMax ? mMaxedOffsetMax : mMaxedOffsetMin) * ws;
            if (mIsVertical) {
                ex -= mMaxedOffsetInside * ws;
                ey += shift;
            } else {
                ey -= mMaxedOffsetInside * ws;
                ex += shift;
            }
        }
        if (CViewArea* area = end->getArea()) {
            area->setFixedWidth(mIsMaxed ? boxW + mMaxedWidthIncr * ws : boxW);
            area->setOuterBorderLeft(ex);
            area->setOuterBorderTop(ey);
        }
        // An open edit box keeps the readout visible even after the mouse has left, so the text
        // being typed doesn't vanish.
        if (mIsHovered || mIsEditboxShown) (isMax ? maxVisible : minVisible) = true;
    }
    // Both flags start out false in each layout, so a readout whose end is scrolled out of view
    // disappears again.
    if (readoutMin) readoutMin->setOpacity(minVisible ? 1.0 : 0.0);
    if (readoutMax) readoutMax->setOpacity(maxVisible ? 1.0 : 0.0);
    if (labelArea) {
        if (CViewArea* area = labelArea->getArea()) {
            area->setFixedWidth(united.w);
            area->setFixedHeight(united.h);
            area->setOuterBorderLeft(united.x);
            area->setOuterBorderTop(united.y);
        }
        labelArea->invalidate();
    }
    return nullptr;
}

}  // namespace qor

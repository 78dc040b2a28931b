/*
 * Turns live or stored spectrum records into a curve on screen. onVizRecord copies a live record
 * into its channel slot, loadStaticData fills slot 0 from a raw parameter value, and a flag per
 * slot in the curve says whether that slot counts. Changes to data, area or curve settings set
 * mRebuildNeeded or mAreaChanged; prepare then maps the view, builds the curve and fills the draw
 * records that render reads. Mapping comes before building, because it writes the ranges the curve
 * is built for. init must run before initChilds, which uses the curve that init creates.
 */
#include "UI/Controls/CSpectrum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Audio/CAudioVizData.h"
#include "Core/CAttrMap.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CSpectrumAnalysis.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CSpectrumData.h"
#include "UI/CUIParam.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/Controls/CButton.h"
#include "UI/LayoutMath.h"
#include "UI/SpectrumFiles.h"

namespace qor {

namespace {

// The fill fades from 1.35 at the view's edges to 0.85 at its bottom row.
constexpr double kEdgeFactor = 1.35;
constexpr double kZeroLineFactor = 0.85;
constexpr double kZeroLevel = 1.0;
constexpr double kBrushWidth = 1.5;  // layout units
constexpr double kLeastExtent = 1e-5;

// `value` rounded half away from zero into lo..hi; NaN gives lo.
std::int32_t roundedInto(double value, std::int32_t lo, std::int32_t hi) {
    // The negated test also catches NaN, which fails the comparison. Both limits are checked
    // before the cast because converting a double beyond the int32 range is undefined. With limits
    // 0..2, 0.5 gives 1, 2.4 gives 2 and -3 gives 0.
    if (!(value >= lo)) return lo;
    if (value > hi) return hi;
    return static_cast<std::int32_t>(layout::roundHalfAway(value));
}

// Every field but the value storage, which the copy keeps for reuse.
void copySpectrum(CAudioVizDataSpectrum& to, const CAudioVizDataSpectrum& from) {
    to.kind = from.kind;
    to.channel = from.channel;
    to.group = from.group;
    to.element = from.element;
    to.time = from.time;
    to.exportSlot = from.exportSlot;
    // The reference count belongs to the object, not to its data, so the copy gets its own count
    // of one instead of the source's.
    to.refCount = 1;
    to.sampleRate = from.sampleRate;
    to.fftSize = from.fftSize;
    to.mode = from.mode;
    to.timeSpan = from.timeSpan;
    to.windowType = from.windowType;
    const std::int32_t n = from.getValueCount();
    // The count is set before the value pointers are fetched, so that `out` has room for n bins.
    // Records of a steady size skip the call.
    if (to.getValueCount() != n) to.setValueCount(n);
    // A NaN or infinite bin would spread through the smoothing windows of its
    // neighbours: it shows as silence.
    const double* in = from.getValues();
    double* out = to.getValues();
    for (std::int32_t k = 0; k < n; ++k) out[k] = std::isfinite(in[k]) ? in[k] : 0.0;
}

// The same picture: what the curve is built from is equal.
bool sameSpectrum(const CAudioVizDataSpectrum& a, const CAudioVizDataSpectrum& b) {
    // Bins are compared byte for byte, and only once the counts match, which keeps memcmp inside
    // both arrays. Time, channel and group are left out, so a later record with the same bins
    // still counts as equal. A record with a NaN bin differs from its stored copy, where that bin
    // became 0.0, and so takes the longer way through a rebuild.
    const std::int32_t n = a.getValueCount();
    return a.sampleRate == b.sampleRate && a.fftSize == b.fftSize && a.mode == b.mode && a.timeSpan == b.timeSpan &&
           a.windowType == b.windowType && n == b.getValueCount() &&
           (n == 0 || std::memcmp(a.getValues(), b.getValues(), sizeof(double) * static_cast<std::size_t>(n)) == 0);
}

}  // namespace

CSpectrum::CSpectrum() = default;

CSpectrum::~CSpectrum() {
    mChannelList.unbind();
    mChannelNames.unbind();
    mGroupName.unbind();
    mColorSwatch.unbind();
    mMinMax.unbind();
    mFreqMinMax.unbind();
    mGroupSelector.unbind();
    mFreezeButton.unbind();
    mVizExchange.unbind();
    // This list owns the records. mCurve->inputs holds the same pointers without owning them, so
    // they are deleted here and nowhere through the curve.
    for (CAudioVizDataSpectrum* spectrum : mChannelSpectra) delete spectrum;
    mChannelSpectra.clear();
    delete mCurve;
}

CObject* CSpectrum::create() { return new CSpectrum; }

// Names such as "update-timer" and "min-max-freq-update" are also passed to the listen calls in
// init and initChilds; renaming one side alone cuts the connection.
void CSpectrum::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "color-index", CSpectrum, attrColorIndex);
    QOR_ATTR_HANDLER(table, "is-filled", CSpectrum, attrIsFilled);
    QOR_ATTR_HANDLER(table, "is-import-spectrum-filling", CSpectrum, attrIsImportSpectrumFilling);
    QOR_ATTR_HANDLER(table, "gain-shift", CSpectrum, attrGainShift);
    QOR_EVENT_HANDLER(table, "audio-channel-list-update", CSpectrum, onAudioChannelListUpdate);
    QOR_EVENT_HANDLER(table, "audio-channel-names-update", CSpectrum, onAudioChannelNamesUpdate);
    QOR_EVENT_HANDLER(table, "audio-group-name-update", CSpectrum, onAudioGroupNameUpdate);
    QOR_EVENT_HANDLER_ARGS(table, "freeze", CSpectrum, onFreeze);
    QOR_EVENT_HANDLER(table, "group-change", CSpectrum, onGroupChange);
    QOR_EVENT_HANDLER(table, "min-max-update", CSpectrum, onMinMaxUpdate);
    QOR_EVENT_HANDLER(table, "min-max-freq-update", CSpectrum, onMinMaxFreqUpdate);
    QOR_EVENT_HANDLER(table, "update-timer", CSpectrum, onUpdateTimer);
}

CError* CSpectrum::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

// ---------------------------------------------------------------- life

CError* CSpectrum::init() {
    if (CError* error = CView::init()) return located(error);
    mFilled = mClearPending = mAntialiased = mFrozen = mStaticFilled = false;
    mImported = getAttrBool("is-imported");
    mSecondary = getAttrBool("is-secondary");
    mStatic = getAttrBool("is-static");
    mImportFilling = true;
    mAreaChanged = mRebuildNeeded = true;
    mCurvesInUse = 0;
    // An existing curve is kept, so running init again neither leaks it nor resets the settings
    // stored in it.
    if (!mCurve) mCurve = new CSpectrumCurve;

    mColorSwatch.bind(this, CString::empty, CString::empty, nullptr, "color-swatch");
    mGroupSelector.bind(this, CString::empty, CString::empty, nullptr, "group-selector");
    mGroupSelector.listen("group-change", "group-change");

    mVizName = getAttrString("viz-name");
    // A static view gets its data from loadStaticData and a live one from a named stream, so a
    // static view with a stream name and a live view without one are both refused.
    if (mStatic && !mVizName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CSpectrum_init_StaticVizName Visual object name is defined for static spectrum.");
    }
    if (!mStatic && mVizName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CSpectrum_init_NoVizName Visual object name is not defined.");
    }
    mExportSlot = getAttrInt("export-slot");
    mExportGroup = getAttrInt("export-group");

    if (!mStatic) {
        mVizExchange.bind(this, "ui.viz-exchange");
        mVizExchange.setRequired(true);
        if (CVizExchange* exchange = mVizExchange.find())
            exchange->addListener(this, mVizName, mExportSlot, mExportGroup, -1);
        mInactiveTimeout = getAttrDouble("inactive-timeout");
        // Without a timeout above the limit no timer is made, and channels then keep their last
        // record until something clears them.
        if (mInactiveTimeout > kLeastTimeout) {
            CAttrMap args;
            args.setDouble("interval", mInactiveTimeout);
            CObject* timer = nullptr;
            if (CError* error =
                    createChild(timer, getAttrString("interval-timer-tag"), "update-timer", true, nullptr, &args)) {
                return located(error);
            }
            mUpdateTimer = timer;
            listenObject(timer->getFullName(), "tick", "update-timer");
        }
    }

    struct Bridge {
        const char* attr;
        const char* name;
    };
    static constexpr Bridge kBridges[] = {
        {"slope-bridge", "ui-param-slope"},         {"smoothing-bridge", "ui-param-smoothing"},
        {"offset-bridge", "ui-param-offset"},       {"align0db-bridge", "ui-param-align0db"},
        {"antialias-bridge", "ui-param-antialias"},
    };
    // An attribute left empty creates no child, and the matching curve setting then keeps its
    // default. The child names in the table are the ones onUIParamRegistered looks for, so both
    // lists must change together.
    for (const Bridge& bridge : kBridges) {
        const CString& path = getAttrString(bridge.attr);
        if (path.isEmpty()) continue;
        CAttrMap args;
        args.setString("bridge", path);
        args.setString("group-selector", getAttrString("group-selector-base"));
        // The slope entry is recognised by its address as the first element, so it has to stay
        // first. It alone takes its tag from the view's attributes.
        const bool isSlope = &bridge == &kBridges[0];
        const CString tag = isSlope ? getAttrString("ui-param-tag") : CString("ui:ui-param");
        CObject* child = nullptr;
        if (CError* error = createChild(child, tag, bridge.name, false, nullptr, &args)) return located(error);
    }
    return nullptr;
}

CError* CSpectrum::initChilds() {
    if (CError* error = CView::initChilds()) return located(error);
    // These colour pointers are looked up once and kept; the view does not own them. Each may be
    // null, which prepare allows for.
    mCurveColor = swatchColor(getAttrInt("color-index"));
    mFillOpacity = colorOf("SpectrumFillOpacity");
    mSecondaryOpacity = colorOf("SpectrumSecondaryOpacity");
    // The targets are bound before the update handlers are called below, because those handlers
    // read the lists through them.
    mChannelList.bind(this, ".audio-channel-list");
    mChannelList.listen("values-changed", "audio-channel-list-update");
    mChannelNames.bind(this, ".audio-channel-names");
    mChannelNames.listen("values-changed", "audio-channel-names-update");
    mGroupName.bind(this, ".audio-group-name");
    mGroupName.listen("values-changed", "audio-group-name-update");
    mMinMax.bind(this, CString::empty, CString::empty, nullptr, "min-max");
    mMinMax.listen("min-max-update", "min-max-update");
    mFreqMinMax.bind(this, CString::empty, CString::empty, nullptr, "min-max-freq");
    // Both range targets listen for "min-max-update"; the different second name is what sends the
    // frequency range to its own handler.
    mFreqMinMax.listen("min-max-update", "min-max-freq-update");
    if (CError* error = onAudioChannelListUpdate()) return located(error);
    if (CError* error = onAudioChannelNamesUpdate()) return located(error);
    if (CError* error = onAudioGroupNameUpdate()) return located(error);
    clearData();
    // A first mapping and build bring the curve in line with the current slots before prepare has
    // run, so getCurve and hasData can already be used.
    updateMapping();
    mCurve->build();
    return nullptr;
}

void CSpectrum::detachFromParent() {
    // The button is reset and the listener removed before the base class detaches the view. This
    // method returns nothing, so a failure to reset the button is printed and the rest of the
    // detaching goes on. The destructor does not call removeListener, so the registration has to
    // end here.
    if (CObject* button = mFreezeButton.find()) {
        if (CError* error = button->setAttrInt("is-active", 0, true)) CError::printAndDestroy(located(error));
    }
    if (CVizExchange* exchange = mVizExchange.find()) exchange->removeListener(this, mVizName);
    CView::detachFromParent();
}

// ---------------------------------------------------------------- colours

CColor* CSpectrum::colorOf(const CString& name) {
    CViewColorSet* colors = getColorSet();
    // Gives null when the view has no colour set or the set has no palette. The set is resolved
    // first because the palette is read from it right after.
    if (!colors) return nullptr;
    colors->resolve();
    return colors->palette ? colors->palette->findColor(name, 0.0) : nullptr;
}

CColor* CSpectrum::swatchColor(std::int32_t index) {
    CColorSwatch* swatch = mColorSwatch.find();
    return swatch ? colorOf(swatch->getColor(index)) : nullptr;
}

// ---------------------------------------------------------------- ui-params

void CSpectrum::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    // The two arrays run in parallel: the name at index i belongs to the slot at index i, so an
    // entry must be added to both at the same place. A parameter with another name is ignored.
    CUIParam** slots[] = {&mFilledDisplayParam, &mStaticFilledDisplayParam, &mSlopeParam,    &mSmoothingParam,
                          &mOffsetParam,        &mAlignZeroDbParam,         &mAntialiasParam};
    const char* const names[] = {"ui-param-filled-display", "ui-param-static-filled-display", "ui-param-slope",
                                 "ui-param-smoothing",      "ui-param-offset",                "ui-param-align0db",
                                 "ui-param-antialias"};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        if (name == names[i]) {
            *slots[i] = param;
            return;
        }
    }
}

double CSpectrum::firstValue(CUIParam* param) { return param->getValues(0, -1)[0]; }

// Finds which remembered parameter changed and applies its first value; the element range is
// ignored. `changed` asks for a repaint, while `reshape` also asks for a new curve. Fill and
// antialiasing only repaint, since they draw the same points in another way. An unknown parameter
// leaves both false and has no effect.
CError* CSpectrum::onUIParamChanged(CUIParam* param, std::int32_t /*firstElement*/, std::int32_t /*elementCount*/) {
    if (!param || !mCurve) return nullptr;
    const double value = firstValue(param);
    CSpectrumCurve& curve = *mCurve;
    bool changed = false;
    bool reshape = false;
    auto setFlag = [&changed](bool& flag, bool next) {
        changed = flag != next;
        flag = next;
    };
    if (param == mFilledDisplayParam) {
        // While import filling is on, the "is-filled" attribute decides the fill of an imported
        // view, and this parameter must not override it.
        if (mImported && mImportFilling) return nullptr;
        setFlag(mFilled, value >= 0.5);
    } else if (param == mStaticFilledDisplayParam) {
        if (!mStatic) return nullptr;
        setFlag(mStaticFilled, value >= 0.5);
    } else if (param == mSlopeParam) {
        // A difference within rounding noise is dropped here, which saves a rebuild that would
        // show nothing new.
        if (CMinMax::nearlyEqual(curve.slopeDbPerOctave, value)) return nullptr;
        curve.slopeDbPerOctave = value;
        changed = reshape = true;
    } else if (param == mSmoothingParam) {
        // The curve knows fifteen smoothing widths; a bridge offering more
        // must not reach past them.
        const std::int32_t next = roundedInto(value, 0, CSpectrumCurve::kMaxSmoothing);
        changed = reshape = next != curve.smoothingIndex;
        curve.smoothingIndex = next;
    } else if (param == mOffsetParam) {
        // The mode is held to 0, 1 or 2: a value of 1.5 becomes 2, and 7 becomes 2 as well.
        const std::int32_t next = roundedInto(value, 0, 2);
        changed = reshape = next != curve.offsetMode;
        curve.offsetMode = next;
    } else if (param == mAlignZeroDbParam) {
        setFlag(curve.alignZeroDb, value >= 0.5);
        reshape = changed;
    } else if (param == mAntialiasParam) {
        setFlag(mAntialiased, value >= 0.5);
    }
    if (!changed) return nullptr;
    // Only marks the curve; prepare does the building, so several changes before the next frame
    // cost one build.
    if (reshape) mRebuildNeeded = true;
    invalidate();
    return nullptr;
}

// ---------------------------------------------------------------- attributes

CError* CSpectrum::attrColorIndex(CAttrValue& value) {
    // The colour is not part of the curve's shape, so a repaint is enough.
    mCurveColor = swatchColor(value.getInt(0));
    invalidate();
    return nullptr;
}

CError* CSpectrum::attrIsFilled(CAttrValue& value) {
    // Counterpart of the test in onUIParamChanged: the attribute sets the fill only for an
    // imported view with import filling on, so the two sources never both apply.
    if (!(mImported && mImportFilling)) return nullptr;
    mFilled = value.getBool(false);
    invalidate();
    return nullptr;
}

CError* CSpectrum::attrIsImportSpectrumFilling(CAttrValue& value) {
    mImportFilling = value.getBool(false);
    if (!mImported) return nullptr;
    // Switching the source takes over the value that the new source holds now, because its earlier
    // changes were ignored while the other one ruled. Without a filled-display parameter the
    // current state stays.
    bool next = mFilled;
    if (mImportFilling) {
        next = getAttrBool("is-filled");
    } else if (mFilledDisplayParam) {
        next = firstValue(mFilledDisplayParam) >= 0.5;
    }
    if (next != mFilled) {
        mFilled = next;
        invalidate();
    }
    return nullptr;
}

CError* CSpectrum::attrGainShift(CAttrValue& value) {
    // The shift is stored in the curve and takes effect with the next build.
    if (mCurve) mCurve->gainShiftDb = value.getDouble(0.0);
    requestRebuild();
    return nullptr;
}

// ---------------------------------------------------------------- channel lists

CError* CSpectrum::onAudioChannelListUpdate() {
    clearData();
    return nullptr;
}

CError* CSpectrum::onAudioChannelNamesUpdate() {
    // A static view shows a stored spectrum that has names of its own, so the live lists must not
    // replace them.
    if (mStatic) return nullptr;
    CValueList* list = mChannelNames.find();
    if (!list) return nullptr;
    // Two entries "Left" and "Right" give "Left+Right".
    mChannelText.join(list->texts, "+");
    return nullptr;
}

CError* CSpectrum::onAudioGroupNameUpdate() {
    if (mStatic) return nullptr;
    CValueList* list = mGroupName.find();
    // Only the first entry is used; an empty list leaves the previous name in place.
    if (list && list->texts.count() > 0) mSpectrumName = *list->texts[0];
    return nullptr;
}

// ---------------------------------------------------------------- channel data

bool CSpectrum::channelHasData(std::int32_t slot) const {
    return mCurve && slot >= 0 && slot < mCurve->inputEnabled.count && mCurve->inputEnabled[slot] != 0;
}

// Keeps four lists in step: records and times here, flags and inputs in the curve. Shrinking
// deletes records from the end and cuts the other lists to match, so the curve keeps no pointer to
// a deleted record. Growing appends one entry to each list, with the flag at 0 so that an empty
// record does not count yet. It requests no rebuild; that is left to the caller.
void CSpectrum::resizeChannels(std::int32_t count) {
    if (!mCurve || count < 0 || count == mChannelSpectra.count) return;
    while (mChannelSpectra.count > count) delete mChannelSpectra[--mChannelSpectra.count];
    mChannelTimes.count = std::min(mChannelTimes.count, count);
    mCurve->inputEnabled.count = std::min(mCurve->inputEnabled.count, count);
    mCurve->inputs.count = std::min(mCurve->inputs.count, count);
    while (mChannelSpectra.count < count) {
        auto* spectrum = new CAudioVizDataSpectrum;
        mChannelSpectra.append(spectrum);
        mChannelTimes.append(0.0);
        mCurve->inputEnabled.append(0);
        mCurve->inputs.append(spectrum);
    }
}

void CSpectrum::clearData() {
    // Stored spectra are not cleared this way; loadStaticData with an empty value switches slot 0
    // off instead.
    if (mStatic || !mCurve) return;
    if (mFrozen) {
        mClearPending = true;
        return;
    }
    // This clear does what a held-back one would have done.
    mClearPending = false;
    std::int32_t count = mChannelSpectra.count;
    // With export slot -1 the slots follow the channel list, and a missing list means no slots.
    // With another export slot the number reached so far is kept.
    if (mExportSlot == -1) {
        CValueList* list = mChannelList.find();
        count = list ? list->texts.count() : 0;
    }
    resizeChannels(count);
    // Only the flags are reset. The records stay allocated, so the next ones can reuse their bins.
    for (std::uint8_t& flag : mCurve->inputEnabled) flag = 0;
    requestRebuild();
}

void CSpectrum::onVizInactive() { clearData(); }

std::int32_t CSpectrum::channelSlotByName(std::int32_t channel) {
    CValueList* list = mChannelList.find();
    if (!list) return -1;
    // Channel numbers start at 0 and the names at "1", so channel 0 looks for "1" and channel 1
    // for "2". The slot is the position in the list: with the entries "2" and "1", channel 0 goes
    // to slot 1.
    const char name[2] = {static_cast<char>('1' + channel), '\0'};
    for (std::int32_t i = 0; i < list->texts.count(); ++i) {
        if (*list->texts[i] == name) return i;
    }
    return -1;
}

// Takes one record from the stream into a slot and decides how much work it causes: none when the
// bins repeat, a build without a frame when the drawn points come out equal, otherwise a repaint.
// A frozen view drops records, so its picture stays.
void CSpectrum::onVizRecord(const CString& stream, const CAudioVizData& record) {
    if (mStatic || mFrozen || !mCurve || !(stream == mVizName)) return;
    const auto* spectrum = dynamic_cast<const CAudioVizDataSpectrum*>(&record);
    if (!spectrum) return;
    if (record.channel < 0 || record.channel >= kMaxChannels) return;
    std::int32_t slot = -1;
    if (mExportSlot == -1) {
        CParamGroupSelector* selector = mGroupSelector.find();
        CValueList* list = mChannelList.find();
        if (!selector || !list || record.group != selector->getSelectedGroup()) return;
        // The slots are fitted to the list before the lookup, so that a position found in the list
        // is also a valid slot.
        resizeChannels(list->texts.count());
        if (mChannelSpectra.count == 0) return;
        slot = channelSlotByName(record.channel);
    } else {
        if (mExportSlot < 0 || record.exportSlot != mExportSlot) return;
        // A record for channel 3 arriving at two slots grows them to four; slot 2 stays disabled
        // until a record of its own comes.
        if (record.channel >= mChannelSpectra.count) resizeChannels(record.channel + 1);
        slot = record.channel;
    }
    if (slot < 0 || slot >= mChannelSpectra.count) return;
    // Stamped before the test for equal content, so a channel that keeps sending the same silence
    // does not run into the inactive timeout.
    mChannelTimes[slot] = getCurrentTime();
    // Records keep coming while the host plays silence; a spectrum whose
    // picture stays the same needs no frame.
    const bool shown = mCurve->inputEnabled[slot] != 0;
    // The comparison has to come before the copy, which overwrites the stored record. A disabled
    // slot is never treated as the same, since its old bins are not on screen.
    const bool same = shown && sameSpectrum(*mChannelSpectra[slot], *spectrum);
    copySpectrum(*mChannelSpectra[slot], *spectrum);
    mCurve->inputEnabled[slot] = 1;
    if (same) return;
    // The drawn points are a fair reference only if nothing else is waiting to change the curve.
    // If something is, or if nothing was drawn last time, prepare does the work.
    if (!shown || mRebuildNeeded || mAreaChanged || mDrawnXY.count == 0) {
        requestRebuild();
        return;
    }
    // Built here instead of in prepare, which then draws these points.
    updateMapping();
    mCurve->build();
    if (!isPictureUnchanged()) invalidate();
}

// Compares the new points with those last drawn, not with those of the previous build, so that
// many small skipped changes cannot add up unnoticed.
bool CSpectrum::isPictureUnchanged() const {
    const CPoolList<CSpectrumCurve::Point>& points = mCurve->getPoints();
    const std::int32_t n = points.count;
    if (2 * n != mDrawnXY.count) return false;
    // A point under the bottom edge by more than the brush, whose
    // neighbours are too, draws nothing wherever it lies.
    const double scale = getArea() ? getArea()->windowScaleValue() : 1.0;
    // With a bottom row at 99 and a scale of 1 the limit is 99 + 1.5 + 2 = 102.5. A point moving
    // from 110 to 120 is then hidden both before and after.
    const double floor = mCurve->bottomY + kBrushWidth * scale + 2.0;
    auto hidden = [&](std::int32_t i) { return points[i].y > floor && mDrawnXY[2 * i + 1] > floor; };
    for (std::int32_t i = 0; i < n; ++i) {
        if (points[i].x != mDrawnXY[2 * i]) return false;
        if (points[i].y == mDrawnXY[2 * i + 1]) continue;
        // The neighbours matter because a segment from a hidden point to a visible one changes its
        // angle when the hidden end moves. The end points have just one neighbour to check.
        if (!hidden(i) || (i > 0 && !hidden(i - 1)) || (i + 1 < n && !hidden(i + 1))) return false;
    }
    return true;
}

CError* CSpectrum::onUpdateTimer() {
    if (mStatic || mFrozen || !mCurve || !(mInactiveTimeout >= kLeastTimeout)) return nullptr;
    CVizExchange* exchange = mVizExchange.find();
    // While the exchange is not running no channel times out, so the last picture stays.
    if (!exchange || !exchange->isRunning) return nullptr;
    const double now = getCurrentTime();
    bool changed = false;
    bool anyLeft = false;
    for (std::int32_t i = 0; i < mCurve->inputEnabled.count; ++i) {
        std::uint8_t& flag = mCurve->inputEnabled[i];
        // The timer's interval is the timeout itself, so a channel can outlive it by up to one
        // more tick. With a timeout of 2 and a last record at 0.5, the check at 2 keeps the
        // channel (1.5) and the one at 4 drops it (3.5).
        if (flag && now - mChannelTimes[i] > mInactiveTimeout) {
            flag = 0;
            changed = true;
        }
        anyLeft = anyLeft || flag != 0;
    }
    if (!changed) return nullptr;
    // While other channels remain, only the curve is rebuilt without the expired ones. When none
    // remains, clearData also fits the slots to the channel list again.
    if (anyLeft) {
        requestRebuild();
    } else {
        clearData();
    }
    return nullptr;
}

// ---------------------------------------------------------------- freezing

CError* CSpectrum::onFreeze(CAttrMap& args) {
    CButton* button = nullptr;
    if (CError* error = findObjectChecked(args.getString("source"), button)) return located(error);
    // The button is remembered so that onGroupChange and detachFromParent can switch it off later.
    mFreezeButton.bind(this, button->getFullName());
    bool state = false;
    CAttrValue* value = args.find("state");
    if (!value || !value->readBool(state)) {
        // A call without a readable state simply freezes the view.
        mFrozen = true;
        return nullptr;
    }
    setFrozen(!state);
    return nullptr;
}

void CSpectrum::setFrozen(bool frozen) {
    // The flag must change before clearData runs, which would otherwise find the view still frozen
    // and postpone the clear again.
    mFrozen = frozen;
    if (!frozen && mClearPending) {
        mClearPending = false;
        clearData();
    }
}

CError* CSpectrum::onGroupChange() {
    if (CObject* button = mFreezeButton.find()) {
        // If the button cannot be reset, the method stops here and the view stays as it was,
        // frozen or not.
        if (CError* error = button->setAttrInt("is-active", 0, true)) return located(error);
    }
    // Unfrozen first, so that the clear happens at once. It also covers a clear that was held
    // back, since clearData drops the pending flag.
    mFrozen = false;
    clearData();
    return nullptr;
}

// ---------------------------------------------------------------- stored spectra

bool CSpectrum::hasData() const {
    if (!mCurve || mChannelSpectra.count < 1) return false;
    bool any = false;
    for (std::uint8_t flag : mCurve->inputEnabled) any = any || flag != 0;
    const CAudioVizDataSpectrum* combined = mCurve->getCombined();
    return any && combined && combined->fftSize > 0;
}

CError* CSpectrum::loadStaticData(CUIParam* param, std::int32_t element) {
    if (!mCurve) return nullptr;
    resizeChannels(1);
    const CByteBuffer* raw = param ? param->getRawValue(element, 0) : nullptr;
    // A null parameter or an empty value is no error: slot 0 is switched off and the view shows
    // nothing.
    if (raw && raw->size() > 0) {
        CSpectrumData data;
        // The bytes are read into a separate object first, so a damaged value returns its error
        // before the slot's record or flag is touched.
        if (CError* error = data.loadFromMemory(*raw)) return located(error);
        data.toVizSpectrum(*mChannelSpectra[0], mSpectrumName, mChannelText);
        mCurve->inputEnabled[0] = 1;
        mChannelTimes[0] = getCurrentTime();
    } else {
        mCurve->inputEnabled[0] = 0;
    }
    requestRebuild();
    return nullptr;
}

CError* CSpectrum::storeStaticData(CUIParam* param, std::int32_t element) {
    const CAudioVizDataSpectrum* combined = mCurve ? mCurve->getCombined() : nullptr;
    // A combination that found no channel keeps its old header but no bins.
    if (!param || !combined || combined->fftSize == 0 || combined->getValueCount() == 0) return nullptr;
    CSpectrumData data;
    data.fromVizSpectrum(*combined, mSpectrumName, mChannelText, false);
    CByteBuffer bytes;
    // The parameter is written only after the whole spectrum was saved, so a failure leaves its
    // old value in place.
    if (CError* error = data.saveToBuffer(bytes)) return located(error);
    param->setRawValue(element, 0, bytes);
    return nullptr;
}

const CAudioVizDataSpectrum* CSpectrum::getStaticChannelData() const {
    return mStatic && mChannelSpectra.count >= 1 ? mChannelSpectra[0] : nullptr;
}

// ---------------------------------------------------------------- drawing

CError* CSpectrum::onMinMaxUpdate() {
    requestRebuild();
    return nullptr;
}

CError* CSpectrum::onMinMaxFreqUpdate() {
    requestRebuild();
    return nullptr;
}

void CSpectrum::requestRebuild() {
    mRebuildNeeded = true;
    invalidate();
}

CError* CSpectrum::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return located(error);
    // Only notes the change; prepare decides whether the new area needs another curve.
    mAreaChanged = true;
    return nullptr;
}

void CSpectrum::updateMapping() {
    CSpectrumCurve& curve = *mCurve;
    const CViewRect& whole = getLastTotalRect();
    const CViewRect& visible = getLastClipRect();
    // Reset first, so that a view under one unit wide gets no points, and one without a frequency
    // range gets 0 Hz at both ends. The width test also guards the division below.
    curve.lowestHz = curve.highestHz = 0.0;
    curve.pointCount = 0;
    if (whole.w >= 1.0) {
        // Turns the visible part into fractions of the whole width. A view at x 100, 400 wide,
        // with 200 units visible from x 200 gives u0 = 100 / 400 = 0.25 and u1 = 0.25 + 200 / 400
        // = 0.75, so the curve covers the middle half of the range.
        const double u0 = (visible.x - whole.x) / whole.w;
        const double u1 = u0 + visible.w / whole.w;
        if (CMinMax* range = mFreqMinMax.find()) {
            curve.lowestHz = range->fromNormalized(u0);
            curve.highestHz = range->fromNormalized(u1);
        }
        // One point per unit of visible width, so clipped parts cost nothing.
        curve.pointCount = static_cast<std::int32_t>(layout::roundHalfAway(visible.w));
    }
    CMinMax* levels = mMinMax.find();
    curve.lowestDb = levels ? levels->min : 0.0;
    curve.highestDb = levels ? levels->max : 0.0;
    curve.xOffset = visible.x;
    // Top and bottom come from the whole area, not the visible part, so levels keep their height
    // when the view is partly clipped. A view at y 10 and 90 high has its bottom row at 10 + 90 -
    // 1 = 99.
    curve.topY = whole.y;
    curve.bottomY = whole.y + whole.h - 1.0;
}

bool CSpectrum::prepare() {
    if (!mCurve) return false;
    if (mAreaChanged) {
        mAreaChanged = false;
        const CViewRect& whole = getLastTotalRect();
        // An area without real width or height has nothing to show and does not ask for a build.
        if (whole.w >= kLeastExtent && whole.h >= kLeastExtent) requestRebuild();
    }
    if (mRebuildNeeded) {
        mRebuildNeeded = false;
        updateMapping();
        mCurve->build();
    }
    const CPoolList<CSpectrumCurve::Point>& points = mCurve->getPoints();
    // Emptied before the early return as well: an empty list tells onVizRecord that nothing is on
    // screen to compare with.
    mDrawnXY.clear();
    // Without a swatch colour there is nothing to draw with.
    if (points.count < 2 || !mCurveColor) {
        mCurvesInUse = 0;
        return false;
    }
    for (const CSpectrumCurve::Point& point : points) {
        mDrawnXY.append(point.x);
        mDrawnXY.append(point.y);
    }
    static_assert(sizeof(CSpectrumCurve::Point) == 2 * sizeof(double));
    // The draw records point into the curve's own storage, and the assertion above makes sure that
    // its points can be read as plain x, y pairs. mDrawnXY is a separate copy, because the next
    // build replaces the points.
    const double* xy = &points.begin()->x;
    const double scale = getArea() ? getArea()->windowScaleValue() : 1.0;
    // A null brush stands for drawing without antialiasing. The same test switches off the fill's
    // soft edge and picks the line's renderer below.
    const CBrush* brush = mAntialiased ? CBrush::getCached(kBrushWidth * scale) : nullptr;
    const double secondary = mSecondary && mSecondaryOpacity ? mSecondaryOpacity->opacity : 1.0;
    const bool fill = mStatic ? mStaticFilled : mFilled;
    if (fill) {
        mFillCurve = CCurveDrawInfo{};
        mFillCurve.points = xy;
        mFillCurve.pointCount = points.count;
        mFillCurve.color = mCurveColor;
        // The fill is dimmed twice on a secondary view: a fill opacity of 0.5 and a secondary
        // opacity of 0.4 give 0.2, while the line gets 0.4. A missing colour counts as 1.
        mFillCurve.opacity = (mFillOpacity ? mFillOpacity->opacity : 1.0) * secondary;
        mFillCurve.fadeEdge = brush != nullptr;
        selectCurveRenderer(mFillCurve, true, true, true, false, kEdgeFactor, kZeroLineFactor, kZeroLevel);
    }
    mLineCurve = CCurveDrawInfo{};
    mLineCurve.points = xy;
    mLineCurve.pointCount = points.count;
    mLineCurve.color = mCurveColor;
    mLineCurve.opacity = secondary;
    mLineCurve.brush = brush;
    selectCurveRenderer(mLineCurve, brush == nullptr, true, false, false, kEdgeFactor, kZeroLineFactor, kZeroLevel);
    // render goes by this count alone, so a fill record left over from an earlier frame is not
    // drawn.
    mCurvesInUse = fill ? 2 : 1;
    return true;
}

void CSpectrum::render(CRenderJob* job) {
    // The fill lies under the line.
    if (mCurvesInUse == 2) drawCurve(job, mFillCurve);
    if (mCurvesInUse >= 1) drawCurve(job, mLineCurve);
}

const CAudioVizDataSpectrum* CSpectrum::getChannelSpectrum(std::int32_t slot) const {
    return slot >= 0 && slot < mChannelSpectra.count ? mChannelSpectra[slot] : nullptr;
}

CError* CSpectrum::readFromCSVFile(CObject* context, const CString& path, CUIParam* param, std::int32_t element) {
    // The qualifier is needed: inside the class the plain name finds this member first, and the
    // call would recurse without end.
    if (CError* err = qor::readFromCSVFile(context, path, param, element)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CSpectrum::readSpectrumFile(CObject* context, const CString& path, CUIParam* param, std::int32_t element) {
    if (CError* err = qor::readSpectrumFile(context, path, param, element)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CSpectrum::writeSpectrumFile(const CString& path) {
    // Slot 0 is written as received, before the curve combines or shapes anything; without slots
    // the record passed on is null.
    if (CError* err = qor::writeSpectrumFile(this, getChannelSpectrum(0), mSpectrumName, mChannelText, path))
        return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CSpectrum::analyzeSampleFile(CObject* context, CWaveFileBase& reader, CProgressBar* window, std::int32_t mode,
                                     std::int32_t fftSize, std::int32_t windowType, double overlap, CUIParam* param,
                                     std::int32_t element, const std::atomic<std::uint8_t>* abortFlag) {
    // The separate arguments are packed into one settings object; the abort flag goes along as a
    // pointer, so a change made during the analysis can still be seen.
    CSpectrumAnalysis::Settings settings;
    settings.mode = mode;
    settings.fftSize = fftSize;
    settings.windowType = windowType;
    settings.overlap = overlap;
    if (CError* err = CSpectrumAnalysis::analyzeSampleFile(context, reader, window, settings, param, element, abortFlag))
        return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor

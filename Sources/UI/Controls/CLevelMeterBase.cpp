/*
 * Turns the readings of a meter's listeners into numbers and text: a combined peak and level over
 * the first listener's channels, a readout per channel for a bound value list, and a threshold per
 * channel. Settings are read in init; initChilds then sets up the listeners, hands them their
 * channel or band count and works out the thresholds. An update exports the channel readouts
 * first, then brings the sums up to date, from a single changed channel where that suffices and by
 * a full pass otherwise. Sums and readout keys are kept between updates, so a new input to either
 * must also enter the comparison that decides whether they still hold.
 */
#include "UI/Controls/CLevelMeterBase.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioParamInfo.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace qor {

namespace {

// Longest readout text, in characters.
constexpr std::int32_t kReadoutLength = 31;

// Whether a readout only spells a zero ("-0.0", "-0").
bool isSignedZero(const char* text) {
    // A lone "-" is no zero. Any character besides '0' and '.' ends the match, so "-0.5" and a
    // text with a unit behind the number keep their sign.
    if (text[0] != '-' || !text[1]) return false;
    for (const char* p = text + 1; *p; ++p) {
        if (*p != '0' && *p != '.') return false;
    }
    return true;
}

}  // namespace

CLevelMeterBase::CLevelMeterBase() = default;

CLevelMeterBase::~CLevelMeterBase() {
    thresholds.destroy();
    groupSelector.unbind();
    freezeSource.unbind();
    outValueList.unbind();
}

CObject* CLevelMeterBase::create() { return new CLevelMeterBase; }

void CLevelMeterBase::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "accept-single-band", CLevelMeterBase, attrAcceptSingleBand);
    QOR_EVENT_HANDLER_ARGS(table, "freeze", CLevelMeterBase, onFreeze);
    QOR_EVENT_HANDLER(table, "group-change", CLevelMeterBase, onGroupChange);
}

CError* CLevelMeterBase::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    groupSelector.bind(this, CString::empty, CString::empty, nullptr, "group-selector");
    groupSelector.setRequired(true);
    groupSelector.listen("group-change", "group-change");
    singleBand = getAttrInt("accept-single-band");
    alwaysShowAllChannels = getAttrBool("is-always-show-all-channels");
    exportPeaks = getAttrBool("is-export-peaks");
    inverted = getAttrBool("is-inverted");
    multibandDisplay = getAttrBool("is-multiband-display");
    rawData = getAttrBool("is-raw-data");
    surroundCombo = getAttrBool("is-surround-combo");
    // The parameter may change this later, but not while the always-show attribute is set.
    showAllChannels = alwaysShowAllChannels;
    // Only the presence of the attribute counts here; without it updateThresholds returns at once
    // and the meter has no thresholds.
    hasThresholdBridge = !getAttrString("threshold-bridge").isEmpty();
    thresholdInverse = getAttrBool("is-threshold-inverse");
    zeroBase = getAttrBool("is-zerobase");
    outFormat.set(getAttrString("out-format"), "%.1f");
    outValueList.bind(this, CString::empty, CString::empty, nullptr, "out-value-list");
    return nullptr;
}

CError* CLevelMeterBase::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = CLevelMeterListenerOwner::init(*this)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The names are needed for the surround weighting: without them update takes the plain sums
    // even when the surround combination is on.
    if (getAttrBool("use-channel-routing")) {
        if (CError* error = findObjectByAttr("audio-channels-names", channelNames, false))
            return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    updateThresholds();
    if (listeners.count == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CLevelMeterBase_init_NoListeners At least one listener object is required.");
    }
    // Registration only stored the pointer, so the count is pushed into the listeners here, once
    // they exist. The call is virtual: a derived meter's override sees it as well.
    if (corrFreqsParam) {
        if (CError* error = onUIParamChanged(corrFreqsParam, 0, 0)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

void CLevelMeterBase::detachFromParent() {
    // A detach cannot report failure to its caller, so the error is printed and the view is
    // detached regardless.
    if (CError* error = deactivateFreezeSource()) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
    CView::detachFromParent();
}

CError* CLevelMeterBase::deactivateFreezeSource() {
    CObject* source = freezeSource.find();
    if (!source) return nullptr;
    if (CError* error = source->setAttrInt("is-active", 0, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Keeps the pointers by which onUIParamChanged later tells the parameters apart. Names not listed
// here are ignored.
void CLevelMeterBase::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    if (name == "ui-param-corr-freqs") {
        corrFreqsParam = param;
    } else if (name == "ui-param-show-all-channels") {
        showAllChannelsParam = param;
    } else if (name == "ui-param-threshold") {
        thresholdParam = param;
    } else if (name == "ui-param-threshold-enabled") {
        thresholdEnabledParam = param;
    }
}

CError* CLevelMeterBase::onUIParamChanged(CUIParam* param, std::int32_t /*firstElement*/,
                                          std::int32_t /*elementCount*/) {
    // A null would match any of the stored pointers that no registration has filled yet.
    if (!param) return nullptr;
    if (param == corrFreqsParam) {
        // It is the number of elements that matters, not their values: each element stands for one
        // band of a multiband display, or else for one channel.
        const std::int32_t n = param->getElementCount();
        for (CLevelMeterListener* listener : listeners) {
            if (isMultibandDisplay()) {
                listener->setBandCount(n, true);
            } else {
                listener->setChannelCount(n);
            }
        }
        updateThresholds();
    } else if (param == showAllChannelsParam) {
        if (!alwaysShowAllChannels) showAllChannels = param->getValues()[0] >= 0.5;
    } else if (param == thresholdParam || param == thresholdEnabledParam) {
        updateThresholds();
    }
    return nullptr;
}

CString CLevelMeterBase::formatReadout(double value) const {
    // A NaN fails this comparison and goes on to the formatter.
    if (value < kLowestReadoutDb) return CString("-inf");
    char text[kReadoutLength + 1];
    outFormat.format(value, text, sizeof text);
    // Small negative values round to a signed zero: with "%.1f", -0.04 gives "-0.0" and is shown
    // as "0.0".
    return CString(isSignedZero(text) ? text + 1 : text);
}

// Tells whether the value would give the same text as the last one, without formatting it. It also
// stores the value as the new reference, so a caller that gets false must renew its text;
// otherwise the next call could answer true for a text that was never made.
bool CLevelMeterBase::readsAsBefore(double value, ReadoutKey& last) const {
    // Comparing bits rather than numbers lets a repeated NaN count as unchanged and keeps 0.0
    // apart from -0.0. The format's serial is part of the test because a new format can change the
    // text of the same value.
    if (last.isSet && last.format == outFormat.getSerial() && std::memcmp(&value, &last.value, sizeof value) == 0) {
        return true;
    }
    std::uint64_t key = 0;
    bool keyed = true;
    if (value < kLowestReadoutDb) {
        key = ~std::uint64_t{0};  // "-inf"; no format key comes near it
    } else {
        keyed = outFormat.textKey(value, key);
    }
    // Keys are compared only if both values had one. A value without a key counts as the same only
    // when its bits match, which the test at the top has already caught.
    const bool same = last.isSet && last.format == outFormat.getSerial() &&
                      (keyed ? last.isKeyed && key == last.key : std::memcmp(&value, &last.value, sizeof value) == 0);
    last.isSet = true;
    last.isKeyed = keyed;
    last.format = outFormat.getSerial();
    last.key = key;
    last.value = value;
    return same;
}

CError* CLevelMeterBase::setReadout(const char* name, double value, Readout& last) {
    // Records come thousands of times a second and mostly leave a readout's
    // text as it was: a value that reads as before is not formatted again,
    // and an unchanged text is not set again.
    // The attribute is looked up by name only until it exists.
    if (!last.attribute) last.attribute = attributes().find(name);
    const CString& current = last.attribute ? last.attribute->getString() : CString::empty;
    // The attribute's present text is compared too, so that a text set by someone else is replaced
    // even when the value has not moved.
    if (readsAsBefore(value, last.from) && current == last.text) return nullptr;
    last.text = formatReadout(value);
    if (current == last.text) return nullptr;
    if (CError* error = setAttribute(name, last.text, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CLevelMeterBase::update() {
    // Runs before the sums and does not depend on them; if it fails, the sums and their attributes
    // stay as they were.
    if (CError* error = exportReadouts()) return CError::add(error, QOR_ERR_LOC, getFullName());
    CLevelMeterListener* first = listeners.count > 0 ? listeners[0] : nullptr;
    double peak = 0.0;
    double level = 0.0;
    if (surroundCombo && channelNames) {
        // The weighted pass does not maintain the per-channel terms, so the kept sums are marked
        // stale. Should the plain branch be taken again, it starts with a full pass.
        mSums.isValid = false;
        sumWeighted(first, peak, level);
    } else {
        if (!followSums(first)) sumAgain(first);
        // With no channel counted, peak and level stay at 0.0 and go through the same conversion
        // as any other value.
        if (mSums.counted > 0) {
            peak = mSums.peak;
            mSums.levels.result(level);
        }
    }
    sumPeak = rawData ? peak : CLevelMeterListener::cachedDb(peak, mSumPeakFrom, mSumPeakDb);
    sumValue = rawData ? level : CLevelMeterListener::cachedDb(level, mSumValueFrom, mSumValueDb);
    if (CError* error = setReadout("sum-peak", sumPeak, mPeakReadout)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = setReadout("sum-value", sumValue, mValueReadout))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Brings the kept sums up to date from the one channel that changed, and returns false when only a
// full pass will do. It may give up with the record count or the peak already altered; that is
// harmless only because update then calls sumAgain, which resets them all.
bool CLevelMeterBase::followSums(CLevelMeterListener* first) {
    if (!mSums.isValid || !first || first != mSums.listener || first->getChannelStamp() != mSums.stamp ||
        first->getChannelCount() != mTerms.count || comboMode != mSums.comboMode ||
        peakComboMode != mSums.peakComboMode) {
        return false;
    }
    const std::uint64_t records = first->getStoredRecords();
    // No record was stored since the sums were made, so they still hold.
    if (records == mSums.records) return true;
    // The listener names only the channel of its latest record. After two or more, the other
    // changed channels are unknown.
    if (records != mSums.records + 1) return false;
    mSums.records = records;
    const std::int32_t j = first->getLastRecordChannel();
    if (j < 0 || j >= mTerms.count) return false;
    double peak = 0.0;
    double level = 0.0;
    const bool counted = first->getChannelValue(j, peak, level);
    ChannelTerm& term = mTerms[j];
    // A channel that joins or leaves changes the number of values in the average, which replacing
    // one term cannot express.
    if (counted != term.counted) return false;
    if (!counted) return true;
    // Comparisons with NaN are false, so it could slip past the test for the extreme below.
    if (!std::isfinite(peak) || !std::isfinite(term.peak)) return false;
    // Taking the maximum over peaks 0.8 and 0.5: a rise of the second to 0.9 simply becomes the
    // new peak. A fall of the first to 0.6 returns false, since the kept sums do not say which
    // channel now leads.
    if (peakComboMode == kComboMin ? peak < mSums.peak : peak > mSums.peak) {
        mSums.peak = peak;
    } else if (term.peak == mSums.peak && peak != term.peak) {
        return false;  // the extreme may have gone
    }
    if (!mSums.levels.replace(term.level, level)) return false;
    term.peak = peak;
    term.level = level;
    return true;
}

// Rebuilds the sums and each channel's term from scratch, and notes the listener, stamp, record
// count and modes that followSums checks next time. Without a listener the channel count is 0, so
// the loop never touches the null pointer, and the sums stay invalid.
void CLevelMeterBase::sumAgain(CLevelMeterListener* first) {
    const std::int32_t channels = first ? first->getChannelCount() : 0;
    if (mTerms.count != channels) {
        mTerms.clear();
        for (std::int32_t j = 0; j < channels; ++j) mTerms.append(ChannelTerm{});
    }
    mSums.isValid = first != nullptr;
    mSums.listener = first;
    mSums.stamp = first ? first->getChannelStamp() : 0;
    mSums.records = first ? first->getStoredRecords() : 0;
    mSums.comboMode = comboMode;
    mSums.peakComboMode = peakComboMode;
    mSums.counted = 0;
    mSums.peak = 0.0;
    // Every combination mode other than RMS averages the levels; minimum and maximum apply to the
    // peak.
    mSums.levels.begin(comboMode == kComboRms ? kComboRms : kComboAvg);
    // No calls inside the pass: the sums stay in registers.
    if (first) first->refreshCombinations();
    for (std::int32_t j = 0; j < channels; ++j) {
        ChannelTerm& term = mTerms[j];
        term.counted = first->combinedValue(j, term.peak, term.level);
        if (!term.counted) continue;
        const bool replaces = peakComboMode == kComboMin ? term.peak < mSums.peak : term.peak > mSums.peak;
        // The first counted channel sets the peak unconditionally. Starting from 0.0 instead, a
        // minimum over positive peaks would stay 0.0, and so would a maximum over negative ones.
        if (mSums.counted == 0 || replaces) mSums.peak = term.peak;
        mSums.levels.add(term.level);
        ++mSums.counted;
    }
}

// Combines the channels by name, in full on every call. Expects peak and level to come in as 0.0,
// since level is added to and both are left alone when no channel counts.
void CLevelMeterBase::sumWeighted(CLevelMeterListener* first, double& peak, double& level) {
    const std::int32_t channels = first ? first->getChannelCount() : 0;
    std::int32_t counted = 0;
    if (first) first->refreshCombinations();
    for (std::int32_t j = 0; j < channels; ++j) {
        double weight = 1.0;
        if (surroundCombo && channelNames) {
            // Channels beyond the end of the name list get an empty name and so the weight 1.
            const CString& name = j < channelNames->texts.count() ? *channelNames->texts[j] : CString::empty;
            // Skipped before the count, so this channel affects neither the peak nor the divisor.
            if (name == "lfe") continue;
            if (name == "ls" || name == "rs") weight = kSurroundWeight;
        }
        double channelPeak = 0.0;
        double channelLevel = 0.0;
        if (!first->combinedValue(j, channelPeak, channelLevel)) continue;
        const bool replaces = peakComboMode == kComboMin ? channelPeak < peak : channelPeak > peak;
        if (counted == 0 || replaces) peak = channelPeak;
        level += comboMode == kComboRms ? weight * channelLevel * channelLevel : channelLevel;
        ++counted;
    }
    if (counted > 0) {
        // The divisor is the number of channels, not the sum of their weights. For RMS with levels
        // 0.6 and 0.8 at weight 1: (0.36 + 0.64) / 2 = 0.5, whose root is about 0.707.
        level /= counted;
        if (comboMode == kComboRms) level = std::sqrt(level);
    }
}

CError* CLevelMeterBase::exportReadouts() {
    CValueList* list = outValueList.find();
    if (!list) return nullptr;
    CLevelMeterListener* first = listeners.count > 0 ? listeners[0] : nullptr;
    const std::int32_t channels = first ? first->getChannelCount() : 0;
    // Texts and keys are indexed together and must have the same length. Fresh keys are unset, so
    // each live channel is formatted anew after a resize.
    if (mReadouts.count() != channels || mExportKeys.count != channels) {
        mReadouts.resize(channels);
        mExportKeys.clear();
        for (std::int32_t i = 0; i < channels; ++i) mExportKeys.append(ReadoutKey{});
    }
    for (std::int32_t i = 0; i < channels; ++i) {
        bool live = false;
        double value = first->getChannelDb(i, exportPeaks, live);
        const CPoolList<std::int32_t>& groups = first->groupPerChannel;
        if (!live && i < groups.count) {
            // A silent channel shows a live one of its group.
            for (std::int32_t j = 0; j < groups.count; ++j) {
                if (j == i || groups[j] != groups[i]) continue;
                value = first->getChannelDb(j, exportPeaks, live);
                if (live) break;
            }
        }
        ReadoutKey& from = mExportKeys[i];
        CString& text = *mReadouts[i];
        if (!live) {
            // The text is blanked, so its key must go too; otherwise the same value coming back
            // would count as unchanged and the text would stay empty.
            from.isSet = false;
            text = CString();
            continue;
        }
        if (!readsAsBefore(value, from)) text = formatReadout(value);
    }
    if (CError* error = list->setItems(mReadouts)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

std::int32_t CLevelMeterBase::selectedGroup() {
    CParamGroupSelector* selector = groupSelector.find();
    return selector ? selector->getSelectedGroup() : 0;
}

// Reads a threshold for each channel, at the parameter value of that channel's group. Without the
// bridge attribute or a listener it does nothing, which makes it callable before the listeners
// exist.
void CLevelMeterBase::updateThresholds() {
    if (!hasThresholdBridge || listeners.count == 0) return;
    // The old thresholds go before the parameters are examined, so a missing or disabled threshold
    // leaves none behind.
    thresholds.destroy();
    invalidate();
    // Without the threshold parameter there is nothing to read them from.
    if (!thresholdParam) return;
    const std::int32_t element = singleBand > 0 ? singleBand : 0;
    if (thresholdEnabledParam && thresholdEnabledParam->getValues(element)[0] < 0.5) return;
    currentThresholdIndex = 0;
    const std::int32_t current = selectedGroup();
    const CParamBridge* bridge = thresholdParam->getBridge();
    const bool isGlobal = bridge && bridge->getInfo() && bridge->getInfo()->isGlobal;
    const CPoolList<std::int32_t>& groups = listeners[0]->groupPerChannel;
    CString text;
    for (std::int32_t k = 0; k < groups.count; ++k) {
        thresholdParam->getValueText(element, text, 0, groups[k]);
        // The number is taken from the parameter's displayed text, so the threshold is in the unit
        // that text uses.
        const double value = parseDouble(text.narrowCopy().c_str());
        thresholds.findOrInsert(k)->value = thresholdInverse ? -value : value;
        // No break: the last channel of the selected group wins. With groups 0, 0, 1, 1 and group
        // 1 selected the index ends at 3; for a global parameter it stays 0.
        if (groups[k] == current && !isGlobal) currentThresholdIndex = k;
    }
}

CError* CLevelMeterBase::attrAcceptSingleBand(CAttrValue& value) {
    singleBand = value.getInt(0);
    updateThresholds();
    return nullptr;
}

CError* CLevelMeterBase::onFreeze(CAttrMap& args) {
    // The source is remembered so that a group change or a detach can switch it off later.
    freezeSource.bind(this, args.getString("source"));
    // A "state" of true thaws; false or none freezes, as the senders expect.
    const bool frozen = !args.getBool("state", false);
    for (CLevelMeterListener* listener : listeners) listener->setFrozen(frozen);
    return nullptr;
}

// A freeze does not outlast a change of group: its source is switched off, then the listeners
// thaw. The thresholds follow because the current index depends on the selected group. If the
// source cannot be switched off, the listeners stay frozen.
CError* CLevelMeterBase::onGroupChange() {
    if (CError* error = deactivateFreezeSource()) return CError::add(error, QOR_ERR_LOC, getFullName());
    for (CLevelMeterListener* listener : listeners) listener->setFrozen(false);
    updateThresholds();
    return nullptr;
}

}  // namespace qor

/*
 * Turns the meter records of one named stream into peak and level values per channel and per band
 * and passes them to an owner object. init registers with the exchange, attach supplies the
 * owner's index and the optional lists, and onVizData filters each record, stores it under its
 * channel and band, and reports the new combinations. Live flags decide which channels and bands
 * count, and a timer clears them when records stop coming. Combined values are cached with
 * generation stamps, so code that changes a live flag or a list's length also has to make those
 * stamps stale.
 */
#include "UI/CLevelMeterListener.h"

#include <cmath>
#include <typeinfo>

#include "Audio/CAudioVizData.h"
#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "Core/QorMath.h"
#include "Platform/MonotonicClock.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"
#include "UI/CVizExchange.h"

namespace qor {

namespace {

// In seconds. At or below this timeout init makes no timer.
constexpr double kLeastTimeout = 0.01;

double nowSeconds() { return static_cast<double>(platform::monotonicNanos()) * 1e-9; }

// Entries that stay keep their values. Shrinking only lowers the count, so whatever the dropped
// entries own has to be released first; growing again overwrites the old slots with fill.
template <class T>
void resizeList(CPoolList<T>& list, std::int32_t n, const T& fill) {
    list.array.ensure(list.count, n);
    for (std::int32_t i = list.count; i < n; ++i) list.array.data[i] = fill;
    list.count = n;
}

// The exchange hands on records of every kind, and a meter record is nearly
// always of exactly this class, which needs no cast search.
const CAudioVizDataMeter* asMeter(const CAudioVizData& record) {
    if (record.kind != CAudioVizData::kMeter) return nullptr;
    if (&typeid(record) == &typeid(CAudioVizDataMeter)) return static_cast<const CAudioVizDataMeter*>(&record);
    // Settles derived classes and a type_info object that exists twice across libraries; gives
    // null if the record is of another class after all.
    return dynamic_cast<const CAudioVizDataMeter*>(&record);
}

}  // namespace

CLevelMeterListener::CLevelMeterListener() = default;

// The Bands objects are owned through plain pointers: setChannelCount makes them, and they are
// deleted there or here.
CLevelMeterListener::~CLevelMeterListener() {
    for (Bands* bands : channelBands) delete bands;
    groupSelector.unbind();
    vizExchange.unbind();
    groupPerChannelList.unbind();
}

CObject* CLevelMeterListener::create() { return new CLevelMeterListener; }

void CLevelMeterListener::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    // These names have to match the ones given to listenObject, bind and listen further down, or
    // the handlers are not reached.
    QOR_EVENT_HANDLER(table, "audio-channels-list-update", CLevelMeterListener, onAudioChannelsListUpdate);
    QOR_EVENT_HANDLER(table, "group-per-channel-list-update", CLevelMeterListener, onGroupPerChannelListUpdate);
    QOR_EVENT_HANDLER(table, "update-timer", CLevelMeterListener, onUpdateTimer);
}

double CLevelMeterListener::toDb(double linear) {
    // NaN or infinity from a broken stream shows as silence, not as a full or undrawable meter.
    if (!std::isfinite(linear)) return kSilentDb;
    // The small term keeps the logarithm finite at zero, where it gives about -34.5 before
    // scaling. The sign of the input is dropped, so -0.5 and 0.5 read alike.
    return std::log(std::fabs(linear) + 1e-15) * kDbPerNeperUlpAbove;
}

CError* CLevelMeterListener::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = findObjectChecked("^", owner)) return CError::add(error, QOR_ERR_LOC, getFullName());
    groupSelector.bind(this, CString::empty, CString::empty, nullptr, "group-selector");
    groupSelector.setRequired(true);
    floorValue = 0.0;
    isFrozen = false;
    isIgnoreAllChannelMeters = getAttrBool("is-ignore-all-channel-meters");
    isRawMode = getAttrBool("is-raw-mode");
    initBandCount = getAttrInt("init-band-count");
    vizName = getAttrString("viz-name");
    if (vizName.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CLevelMeterListener_init_NoVizName Visual object name is not defined.");
    }
    vizExchange.bind(this, "ui.viz-exchange");
    vizExchange.setRequired(true);
    // Paired with removeListener in detachFromParent, which has to pass the same stream name.
    if (CVizExchange* exchange = vizExchange.find()) exchange->addListener(this, vizName, -1, -1, -1);
    inactiveTimeout = getAttrDouble("inactive-timeout");
    // Written as a negation so that a NaN timeout also ends here, without a timer.
    if (!(inactiveTimeout > kLeastTimeout)) return nullptr;
    CAttrMap args;
    args.setDouble("interval", inactiveTimeout);
    CObject* made = nullptr;
    if (CError* error = createChild(made, getAttrString("interval-timer-tag"), "update-timer", true, nullptr, &args)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    timer = made;
    listenObject(timer->getFullName(), "tick", "update-timer");
    return nullptr;
}

CError* CLevelMeterListener::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The event named in both calls leads to onGroupPerChannelListUpdate.
    groupPerChannelList.bind(this, ".group-per-channel-values", "group-per-channel-list-update");
    groupPerChannelList.listen("values-changed", "group-per-channel-list-update");
    return nullptr;
}

void CLevelMeterListener::detachFromParent() {
    if (CVizExchange* exchange = vizExchange.find()) exchange->removeListener(this, vizName);
    CObject::detachFromParent();
}

void CLevelMeterListener::attach(std::int32_t index, CValueList* channels, CValueList* labels) {
    // Set before reset runs, because reset reports to the owner under this index and stays silent
    // while it is negative.
    ownerIndex = index;
    // A null list leaves an earlier one in place. A change in either list runs
    // onAudioChannelsListUpdate and so resets the meter.
    if (channels) {
        channelsList = channels;
        listenObject(channels->getFullName(), "values-changed", "audio-channels-list-update");
    }
    if (labels) {
        channelLabelsList = labels;
        listenObject(labels->getFullName(), "values-changed", "audio-channels-list-update");
    }
    if (channels || labels || initBandCount > 0) reset();
}

std::int32_t CLevelMeterListener::currentGroup() {
    CParamGroupSelector* selector = groupSelector.find();
    // The link logs the first miss; records come many times a second, so it
    // stays quiet until the selector is found again. Group 0 stands in.
    groupSelector.setRequired(selector != nullptr);
    return selector ? selector->getSelectedGroup() : 0;
}

// Uses owner without a check, so callers have to make sure it is set. An error is printed here
// because neither caller can return one.
void CLevelMeterListener::reportUpdate() {
    if (ownerIndex < 0) return;
    if (CError* error = owner->onListenerUpdate()) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
}

void CLevelMeterListener::onVizData(const CString& stream, const CAudioVizData* record) {
    if (isFrozen || !record || !(stream == vizName)) return;
    const CAudioVizDataMeter* meter = asMeter(*record);
    if (!meter || !owner) return;
    // Both numbers become array lengths further down, so they are bounded before anything is
    // resized.
    if (meter->channel < 0 || meter->channel > kMaxIndex || meter->element < 0 || meter->element > kMaxIndex) return;
    // A record of another group gets through only if the owner shows all channels and this
    // listener does not ignore them.
    if (meter->group != currentGroup() && (isIgnoreAllChannelMeters || !owner->isShowAllChannels())) return;
    std::int32_t band = meter->element;
    if (owner->singleBand >= 0) {
        if (band != owner->singleBand) return;
        // The one chosen band is stored as band 0, so the arrays need no room for the bands before
        // it.
        band = 0;
    }
    std::int32_t count = 0;
    std::int32_t position = -1;
    if (!channelsList) {
        // Without a list the count only grows: channel 5 while there are 2 channels makes 6, and a
        // later record of channel 0 leaves it at 6.
        count = meter->channel + 1 > getChannelCount() ? meter->channel + 1 : getChannelCount();
        position = meter->channel;
    } else {
        count = channelsList->texts.count();
        // The list holds channel numbers counted from 1, so channel 0 is looked up as the text 1
        // and its row becomes the position.
        const CString key = CString::fromInt(meter->channel + 1);
        for (std::int32_t i = 0; i < count; ++i) {
            if (*channelsList->texts[i] == key) {
                position = i;
                break;
            }
        }
    }
    // Runs even if no row matched, so the arrays follow the list's length; it also has to come
    // before channelBands is indexed by position.
    setChannelCount(count);
    // Only the expiry check reads the times; without it the clock is not asked.
    const double now = inactiveTimeout >= kLeastTimeout ? nowSeconds() : 0.0;
    if (position < 0) return;
    // A non-finite value would poison every combination it enters: it counts as the floor.
    const double recordPeak = std::isfinite(meter->peak) ? meter->peak : 0.0;
    const double recordLevel = std::isfinite(meter->level) ? meter->level : 0.0;
    // Raw mode hands the values straight on and stores nothing, so live flags, combinations and
    // expiry play no part in it.
    if (isRawMode) {
        if (ownerIndex >= 0) owner->onRawValue(ownerIndex, position, meter->time, recordLevel, recordPeak);
        return;
    }
    Bands& bands = *channelBands[position];
    // Whether the channel's values already count in the band's combination.
    const bool counted = channelLive[position] && bands.peaks.count > band;
    // Skipped bands are filled with zero: a first record for band 3 also creates bands 0 to 2.
    // These zeros join the bands' combinations, so the tallies have to be taken again.
    if (bands.peaks.count < band + 1) {
        resizeList(bands.peaks, band + 1, 0.0);
        resizeList(bands.levels, band + 1, 0.0);
        bumpChannels();
    }
    if (band >= getBandCount()) {
        // With a fixed count, a record for a higher band ends here and its values are not stored.
        if (isBandCountFixed) return;
        setBandCount(band + 1, false);
    }
    const double peakBefore = bands.peaks[band];
    const double levelBefore = bands.levels[band];
    bands.peaks[band] = recordPeak;
    bands.levels[band] = recordLevel;
    // Swaps the old value for the new one inside the band's tally, which spares a walk over all
    // channels. If the channel did not count before, a bumpChannels call makes the tally stale
    // instead.
    if (counted) followBand(band, peakBefore, levelBefore, recordPeak, recordLevel);
    ++mStoredRecords;
    mLastRecordChannel = position;
    bandDirty[band] = 1;
    if (!channelLive[position]) bumpChannels();
    channelLive[position] = 1;
    channelTime[position] = now;
    // A stamp of zero marks only this channel's combination as stale, so the new value is taken in
    // below.
    mCache[position].generation = 0;
    // combineChannel skips bands that are not live, so a band coming to life changes the
    // combination of other channels too.
    if (!bandLive[band]) bumpGeneration();
    bandLive[band] = 1;
    bandTime[band] = now;
    double peak = 0.0;
    double level = 0.0;
    if (getChannelValue(position, peak, level)) {
        Combined& cached = mCache[position];
        // With raw data the arrays named for dB hold the linear values unchanged.
        const bool raw = owner->isRawData();
        channelPeakDb[position] = raw ? peak : cachedDb(peak, cached.dbPeakFrom, cached.dbPeak);
        channelLevelDb[position] = raw ? level : cachedDb(level, cached.dbLevelFrom, cached.dbLevel);
        if (ownerIndex >= 0) owner->onChannelValue(ownerIndex, position, meter->time);
    }
    if (ownerIndex >= 0) {
        // The band values go out before the closing report, so the owner has heard the channel and
        // its bands by then.
        updateBands(meter->time);
        reportUpdate();
    }
}

// Combines the channel afresh and stamps the result with the generation and both modes it was made
// under. Having no result is remembered as well. When it returns false, peak and level hold the
// floor value.
bool CLevelMeterListener::combineAgain(std::int32_t channel, double& peak, double& level) {
    peak = floorValue;
    level = floorValue;
    if (channel < 0 || channel >= channelLive.count || !channelLive[channel] || !owner) return false;
    Combined& cached = mCache[channel];
    cached.generation = mGeneration;
    cached.comboMode = owner->comboMode;
    cached.peakComboMode = owner->peakComboMode;
    cached.hasResult = combineChannel(channel, cached.peak, cached.level);
    if (cached.hasResult) {
        peak = cached.peak;
        level = cached.level;
    }
    return cached.hasResult;
}

double CLevelMeterListener::cachedDb(double linear, double& lastLinear, double& lastDb) {
    // A steady value skips the logarithm. The negated comparison sends NaN through toDb each time,
    // since NaN equals nothing.
    if (!(linear == lastLinear)) {
        lastLinear = linear;
        lastDb = toDb(linear);
    }
    return lastDb;
}

bool CLevelMeterListener::combineChannel(std::int32_t channel, double& peak, double& level) {
    const Bands& bands = *channelBands[channel];
    CLevelMeterListenerOwner::Combiner peaks(owner->peakComboMode);
    CLevelMeterListenerOwner::Combiner levels(owner->comboMode);
    // A channel may hold fewer bands than the meter, or more than a fixed count allows, so both
    // lengths bound the loop.
    for (std::int32_t b = 0; b < bands.peaks.count && b < getBandCount(); ++b) {
        if (!bandLive[b]) continue;
        peaks.add(bands.peaks[b]);
        levels.add(bands.levels[b]);
    }
    return combinePair(peaks, levels, peak, level);
}

bool CLevelMeterListener::combinePair(const CLevelMeterListenerOwner::Combiner& peaks,
                                      const CLevelMeterListenerOwner::Combiner& levels, double& peak, double& level) {
    // Both combiners were fed the same number of values, so the answer for the peak decides for
    // the level too.
    if (!peaks.result(peak)) return false;
    levels.result(level);
    return true;
}

bool CLevelMeterListener::getBandValue(std::int32_t band, double& peak, double& level) {
    peak = floorValue;
    level = floorValue;
    if (band < 0 || band >= getBandCount() || !bandLive[band] || !owner) return false;
    BandTally& tally = mBandTallies[band];
    // The tally is taken again only when it is out of date, so a run of records for live channels
    // mostly reuses the one that followBand keeps.
    if (!isCurrent(tally)) tallyAgain(band);
    if (!tally.peaks.result(peak)) return false;
    tally.levels.result(level);
    return true;
}

void CLevelMeterListener::tallyAgain(std::int32_t band) {
    BandTally& tally = mBandTallies[band];
    tally.generation = mGeneration;
    tally.channelGeneration = mChannelGeneration;
    tally.peaks.begin(owner->peakComboMode);
    tally.levels.begin(owner->comboMode);
    const std::int32_t channels = channelBands.count < channelLive.count ? channelBands.count : channelLive.count;
    for (std::int32_t c = 0; c < channels; ++c) {
        const Bands& bands = *channelBands[c];
        // A channel that is not live, or has not yet reached this band, adds nothing, not even a
        // zero.
        if (bands.peaks.count <= band || !channelLive[c]) continue;
        tally.peaks.add(bands.peaks[band]);
        tally.levels.add(bands.levels[band]);
    }
}

void CLevelMeterListener::followBand(std::int32_t band, double peakBefore, double levelBefore, double peak,
                                     double level) {
    BandTally& tally = mBandTallies[band];
    if (!isCurrent(tally)) return;
    // If either side cannot swap its value, the stamp of zero has getBandValue take the whole
    // tally again. It does not matter that the other side may already have changed, since both
    // start over.
    if (!tally.peaks.replace(peakBefore, peak) || !tally.levels.replace(levelBefore, level)) tally.generation = 0;
}

// A channel outside the range gives the floor in dB. One that is no longer live still gives its
// last stored value, so callers have to look at live.
double CLevelMeterListener::getChannelDb(std::int32_t channel, bool peak, bool& live) const {
    live = false;
    if (channel < 0 || channel >= getChannelCount()) return toDb(floorValue);
    live = channel < channelLive.count && channelLive[channel];
    return peak ? channelPeakDb[channel] : channelLevelDb[channel];
}

void CLevelMeterListener::updateBands(double time) {
    for (std::int32_t b = 0; b < getBandCount(); ++b) {
        if (!bandDirty[b]) continue;
        double peak = 0.0;
        double level = 0.0;
        // The band stays dirty when it has no value, so a later call tries it again.
        if (!getBandValue(b, peak, level)) continue;
        bandPeak[b] = peak;
        bandLevel[b] = level;
        bandDirty[b] = 0;
        if (ownerIndex >= 0) owner->onBandValue(ownerIndex, b, time);
    }
}

bool CLevelMeterListener::setChannelCount(std::int32_t count) {
    if (count < 0) count = 0;
    if (count == getChannelCount()) return false;
    // Runs before the list shrinks, while the dropped pointers can still be reached. Going from 4
    // channels to 2 deletes entries 2 and 3; going from 2 to 4 deletes nothing, and the loop below
    // creates 2 and 3.
    for (std::int32_t c = count; c < channelBands.count; ++c) delete channelBands[c];
    const std::int32_t old = channelBands.count;
    resizeList(channelBands, count, static_cast<Bands*>(nullptr));
    for (std::int32_t c = old; c < count; ++c) channelBands[c] = new Bands;
    resizeList(channelLive, count, std::uint8_t{0});
    resizeList(channelTime, count, 0.0);
    resizeList(channelPeakDb, count, toDb(floorValue));
    resizeList(channelLevelDb, count, toDb(floorValue));
    resizeList(mCache, count, Combined{});
    bumpGeneration();
    if (owner) owner->layoutChanged = true;
    // Called once all the arrays have their new length, so the owner can read any channel from
    // inside the call.
    if (owner && ownerIndex >= 0) owner->onChannelCountChanged(ownerIndex);
    return true;
}

void CLevelMeterListener::setBandCount(std::int32_t count, bool fixed) {
    if (count < 0) count = 0;
    const std::int32_t old = getBandCount();
    resizeList(bandLive, count, std::uint8_t{0});
    resizeList(bandTime, count, 0.0);
    resizeList(bandPeak, count, floorValue);
    resizeList(bandLevel, count, floorValue);
    resizeList(bandDirty, count, std::uint8_t{1});
    resizeList(mBandTallies, count, BandTally{});
    for (std::int32_t b = old; b < count; ++b) bandDirty[b] = 1;
    bumpGeneration();
    if (fixed) {
        // The fixed count also becomes the one that reset returns to. reset clears the fixed flag,
        // however, so later records can add bands again.
        initBandCount = count;
        isBandCountFixed = true;
    }
    if (owner) owner->layoutChanged = true;
}

void CLevelMeterListener::clearValues() {
    bumpGeneration();
    for (std::int32_t b = 0; b < getBandCount(); ++b) {
        bandPeak[b] = floorValue;
        bandLevel[b] = floorValue;
        bandDirty[b] = 0;
        bandLive[b] = 0;
    }
    for (Bands* bands : channelBands) {
        // Emptying the lists makes the next record of a channel count as its first, so followBand
        // is not asked to replace a value that is gone.
        bands->peaks.clear();
        bands->levels.clear();
    }
}

void CLevelMeterListener::reset() {
    if (isFrozen) return;
    isBandCountFixed = false;
    bumpGeneration();
    // The live flags go first because setChannelCount may call the owner, which then finds no
    // channel or band live.
    for (std::uint8_t& live : bandLive) live = 0;
    for (std::uint8_t& live : channelLive) live = 0;
    if (channelsList) setChannelCount(channelsList->texts.count());
    // Bands added by earlier records are dropped again: with an initial count of 1, a meter that
    // had grown to 8 bands goes back to 1.
    setBandCount(initBandCount, false);
    clearValues();
    if (ownerIndex < 0 || !owner) return;
    if (isRawMode) {
        // A position of -1 names no single channel; the calls below use it the same way for
        // channels and bands.
        owner->onRawValue(ownerIndex, -1, 0.0, 0.0, 0.0);
        return;
    }
    owner->onChannelValue(ownerIndex, -1, 0.0);
    owner->onBandValue(ownerIndex, -1, -1.0);
    reportUpdate();
}

void CLevelMeterListener::setFrozen(bool frozen) {
    if (frozen == isFrozen) return;
    isFrozen = frozen;
    // Records were dropped while frozen, so the old values are not carried on. The flag has to be
    // cleared before this call, because reset does nothing while it is set.
    if (!frozen) reset();
}

CError* CLevelMeterListener::onAudioChannelsListUpdate() {
    reset();
    return nullptr;
}

CError* CLevelMeterListener::onUpdateTimer() {
    if (!(inactiveTimeout >= kLeastTimeout)) return nullptr;
    CVizExchange* exchange = vizExchange.find();
    // While the exchange is not running nothing expires, so the last values stay on display.
    if (!exchange || !exchange->isRunning) return nullptr;
    const double now = nowSeconds();
    bool anyLive = false;
    bool expired = false;
    for (std::int32_t b = 0; b < getBandCount(); ++b) {
        if (!bandLive[b]) continue;
        // With a timeout of 2 seconds, a band last fed at 10.0 survives a check at 11.9 and
        // expires at 12.0.
        if (now - bandTime[b] >= inactiveTimeout) {
            bandLive[b] = 0;
            bumpGeneration();
            expired = true;
        } else {
            anyLive = true;
        }
    }
    // The owner hears of expired bands only when the last live one has gone, and only on the tick
    // on which that happens.
    if (!anyLive && expired && ownerIndex >= 0 && owner) {
        owner->onBandValue(ownerIndex, -1, -1.0);
        if (CError* error = owner->onListenerUpdate()) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    anyLive = false;
    expired = false;
    for (std::int32_t c = 0; c < channelLive.count; ++c) {
        if (!channelLive[c]) continue;
        if (now - channelTime[c] >= inactiveTimeout) {
            channelLive[c] = 0;
            bumpChannels();
            expired = true;
        } else {
            anyLive = true;
        }
    }
    // Once the last live channel has expired the meter starts over, which also drops added bands
    // and tells the owner.
    if (!anyLive && expired) reset();
    return nullptr;
}

CError* CLevelMeterListener::onGroupPerChannelListUpdate() {
    CValueList* list = groupPerChannelList.find();
    if (!list) return nullptr;
    // Rebuilt before the owner is looked at, so the groups are already in place when attach comes
    // later.
    groupPerChannel.clear();
    for (const CString* item : list->texts) {
        const std::int32_t group = item->toInt(-1);
        if (group >= 0) groupPerChannel.append(group);
    }
    // Before attach (the link's first look) the owner hears nothing.
    if (!owner || ownerIndex < 0) return nullptr;
    owner->onGroupPerChannelChanged();
    // When all channels are shown, the group does not matter and no channel is switched off.
    if (!isIgnoreAllChannelMeters && owner->isShowAllChannels()) return nullptr;
    const std::int32_t current = currentGroup();
    bool differs = false;
    for (std::int32_t k = 0; k < groupPerChannel.count; ++k) {
        if (groupPerChannel[k] == current) continue;
        // Channels of other groups stop counting at once instead of waiting to expire. With groups
        // 0, 0, 1 and group 0 selected, only channel 2 loses its live flag; its stored values
        // stay.
        if (k < channelLive.count && channelLive[k]) {
            channelLive[k] = 0;
            bumpChannels();
        }
        differs = true;
    }
    if (differs && ownerIndex >= 0) owner->onBandValue(ownerIndex, -1, 0.0);
    return nullptr;
}

}  // namespace qor

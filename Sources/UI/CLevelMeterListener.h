#pragma once
// Tree object "ui:level-meter-listener": takes the meter records of one
// visualisation stream and keeps, per channel and band, the last peak and
// level, each channel combined across its bands (dB) and each band across
// its channels, with expiry of silent ones; reports to its parent, a
// level-meter listener owner. UI thread only; a child of its owner.
#include <cstdint>
#include <limits>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"
#include "UI/CVizExchange.h"
#include "UI/CVizListener.h"

namespace qor {

class CAudioVizData;

class CLevelMeterListener : public CObject, public CVizListener {
public:
    // Channels and bands a record may name; others are damage.
    static constexpr std::int32_t kMaxIndex = 255;
    static constexpr double kSilentDb = -300.0;

    CLevelMeterListener();
    ~CLevelMeterListener() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void detachFromParent() override;

    // The exchange's entries.
    void onVizInactive() override { reset(); }
    void onVizRecord(const CString& stream, const CAudioVizData& record) override { onVizData(stream, &record); }

    virtual void reset();
    virtual void onVizData(const CString& stream, const CAudioVizData* record);
    [[nodiscard]] virtual CError* onAudioChannelsListUpdate();
    [[nodiscard]] virtual CError* onGroupPerChannelListUpdate();
    [[nodiscard]] virtual CError* onUpdateTimer();

    // From the owner's init: its index and lists (either may be null).
    void attach(std::int32_t index, CValueList* channels, CValueList* labels);
    // The channel's dB (linear for a raw-data owner); -300 and not live for
    // -1 or a position past the channels.
    double getChannelDb(std::int32_t channel, bool peak, bool& live) const;
    // Linear values combined across live bands / live channels; false when
    // nothing is live.
    bool getChannelValue(std::int32_t channel, double& peak, double& level) {
        // The owner asks for every channel after every record: a channel
        // whose bands did not change since keeps its combination.
        if (channel >= 0 && channel < channelLive.count && channelLive[channel] && owner) {
            const Combined& cached = mCache[channel];
            if (isCurrent(cached)) {
                peak = cached.hasResult ? cached.peak : floorValue;
                level = cached.hasResult ? cached.level : floorValue;
                return cached.hasResult;
            }
        }
        return combineAgain(channel, peak, level);
    }
    bool getBandValue(std::int32_t band, double& peak, double& level);
    // Brings every live channel's combination up to date, so that
    // combinedValue, which the owner's pass over every channel reads, calls nothing.
    void refreshCombinations() {
        if (!owner) return;
        for (std::int32_t c = 0; c < channelLive.count; ++c) {
            if (!channelLive[c] || isCurrent(mCache[c])) continue;
            double peak = 0.0;
            double level = 0.0;
            combineAgain(c, peak, level);
        }
    }
    // getChannelValue after refreshCombinations; values untouched on false.
    bool combinedValue(std::int32_t channel, double& peak, double& level) const {
        if (!owner || channel < 0 || channel >= channelLive.count || !channelLive[channel]) return false;
        const Combined& cached = mCache[channel];
        peak = cached.peak;
        level = cached.level;
        return cached.hasResult;
    }
    // For an owner that follows sums across channels from record to record:
    // a stamp that changes whenever a channel's combination or liveness may
    // have changed other than through a stored record, the number of
    // records stored, and the channel position of the last one.
    std::uint64_t getChannelStamp() const { return (std::uint64_t{mGeneration} << 32) | mChannelGeneration; }
    std::uint64_t getStoredRecords() const { return mStoredRecords; }
    std::int32_t getLastRecordChannel() const { return mLastRecordChannel; }
    bool setChannelCount(std::int32_t count);
    void setBandCount(std::int32_t count, bool fixed);
    void setFrozen(bool frozen);
    // Floors every band and empties every channel's bands; no owner calls.
    void clearValues();

    std::int32_t getChannelCount() const { return channelLevelDb.count; }
    std::int32_t getBandCount() const { return bandLevel.count; }

    static double toDb(double linear);
    // dB of `linear`, converted only when it differs from the last one.
    static double cachedDb(double linear, double& lastLinear, double& lastDb);

    // settings
    CString vizName;
    bool isIgnoreAllChannelMeters = false;
    bool isRawMode = false;
    std::int32_t initBandCount = 0;
    double inactiveTimeout = 0.0;  // seconds; 0.01 or less: no expiry
    CTarget<CParamGroupSelector*> groupSelector;
    CTarget<CVizExchange*> vizExchange;
    CTarget<CValueList*> groupPerChannelList;
    CValueList* channelsList = nullptr;       // the owner's, not owned
    CValueList* channelLabelsList = nullptr;  // the owner's, not owned
    CObject* timer = nullptr;
    CLevelMeterListenerOwner* owner = nullptr;
    std::int32_t ownerIndex = -1;
    bool isFrozen = false;
    bool isBandCountFixed = false;
    double floorValue = 0.0;

    // per band
    CPoolList<std::uint8_t> bandLive;
    CPoolList<double> bandTime;
    CPoolList<double> bandPeak;
    CPoolList<double> bandLevel;
    CPoolList<std::uint8_t> bandDirty;

    // per channel
    struct Bands {
        CPoolList<double> peaks;
        CPoolList<double> levels;
    };
    CPoolList<std::uint8_t> channelLive;
    CPoolList<double> channelTime;
    CPoolList<Bands*> channelBands;  // owned
    CPoolList<double> channelPeakDb;
    CPoolList<double> channelLevelDb;
    CPoolList<std::int32_t> groupPerChannel;

private:
    std::int32_t currentGroup();
    void updateBands(double time);
    // The pair's results; false when no peak was added.
    static bool combinePair(const CLevelMeterListenerOwner::Combiner& peaks,
                            const CLevelMeterListenerOwner::Combiner& levels, double& peak, double& level);
    void reportUpdate();

    // A channel's combination across its live bands, valid while its
    // generation is the listener's and the modes are the owner's.
    struct Combined {
        std::uint32_t generation = 0;  // 0: never valid
        std::int32_t comboMode = -1;
        std::int32_t peakComboMode = -1;
        bool hasResult = false;
        double peak = 0.0;
        double level = 0.0;
        // What the channel's dB values were converted from.
        double dbPeakFrom = std::numeric_limits<double>::quiet_NaN();
        double dbPeak = 0.0;
        double dbLevelFrom = std::numeric_limits<double>::quiet_NaN();
        double dbLevel = 0.0;
    };
    // A band's combination across its channels, followed record by record
    // while no channel comes, goes or grows bands and the modes stay.
    struct BandTally {
        std::uint32_t generation = 0;  // 0: never valid
        std::uint32_t channelGeneration = 0;
        CLevelMeterListenerOwner::Running peaks;
        CLevelMeterListenerOwner::Running levels;
    };
    bool isCurrent(const BandTally& tally) const {
        return tally.generation == mGeneration && tally.channelGeneration == mChannelGeneration &&
               tally.levels.getMode() == owner->comboMode && tally.peaks.getMode() == owner->peakComboMode;
    }
    void tallyAgain(std::int32_t band);
    // One counted channel's values of `band` changed.
    void followBand(std::int32_t band, double peakBefore, double levelBefore, double peak, double level);
    void bumpChannels() {
        if (++mChannelGeneration == 0) mChannelGeneration = 1;
    }

    bool combineChannel(std::int32_t channel, double& peak, double& level);
    bool combineAgain(std::int32_t channel, double& peak, double& level);
    bool isCurrent(const Combined& cached) const {
        return cached.generation == mGeneration && cached.comboMode == owner->comboMode &&
               cached.peakComboMode == owner->peakComboMode;
    }
    void bumpGeneration() {
        if (++mGeneration == 0) mGeneration = 1;
    }

    CPoolList<Combined> mCache;        // per channel
    CPoolList<BandTally> mBandTallies;  // per band
    // Raised whenever a band's liveness or the band count changes, which
    // changes every channel's combination.
    std::uint32_t mGeneration = 1;
    // Raised whenever a channel starts or stops counting for some band.
    std::uint32_t mChannelGeneration = 1;
    std::uint64_t mStoredRecords = 0;
    std::int32_t mLastRecordChannel = -1;
};

}  // namespace qor

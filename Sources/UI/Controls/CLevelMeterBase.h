#pragma once
// "ui:level-meter-base": the view base of the level meters. Owns level-meter
// listeners as children, turns what the first one collects into the sum
// readouts "sum-peak" and "sum-value", per-channel readout texts and the
// per-channel thresholds, and freezes or thaws the listeners. Draws nothing.
// UI thread only; the view tree owns it.
#include <cstdint>
#include <limits>

#include "Core/COrderedMap.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Core/CTarget.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueFormat.h"
#include "UI/CValueList.h"
#include "UI/CView.h"

namespace qor {

class CUIParam;

class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler {
public:
    // Readouts below this many dB read "-inf".
    static constexpr double kLowestReadoutDb = -222.1;
    // Surround weight of "ls" and "rs" in an rms sum.
    static constexpr double kSurroundWeight = 1.41;

    // Every base brings allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    CLevelMeterBase();
    ~CLevelMeterBase() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void detachFromParent() override;

    // ---- the update-handler part ----
    void onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    // ---- the owner part ----
    [[nodiscard]] CError* onListenerUpdate() override { return update(); }
    bool isInverted() override { return inverted; }
    bool isMultibandDisplay() override { return multibandDisplay; }
    bool isRawData() override { return rawData; }
    bool isZeroBase() override { return zeroBase; }
    void onGroupPerChannelChanged() override { updateThresholds(); }

    // Sums and readouts from the first listener.
    [[nodiscard]] virtual CError* update();
    virtual void updateThresholds();
    [[nodiscard]] virtual CError* attrAcceptSingleBand(CAttrValue& value);
    [[nodiscard]] virtual CError* onFreeze(CAttrMap& args);
    [[nodiscard]] virtual CError* onGroupChange();

    // The readout of a dB value through "out-format" ("-inf" below -222.1
    // dB, no sign on a value that reads as zero).
    CString formatReadout(double value) const;
    // Writes the per-channel readouts into the "out-value-list" list.
    [[nodiscard]] CError* exportReadouts();

    bool inverted = false;
    bool multibandDisplay = false;
    bool thresholdInverse = false;
    bool hasThresholdBridge = false;
    bool zeroBase = false;
    bool exportPeaks = false;
    bool rawData = false;
    bool surroundCombo = false;
    bool alwaysShowAllChannels = false;
    CTarget<CParamGroupSelector*> groupSelector;
    std::int32_t currentThresholdIndex = 0;
    COrderedMap<std::int32_t, double> thresholds;  // by channel position
    double sumPeak = -300.0;   // dB, linear with raw data
    double sumValue = -300.0;  // dB, linear with raw data
    CTarget<CObject*> freezeSource;
    CValueFormat outFormat;
    CTarget<CValueList*> outValueList;
    CUIParam* corrFreqsParam = nullptr;
    CUIParam* showAllChannelsParam = nullptr;
    CUIParam* thresholdParam = nullptr;
    CUIParam* thresholdEnabledParam = nullptr;
    CValueList* channelNames = nullptr;  // not owned

private:
    std::int32_t selectedGroup();
    // Sets "is-active" of the freeze source to 0, when it resolves.
    [[nodiscard]] CError* deactivateFreezeSource();
    // What the last text of a readout was formatted from.
    struct ReadoutKey {
        bool isSet = false;
        bool isKeyed = false;
        std::uint32_t format = 0;  // the format's serial
        std::uint64_t key = 0;
        double value = 0.0;
    };
    struct Readout {
        ReadoutKey from;
        CString text;
        CAttrValue* attribute = nullptr;  // once set; attributes stay while the object lives
    };
    // Whether `value` reads as the text formatted from `last`, without
    // formatting it; `last` becomes `value` either way.
    bool readsAsBefore(double value, ReadoutKey& last) const;
    [[nodiscard]] CError* setReadout(const char* name, double value, Readout& last);

    // The unweighted sums over the first listener's channels, followed from
    // record to record: a record changes one channel, so only its terms are
    // replaced, while the listener's stamp, the channel count and the modes
    // stay what they were.
    struct ChannelTerm {
        bool counted = false;
        double peak = 0.0;
        double level = 0.0;
    };
    struct Sums {
        bool isValid = false;
        CLevelMeterListener* listener = nullptr;
        std::uint64_t stamp = 0;
        std::uint64_t records = 0;
        std::int32_t comboMode = -1;
        std::int32_t peakComboMode = -1;
        std::int32_t counted = 0;
        double peak = 0.0;
        CLevelMeterListenerOwner::Running levels;  // "rms" or "avg" of the channel levels
    };
    bool followSums(CLevelMeterListener* first);
    void sumAgain(CLevelMeterListener* first);
    // With surround weights: every channel, every time.
    void sumWeighted(CLevelMeterListener* first, double& peak, double& level);
    Sums mSums;
    CPoolList<ChannelTerm> mTerms;  // per channel of the first listener

    CStringList mReadouts;             // the exported texts, kept between updates
    CPoolList<ReadoutKey> mExportKeys;  // what each of them was formatted from
    Readout mPeakReadout;
    Readout mValueReadout;
    // What sumPeak and sumValue were last converted from.
    double mSumPeakFrom = std::numeric_limits<double>::quiet_NaN();
    double mSumPeakDb = 0.0;
    double mSumValueFrom = std::numeric_limits<double>::quiet_NaN();
    double mSumValueDb = 0.0;
};

}  // namespace qor

#pragma once
// What a level-meter listener reports to: the object that shows the levels
// (the level-meter base, the filter-response calculator). Holds the
// listeners in child order (not owned: they are children in the object
// tree), the two combination modes and the band and group filters. A second
// base of the showing object; UI thread only.
#include <cmath>
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CError;
class CLevelMeterListener;
class CObject;
class CString;

class CLevelMeterListenerOwner : public CCheckedObject {
public:
    // "combo-mode" and "combo-mode-peak" texts, in this order.
    enum ComboMode : std::int32_t { kComboSum = 0, kComboMax = 1, kComboMin = 2, kComboAvg = 3, kComboRms = 4 };
    // Where "max" and "min" start.
    static constexpr double kFarOff = 1e15;

    CLevelMeterListenerOwner() = default;
    CLevelMeterListenerOwner(const CLevelMeterListenerOwner&) = delete;
    CLevelMeterListenerOwner& operator=(const CLevelMeterListenerOwner&) = delete;
    virtual ~CLevelMeterListenerOwner();

    // Combines linear values one at a time, in the order given.
    class Combiner {
    public:
        explicit Combiner(std::int32_t mode)
            : mMode(mode), mResult(mode == kComboMax ? -kFarOff : mode == kComboMin ? kFarOff : 0.0) {}
        void add(double value) {
            ++mCount;
            switch (mMode) {
            case kComboSum:
            case kComboAvg: mResult += value; break;
            case kComboMax:
                if (value > mResult) mResult = value;
                break;
            case kComboMin:
                if (value < mResult) mResult = value;
                break;
            case kComboRms: mResult += value * value; break;
            default: break;
            }
        }
        // False for no values (`result` untouched); an unknown mode gives 0.0.
        bool result(double& result) const;

    private:
        std::int32_t mMode;
        double mResult;
        std::int32_t mCount = 0;
    };

    // A combination that follows its values as they change one at a time,
    // so that a record does not recombine every channel. Built with `begin`
    // and `add` it equals a Combiner given the same values. `replace` says
    // false (combine everything anew) when it cannot follow exactly enough:
    // every kRunningSteps changes of a sum, a sum fallen far below its
    // largest term, a value that is not finite, and an extreme that may have
    // been the value that changed. Sums then stay within a relative 1e-9 of
    // a fresh combination.
    class Running {
    public:
        static constexpr std::int32_t kRunningSteps = 64;

        void begin(std::int32_t mode);
        void add(double value) {
            ++mCount;
            switch (mMode) {
            case kComboSum:
            case kComboAvg: addTerm(value); break;
            case kComboRms: addTerm(value * value); break;
            case kComboMax:
                if (value > mTotal) mTotal = value;
                break;
            case kComboMin:
                if (value < mTotal) mTotal = value;
                break;
            default: break;
            }
        }
        // One of the values went from `before` to `after`.
        [[nodiscard]] bool replace(double before, double after);
        // As Combiner::result.
        bool result(double& result) const;
        std::int32_t getMode() const { return mMode; }

    private:
        void addTerm(double term) {
            mTotal += term;
            const double size = std::fabs(term);
            if (size > mLargest) mLargest = size;
        }

        std::int32_t mMode = -1;
        std::int32_t mCount = 0;
        std::int32_t mSteps = 0;
        double mTotal = 0.0;
        double mLargest = 0.0;  // of the terms a sum took since `begin`
    };

    // "sum", "max", "min", "avg" or "rms" exactly; -1 for any other text.
    static std::int32_t parseComboMode(const CString& text);
    // Combines linear values; false for an empty list (`result` untouched).
    // An unknown mode gives 0.0.
    static bool combine(std::int32_t mode, const double* values, std::int32_t count, double& result);

    // Reads "combo-mode", then "combo-mode-peak" from `host`; stops at the
    // first that is not a mode text, keeping what was read before it.
    [[nodiscard]] CError* readComboModes(CObject& host);
    // From the host's child initialisation: the modes, the routing lists and
    // every listener child attached in child order.
    [[nodiscard]] CError* init(CObject& host);

    // Reports from the listeners; `listener` is the listener's index.
    [[nodiscard]] virtual CError* onListenerUpdate() { return nullptr; }
    virtual void onBandValue(std::int32_t /*listener*/, std::int32_t /*band*/, double /*time*/) {}
    virtual void onChannelValue(std::int32_t /*listener*/, std::int32_t /*channel*/, double /*time*/) {}
    virtual void onRawValue(std::int32_t /*listener*/, std::int32_t /*channel*/, double /*time*/, double /*level*/,
                            double /*peak*/) {}
    virtual bool isInverted() { return false; }
    virtual bool isMultibandDisplay() { return false; }
    // True keeps channel values linear instead of in dB.
    virtual bool isRawData() { return false; }
    virtual bool isShowAllChannels() { return showAllChannels; }
    virtual bool isZeroBase() { return false; }
    virtual void onChannelCountChanged(std::int32_t /*listener*/) {}
    virtual void onGroupPerChannelChanged() {}

    std::int32_t singleBand = -1;  // -1 every band; else only that band, stored as band 0
    bool showAllChannels = false;  // records of other parameter groups count too
    CPoolList<CLevelMeterListener*> listeners;
    bool layoutChanged = true;  // the showing object clears it after its layout
    std::int32_t comboMode = kComboSum;
    std::int32_t peakComboMode = kComboMax;
};

}  // namespace qor

#pragma once
// A leaf of the process graph that runs module objects (one per input
// channel, or one for all), hands them parameters by key and crossfades to a
// fresh module on smooth updates. Owns its modules; init runs on the creating
// thread, everything else on the audio thread.
#include <cstdint>

#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioModule.h"
#include "Audio/CAudioProcessBase.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioParamStorage;
class CError;

class CAudioProcessTerminalBase : public CAudioProcessBase {
public:
    // Shortest crossfade, in seconds.
    static constexpr double kMinXfadeLength = 0.0001;
    static constexpr std::int32_t kMaxOutputs = CAudioModule::kMaxOutputs;

    // One module parameter of the definition.
    struct CKeyEntry {
        std::int32_t key = 0;
        std::int32_t changeMask = 0;  // bit g: channel group g changed
        bool isSmoothUpdate = false;
        bool useAllGroups = false;
        const CAudioParamStorage* values = nullptr;
    };

    // Cosine recurrence of one crossfading channel: `value` is the weight
    // offset e of the next sample, `previous` the one before it.
    struct CXfadeOsc {
        double value = 0.0;
        double previous = 0.0;
        double coefficient = 0.0;
    };

    // One module position; pool block with a stable address (timers point
    // at `done`).
    struct CModuleEntry : CCheckedObject {
        CAudioModule* module = nullptr;
        CAudioModule* oldModule = nullptr;  // only while crossfading
        bool crossfading = false;
        std::uint8_t done = 0;  // raised by the crossfade's countdown timer
        bool replaceAgain = false;
        std::int32_t preDelay = 0;
        std::int32_t xfadeRemaining = 0;
        CXfadeOsc osc[kMaxOutputs];

        // Back to no crossfade, as a new entry is.
        void clearCrossfade() {
            crossfading = false;
            done = 0;
            replaceAgain = false;
            preDelay = 0;
            xfadeRemaining = 0;
            for (CXfadeOsc& o : osc) o = CXfadeOsc();
        }
    };

    CAudioProcessTerminalBase();
    CAudioProcessTerminalBase(const CAudioProcessTerminalBase&) = delete;
    CAudioProcessTerminalBase& operator=(const CAudioProcessTerminalBase&) = delete;
    ~CAudioProcessTerminalBase() override;

    // Builds the key table and reads "xfade-length"; never fails.
    [[nodiscard]] CError* init() override;
    void reset() override;
    void update() override;
    void prepareModules(std::int32_t channels) override;
    void processBlock() override;
    // A new, zero-filled module of the process's module class.
    virtual CAudioModule* createModule() = 0;

    // Called from a module's bindParams: stores the value storage of `key`
    // at `values`. An unknown key is logged and leaves the slot alone.
    void regModuleParam(std::int32_t key, const CAudioParamStorage** values);
    // For modules that read another input port: the slots of port `port`
    // whose channels match the module's own input channels (id and group;
    // with one channel, failing that the last one of the same group), null
    // where nothing matches.
    void getInputBuffer(CAudioChannelInfo** out[], CAudioChannelInfo** const own[], std::int32_t count,
                        std::int32_t port);

    // The crossfade weights start at 1 for the old output and reach the new
    // one after `samples` samples.
    static void startOscillator(CXfadeOsc& osc, std::int32_t samples);
    // Mixes one channel of n samples: the old output while preDelay lasts,
    // then the crossfade while remaining lasts, then the new output. Both
    // counters and the oscillator advance. A null input reads as silence.
    static void mixCrossfade(CXfadeOsc& osc, std::int32_t& preDelay, std::int32_t& remaining, const double* oldData,
                             const double* newData, double* out, std::int32_t n);

    // State, for diagnostics and tests.
    std::int32_t getKeyCount() const { return mKeys.count; }
    const CKeyEntry& getKeyEntry(std::int32_t i) const { return mKeys[i]; }
    std::int32_t getHighestKey() const { return mHighestKey; }
    double getXfadeLength() const { return mXfadeLength; }
    std::int32_t getXfadeSamples() const { return mXfadeSamples; }
    std::int32_t getEntryCount() const { return mEntries.count; }
    const CModuleEntry* getEntry(std::int32_t i) const { return mEntries[i]; }
    std::int32_t getSpareCount() const { return mSpare.count; }
    CAudioModule* getSpare(std::int32_t i) const { return mSpare[i]; }
    std::int32_t getRunCount() const { return mRunCount; }
    CAudioModule* getRunModule(std::int32_t i) const { return mRunList.data[i]; }
    std::int32_t getCrossfadeCount() const { return mXfades.count; }
    std::int32_t getOutputTableCount() const { return mOutputTableCount; }

protected:
    // One block through the modules of the run list, each told the block's
    // length; a terminal whose modules can share the work overrides it.
    virtual void runModules(CAudioModule* const* modules, std::int32_t count);

private:
    // A new module of the process's class, bound and ready to initialise.
    CAudioModule* makeModule();
    void acquireModule(CModuleEntry* entry);
    // A cleared entry, from the spare ones when one waits.
    CModuleEntry* takeEntry();
    void toSpare(CAudioModule* module);
    void rebuildEntries();
    // True when a crossfade started.
    bool replaceModule(CModuleEntry* entry);
    void endCrossfade(CModuleEntry* entry);
    void endAllCrossfades();
    void finishCrossfades();
    void updateChangedModules();
    void clearAllChangedFlags();
    void announceOutput();
    void rebuildOutputTable();
    void rebuildRunList();
    void mixEntry(CModuleEntry* entry, std::int32_t n);
    void publishOutputs();

    CPoolList<CKeyEntry> mKeys;
    std::int32_t mHighestKey = -1;
    double mXfadeLength = kMinXfadeLength;
    std::int32_t mXfadeSamples = 0;
    CPoolList<CModuleEntry*> mEntries;
    CPoolArray<CAudioModule*> mRunList;  // null-terminated
    std::int32_t mRunCount = 0;
    CPoolList<CAudioModule*> mSpare;
    CPoolList<CModuleEntry*> mSpareEntries;
    CPoolList<CModuleEntry*> mXfades;
    CAudioChannelInfo* mOutputTable[kMaxOutputs] = {};
    std::int32_t mOutputTableCount = 0;
    bool mFormatChanged = false;
    bool mOutputsChanged = false;
    bool mRunListChanged = false;
};

}  // namespace qor

#pragma once
// The module of "audio:modFilterIIR": one channel through the cascade of
// recursive stages that an item of a filter-generator array designs for the
// module's rate, one kernel state per stage. A coefficient change reaches
// running stages through their update kernels, so it glides instead of
// restarting. Made and called by its terminal on the audio thread.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Filters/CFilterProgram.h"
#include "Audio/ZOLMA/ZOLMAFilterKernels.h"
#include "Audio/ZOLMA/ZOLMAKernel.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioFilterGen;
class CAudioFilterGenArray;
class CAudioParamStorage;

class CModFilterIIRModule : public CAudioModule {
public:
    // Key 0 chooses the generator (item 0 where the definition declares no
    // key 0); the other declared keys (except "count" and "points") are
    // generator arguments under their parameter names.
    static constexpr std::int32_t kIndexKey = 0;
    // Where the filter sits in a resampling chain: after a zero-stuffing
    // interpolator (odd inputs are 0) or before a decimator (only one
    // parity of outputs is read).
    enum class RateRole : std::int32_t { kNone, kAfterInterpolator, kBeforeDecimator };

    CModFilterIIRModule() = default;
    ~CModFilterIIRModule() override;

    void bindParams() override;
    void initialize() override;
    void reset() override;
    void updateParams() override;
    void process() override;
    // `n` samples of `in` through the stages into `out`, as process() runs a
    // block but into the caller's buffers; `scratch` (n samples) holds what
    // runs between two stages. None of the three may overlap.
    void filterInto(double* in, double* out, double* scratch, std::int32_t n);
    // This module's block and `other`'s in one pass where both run a single
    // half-band stage of the same kind next to a rate changer and the
    // processor has the two-channel kernels; false, with nothing run, else.
    bool processPair(CModFilterIIRModule& other);
    // The two-channel kernel processPair would run for blocks of `n`
    // samples of this module and `other`, without running or restarting
    // anything; null where it would not pair them. With `chained`, the form
    // that runs without the rate changer next to it: after a zero-stuffer it
    // reads the stuffer's input, before a decimator it writes only the
    // samples the decimator keeps.
    ZOLMAHalfBandPairFn pairKernel(const CModFilterIIRModule& other, std::int32_t n, bool chained = false) const;
    // Before a decimator: whether the kept samples are the odd ones.
    bool keepsOddSamples() const { return (outputChannels[0].latency & 1) != 0; }
    // Runs that kernel over `n` samples of `in` into `out` (one pointer per
    // module), restarting stale states as a block would. Only after
    // pairKernel gave it for `n`.
    void runPairKernel(CModFilterIIRModule& other, ZOLMAHalfBandPairFn kernel, std::int32_t n,
                       const double* const in[2], double* const out[2]);
    // The same for a further part of the block (an even count again).
    void continuePairKernel(CModFilterIIRModule& other, ZOLMAHalfBandPairFn kernel, std::int32_t n,
                            const double* const in[2], double* const out[2]);

    // State, for diagnostics and tests.
    const CFilterProgram& getProgram() const { return mProgram; }
    std::int32_t getStateCount() const { return mStates.count; }
    const double* getStateBlock(std::int32_t i) const { return mStates[i].state; }
    CAudioFilterGen* getGen() const { return mGen; }
    CAudioFilterGenArray* getGenArray() const { return mGenArray; }
    std::int32_t getIndex() const { return mIndex; }
    std::int32_t getArgumentCount() const { return mArgCount; }
    // Generations since the module was made.
    std::int32_t getGenerationCount() const { return mGenerations; }
    // The per-block kernel the first stage ran last.
    const ZOLMAKernelDesc* getLastKernel() const { return mLastKernel; }

private:
    // One running stage: its state block and the kernel set it was made for.
    struct CStageState {
        double* state;
        ZOLMAKernelSet set;
    };

    void bindArguments();
    // The update rule proper; updateParams then sets the output latencies.
    void applyParams();
    // Refreshes the argument values; true when one of them changed.
    bool readArguments();
    bool argumentsValid() const;
    void dropStages();
    void regenerate();
    // The stage's coefficients (list A, then list B) through `desc`.
    void runSetup(const ZOLMAKernelDesc* desc, double* state, const CFilterStage& stage);
    // A state block of at least `bytes`, keeping `held` when it is large enough.
    double* stateBlock(double* held, std::int32_t bytes);
    // The first stage's kernel for a block of `n` samples in the owner's
    // rate role; restarts the stage when the last kernel left it stale.
    const ZOLMAKernelDesc* firstKernel(std::int32_t n);
    // The kernel firstKernel picks, without the restart.
    const ZOLMAKernelDesc* kernelFor(std::int32_t n) const;
    // The input channel's samples, null when there are none.
    double* inputSamples() const;
    // Publishes `data` as the filtered channel; further outputs pass through.
    void publish(double* data);

    bool mInitialized = false;
    COrderedMap<CString, std::int32_t> mArgMap;
    CPoolArray<const CAudioParamStorage*> mArgPtrs;
    std::int32_t mArgCount = 0;
    bool mArgsChanged = false;
    const CAudioParamStorage* mIndexValues = nullptr;
    bool mIndexChanged = false;
    CAudioFilterGenArray* mGenArray = nullptr;
    std::int32_t mIndex = 0;
    CAudioFilterGen* mGen = nullptr;
    bool mRebuild = false;
    CPoolList<double> mValues;
    CFilterProgram mProgram;
    CPoolList<CStageState> mStates;
    std::int32_t mGenerations = 0;
    const ZOLMAKernelDesc* mLastKernel = nullptr;
};

}  // namespace qor

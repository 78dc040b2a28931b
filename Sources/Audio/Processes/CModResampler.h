#pragma once
// Changes the rate of its channels by 2^s, s chosen by two parameters: a
// sequence of rate changer and low-pass filter pairs made from run-time
// templates of the shared root, grown and shrunk pair by pair at the end
// that faces the higher rate so the other pairs keep their state. Every pair
// the keys' ranges allow is made at set-up and kept while unused, so a
// factor change only rewires. A round trip ("is-round-trip") chains the
// upsampler's pairs and then the downsampler's, which meet at the high rate.
// While the children have nothing to update, two channels run chunk by
// chunk through the filters' kernels, which read the interpolators' input
// and write only what the decimators keep, so the high-rate signal never
// leaves the cache. A round trip whose definition names a "rest-state-id"
// keeps its recent input; while one of those states is on, it leaves its
// filters and outputs its input delayed by the latency it reports (the
// transparent form of its output), and when it runs again it starts them
// afresh on that input, long enough for the start to have died away below
// the arithmetic's own rounding. After a reset its filters start settled on
// the first input sample in the same way, and stay as they are while the
// input holds that value. Owned by its container; audio thread.
#include <cstdint>
#include <vector>

#include "Audio/Processes/CModProcessSeq.h"
#include "Audio/Processes/CProcessKeys.h"
#include "Audio/ZOLMA/ZOLMAFilterKernels.h"

namespace qor {

class CModDecimator;
class CModFilterIIRModule;

class CModResampler : public CModProcessSeq {
public:
    enum Key : std::int32_t { kStageSelector = 0, kStageCount = 1, kKeyCount = 2 };
    // More stages than this are taken as this many: a stray value must not
    // make the audio thread build without end.
    static constexpr std::int32_t kMaxStages = 16;

    CModResampler();

    [[nodiscard]] CError* init() override;
    void bindParams() override;
    void update() override;
    void reset() override;
    void processBlock() override;

    // The stages that key values k0 and k1 (already rounded) ask for.
    static std::int32_t stagesFor(std::int32_t k0, std::int32_t k1);
    bool isUpsampler() const { return mUpsampler; }
    bool isRoundTrip() const { return mRoundTrip; }
    // Blocks run in chunks, for diagnostics and tests.
    std::int64_t getChunkedBlockCount() const { return mChunkedBlocks; }
    // Blocks rested through, for diagnostics and tests.
    std::int64_t getRestedBlockCount() const { return mRestedBlocks; }
    // Blocks through which settled filters were held, for diagnostics and
    // tests.
    std::int64_t getHeldBlockCount() const { return mHeldBlocks; }
    // Base-rate samples of input a round trip that may rest keeps: over
    // them the slowest pole of the product's steep half-band filter (0.9724
    // a base-rate sample) falls by 1e-25.
    static constexpr std::int32_t kHistory = 2048;

private:
    // Samples a chunk holds at the high rate: long enough that the kernels'
    // start and end of a call weigh little, short enough that a chunk's two
    // channels stay in the cache.
    static constexpr std::int32_t kChunkAtHighRate = 1024;
    // Most stages a chain that runs in chunks has in either direction.
    static constexpr std::int32_t kMaxChunkedStages = 3;
    // Samples at the high rate of a chunk of settleOneByOne (a
    // downsampler's input is at that rate), in block buffers as the kernels
    // expect, of a size every block uses.
    static constexpr std::int32_t kOneByOnePart = 256;

    // Adds one pair; false (with nothing added) when a child cannot be made.
    bool addPair();
    // A pair of one direction at `index`, with the steep filter when it is
    // the first; false (with nothing added) as addPair.
    bool insertPair(bool up, std::int32_t index, bool steep);
    // Set-up: the children of such a pair, made as spares.
    bool addSparePair(bool up, bool steep);
    // Adds or removes one stage of a round trip at the high rate.
    bool growRoundTrip();
    void shrinkRoundTrip();
    struct CChainPair {
        CModFilterIIRModule* a;
        CModFilterIIRModule* b;
        ZOLMAHalfBandPairFn kernel;
    };
    // The children as two paired channels' kernels: up pairs first, then
    // down pairs; the input is 2^inShift and the output 2^outShift samples
    // a base-rate sample.
    struct CChain {
        std::int32_t ups = 0;
        std::int32_t downs = 0;
        std::int32_t inShift = 0;
        std::int32_t outShift = 0;
        CChainPair filters[2 * kMaxChunkedStages];
        CModDecimator* decimators[kMaxChunkedStages];
    };
    // False where a child has something to update or does not run as two
    // paired channels: the block then runs child by child.
    bool findChain(CChain& chain);
    // `n` base-rate samples of `in` through the chain into `out` (null: the
    // output is dropped); `start` on the first run of a block.
    void runChain(const CChain& chain, const double* const in[2], std::int32_t n, double* const out[2], bool start);
    // The block through the chain, or (resting) the delayed input, with the first
    // child's input taken and kept as history where the round trip may rest.
    void runChainBlock(const CChain& chain, bool rest);
    // `n` samples of the input `delay` samples ago into `out`: the kept
    // history, then `in`.
    void delayedInput(const double* const in[2], std::int32_t n, std::int32_t delay, double* const out[2]) const;
    void keepHistory(const double* const in[2], std::int32_t n);
    void resetChildren();
    // The filters started afresh and run on the kept history.
    void replayHistory(const CChain& chain);
    // True when settleOneByOne can run the children: each a rate changer
    // (counted in `ups` and `downs`) or a filter with nothing to update.
    bool oneByOneShape(std::int32_t& ups, std::int32_t& downs) const;
    // The same for children that run one by one (one channel, say).
    void settleOneByOne(std::int32_t ups, std::int32_t downs);
    // After a settling: the filters are held from now while the input stays
    // at the first sample (`settled` false: they are not).
    void hold(bool settled);
    // Every input sample of the block is the first input, bit for bit.
    bool inputAtHeldValue() const;
    // While held and `eligible` and the input at that value, the block's
    // outputs are those of the settling's last sample, the filters
    // untouched; true when so. The input is 2^inShift and the output
    // 2^outShift samples a base-rate sample.
    bool holdsSettledState(bool eligible, bool atHeldValue, std::int32_t inShift, std::int32_t outShift);
    // The first input sample of each channel, while a settling is owed.
    void keepFirstInput();
    // The filters started afresh and run on the first input held for
    // kHistory samples: the state a long run of that value leaves.
    void settle(const CChain& chain);
    // The rounded range of a key's parameter; false when it has none (a key
    // that is not renamed to a parameter of its own).
    bool keyRange(std::int32_t key, std::int32_t& lo, std::int32_t& hi) const;
    // The most stages any pair of values in the keys' ranges asks for.
    std::int32_t maxStages() const;

    CProcessKeys<kKeyCount> mKeys;
    bool mUpsampler = false;
    bool mRoundTrip = false;
    CAudioProcessDefBase* mInterpolator = nullptr;
    CAudioProcessDefBase* mDecimator = nullptr;
    std::int64_t mChunkedBlocks = 0;
    std::int64_t mRestedBlocks = 0;
    // Two channels of kHistory samples each (empty where the round trip
    // never rests), a ring written at mHistoryAt; mHistoryCount hold the
    // input since the chain last started afresh.
    std::vector<double> mHistory;
    std::int32_t mHistoryAt = 0;
    std::int32_t mHistoryCount = 0;
    bool mResting = false;
    // After a reset, the first block's first input settles the filters (see
    // processBlock).
    bool mSettleOwed = false;
    double mFirstInput[2] = {};
    // Settled filters run on a constant can fall into a cycle of rounding
    // (a period of two samples) rather than a fixed point, so their state
    // would depend on how many samples of it they ran. They are held
    // instead: while the input stays at the value they settled on, nothing
    // runs and the output repeats the settling's last sample, so the first
    // other sample meets the same state however long the rest lasted.
    bool mHeld = false;
    std::int32_t mHeldCount = 0;
    double mHeldOutput[2][1 << kMaxChunkedStages] = {};
    std::int64_t mHeldBlocks = 0;
    CAudioProcessDefBase* mSteepUp = nullptr;
    CAudioProcessDefBase* mSteepDown = nullptr;
    CAudioProcessDefBase* mSoft = nullptr;
};

}  // namespace qor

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
// leaves the cache. Owned by its container; audio thread.
#include <cstdint>

#include "Audio/Processes/CModProcessSeq.h"
#include "Audio/Processes/CProcessKeys.h"

namespace qor {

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
    void processBlock() override;

    // The stages that key values k0 and k1 (already rounded) ask for.
    static std::int32_t stagesFor(std::int32_t k0, std::int32_t k1);
    bool isUpsampler() const { return mUpsampler; }
    bool isRoundTrip() const { return mRoundTrip; }
    // Blocks run in chunks, for diagnostics and tests.
    std::int64_t getChunkedBlockCount() const { return mChunkedBlocks; }

private:
    // Samples a chunk holds at the high rate: long enough
    // that the kernels' start and end of a call weigh little, short enough
    // that a chunk's two channels stay in the cache.
    static constexpr std::int32_t kChunkAtHighRate = 1024;
    // Most stages a chain that runs in chunks has in either direction.
    static constexpr std::int32_t kMaxChunkedStages = 3;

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
    // The block in chunks; false, with nothing run, where a child has
    // something to update or does not run as two paired channels.
    bool runInChunks();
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
    CAudioProcessDefBase* mSteepUp = nullptr;
    CAudioProcessDefBase* mSteepDown = nullptr;
    CAudioProcessDefBase* mSoft = nullptr;
};

}  // namespace qor

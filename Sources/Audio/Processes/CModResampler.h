#pragma once
// Changes the rate of its channels by 2^s, s chosen by two parameters: a
// sequence of rate changer and low-pass filter pairs made from run-time
// templates of the shared root, grown and shrunk pair by pair at the end
// that faces the higher rate so the other pairs keep their state. Every pair
// the keys' ranges allow is made at set-up and kept while unused, so a
// factor change only rewires. Owned by its container; audio thread.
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

    // The stages that key values k0 and k1 (already rounded) ask for.
    static std::int32_t stagesFor(std::int32_t k0, std::int32_t k1);
    bool isUpsampler() const { return mUpsampler; }

private:
    // Adds one pair; false (with nothing added) when a child cannot be made.
    bool addPair();
    // The rounded range of a key's parameter; false when it has none (a key
    // that is not renamed to a parameter of its own).
    bool keyRange(std::int32_t key, std::int32_t& lo, std::int32_t& hi) const;
    // The most stages any pair of values in the keys' ranges asks for.
    std::int32_t maxStages() const;

    CProcessKeys<kKeyCount> mKeys;
    bool mUpsampler = false;
    CAudioProcessDefBase* mRateChanger = nullptr;
    CAudioProcessDefBase* mSteepUp = nullptr;
    CAudioProcessDefBase* mSteepDown = nullptr;
    CAudioProcessDefBase* mSoft = nullptr;
};

}  // namespace qor

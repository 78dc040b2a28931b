#pragma once
// The filter kernels' part of a kernel context: one kernel set per key, made
// by the first generator that needs it and shared by every stage of that
// kind. Kept by the context (the instance's block-buffer arena) under key
// 65535 and deleted with it; audio thread only.
#include <cstdint>

#include "Audio/ZOLMA/CZOLMAContextWorkspace.h"
#include "Audio/ZOLMA/ZOLMAKernel.h"
#include "Core/COrderedMap.h"

namespace qor {

class CZOLMAFilterWorkspace : public CZOLMAContextWorkspace {
public:
    static constexpr std::int32_t kContextKey = CBlockBufferArena::kFilterWorkspaceKey;

    // Kernel-set keys.
    static constexpr std::int32_t kAllpass6 = 0;
    static constexpr std::int32_t kHalfBand1 = 1;  // 1..8: k coefficients per branch
    static constexpr std::int32_t kMaxHalfBandCoefficients = 8;
    static constexpr std::int32_t kLowPass1 = 9;
    static constexpr std::int32_t kHighPass1 = 10;
    static constexpr std::int32_t kBiquad = 11;  // 11..15: numerator forms common, lp, hp, bp, notch
    static constexpr std::int32_t kHighPass1Gain = 16;
    static constexpr std::int32_t kKeyCount = 17;

    explicit CZOLMAFilterWorkspace(CBlockBufferArena* context) : mContext(context) {}
    ~CZOLMAFilterWorkspace() override = default;

    // The workspace of `context`, made and stored there on first use.
    static CZOLMAFilterWorkspace* get(CBlockBufferArena* context);
    // The set of `key` in `context`'s workspace; null without a context or
    // for a key outside 0..16.
    static const ZOLMAKernelSet* kernelSet(CBlockBufferArena* context, std::int32_t key);

    // The set of `key`, made on first request; null outside 0..16.
    const ZOLMAKernelSet* getKernelSet(std::int32_t key);
    std::int32_t getSetCount() const { return mSets.count(); }
    CBlockBufferArena* getContext() const { return mContext; }

private:
    COrderedMap<std::int32_t, ZOLMAKernelSet> mSets;
    CBlockBufferArena* mContext;
};

}  // namespace qor

/*
 * Turns a small integer key into a set of kernel descriptors and a state size. A request finds or
 * creates the workspace in its context, then looks the key up in a map that is filled from a
 * constant recipe table on first use.
 */
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"

#include "Audio/CBlockBufferArena.h"
#include "Audio/ZOLMA/ZOLMAFilterKernels.h"

namespace qor {

namespace {

// Where each key's kernels sit in the descriptor tables.
struct CSetRecipe {
    const ZOLMAKernelDesc* table;
    std::int32_t init;
    std::int32_t update;
    std::int32_t process;
    std::int32_t stateBytes;
};

// Each k takes two neighbouring descriptors, the first serving as both init and update: k = 3
// gives 4, 4 and 5, with 80 * 3 + 80 = 320 state bytes.
constexpr CSetRecipe halfBand(std::int32_t k) {
    return {ZOLMA_hbfKernels, 2 * (k - 1), 2 * (k - 1), 2 * (k - 1) + 1, 80 * k + 80};
}

// The row number is the key, so the rows must stay in the order of the key constants.
constexpr CSetRecipe kRecipes[CZOLMAFilterWorkspace::kKeyCount] = {
    {ZOLMA_apf1Kernels, 0, 0, 1, 144},
    halfBand(1),
    halfBand(2),
    halfBand(3),
    halfBand(4),
    halfBand(5),
    halfBand(6),
    halfBand(7),
    halfBand(8),
    {ZOLMA_lphp1Kernels, 0, 1, 2, 128},
    {ZOLMA_lphp1Kernels, 0, 1, 3, 128},
    {ZOLMA_tarsenKernels, 0, 1, 2, 224},
    {ZOLMA_rbjKernels, 0, 1, 3, 224},
    {ZOLMA_rbjKernels, 0, 1, 4, 224},
    {ZOLMA_rbjKernels, 0, 1, 5, 224},
    {ZOLMA_rbjKernels, 0, 1, 6, 224},
    {ZOLMA_lphp1Kernels, 0, 1, 4, 128},
};

}  // namespace

CZOLMAFilterWorkspace* CZOLMAFilterWorkspace::get(CBlockBufferArena* context) {
    // The cast is unchecked, so nothing of another type may be stored under this key.
    if (auto* found = static_cast<CZOLMAFilterWorkspace*>(context->getObject(kContextKey))) return found;
    auto* made = new CZOLMAFilterWorkspace(context);
    context->setObject(kContextKey, made);
    return made;
}

const ZOLMAKernelSet* CZOLMAFilterWorkspace::kernelSet(CBlockBufferArena* context, std::int32_t key) {
    return context ? get(context)->getKernelSet(key) : nullptr;
}

const ZOLMAKernelSet* CZOLMAFilterWorkspace::getKernelSet(std::int32_t key) {
    if (key < 0 || key >= kKeyCount) return nullptr;
    bool inserted = false;
    auto* node = mSets.findOrInsert(key, &inserted);
    if (inserted) {
        const CSetRecipe& r = kRecipes[key];
        node->value = {&r.table[r.init], &r.table[r.update], &r.table[r.process], r.stateBytes};
    }
    return &node->value;
}

}  // namespace qor

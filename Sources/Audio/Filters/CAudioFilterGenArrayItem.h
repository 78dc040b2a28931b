#pragma once
// "audio:fltgen-array-item": gives a generator ("gen") a number ("index")
// in its parent generator array. Read once at init; lives in the tree.
#include <cstdint>

#include "Core/CObject.h"

namespace qor {

class CAudioFilterGen;

class CAudioFilterGenArrayItem : public CObject {
public:
    static CObject* create();
    // The parent must be a generator array; resolves "gen" (required) and
    // reads "index" (0 when absent).
    [[nodiscard]] CError* init() override;

    CAudioFilterGen* getGen() const { return mGen; }
    std::int32_t getIndex() const { return mIndex; }

private:
    CAudioFilterGen* mGen = nullptr;
    std::int32_t mIndex = 0;
};

}  // namespace qor

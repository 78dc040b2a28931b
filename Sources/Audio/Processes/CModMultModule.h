#pragma once
// Sample-wise product (a * b), quotient (a / b) or inverted product
// ((1 - b) * a) of input channel 0 (a) and the matching channel of port 1
// (b), chosen by the definition's "is-inverted" and "is-division"; without
// b the input passes on unchanged. Owned by its terminal; audio thread.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/Processes/CModSecondInput.h"

namespace qor {

class CModMultModule : public CAudioModule {
public:
    enum Operation : std::int32_t { kProduct = 0, kQuotient = 1, kInvertedProduct = 2 };

    void initialize() override;
    void updateParams() override;
    void process() override;

    std::int32_t getOperation() const { return mOperation; }

private:
    std::int32_t mOperation = kProduct;
    CModSecondInput mSecond;
};

}  // namespace qor

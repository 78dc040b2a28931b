/*
 * Builds one stage of six first-order allpass coefficients from a fixed table of break values.
 * init picks the table column through the type, and generate scales that column to the sample rate
 * and hands the result to appendStage with an empty second list. init must succeed before generate
 * runs, since mType indexes the table without another check.
 */
#include "Audio/Filters/CAudioFilterAPF1Gen.h"

#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"

namespace qor {

namespace {

// Break values per section, divided by the sample rate directly: type 0, type 1.
constexpr double kBreaks[CAudioFilterAPF1Gen::kSections][2] = {
    {17.007011830208345, 59.017959590337846}, {129.17600673030512, 262.343406926996},
    {525.775375708461, 1052.8560831644886},   {2109.1757722295597, 4223.577583838366},
    {8464.591006904155, 17190.389734991033},  {37626.43738022202, 130538.42435798004},
};

}  // namespace

CObject* CAudioFilterAPF1Gen::create() { return new CAudioFilterAPF1Gen; }

CError* CAudioFilterAPF1Gen::init() {
    if (CError* error = CAudioFilterGen::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error =
            readType(kTypeCount, "@qorstr_CAudioFilterAPF1Gen_init_FilterTypeError Invalid filter type '%1' specified.",
                     mType)) {
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

void CAudioFilterAPF1Gen::generate(CFilterProgram& program, const CFilterGenParams&, CBlockBufferArena* context,
                                   double sampleRate) {
    double c[kSections];
    for (std::int32_t j = 0; j < kSections; ++j) {
        const double g = kBreaks[j][mType] / sampleRate;
        // For a positive g the coefficient stays between -1 and 1. At 48000 Hz the first type-0
        // break gives g of about 0.000354 and c of about -0.99929. A rate of 0 makes c not a
        // number, which appendStage rejects.
        c[j] = (g - 1.0) / (g + 1.0);
    }
    appendStage(program, context, CZOLMAFilterWorkspace::kAllpass6, c, kSections, nullptr, 0);
}

}  // namespace qor

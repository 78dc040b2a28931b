/*
 * Rounds the base class's normalized-to-plain result to a whole number, overriding that direction
 * only.
 */
#include "Audio/Converters/CAudioParamConverterRound.h"

namespace qor {

double CAudioParamConverterRound::normalizedToPlain(const CAudioParamInfo& info, std::int32_t c, double x) const {
    return roundHalfAway(CAudioParamConverter::normalizedToPlain(info, c, x));
}

}  // namespace qor

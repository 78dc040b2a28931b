/*
 * Computes a destination element from the matching element of the first source, either as a
 * reciprocal or mirrored in the source's normalized range. init settles the choice once;
 * computeElement then returns how many values it wrote to out.
 */
#include "Audio/ParamFilters/CAudioParamFilterInvert.h"

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CObject.h"

namespace qor {

CError* CAudioParamFilterInvert::init(CObject* owner, CAudioParamCollector* collector,
                                      const CStringList& sourceNames, const CStringList& destinationNames) {
    if (CError* error = CAudioParamFilter::init(owner, collector, sourceNames, destinationNames)) {
        return CError::add(error, QOR_ERR_LOC);
    }
    // Read only after the base has accepted the names; without an owner the filter mirrors.
    mDivision = owner && owner->getAttrBool("is-division");
    return nullptr;
}

std::int32_t CAudioParamFilterInvert::computeElement(const CParamRecord* sources, std::int32_t group,
                                                     std::int32_t element, double* out) {
    const CParamRecord& source = sources[0];
    const double x = holdsValues(source) ? valueOf(source, group, element) : 0.0;
    if (mDivision) {
        out[0] = 1.0 / x;
        return 1;
    }
    const CAudioParamConverter* converter = source.info ? source.info->getConverter(0) : nullptr;
    // Without a converter there is no range to mirror in: the destination
    // keeps its value.
    if (!converter) return 0;
    // With a converter linear over 0 to 10, an x of 3 normalizes to 0.3, and the mirrored 0.7
    // comes back as 7.
    const double normalized = converter->plainToNormalized(*source.info, 0, x);
    out[0] = converter->normalizedToPlain(*source.info, 0, 1.0 - normalized);
    return 1;
}

}  // namespace qor

/*
 * Seeds a generator with the next value drawn from the shared source.
 */
#include "Other/CRandomGenerator.h"

#include "Core/Application.h"

namespace qor {

void CRandomGenerator::seedFrom(CRandomSeedSource& source) { seed(source.next()); }

}  // namespace qor

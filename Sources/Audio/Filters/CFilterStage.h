#pragma once
// One stage of a filter program: its coefficient lists, how they are laid out
// and, when it was generated with a kernel context, the kernel set that runs
// it. Pool block, zeroed when made, owned by its program; used by one thread
// at a time.
#include <cstdint>

#include "Core/CPoolArray.h"

struct ZOLMAKernelSet;

namespace qor {

struct CFilterStage {
    const ZOLMAKernelSet* kernelSet;  // null without context, and for tap lists
    CPoolList<double> listA;          // numerator, section or tap coefficients
    CPoolList<double> listB;          // denominator or second-branch coefficients
    // The kernel key the lists are laid out for, plus one; 0 for tap lists.
    // Kept without a context too, so a response view reads the lists right.
    std::int32_t layout;
};

// Destroys stages[count − 1] down to stages[first]: their lists' storage,
// then the stage blocks.
void destroyFilterStages(CFilterStage** stages, std::int32_t count, std::int32_t first);

}  // namespace qor

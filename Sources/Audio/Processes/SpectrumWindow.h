#pragma once
// The analysis windows of the spectrum module and the editor's spectrum
// display: periodic windows scaled so that a sine of amplitude A centred on a
// bin shows magnitude A/√2 there. Pure function, any thread.
#include <cstdint>

namespace qor {

// Fills window[0 .. n−1]: type 0 Hann, 1 Blackman, 2 squared Nuttall,
// 3 square root of a sine, any other type Blackman at the Hann scale.
void buildSpectrumWindow(std::int32_t type, double* window, std::int32_t n);

}  // namespace qor

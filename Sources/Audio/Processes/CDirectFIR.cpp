/*
 * Convolves blocks with a short tap list in the time domain. init copies the taps and reserves the
 * ring; process fills the ring first if a reset is pending, then works sample by sample while the
 * write position walks downwards, so older samples lie above newer ones.
 */
#include "Audio/Processes/CDirectFIR.h"

#include <algorithm>

#include "Audio/CBlockBuffer.h"

namespace qor {

bool CDirectFIR::init(CBlockBufferRow* row, const double* taps, std::int32_t count) {
    // Released first, so a second init leaks nothing and a refused one does not keep the old taps.
    release();
    if (count < 1 || !taps) return false;
    mCount = count;
    mTaps = allocBlockBuffer(row, count * static_cast<std::int32_t>(sizeof(double)));
    std::copy(taps, taps + count, mTaps);
    mRing = allocBlockBuffer(row, 2 * count * static_cast<std::int32_t>(sizeof(double)));
    mResetPending = true;
    return true;
}

void CDirectFIR::release() {
    releaseBlockBuffer(&mTaps);
    releaseBlockBuffer(&mRing);
    mTaps = nullptr;
    mRing = nullptr;
    mCount = 0;
}

void CDirectFIR::process(const double* input, double* output, std::int32_t n, bool add) {
    if (n <= 0 || mCount < 1) return;
    const std::int32_t count = mCount;
    if (mResetPending) {
        // The filter starts as if the first sample had been there all along, so no step from zero
        // runs through the taps.
        std::fill(mRing, mRing + 2 * count, input[0]);
        mPosition = count - 1;
        mResetPending = false;
    }
    const double* taps = mTaps;
    for (std::int32_t i = 0; i < n; ++i) {
        mRing[mPosition] = input[i];
        // The second copy spares the sum a wrap: with 4 taps and position 3 it reads slots 3 to 6,
        // where 4 to 6 mirror 0 to 2.
        mRing[mPosition + count] = input[i];
        const double* history = mRing + mPosition;
        double sum = 0.0;
        for (std::int32_t j = 0; j < count; ++j) sum += taps[j] * history[j];
        output[i] = add ? output[i] + sum : sum;
        mPosition = mPosition == 0 ? count - 1 : mPosition - 1;
    }
}

}  // namespace qor

/*
 * Combines linear meter values by sum, maximum, minimum, average or root mean square, and connects
 * a host's listener children to this object. Combiner takes a fixed list in one pass, while
 * Running follows single changes and tells its caller when to start over. init reads the two modes
 * first, so an invalid mode text stops it before a listener is attached.
 */
#include "UI/CLevelMeterListenerOwner.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CValueList.h"

namespace qor {

namespace {

// Indexed by the ComboMode values, so the order of the texts must match the enum.
constexpr const char* kMeterModeTexts[] = {"sum", "max", "min", "avg", "rms"};

}  // namespace

CLevelMeterListenerOwner::~CLevelMeterListenerOwner() = default;

std::int32_t CLevelMeterListenerOwner::parseComboMode(const CString& text) {
    for (std::int32_t mode = kComboSum; mode <= kComboRms; ++mode) {
        if (text == kMeterModeTexts[mode]) return mode;
    }
    return -1;
}

// For avg mResult holds the plain sum and for rms the sum of squares, so the division waits until
// here: 3 and 4 give 3.5 as avg and sqrt(25 / 2), about 3.54, as rms.
bool CLevelMeterListenerOwner::Combiner::result(double& result) const {
    if (mCount <= 0) return false;
    switch (mMode) {
    case kComboSum:
    case kComboMax:
    case kComboMin: result = mResult; break;
    case kComboAvg: result = mResult / mCount; break;
    case kComboRms: result = std::sqrt(mResult / mCount); break;
    default: result = 0.0; break;
    }
    return true;
}

void CLevelMeterListenerOwner::Running::begin(std::int32_t mode) {
    mMode = mode;
    mCount = 0;
    mSteps = 0;
    mTotal = mode == kComboMax ? -kFarOff : mode == kComboMin ? kFarOff : 0.0;
    mLargest = 0.0;
}

// A false return may leave mTotal and mSteps already changed, so the values must go through begin
// and add again before the result is used.
bool CLevelMeterListenerOwner::Running::replace(double before, double after) {
    if (!std::isfinite(before) || !std::isfinite(after) || !std::isfinite(mTotal)) return false;
    switch (mMode) {
    case kComboSum:
    case kComboAvg:
    case kComboRms: {
        // Rounding errors pile up with each change in place; 64 are taken and the 65th asks for a
        // rebuild.
        if (++mSteps > kRunningSteps) return false;
        const bool squares = mMode == kComboRms;
        const double in = squares ? after * after : after;
        const double out = squares ? before * before : before;
        mTotal += in - out;
        const double size = std::fabs(in);
        if (size > mLargest) mLargest = size;
        // Below this share of its largest term the running total has lost
        // too many digits to cancellation.
        constexpr double kLeastShare = 1.0 / 1024.0;
        // With a largest term of 1024 a total of 1.0 still passes and 0.9 does not; mLargest does
        // not shrink until begin.
        return std::isfinite(mTotal) && std::fabs(mTotal) >= mLargest * kLeastShare;
    }
    case kComboMax:
        if (after > mTotal) {
            mTotal = after;
            return true;
        }
        // When the maximum itself shrinks the new one is unknown: with 5 and 3, changing 5 to 2
        // returns false, while changing 3 to 2 returns true.
        return before < mTotal || after == before;
    case kComboMin:
        if (after < mTotal) {
            mTotal = after;
            return true;
        }
        return before > mTotal || after == before;
    default: return true;
    }
}

bool CLevelMeterListenerOwner::Running::result(double& result) const {
    if (mCount <= 0) return false;
    switch (mMode) {
    case kComboSum:
    case kComboMax:
    case kComboMin: result = mTotal; break;
    case kComboAvg: result = mTotal / mCount; break;
    case kComboRms: result = std::sqrt(mTotal / mCount); break;
    default: result = 0.0; break;
    }
    return true;
}

bool CLevelMeterListenerOwner::combine(std::int32_t mode, const double* values, std::int32_t count, double& result) {
    Combiner combiner(mode);
    for (std::int32_t i = 0; i < count; ++i) combiner.add(values[i]);
    return combiner.result(result);
}

CError* CLevelMeterListenerOwner::readComboModes(CObject& host) {
    layoutChanged = true;
    const std::int32_t level = parseComboMode(host.getAttrString("combo-mode"));
    if (level < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode.");
    }
    comboMode = level;
    const std::int32_t peak = parseComboMode(host.getAttrString("combo-mode-peak"));
    if (peak < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CLevelMeterBase_init_InvalidComboModePeak Invalid peak combo mode.");
    }
    peakComboMode = peak;
    return nullptr;
}

CError* CLevelMeterListenerOwner::init(CObject& host) {
    if (CError* error = readComboModes(host)) return CError::add(error, QOR_ERR_LOC, host.getFullName());
    CValueList* channels = nullptr;
    CValueList* labels = nullptr;
    if (host.getAttrBool("use-channel-routing")) {
        if (CError* error = host.findObjectByAttr("audio-channels-list", channels, false))
            return CError::add(error, QOR_ERR_LOC, host.getFullName());
        if (CError* error = host.findObjectByAttr("audio-in-channel-labels", labels, false))
            return CError::add(error, QOR_ERR_LOC, host.getFullName());
    }
    for (std::int32_t i = 0; i < host.getChildCount(); ++i) {
        // Other children are skipped, so the index handed over is a position in listeners: with a
        // plain object between two listeners, the second one gets index 1.
        auto* listener = dynamic_cast<CLevelMeterListener*>(host.getChild(i));
        if (!listener) continue;
        listeners.append(listener);
        listener->attach(listeners.count - 1, channels, labels);
    }
    return nullptr;
}

}  // namespace qor

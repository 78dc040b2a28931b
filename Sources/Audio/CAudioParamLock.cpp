#include "Audio/CAudioParamLock.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"

namespace qor {

CAudioParamLock::CAudioParamLock(CAudioParam* param, CAudioParamLock* outer)
    : mParam(param), mOuter(outer ? (outer->mOuter ? outer->mOuter : outer) : nullptr) {
    if (mOuter) return;
    // The section count first, so the collector's deferred calls wait for
    // this lock to end.
    if (CAudioParamCollector* collector = mParam->getCollector()) collector->beginChange(0);
    mParam->lockValues();
}

CAudioParamLock::~CAudioParamLock() {
    if (mOuter) return;
    mParam->unlockValues();
    if (CAudioParamCollector* collector = mParam->getCollector()) collector->endChange(0);
}

}  // namespace qor

#pragma once
// Derives the values of some parameters from others: every change of a
// source parameter reaches the filter inside that change, under the source's
// lock. Owned by the process that attached it. This is the part the
// parameters call; the filter kinds build on it.
#include "Core/CCheckedObject.h"

namespace qor {

class CAudioParamChange;
class CAudioParamLock;
struct CAudioParamChangeContext;

class CAudioParamFilter : public CCheckedObject {
public:
    CAudioParamFilter() = default;
    CAudioParamFilter(const CAudioParamFilter&) = delete;
    CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;
    virtual ~CAudioParamFilter();

    // A source changed; `lock` is the changed parameter's token.
    virtual void onSourceChanged(CAudioParamLock* lock, const CAudioParamChange& change,
                                 CAudioParamChangeContext* context);
};

}  // namespace qor

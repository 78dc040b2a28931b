#pragma once
// The posting side of an event thread: carries argument sets from any thread
// to the thread that owns a part of the tree, where its handler object runs
// them later. Owned by that handler object; `post` may be called from any
// thread and never waits for the call to run.
#include "Core/CCheckedObject.h"

namespace qor {

class CAttrMap;
class CError;

class CObjectEventBridge : public CCheckedObject {
public:
    virtual ~CObjectEventBridge();

    // Queues a copy of `args` for the owning thread; the caller keeps `args`.
    [[nodiscard]] virtual CError* post(const CAttrMap& args) = 0;

protected:
    // The pool-allocated copy a bridge keeps of a posted argument set, and
    // its release.
    static CAttrMap* copyArgs(const CAttrMap& args);
    static void freeArgs(CAttrMap* args);
};

}  // namespace qor

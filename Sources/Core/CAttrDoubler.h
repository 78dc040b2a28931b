#pragma once
// Tree object "core:attr-doubler": writes its own "value" into the attribute
// named by "attr" of every object listed in "target", so one attribute drives
// the same attribute of many objects. Runs on the thread that loads and
// drives its tree; owned by its parent; it never owns its targets.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

class CAttrDoubler : public CObject {
public:
    CAttrDoubler() = default;
    ~CAttrDoubler() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Resolves the "target" list once and keeps the "attr" name.
    [[nodiscard]] CError* init() override;
    // Handler of "value": sets the attribute on every target, in list order.
    [[nodiscard]] virtual CError* onValue(CAttrValue& value);

    std::int32_t getTargetCount() const { return mTargets.count; }
    // The object resolved for list entry `index` (0 to count − 1) at init or
    // at the last mirroring.
    CObject* getTarget(std::int32_t index) const { return mTargets[index]; }

private:
    CPoolList<CObject*> mTargets;
    // The list entries as written, resolved again before each use so that a
    // target released since is never touched.
    CStringList mTargetPaths;
    // The "attr" text as init found it.
    CString mTargetAttr;
    bool mHasTargetAttr = false;
};

}  // namespace qor

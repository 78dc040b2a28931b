/*
 * Reads the attributes shared by process definitions, resolves parameter names relative to a
 * process, and publishes a definition's parameters to the collector. registerParams() works from
 * the entries that the base class gathers in initChilds(), so it finds nothing to publish before
 * that has run.
 */
#include "Audio/CAudioProcessDefBase.h"

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Core/CError.h"

namespace qor {

CError* CAudioProcessDefBase::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());

    mMultibandFreqParam = getAttrString("multiband-freq-param");
    mMultibandCountParam = getAttrString("multiband-count-param");
    mStackParam = getAttrString("stack-param");
    mStacked = getAttrBool("is-stacked");
    mSmoothUpdate = getAttrBool("is-smooth-update");
    mStackIndexShift = getAttrInt("stack-index-shift");
    mMultiband = getAttrBool("is-multiband");
    mTerminalWhole = getAttrBool("is-terminal-whole");
    mTerminalGrouped = getAttrBool("is-terminal-grouped");
    mChannelStack = getAttrBool("is-channel-stack");
    mPrototype = getAttrBool("is-prototype");
    mOutOfOrder = getAttrBool("is-outoforder");
    mBypassStateId = getAttrInt("bypass-state-id");
    mRestStateId = getAttrInt("rest-state-id");
    mCompInput = getAttrBool("is-comp-input");
    const CString& combo = getAttrString("input-combo-mode");
    // An absent or unknown mode falls back to the sum instead of failing the load.
    mInputComboMode = combo.equals("avg") ? kComboAvg : combo.equals("max") ? kComboMax : kComboSum;

    if (mStackIndexShift < 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index shift value "
                           "'%1' specified.",
                           CString::fromInt(mStackIndexShift));
    }
    return nullptr;
}

CString CAudioProcessDefBase::resolveName(const CString& base, const CString& name) {
    const std::int32_t n = name.length();
    if (n > 0 && name[0] == '/') return CString(name, 1, -1);

    CString result(base);
    std::int32_t i = 0;
    // Each "^" cuts at the last dot: "a.b.c" becomes "a.b", then "a". With no dot left the result
    // is empty, and further "^" keep it so.
    for (; i < n && name[i] == '^'; ++i) {
        const std::int32_t dot = result.findLast(".");
        result = dot >= 0 ? CString(result, 0, dot) : CString();
    }
    // Nothing follows the carets, so the shortened base is the answer: "a.b" + "^" = "a". An empty
    // name likewise returns the base itself.
    if (i == n) return result;
    // A dot already present in the name serves as the separator, so "^.c" and "^c" both turn "a.b"
    // into "a.c".
    if (name[i] != '.') result += ".";
    result += i == 0 ? name : CString(name, i, -1);
    return result;
}

void CAudioProcessDefBase::registerParams(const CString& processName, CAudioParamCollector* collector) {
    if (!collector) return;
    for (std::int32_t i = 0; i < getParamCount(); ++i) {
        const CParamEntry& entry = getParam(i);
        const CAudioParamInfo& info = entry.param->getInfo();
        if (!info.isGlobal) continue;
        // Relative names begin with a dot, so plain joining gives the full name: "comp" + ".gain"
        // = "comp.gain".
        CString name(processName);
        name += entry.relativeName;
        // A renamed parameter is skipped before getParam(), so nothing is requested or bound under
        // its old name.
        if (collector->isParamRemapped(name)) continue;
        // The graph is being built, so no audio thread reads the copy yet.
        CAudioParamChangeContext context;
        context.applyNow = true;
        collector->getParam(name)->setInfo(&info, nullptr, &context);
    }
    for (std::int32_t i = 0; i < getSharedStorageCount(); ++i) {
        const CSharedStorageEntry& entry = getSharedStorage(i);
        CString name(processName);
        name += entry.relativeName;
        // The collector receives the storage's own store and data name rather than a parameter
        // description.
        collector->addSharedParam(name, entry.storage->getStore(), entry.storage->getDataName());
    }
}

}  // namespace qor

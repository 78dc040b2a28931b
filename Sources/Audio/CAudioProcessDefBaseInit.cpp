/*
 * Sorts the parameter-related children of a process definition into lists and a map, giving
 * parameters and shared storages names relative to the process. initChilds() handles the direct
 * children and passes plain group objects to sortGroup(), which adds the group's name in front.
 * The small entry records are owned here, while the definitions they point to are borrowed from
 * the object tree. The find methods search these results, so they are useful only after
 * initChilds().
 */
#include "Audio/CAudioProcessDefBaseInit.h"

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Core/CError.h"

namespace qor {

namespace {

// Builds the relative name with its leading dot: "gain" and an empty tail give ".gain", "eq" and
// "gain" give ".eq.gain".
CString dotted(const CString& head, const CString& tail) {
    CString name(".");
    name += head;
    if (!tail.isEmpty()) {
        name += ".";
        name += tail;
    }
    return name;
}

}  // namespace

CAudioProcessDefBaseInit::~CAudioProcessDefBaseInit() { freeLists(); }

// Deletes only the entry records made by the append methods. Module parameters and remaps are
// stored as direct pointers to children, so for them dropping the containers is enough.
void CAudioProcessDefBaseInit::freeLists() {
    mModuleParams.destroy();
    mRemaps.clear();
    for (std::int32_t i = mSharedStorages.count - 1; i >= 0; --i) delete mSharedStorages[i];
    mSharedStorages.clear();
    for (std::int32_t i = mFilters.count - 1; i >= 0; --i) delete mFilters[i];
    mFilters.clear();
    for (std::int32_t i = mParams.count - 1; i >= 0; --i) delete mParams[i];
    mParams.clear();
}

void CAudioProcessDefBaseInit::appendSharedStorage(CAudioParamSharedStorage* storage, const CString& relativeName) {
    CSharedStorageEntry* entry = new CSharedStorageEntry;
    entry->storage = storage;
    entry->relativeName = relativeName;
    mSharedStorages.append(entry);
}

void CAudioProcessDefBaseInit::appendFilter(CAudioParamFilterDef* filter, const CString& scopePath) {
    CFilterEntry* entry = new CFilterEntry;
    entry->filter = filter;
    entry->scopePath = scopePath;
    mFilters.append(entry);
}

void CAudioProcessDefBaseInit::appendParam(CAudioParamDef* param, const CString& relativeName) {
    CParamEntry* entry = new CParamEntry;
    entry->param = param;
    entry->relativeName = relativeName;
    mParams.append(entry);
}

CError* CAudioProcessDefBaseInit::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Makes a repeated call start afresh instead of adding duplicates. It comes after the base
    // step, so a failure there leaves the earlier lists untouched.
    freeLists();

    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (auto* alloc = dynamic_cast<CAudioParamAllocDef*>(child)) {
            // Two children with the same index share one node, and the later one replaces the
            // earlier.
            mModuleParams.findOrInsert(alloc->getIndex())->value = alloc;
        } else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(child)) {
            mRemaps.append(remap);
        } else if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child)) {
            appendSharedStorage(storage, dotted(storage->getAttrString("param"), CString::empty));
        } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child)) {
            // An empty scope path marks a filter placed directly under the process; one inside a
            // group gets the group's dotted name in sortGroup().
            appendFilter(filter, CString::empty);
        } else if (auto* param = dynamic_cast<CAudioParamDef*>(child)) {
            appendParam(param, dotted(param->getShortName(), CString::empty));
        } else if (child->getTag().equals("core:object")) {
            // Reached only by a child that matched none of the types above, so the tag alone does
            // not turn a parameter object into a group.
            sortGroup(child);
        }
    }
    return nullptr;
}

void CAudioProcessDefBaseInit::sortGroup(CObject* group) {
    // Grouping is one level deep: only these three kinds count inside it.
    const CString groupName = group->getShortName();
    for (std::int32_t i = 0; i < group->getChildCount(); ++i) {
        CObject* child = group->getChild(i);
        if (auto* storage = dynamic_cast<CAudioParamSharedStorage*>(child)) {
            appendSharedStorage(storage, dotted(groupName, storage->getAttrString("param")));
        } else if (auto* param = dynamic_cast<CAudioParamDef*>(child)) {
            appendParam(param, dotted(groupName, param->getShortName()));
        } else if (auto* filter = dynamic_cast<CAudioParamFilterDef*>(child)) {
            // A filter carries the group as its scope, ".eq" for a group "eq", and not a name of
            // its own.
            appendFilter(filter, dotted(groupName, CString::empty));
        }
    }
}

CAudioParamAllocDef* CAudioProcessDefBaseInit::findModuleParam(std::int32_t index) const {
    const CModuleParamMap::Node* node = mModuleParams.find(index);
    return node ? node->value : nullptr;
}

// Expects the stored form with its leading dot, so ".gain" is found and "gain" is not. If two
// entries share a name, the first one in child order is returned.
CAudioParamDef* CAudioProcessDefBaseInit::findParamDef(const CString& relativeName) const {
    for (std::int32_t i = 0; i < mParams.count; ++i) {
        if (mParams[i]->relativeName.equals(relativeName)) return mParams[i]->param;
    }
    return nullptr;
}

}  // namespace qor

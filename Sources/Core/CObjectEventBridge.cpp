#include "Core/CObjectEventBridge.h"

#include "Core/CAttrMap.h"

namespace qor {

namespace {

// Pool-allocated copy of a posted argument set.
struct CPostedArgs : CCheckedObject {
    explicit CPostedArgs(const CAttrMap& source) : args(source) {}
    CAttrMap args;
};

}  // namespace

CObjectEventBridge::~CObjectEventBridge() = default;

CAttrMap* CObjectEventBridge::copyArgs(const CAttrMap& args) { return &(new CPostedArgs(args))->args; }

void CObjectEventBridge::freeArgs(CAttrMap* args) {
    // The set is the first member of its block.
    delete reinterpret_cast<CPostedArgs*>(args);
}

}  // namespace qor

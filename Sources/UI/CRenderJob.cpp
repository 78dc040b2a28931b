/*
 * Makes a tile's view lists per z value on demand and frees them with the tile bitmap.
 */
#include "UI/CRenderJob.h"

#include <new>

namespace qor {

CRenderJob::~CRenderJob() {
    clearZViews();
    delete tile;
}

CViewList* CRenderJob::zEntry(std::int32_t z) {
    auto* node = zViews.findOrInsert(z);
    if (!node->value) node->value = new (CQorMemAllocator::alloc(sizeof(CViewList))) CViewList();
    return node->value;
}

// Unlike zEntry(), inserts nothing: null when z has no list.
CViewList* CRenderJob::findZ(std::int32_t z) {
    auto* node = zViews.find(z);
    return node ? node->value : nullptr;
}

void CRenderJob::clearZViews() {
    for (auto& node : zViews) {
        // Matches the placement new in zEntry(), so destructor and free are separate, before the
        // map drops the pointers.
        node.value->~CViewList();
        CQorMemAllocator::free(node.value);
    }
    zViews.destroy();
}

}  // namespace qor

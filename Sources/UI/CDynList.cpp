/*
 * Answers questions about list items by running the source's getItemTexts and reading what it
 * leaves behind. Texts are produced afresh for each request, while values and unavailable flags
 * come from itemCache, which the first such query fills through prepareList. A source must
 * therefore pass itemInfo the same index that the item's text gets.
 */
#include "UI/CDynList.h"

#include "Core/CError.h"
#include "Core/CStringList.h"
#include "Core/CStringMap.h"

namespace qor {

CDynList::~CDynList() { itemCache.destroy(); }

std::int32_t CDynList::getSelectedItem(std::int32_t /*listId*/) { return -1; }

CError* CDynList::getItemAttributes(std::int32_t /*listId*/, std::int32_t /*item*/, CStringMap& attributes) {
    attributes.destroy();
    return nullptr;
}

std::int32_t CDynList::getChildListId(std::int32_t listId, std::int32_t /*item*/) { return listId == -1 ? 0 : -1; }

void CDynList::prepareList(std::int32_t listId) {
    CStringList scratch;
    getItemTexts(listId, scratch);
}

CString CDynList::getItemText(std::int32_t listId, std::int32_t item, bool compact) {
    compactTexts = compact;
    CStringList texts;
    getItemTexts(listId, texts);
    if (item < 0 || item >= texts.count()) return CString();
    return *texts[item];
}

CDynListItemInfo& CDynList::itemInfo(std::int32_t listId, std::int32_t item) {
    return itemCache.findOrInsert(listId)->value.findOrInsert(item)->value;
}

// A source that records no item leaves the list out of the cache, so the result is null and the
// next query runs the source again.
const CDynList::CItemMap* CDynList::cachedList(std::int32_t listId) {
    if (!itemCache.contains(listId)) prepareList(listId);
    const auto* node = itemCache.find(listId);
    return node ? &node->value : nullptr;
}

std::int32_t CDynList::getItemValue(std::int32_t listId, std::int32_t item) {
    const CItemMap* list = cachedList(listId);
    const auto* node = list ? list->find(item) : nullptr;
    return node ? node->value.value : -1;
}

// The first match in the map's order wins. Searching for -1 can find a record whose value was
// never set, such as one only marked unavailable.
std::int32_t CDynList::findItemByValue(std::int32_t listId, std::int32_t value) {
    const CItemMap* list = cachedList(listId);
    if (!list) return -1;
    for (const auto& node : *list) {
        if (node.value.value == value) return node.key;
    }
    return -1;
}

bool CDynList::isItemUnavailable(std::int32_t listId, std::int32_t item) {
    const CItemMap* list = cachedList(listId);
    const auto* node = list ? list->find(item) : nullptr;
    return node && node->value.isUnavailable;
}

}  // namespace qor

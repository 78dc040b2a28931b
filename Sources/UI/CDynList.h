#pragma once
// The dynamic-list interface: lists of item texts handed out by int32 list
// id (root list 0; -1 is no parent), with a per-list cache of item values
// and unavailable flags that the source fills while it hands out texts.
// Second base of list objects; UI thread only.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

class CError;
class CStringList;
class CStringMap;

struct CDynListItemInfo {
    std::int32_t value = -1;
    bool isUnavailable = false;
};

class CDynList : public CCheckedObject {
public:
    using CItemMap = COrderedMap<std::int32_t, CDynListItemInfo>;

    CDynList() = default;
    CDynList(const CDynList&) = delete;
    CDynList& operator=(const CDynList&) = delete;
    virtual ~CDynList();

    virtual std::int32_t getSelectedItem(std::int32_t listId);
    [[nodiscard]] virtual CError* getItemAttributes(std::int32_t listId, std::int32_t item, CStringMap& attributes);
    virtual std::int32_t getChildListId(std::int32_t listId, std::int32_t item);
    virtual void getItemTexts(std::int32_t listId, CStringList& texts) = 0;
    // Fills the item cache of the list.
    virtual void prepareList(std::int32_t listId);

    CString getItemText(std::int32_t listId, std::int32_t item, bool compact);
    std::int32_t getItemValue(std::int32_t listId, std::int32_t item);
    std::int32_t findItemByValue(std::int32_t listId, std::int32_t value);
    bool isItemUnavailable(std::int32_t listId, std::int32_t item);

    // Set by the reader before getItemTexts: compact texts wanted.
    bool compactTexts = false;
    COrderedMap<std::int32_t, CItemMap> itemCache;

protected:
    // The record of an item, created when missing.
    CDynListItemInfo& itemInfo(std::int32_t listId, std::int32_t item);

private:
    const CItemMap* cachedList(std::int32_t listId);
};

}  // namespace qor

#pragma once
// Ordered list of strings that owns them: error lines, split pieces, table
// cells, arguments. Each string sits in a pool block of its own; the list
// keeps their pointers, eight of them inline. Not synchronised.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CStringList : public CCheckedObject {
public:
    CStringList() noexcept {}
    // Capacity exactly the other's count.
    CStringList(const CStringList& other);
    CStringList& operator=(const CStringList& other);
    ~CStringList();

    // Each returns the new element, which the list owns.
    CString* append(const CString& text);
    CString* appendCString(const char* text);
    CString* appendNew();

    void resize(std::int32_t n);
    // Out-of-range indices are ignored.
    void removeItem(std::int32_t index);
    // Destroys every string; the pointer storage stays for reuse.
    void clear();
    void assign(const CStringList& other);
    // Sets the pointer capacity (never below the count), keeping the pointers.
    void reserve(std::int32_t capacity);

    std::int32_t count() const { return mCount; }
    std::int32_t capacity() const { return mItems.capacity; }
    bool isInline() const { return mItems.isInline(); }
    // No range test: index from 0 to count − 1.
    CString* item(std::int32_t index) const { return mItems.data[index]; }
    CString* operator[](std::int32_t index) const { return mItems.data[index]; }
    CString* const* begin() const { return mItems.data; }
    CString* const* end() const { return mItems.data + mCount; }

    // Destroys items[oldCount − 1] down to items[newCount]; null entries are skipped.
    static void destroyRange(CString** items, std::int32_t oldCount, std::int32_t newCount);

private:
    CString** slotForNew();

    CPoolArray<CString*> mItems;
    std::int32_t mCount = 0;
};

}  // namespace qor

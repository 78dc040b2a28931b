/*
 * Keeps an ordered list of pointers to separately allocated strings, which this list alone
 * deletes. Appending builds the string first and then stores it through slotForNew, which grows
 * the pointer storage and raises the count. Shrinking, clearing and destruction all end in
 * destroyRange. Copying duplicates the strings themselves, so two lists do not share an element.
 */
#include "Core/CStringList.h"

#include <algorithm>
#include <cstring>

namespace qor {

CStringList::CStringList(const CStringList& other) {
    if (other.mCount > 0) reserve(other.mCount);
    for (std::int32_t i = 0; i < other.mCount; ++i) append(*other.mItems.data[i]);
}

CStringList& CStringList::operator=(const CStringList& other) {
    assign(other);
    return *this;
}

CStringList::~CStringList() { destroyRange(mItems.data, mCount, 0); }

void CStringList::destroyRange(CString** items, std::int32_t oldCount, std::int32_t newCount) {
    for (std::int32_t i = oldCount - 1; i >= newCount; --i) delete items[i];
}

// The count rises before the slot holds a pointer, so the caller must fill it at once with a
// finished string; destruction would delete whatever stands there.
CString** CStringList::slotForNew() {
    mItems.ensure(mCount, mCount + 1);
    return &mItems.data[mCount++];
}

CString* CStringList::append(const CString& text) {
    // Copy before the slot exists: the text may be one of this list's strings.
    auto* s = new CString(text);
    return *slotForNew() = s;
}

CString* CStringList::appendCString(const char* text) {
    auto* s = new CString(text);
    return *slotForNew() = s;
}

CString* CStringList::appendNew() {
    auto* s = new CString();
    return *slotForNew() = s;
}

void CStringList::resize(std::int32_t n) {
    n = std::max(n, 0);
    if (mCount < n) {
        mItems.ensure(mCount, n);
        for (std::int32_t i = mCount; i < n; ++i) mItems.data[i] = new CString();
    } else {
        destroyRange(mItems.data, mCount, n);
    }
    mCount = n;
}

void CStringList::removeItem(std::int32_t index) {
    if (index < 0 || index >= mCount) return;
    delete mItems.data[index];
    // The ranges overlap, hence memmove: with 5 items, removing index 1 moves 3 pointers down.
    std::memmove(mItems.data + index, mItems.data + index + 1,
                 static_cast<std::size_t>(mCount - index - 1) * sizeof(CString*));
    --mCount;
}

void CStringList::clear() {
    destroyRange(mItems.data, mCount, 0);
    mCount = 0;
}

void CStringList::assign(const CStringList& other) {
    // Without this test, clear would destroy the strings about to be copied.
    if (this == &other) return;
    clear();
    mItems.ensure(0, other.mCount);
    for (std::int32_t i = 0; i < other.mCount; ++i) append(*other.mItems.data[i]);
}

// Never below the count: the pointers beyond it would be lost with their strings.
void CStringList::reserve(std::int32_t capacity) { mItems.reserve(std::max(capacity, mCount)); }

}  // namespace qor

/*
 * Holds one image set that is named early and decoded late. attrFile checks that the name opens
 * and stores it under mDecodeLock; getImageSet loads it through decodePending when mPending is
 * set, and findImage reaches the set by object path.
 */
#include "UI/Resources/CImageSetObject.h"

#include "Core/CError.h"
#include "Core/CResourceReader.h"
#include "Other/CImageSet.h"

namespace qor {

CObject* CImageSetObject::create() { return new CImageSetObject; }

void CImageSetObject::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "file", CImageSetObject, attrFile);
}

CImageSetObject::~CImageSetObject() { delete mImageSet; }

CError* CImageSetObject::attrFile(CAttrValue& value) {
    if (isReadOnly()) return nullptr;
    const CString name = value.getString();
    if (name.isEmpty()) return nullptr;
    // Only whether it opens is known before the decode.
    CResourceReader reader;
    if (CError* error = reader.open(name)) return CError::add(error, QOR_ERR_LOC, getFullName());
    const std::lock_guard hold(mDecodeLock);
    // A second name given before the first use replaces this one, which is then not decoded.
    mPendingName = name;
    mPending.store(true, std::memory_order_release);
    return nullptr;
}

CImageSet* CImageSetObject::getImageSet() {
    if (mPending.load(std::memory_order_acquire)) decodePending();
    return mImageSet;
}

void CImageSetObject::decodePending() {
    const std::lock_guard hold(mDecodeLock);
    // Another thread may have finished the decode while this one waited for the lock.
    if (!mPending.load(std::memory_order_relaxed)) return;
    auto* set = new CImageSet;
    if (CError* error = set->load(mPendingName)) {
        delete set;
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
    } else {
        delete mImageSet;
        mImageSet = set;
    }
    // Cleared after a failure too, so a bad set is reported once; the release makes mImageSet
    // visible to callers that skip the lock.
    mPending.store(false, std::memory_order_release);
}

CImage* CImageSetObject::findImage(const CString& path, const CString& imageName, bool fallback) {
    CObject* root = getSharedRoot();
    // The cast turns a missing object and one of another type alike into null.
    auto* object = root ? dynamic_cast<CImageSetObject*>(root->findObject(path)) : nullptr;
    CImageSet* found = object ? object->getImageSet() : nullptr;
    if (!found) return nullptr;
    const CImageSet& set = *found;
    if (CImage* image = set.getImage(set.findRange(imageName))) return image;
    return fallback && set.imageCount() >= 1 ? set.getImage(0) : nullptr;
}

}  // namespace qor

#pragma once
// Tree object "imageset": one image set named by its "file" attribute,
// found by object path by views and text drawing. Lives on the UI thread
// with its tree; the set is decoded on its first use (a host that never
// opens an editor never pays for it), from whichever thread asks first. A
// later "file" replaces the set only once the new one has loaded.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Core/CObject.h"
#include "Core/CString.h"

namespace qor {

class CImage;
class CImageSet;

class CImageSetObject : public CObject {
public:
    CImageSetObject() = default;
    ~CImageSetObject() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // "file": the resource or file name of the set; empty text keeps the
    // current set, as does a name that cannot be opened (an error) or a set
    // that fails to decode on first use (reported then).
    [[nodiscard]] virtual CError* attrFile(CAttrValue& value);

    // The set, decoded on the first call after "file" named it; null when
    // none has loaded. Any thread; the first callers wait for one decode.
    CImageSet* getImageSet();

    // The image of `imageName`'s range in the set of the "imageset" object
    // at `path` (from the shared root); an unknown range gives its first
    // image. With `fallback`, the set's image 0 stands in for a missing one.
    static CImage* findImage(const CString& path, const CString& imageName, bool fallback);

private:
    void decodePending();

    CImageSet* mImageSet = nullptr;
    CString mPendingName;                 // written under mDecodeLock
    std::atomic<bool> mPending{false};    // attrFile sets, the first decode clears
    std::mutex mDecodeLock;
};

}  // namespace qor

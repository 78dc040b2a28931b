#pragma once
// Tree object "imageset": one image set loaded from its "file" attribute,
// found by object path by views and text drawing. Lives on the UI thread
// with its tree; a later "file" replaces the set only once the new one
// has loaded.
#include <cstdint>

#include "Core/CObject.h"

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
    // current set, as does a failed load.
    [[nodiscard]] virtual CError* attrFile(CAttrValue& value);

    // The image of `imageName`'s range in the set of the "imageset" object
    // at `path` (from the shared root); an unknown range gives its first
    // image. With `fallback`, the set's image 0 stands in for a missing one.
    static CImage* findImage(const CString& path, const CString& imageName, bool fallback);

    CImageSet* imageSet = nullptr;
};

}  // namespace qor

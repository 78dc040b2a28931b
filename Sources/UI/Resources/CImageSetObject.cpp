#include "UI/Resources/CImageSetObject.h"

#include "Core/CError.h"
#include "Other/CImageSet.h"

namespace qor {

CObject* CImageSetObject::create() { return new CImageSetObject; }

void CImageSetObject::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "file", CImageSetObject, attrFile);
}

CImageSetObject::~CImageSetObject() { delete imageSet; }

CError* CImageSetObject::attrFile(CAttrValue& value) {
    if (isReadOnly()) return nullptr;
    const CString name = value.getString();
    if (name.isEmpty()) return nullptr;
    auto* set = new CImageSet;
    if (!set) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CImageSetObject_attrFile_OutOfMemory Out of memory."));
    }
    if (CError* error = set->load(name)) {
        delete set;
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    delete imageSet;
    imageSet = set;
    return nullptr;
}

CImage* CImageSetObject::findImage(const CString& path, const CString& imageName, bool fallback) {
    CObject* root = getSharedRoot();
    auto* object = root ? dynamic_cast<CImageSetObject*>(root->findObject(path)) : nullptr;
    if (!object || !object->imageSet) return nullptr;
    const CImageSet& set = *object->imageSet;
    if (CImage* image = set.getImage(set.findRange(imageName))) return image;
    return fallback && set.imageCount() >= 1 ? set.getImage(0) : nullptr;
}

}  // namespace qor

/*
 * Makes the embedded image sets loadable by short name. The first request for the names walks the
 * embedded table, registers every blob and keeps the shortened names; loading a set makes that
 * request first, so its resource is registered before the load looks for it.
 */
#include "UI/Headless/EditorImageSetsSupport.h"

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "Core/CResourceReader.h"
#include "Core/CResourceTable.h"
#include "Core/CString.h"
#include "Other/CImageSet.h"

extern const qor::CResourceTableEntry kEditorImageSets[];

namespace qor::test {

namespace {

constexpr const char* kPrefix = "../../../Gfx/Imagesets/";

}  // namespace

const std::vector<std::string>& editorImageSetNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        // A null blob ends the table.
        for (const CResourceTableEntry* e = kEditorImageSets; e->blob; ++e) {
            CResourceReader::registerResourceBlob(e->name, e->blob);
            std::string name = e->name;
            // Every table name must start with kPrefix; cutting it and the three characters of
            // ".is" leaves "knob3".
            name = name.substr(std::string(kPrefix).size());
            list.push_back(name.substr(0, name.size() - 3));
        }
        return list;
    }();
    return names;
}

std::string editorImageSetResource(const std::string& set) { return kPrefix + set + ".is"; }

bool loadEditorImageSet(const std::string& set, CImageSet& out) {
    editorImageSetNames();
    if (CError* error = out.load(CString(editorImageSetResource(set).c_str()))) {
        CError::print(error);
        CError::destroy(error);
        ADD_FAILURE() << set << " does not load";
        return false;
    }
    return true;
}

}  // namespace qor::test

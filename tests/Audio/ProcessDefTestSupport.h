#pragma once
// Helpers of the definition tests: the definition tags registered in the
// test binary, a module definition that makes no process, and a document
// root (with the test converters as shared root) that fixtures load into.
#include <string>
#include <vector>

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CObject.h"

namespace qor::test {

// "test:module-def": a module definition whose newProcess makes nothing.
class CTestModuleDef : public CAudioProcessDefBase {
public:
    static CObject* create() { return new CTestModuleDef; }
    CAudioProcessBase* newProcess() override { return nullptr; }
};

// Registers, once, the definition tags ("audio:process-def",
// "audio:process-link", "audio:process-bypass-state", "audio:param-remap",
// "audio:param-shared-storage", "audio:param-alloc"), "test:link-state"
// (link states have no tag of their own), "test:module-def" and
// "core:object"; a tag registered already by other tests is left as it is.
void registerDefCreators();

// A root that owns this thread, with the converter scope as shared root.
class CDefDocument {
public:
    CDefDocument();
    ~CDefDocument();
    CDefDocument(const CDefDocument&) = delete;
    CDefDocument& operator=(const CDefDocument&) = delete;

    // Loads the XML into the root; the error is returned.
    CError* load(const std::string& xml);
    // The object of a dotted path from the root, as a T (null otherwise).
    template <class T>
    T* find(const char* path) {
        return dynamic_cast<T*>(root->findObject(path));
    }

    CConverterRootScope scope;
    CObject* root;
};

// Float values of one component per element: `groups` holds each group's
// elements (an empty group stays, with no element), `defaults` the default
// list.
CAudioParamStorage floatValues(const std::vector<std::vector<double>>& groups, const std::vector<double>& defaults,
                               bool singleGroup = false, bool singleElement = false);

// The first line of the error of loading `xml` into a fresh root ("" when
// it loads).
std::string loadError(const std::string& xml);

// A process link from `src` to `dst` with a name no other link has;
// `more` adds attributes.
std::string link(const char* src, const char* dst, const char* more = "");

}  // namespace qor::test

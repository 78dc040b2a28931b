#include "Audio/ProcessDefTestSupport.h"

#include <mutex>

#include <gtest/gtest.h>

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"

namespace qor::test {

void registerDefCreators() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerParamCreators();
        test::registerCreator("audio:process-def", &CAudioProcessDef::create);
        test::registerCreator("audio:process-link", &CAudioProcessLinkDef::create);
        test::registerCreator("audio:process-bypass-state", &CAudioProcessBypassStateDef::create);
        test::registerCreator("audio:param-remap", &CAudioParamRemapDef::create);
        test::registerCreator("audio:param-shared-storage", &CAudioParamSharedStorage::create);
        test::registerCreator("audio:param-alloc", &CAudioParamAllocDef::create);
        test::registerCreator("test:link-state", &CAudioProcessLinkStateDef::create);
        test::registerCreator("test:module-def", &CTestModuleDef::create);
        test::registerCreator("core:object", [] { return new CObject; });
    });
}

CDefDocument::CDefDocument() : root(new CObject) {
    registerDefCreators();
    root->attachEventRouter(nullptr);
}

CDefDocument::~CDefDocument() { root->release(); }

CError* CDefDocument::load(const std::string& xml) { return loadDocument(root, xml); }

CAudioParamStorage floatValues(const std::vector<std::vector<double>>& groups, const std::vector<double>& defaults,
                               bool singleGroup, bool singleElement) {
    CAudioParamStorage s;
    s.setLayout(1, CAudioParamStorage::kFloat, singleGroup, singleElement);
    s.setDefaults(defaults.data(), static_cast<std::int32_t>(defaults.size()), nullptr);
    s.setGroupCount(static_cast<std::int32_t>(groups.size()));
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (groups[g].empty()) continue;
        CAudioParamChange change;
        change.group = static_cast<std::int32_t>(g);
        change.first = 0;
        change.count = static_cast<std::int32_t>(groups[g].size());
        change.truncate = true;
        change.elementSize = 1;
        change.dataType = CAudioParamStorage::kFloat;
        change.singleGroup = singleGroup;
        change.singleElement = singleElement;
        change.values = groups[g].data();
        s.applyChange(change);
    }
    return s;
}

std::string loadError(const std::string& xml) {
    CDefDocument doc;
    return takeMessage(doc.load(xml));
}

std::string link(const char* src, const char* dst, const char* more) {
    static int n = 0;
    return std::string("<audio:process-link name=\"l") + std::to_string(n++) + "\" src=\"" + src + "\" dst=\"" +
           dst + "\" " + more + "/>";
}

}  // namespace qor::test

#pragma once
// A window opener added at run time as the ".window-opener" of a tree's
// shared data; its timer is the plain template "test-timer", which only
// ticks when a test makes it.
#include <string>

#include "CWindowRendererTestSupport.h"
#include "UI/CWindowOpener.h"

namespace qor::test {

// The templates the opener tests create from: "test-window" and
// "test-timer", both plain objects.
inline std::string openerTemplatesXml() {
    return "<qor:template name=\"test-window\" base=\"test:group\"/>"
           "<qor:template name=\"test-timer\" base=\"test:group\"/>";
}

inline CWindowOpener* addWindowOpener(CWindowSharedData* shared, double waitTimeout) {
    registerCreator("ui:window-opener", &CWindowOpener::create, &CWindowOpener::initHandlerTable);
    CAttrMap attrs;
    attrs.setDouble("wait-timeout", waitTimeout);
    attrs.setInt("update-interval", 2);
    attrs.setString("interval-timer-tag", CString("test-timer"));
    CObject* made = nullptr;
    EXPECT_EQ(errorText(shared->createChild(made, "ui:window-opener", "window-opener", false, nullptr, &attrs)), "");
    return dynamic_cast<CWindowOpener*>(made);
}

}  // namespace qor::test

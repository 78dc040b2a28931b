// "if" texts of state data: the input (UTF-8) is parsed as one condition
// expression of a switch whose default bridge is its own simple value,
// beside two parameter bridges without a client and a plain object; a
// parsed expression is evaluated. Any text fails with a record or parses.
#include <cstddef>
#include <cstdint>

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "TreeFuzzSupport.h"
#include "UI/CParamBridge.h"
#include "UI/CStateSwitch.h"
#include "UI/CUIParam.h"

using namespace qor;
using fuzz::build;
using fuzz::registerTag;

namespace {

CStateSwitch* stateSwitch = nullptr;

void setUpOnce() {
    static fuzz::CSilentConsole console;
    CConsole::install(&console);
    registerTag("fuzz:plain", [] { return new CObject; }, &CObject::initHandlerTable);
    registerTag("ui:param-bridge", &CParamBridge::create, &CParamBridge::initHandlerTable);
    registerTag("ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
    registerTag("ui:state-switch", &CStateSwitch::create, &CObject::initHandlerTable);
    // Without a shared root every object turns read-only after its init.
    auto* shared = new CObject;
    shared->attachEventRouter(nullptr);
    CObject::setSharedRoot(shared);
    auto* root = new CObject;
    root->attachEventRouter(new CNotifyServer);
    build(root, "ui:param-bridge", "a", {});
    build(root, "ui:param-bridge", "b", {});
    build(root, "fuzz:plain", "p", {});
    stateSwitch = static_cast<CStateSwitch*>(build(root, "ui:state-switch", "s", {{"is-simple-value", "1"}}));
    build(stateSwitch, "ui:ui-param", "v", {{"is-simple-attr", "1"}, {"shared-attribute-value", "2"}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    static const bool once = (setUpOnce(), true);
    (void)once;
    CString text;
    text.assignUTF8(reinterpret_cast<const char*>(data), static_cast<std::int32_t>(size));
    CStateSwitch::CStateData entry;
    if (CError* error = stateSwitch->buildExpression(entry, text)) {
        CError::destroy(error);
        return 0;
    }
    (void)stateSwitch->evaluateExpression(entry);
    return 0;
}

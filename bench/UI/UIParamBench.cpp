// One drag step of a knob bound to the product's threshold: the ui-param's
// write, "change-param" run on the audio side, the audio side's update
// drained back, "param-change" to the owner; with 1 and 16 ui-params
// listening to the bridge. The yardstick is the same change applied
// directly to the audio-side parameter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CQueuedEventBridge.h"
#include "Other/CParamInterfaceUni.h"
#include "ProductInstance.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qor::bench {
namespace {

// Times one parameter write by two routes. The first goes from a ui-param through a bridge, an
// interface client and a connector to the audio side's parameter, with notifications counted at an
// owner object; the second calls setValues on that parameter under its lock. Both take their
// objects from editor(), which builds an instance with its object tree on first use and hands back
// the same one afterwards, so setup isn't repeated when a benchmark function is run again.
constexpr const char* kParam = "plugin.modMain.thresh";

// Counts what reaches it.
class CCountingOwner : public CObject, public CUIParamUpdateHandler {
public:
    static CObject* create() { return new CCountingOwner; }
    CError* onUIParamChanged(CUIParam*, std::int32_t, std::int32_t) override {
        ++changes;
        return nullptr;
    }
    std::int64_t changes = 0;
};

// Creates a named child with its attributes handed over in the same call. An error is printed and
// ends the process, so callers use the result unchecked.
CObject* child(CObject* parent, const char* tag, const char* name,
               std::initializer_list<std::pair<const char*, const char*>> attrs) {
    CAttrMap map;
    for (const auto& [key, value] : attrs) map.setText(key, value);
    CObject* made = nullptr;
    if (CError* error = parent->createChild(made, tag, name, false, nullptr, &map)) {
        CError::printToStdout(error);
        std::abort();
    }
    return made;
}

struct CEditor {
    CAudioWrapper* core = nullptr;
    CObject* audioRoot = nullptr;
    CObjectEventBridgeHandler* root = nullptr;
    CCountingOwner* owner = nullptr;
    CUIParam* knob = nullptr;
};

// The instance and an editor with `listeners` ui-params on one bridge.
CEditor& editor(std::int32_t listeners) {
    static CEditor editors[2];
    // Slot 0 serves one listener and slot 1 any larger count. A slot is filled once, so a second
    // count above 1 would get the tree built for the first, with that one's number of ui-params.
    CEditor& e = editors[listeners > 1 ? 1 : 0];
    if (e.root) return e;
    product::registerTag("test:counting-owner", &CCountingOwner::create);
    product::registerTag("ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
    product::registerTag("ui:param-bridge", &CParamBridge::create, &CParamBridge::initHandlerTable);
    product::registerTag("audio:interface-client", &CAudioInterfaceClient::create,
                         &CAudioInterfaceClient::initHandlerTable);
    product::registerTag("other:param-interface-client-connector-uni", &CParamInterfaceClientConnectorUni::create,
                         &CParamInterfaceClientConnectorUni::initHandlerTable);
    e.core = product::makeInstance();
    if (!e.core) std::abort();
    e.audioRoot = e.core->getRoot();
    e.root = new CObjectEventBridgeHandler;
    e.root->attachEventRouter(new CNotifyServer);
    e.root->ownEventThread(new CQueuedEventBridge(e.root));
    // The attribute receives the address of the audioRoot field, not the root itself. The field
    // lies in a static array, so that address stays valid until the process ends.
    CError::printAndDestroy(e.root->setAttrPointer("BaseConnectorRootPtr", &e.audioRoot, true));
    // Each object refers to an earlier one by name: the client to "connector", the bridge to
    // "client" and the ui-params to "bridge". Renaming one means changing the attribute that names
    // it.
    child(e.root, "other:param-interface-client-connector-uni", "connector", {{"base-connector", "plugin.base-connector"}});
    child(e.root, "audio:interface-client", "client", {{"client-connector", "connector"}});
    child(e.root, "ui:param-bridge", "bridge", {{"interface-client", "client"}, {"param", kParam}});
    e.owner = static_cast<CCountingOwner*>(child(e.root, "test:counting-owner", "owner", {}));
    for (std::int32_t i = 0; i < listeners; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "p%d", static_cast<int>(i));
        child(e.owner, "ui:ui-param", name, {{"bridge", "bridge"}, {"group-selector", "0"}});
    }
    e.knob = static_cast<CUIParam*>(e.owner->findChild("p0"));
    // The first answers: the bridge's information and values.
    auto* connector = static_cast<CParamInterfaceClientConnectorUni*>(e.root->findChild("connector"));
    CError::printAndDestroy(connector->processQueue());
    // Without an active knob the loop would time writes that don't take the intended route, so
    // setup stops here.
    if (!e.knob || !e.knob->checkActive()) std::abort();
    return e;
}

void UIParamWrite(benchmark::State& state) {
    const auto listeners = static_cast<std::int32_t>(state.range(0));
    CEditor& e = editor(listeners);
    CUIParamValues values;
    double x = 0.25;
    // The owner outlives this call and its count is never reset, so only the difference belongs to
    // this run.
    const std::int64_t before = e.owner->changes;
    for (auto _ : state) {
        values[0] = x;
        // x alternates between 0.25 and 0.75, both exact in binary, so each write differs from the
        // one before and no rounding drift builds up.
        x = 1.0 - x;
        e.knob->setNormalizedValue(0, 0, values);
    }
    state.counters["notifications"] =
        static_cast<double>(e.owner->changes - before) / static_cast<double>(state.iterations());
}

BENCHMARK(UIParamWrite)->ArgName("listeners")->Arg(1)->Arg(16);

void UIParamWriteDirect(benchmark::State& state) {
    CEditor& e = editor(1);
    CAudioParam* param = e.core->getParamCollector()->getParam(CString(kParam));
    if (!param) std::abort();
    double value = -20.0;
    CAudioParamChange change;
    change.count = 1;
    // change keeps a pointer to value, so the loop only has to assign value to alter what the next
    // call passes.
    change.values = &value;
    {
        // The layout fields are copied from the parameter's own values under its lock. The braces
        // release that lock before the loop, where each iteration takes a new one as part of the
        // timed cost.
        CAudioParamLock lock(param);
        change.elementSize = param->getValues().getElementSize();
        change.dataType = param->getValues().getDataType();
        change.singleGroup = param->getValues().isSingleGroup();
        change.singleElement = param->getValues().isSingleElement();
    }
    for (auto _ : state) {
        // The first write is -30, then -20, so consecutive writes always differ.
        value = value == -20.0 ? -30.0 : -20.0;
        CAudioParamLock lock(param);
        benchmark::DoNotOptimize(param->setValues(change, &lock, nullptr));
    }
}

BENCHMARK(UIParamWriteDirect);

}  // namespace
}  // namespace qor::bench

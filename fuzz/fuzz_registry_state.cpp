// The host state reader of the master registry over outside bytes (a
// project's saved state, damaged or from another build). A state that does
// not read must leave the instance exactly as it was; one that reads is
// written again, and that state reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CWriteSeqBuffer.h"
#include "RecordFuzzSupport.h"

using namespace qor;

namespace {

using fuzz::fail;
using fuzz::sameBytes;

// For steps that have to succeed whatever the input is, such as set-up and writing the state; a
// null error passes through.
void need(CError* err) {
    if (err) fail(err);
}

// Attributes are set between addChild and init, so init already sees them. The object has finished
// all three init steps on return, which lets later objects refer to it by path.
CObject* build(CObject* parent, const char* tag, const char* name,
               std::initializer_list<std::pair<const char*, const char*>> attrs) {
    CObject* out = nullptr;
    need(parent->addChild(out, tag, name, false));
    for (const auto& [attr, value] : attrs) need(out->setAttribute(attr, value, false));
    need(out->init());
    need(out->initContent());
    need(out->initChilds());
    return out;
}

// One instance for the whole run: definitions gain and mix (storable
// floats), keep (persistent float) and name (persistent string, the preset
// name) under a shared root, and a master registry "Comp" over them.
struct CInstance {
    // The order matters: creators come before any build, the converter before the definitions that
    // name it, and the collector with its parameters before the registry that refers to them.
    CInstance() {
        const std::pair<const char*, CCreateFn> creators[] = {
            {"fuzz:plain", [] { return new CObject; }},
            {"audio:param", &CAudioParamDef::create},
            {"audio:cvt-real", &CAudioParamConverterReal::create},
            {"audio:audio-env", &CAudioEnv::create},
            {"audio:param-collector", &CAudioParamCollector::create},
            {"audio:param-registry", &CAudioParamRegistry::create},
        };
        for (const auto& [tag, create] : creators) {
            CHandlerTable* table = CHandlerTable::create();
            CObject::initHandlerTable(table);
            need(CObject::registerCreator(tag, create, table));
        }
        CObject* shared = new CObject;
        shared->attachEventRouter(nullptr);
        CObject::setSharedRoot(shared);
        CObject* cvt = build(shared, "fuzz:plain", "cvt", {});
        build(cvt, "audio:cvt-real", "real", {{"decimals", "2"}});
        CObject* defs = build(shared, "fuzz:plain", "defs", {});
        const char* floats[][2] = {{"gain", "is-storable"}, {"mix", "is-storable"}, {"keep", "is-persistent"}};
        // The second column is used as an attribute name, so "gain" gets is-storable="true" while
        // "keep" gets is-persistent="true"; range and default are the same for all three.
        for (const auto& [name, flag] : floats) {
            build(defs, "audio:param", name,
                  {{"element-size", "1"}, {"converter", "cvt.real"}, {"min-values", "-1000"},
                   {"max-values", "1000"}, {"def-values", "1"}, {flag, "true"}});
        }
        build(defs, "audio:param", "name",
              {{"element-size", "1"}, {"converter", "cvt.real"}, {"data-type", "string"}, {"def-values", "Init"},
               {"is-persistent", "true"}});

        root = new CObject;
        root->attachEventRouter(nullptr);
        build(root, "audio:audio-env", "env", {});
        collector = dynamic_cast<CAudioParamCollector*>(build(root, "audio:param-collector", "collector", {{"env", "env"}}));
        // These names must match the definitions above, since the lookup result is used without a
        // null check. "gain" is found as "defs.gain" and becomes the parameter "plugin.gain",
        // under the hierarchy the registry is given below.
        for (const char* name : {"gain", "mix", "keep", "name"}) {
            auto* def = dynamic_cast<CAudioParamDef*>(shared->findObject(CString("defs.", CString(name))));
            CAudioParamChangeContext now;
            now.applyNow = true;
            collector->getParam(CString("plugin.", CString(name)))->setInfo(&def->getInfo(), nullptr, &now);
        }
        registry = dynamic_cast<CAudioParamRegistry*>(
            build(root, "audio:param-registry", "registry",
                  {{"hierarchy", "plugin"}, {"is-master", "true"}, {"id", "Comp"}, {"param-collector", "collector"},
                   {"preset-name-param", "plugin.name"}}));
        // Binding needs the registry to exist. The drain then discards changes left pending by
        // set-up, so they are not carried into the first input.
        collector->bindRegistries();
        drain();
    }

    // A snapshot for byte comparison; a state that cannot be written counts as a failure, not as a
    // refused input.
    CByteBuffer state() {
        CWriteSeqBuffer out;
        need(registry->writeState(out));
        CByteBuffer bytes;
        out.moveToBuffer(bytes);
        return bytes;
    }
    // The caller owns the returned error. The cast to 32 bits holds because inputs are capped at 1
    // MiB before they get here.
    CError* read(const std::uint8_t* data, std::size_t size) {
        CMemoryReader reader(data, static_cast<std::int32_t>(size));
        return registry->readState(reader);
    }
    // The taken list belongs to the caller: its changes go back through the collector first, then
    // the list object itself is deleted. Nothing happens when no list is pending.
    void drain() {
        if (CAudioParamChangeList* list = collector->takePendingList()) {
            collector->freeChangeList(*list);
            delete list;
        }
    }

    // Set once by the constructor and kept until the process ends; there is no destructor that
    // releases the tree.
    CObject* root = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioParamRegistry* registry = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // Built on the first input that passes the size check and then reused, so values read from one
    // input are still there for the next. That is why `before` is taken anew each time and not
    // compared with a fixed start state.
    static CInstance instance;
    const CByteBuffer before = instance.state();
    CError* err = instance.read(data, size);
    const CByteBuffer after = instance.state();
    if (err) {
        CError::destroy(err);
        if (!sameBytes(before, after)) std::abort();
    } else {
        // The comparison uses the rewritten state, not the input, because an accepted input need
        // not be in the form writeState produces. Reading `after` back must succeed and change
        // nothing.
        if (CError* again = instance.read(after.data(), static_cast<std::size_t>(after.size()))) fail(again);
        if (!sameBytes(after, instance.state())) std::abort();
    }
    // Reads can leave changes pending; dropping them here keeps them from piling up over a long
    // run.
    instance.drain();
    return 0;
}

// The interface base over outside bytes: editor requests of both protocols
// run through the base connector on a small instance (a master registry over
// a storable parameter "plugin.gain" and a string preset name, the base as
// its undo history, a visualisation collector whose sources get a record
// each block). The input is a run of requests, each a u16 length
// (little-endian) and that many bytes; a short last piece is a request too.
// Whatever the bytes, requests fail or act, and the tree comes down clean.
#include <cstddef>
#include <cstdint>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizData.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Other/CParamInterfaceUni.h"
#include "TreeFuzzSupport.h"

using namespace qor;
using fuzz::build;
using fuzz::CSilentConsole;
using fuzz::registerTag;

namespace {

// Shared root with the converter and the definitions, made once.
const CAudioParamInfo* gainInfo = nullptr;
const CAudioParamInfo* nameInfo = nullptr;

void setUpOnce() {
    static CSilentConsole console;
    CConsole::install(&console);
    registerTag("fuzz:plain", [] { return new CObject; }, &CObject::initHandlerTable);
    registerTag("fuzz:cvt-real", &CAudioParamConverterReal::create, &CObject::initHandlerTable);
    registerTag("fuzz:param", &CAudioParamDef::create, &CObject::initHandlerTable);
    registerTag("fuzz:env", &CAudioEnv::create, &CObject::initHandlerTable);
    registerTag("fuzz:collector", &CAudioParamCollector::create, &CObject::initHandlerTable);
    registerTag("fuzz:registry", &CAudioParamRegistry::create, &CObject::initHandlerTable);
    registerTag("fuzz:base-connector", &CParamInterfaceBaseConnectorUni::create, &CObject::initHandlerTable);
    registerTag("fuzz:viz", &CAudioVizCollector::create, &CObject::initHandlerTable);
    registerTag("fuzz:base", &CAudioInterfaceBase::create, &CAudioInterfaceBase::initHandlerTable);
    auto* shared = new CObject;
    shared->attachEventRouter(nullptr);
    CObject::setSharedRoot(shared);
    CObject* cvt = build(shared, "fuzz:plain", "cvt", {});
    build(cvt, "fuzz:cvt-real", "real", {});
    CObject* audio = build(shared, "fuzz:plain", "audio", {});
    build(audio, "fuzz:param", "param-enable-viz",
          {{"element-size", "1"}, {"converter", "cvt.real"}, {"min-values", "0"}, {"max-values", "1"},
           {"def-values", "0"}});
    CObject* defs = build(shared, "fuzz:plain", "defs", {});
    auto* gain = static_cast<CAudioParamDef*>(build(
        defs, "fuzz:param", "gain",
        {{"element-size", "1"}, {"converter", "cvt.real"}, {"min-values", "-100"}, {"max-values", "100"},
         {"def-values", "1,2"}, {"is-storable", "true"}}));
    auto* name = static_cast<CAudioParamDef*>(build(
        defs, "fuzz:param", "name",
        {{"element-size", "1"}, {"data-type", "string"}, {"converter", "cvt.real"}, {"def-values", "Init"}}));
    gainInfo = &gain->getInfo();
    nameInfo = &name->getInfo();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    static const bool once = (setUpOnce(), true);
    (void)once;

    auto* root = new CObject;
    root->attachEventRouter(nullptr);
    auto* env = static_cast<CAudioEnv*>(build(root, "fuzz:env", "env", {}));
    auto* collector = static_cast<CAudioParamCollector*>(build(root, "fuzz:collector", "collector", {{"env", "env"}}));
    auto* connector =
        static_cast<CParamInterfaceBaseConnectorUni*>(build(root, "fuzz:base-connector", "base-connector", {}));
    auto* viz = static_cast<CAudioVizCollector*>(
        build(root, "fuzz:viz", "viz", {{"env", "env"}, {"param-collector", "collector"}}));
    build(root, "fuzz:base", "base",
          {{"base-connector", "base-connector"}, {"param-collector", "collector"}, {"viz-collector", "viz"},
           {"undo-count-max", "5"}});
    CAudioParamChangeContext now;
    now.applyNow = true;
    collector->getParam("plugin.gain")->setInfo(gainInfo, nullptr, &now);
    collector->getParam("plugin.name")->setInfo(nameInfo, nullptr, &now);
    build(root, "fuzz:registry", "registry",
          {{"hierarchy", "plugin"}, {"is-master", "true"}, {"id", "Comp"}, {"param-collector", "collector"},
           {"param-undo", "base"}, {"preset-name-param", "plugin.name"}});
    collector->bindRegistries();
    // Client 0 receives the answers.
    connector->registerClient(nullptr);

    fuzz::forEachBlock(data, size, [&](const std::uint8_t* block, std::size_t length) {
        CMemoryReader reader(block, static_cast<std::int32_t>(length));
        CError::destroy(connector->processClientData(reader));
        CByteBuffer answer;
        while (connector->popClientData(0, answer)) {
        }
        // A block of the audio thread: listener changes taken over, and a
        // record for each source the requests made.
        CAudioVizCollector::CListenChangeList pending;
        env->lock();
        const bool changed = viz->takePendingLocked(pending);
        env->unlock();
        viz->blockUpdate(pending, changed);
        viz->submitVizData(viz->getVizSource("meter"), new CAudioVizDataMeter);
    });
    if (CAudioParamChangeList* pending = collector->takePendingList()) {
        collector->freeChangeList(*pending);
        delete pending;
    }
    root->release();
    return 0;
}

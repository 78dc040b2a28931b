// The audio interface client over outside bytes: update blocks of both
// protocols drained into a client whose listeners record what they get (a
// parameter listener, a registry listener, the group-names parameter) and
// whose visualisation processor reads every record of "viz-data" and every
// slot name. The input is a run of blocks, each a u16 length (little-endian)
// and that many bytes; a short last piece is a block too. Whatever the
// bytes, blocks fail or act, and the tree comes down clean.
#include <cstddef>
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioVizData.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Core/CAttrMap.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Other/CParamInterface.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "ClientFuzzSupport.h"

using namespace qor;
using fuzz::build;

namespace {

// Touches what it is handed, so a bad value shows under the sanitizers.
volatile double gSink = 0.0;

class CParamProbe : public CParamInterfaceParamListener {
public:
    CError* onParamInfo(CMemoryReader& reader) override {
        std::int32_t hasInfo = 0;
        if (CError* error = reader.readInt32(hasInfo)) return error;
        if (hasInfo == 0) return nullptr;
        CAudioParamInfo* info = nullptr;
        CError* error = CAudioParamInfo::loadNew(info, reader);
        delete info;
        return error;
    }
    void onParamChange(const CAudioParamChange& change) override {
        const std::int64_t n = static_cast<std::int64_t>(change.count) * change.elementSize;
        for (std::int64_t i = 0; i < n && change.values; ++i) gSink = gSink + change.values[i];
    }
};

class CRegistryProbe : public CParamInterfaceRegistryListener {
public:
    void onRegistryListen() override {}
    void onRegistryUpdate(bool, const CString& registryId, const CStringList& names, std::int32_t) override {
        gSink = gSink + registryId.length();
        for (const CString* name : names) gSink = gSink + name->length();
    }
    CError* onPresetData(std::int32_t, CAudioPreset& preset) override {
        gSink = gSink + preset.getName().length();
        return nullptr;
    }
    CError* onBankData(std::int32_t, CAudioPresetBank& bank) override {
        gSink = gSink + bank.getCount();
        return nullptr;
    }
};

// Reads a "viz-data" body: time, then groups (count, source name, records)
// until a count of 0.
class CVizProbe : public CAudioInterfaceVizProcessor {
public:
    void startViz() override {}
    void stopViz() override {}
    void clearClient() override {}
    CError* processVizData(CMemoryReader& reader) override {
        double time = 0.0;
        if (CError* error = reader.readDouble(time)) return error;
        for (;;) {
            std::int32_t count = 0;
            if (CError* error = reader.readInt32(count)) return error;
            if (count <= 0) return nullptr;
            CString name;
            if (CError* error = reader.readString(name)) return error;
            for (std::int32_t i = 0; i < count; ++i) {
                CAudioVizData* record = nullptr;
                if (CError* error = CAudioVizData::readRecord(reader, record)) return error;
                delete record;
            }
        }
    }
    CError* processExportSlotNames(CMemoryReader& reader) override {
        std::int32_t count = 0;
        if (CError* error = reader.readInt32(count)) return error;
        for (std::int32_t i = 0; i < count; ++i) {
            std::int32_t slot = 0;
            CString name;
            if (CError* error = reader.readInt32(slot)) return error;
            if (CError* error = reader.readString(name)) return error;
        }
        return nullptr;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    static const bool once = (fuzz::setUpClientFuzzing(), true);
    (void)once;

    auto* root = new CObject;
    root->attachEventRouter(nullptr);
    build(root, "fuzz:client-connector", "connector", {});
    // The group-names listener is parameter listener 1.
    auto* client = static_cast<CAudioInterfaceClient*>(
        build(root, "fuzz:client", "client", {{"client-connector", "connector"}, {"group-names-param", "plugin.groups"}}));
    CParamProbe param;
    CRegistryProbe registry;
    CVizProbe viz;
    client->listenParam("plugin.gain", &param);  // 2
    std::int32_t registryId = 0;
    client->listenRegistry("registry", &registry, &registryId);  // 1
    client->listenViz(-1, "meter");
    client->setVizProcessor(&viz);

    fuzz::forEachBlock(data, size, [&](const std::uint8_t* block, std::size_t length) {
        CString name;
        client->lockEndpoint();
        CError::destroy(client->runMessage(block, static_cast<std::int32_t>(length), 0, name));
        client->unlockEndpoint();
        for (std::int32_t g = 0; g < 3; ++g) gSink = gSink + client->getGroupName(g).length();
    });
    root->release();
    return 0;
}

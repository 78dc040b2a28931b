// The editor's visualisation exchange over outside bytes: "viz-data" and
// "export-slot-names" bodies, frame ticks and clears, in any order, with
// consumers of several filters (one of them leaves and comes back from
// inside its own call). The input is a run of blocks, each a u16 length
// (little-endian) and that many bytes; a block's first byte picks what it
// is (0 "viz-data", 1 "export-slot-names", 2 a tick, 3 "clear-client"), the
// rest is the body. Whatever the bytes, the held-back records stay within
// their bound, every record handed out reads clean, and the tree comes down
// clean.
#include <cstddef>
#include <cstdint>

#include "Audio/CAudioVizData.h"
#include "ClientFuzzSupport.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "UI/CVizExchange.h"
#include "UI/CVizListener.h"

using namespace qor;
using fuzz::build;

namespace {

volatile double gSink = 0.0;

class CReadingConsumer : public CVizListener {
public:
    void onVizInactive() override { gSink = gSink + 1.0; }
    void onVizRecord(const CString& stream, const CAudioVizData& record) override {
        gSink = gSink + stream.length() + record.time + record.channel + record.group + record.exportSlot;
        if (record.kind == CAudioVizData::kSpectrum) {
            const auto& spectrum = static_cast<const CAudioVizDataSpectrum&>(record);
            for (std::int32_t i = 0; i < spectrum.getValueCount(); ++i) gSink = gSink + spectrum.getValues()[i];
        }
        if (exchange && toggle) {
            exchange->removeListener(this, stream);
            exchange->addListener(this, stream, -1, -1, -1);
        }
    }
    CVizExchange* exchange = nullptr;
    bool toggle = false;
};

void checkPending(CVizExchange* viz) {
    std::int32_t held = 0;
    double last = 0.0;
    bool first = true;
    for (const auto& node : viz->pending) {
        if (!first && !(last < node.key)) __builtin_trap();
        first = false;
        last = node.key;
        held += node.value.count;
        for (const auto* item : node.value) gSink = gSink + item->record->time;
    }
    if (held != viz->pendingCount() || held > CVizExchange::kMaxPendingRecords) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    static const bool once = (fuzz::setUpClientFuzzing(),
                              fuzz::registerTag("fuzz:viz-exchange", &CVizExchange::create,
                                                &CVizExchange::initHandlerTable),
                              true);
    (void)once;
    auto* root = new CObject;
    root->attachEventRouter(nullptr);
    build(root, "fuzz:client-connector", "connector", {});
    build(root, "fuzz:client", "client", {{"client-connector", "connector"}});
    auto* viz = static_cast<CVizExchange*>(build(root, "fuzz:viz-exchange", "viz", {{"interface-client", "client"}}));
    CReadingConsumer any, group, slot, toggling;
    toggling.exchange = viz;
    toggling.toggle = true;
    viz->addListener(&any, "meter", -1, -1, -1);
    viz->addListener(&group, "meter", -1, 1, 0);
    viz->addListener(&slot, "spectrum", 2, -1, -1);
    viz->addListener(&toggling, "meter", -1, -1, -1);
    fuzz::forEachBlock(data, size, [&](const std::uint8_t* block, std::size_t length) {
        if (length == 0) return;
        CMemoryReader reader(block + 1, static_cast<std::int32_t>(length - 1));
        switch (block[0] & 3) {
            case 0:
                CError::destroy(viz->processVizData(reader));
                break;
            case 1:
                CError::destroy(viz->processExportSlotNames(reader));
                for (const auto& node : viz->exportSlotNames) gSink = gSink + node.key + node.value.length();
                break;
            case 2:
                CError::destroy(viz->onOnTimer());
                break;
            default:
                viz->clearClient();
                break;
        }
        checkPending(viz);
    });
    for (CReadingConsumer* c : {&any, &group, &toggling}) viz->removeListener(c, "meter");
    viz->removeListener(&slot, "spectrum");
    root->release();
    return 0;
}

// The MIDI controller table's reader over outside bytes (a damaged "ccmap"
// item): a count, then controller numbers and object paths resolved from
// the table inside a small tree. Any controller slot the bytes name must be
// 0..127; a path may name anything, and only parameters fill slots.
#include <cstddef>
#include <cstdint>

#include "Audio/CAudioCCTable.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CObject.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 20)) return 0;
    // root { plugin { gain, table } }
    static CAudioCCTable* table = [] {
        for (const char* tag : {"fuzz:plain", "fuzz:cctable"}) {
            CHandlerTable* handlers = CHandlerTable::create();
            CObject::initHandlerTable(handlers);
            const bool plain = tag[5] == 'p';
            CError::destroy(CObject::registerCreator(
                tag, plain ? +[]() -> CObject* { return new CObject; } : &CAudioCCTable::create, handlers));
        }
        auto* root = new CObject;
        root->attachEventRouter(nullptr);
        CObject* plugin = nullptr;
        CObject* gain = nullptr;
        CObject* t = nullptr;
        CError::destroy(root->addChild(plugin, "fuzz:plain", "plugin", false));
        CError::destroy(plugin->addChild(gain, "fuzz:plain", "gain", false));
        CError::destroy(plugin->addChild(t, "fuzz:cctable", "cctable", false));
        return static_cast<CAudioCCTable*>(t);
    }();
    CError::destroy(table->loadBytes(data, static_cast<std::int32_t>(size)));
    for (std::int32_t k = 0; k < CAudioCCTable::kControllerCount; ++k) {
        if (table->getParam(k)) __builtin_trap();  // nothing in this tree is a parameter
    }
    return 0;
}

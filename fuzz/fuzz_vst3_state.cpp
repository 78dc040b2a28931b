// setState over arbitrary bytes on one instance of the adapter tests' fixture
// bundle, loaded the way a host loads it: a refused state must leave the
// instance usable, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "CHostPlugin.h"
#include "CVST3Module.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

qorhost::CHostPlugin* instance() {
    static qorhost::CVST3Module module;
    static qorhost::CHostPlugin* plugin = [] {
        std::string error;
        auto* made = new qorhost::CHostPlugin;
        if (!module.load(QOR_VST3_FIXTURE, error) || !made->create(module.factory(), error)) {
            std::fprintf(stderr, "fuzz_vst3_state: %s\n", error.c_str());
            std::abort();
        }
        return made;
    }();
    return plugin;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    qorhost::CHostPlugin* plugin = instance();
    auto* stream = new Steinberg::MemoryStream(const_cast<std::uint8_t*>(data), static_cast<Steinberg::TSize>(size));
    (void)plugin->component()->setState(stream);
    stream->release();
    // Still answers after whatever the bytes did.
    auto* out = new Steinberg::MemoryStream;
    if (plugin->component()->getState(out) != Steinberg::kResultOk) std::abort();
    out->release();
    return 0;
}

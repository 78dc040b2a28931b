// The plug-in core's host state reader over outside bytes, on an instance
// built from the product's own shared document. A state that does not read
// must leave the instance as it was (its written state unchanged); one that
// reads must write back a state that reads again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "ProductInstance.h"

using namespace qor;

namespace {

class CSilentConsole : public CConsole {
public:
    void clear() override {}
    void write(const char*) override {}
};

std::vector<unsigned char> stateOf(CAudioWrapper* core) {
    CWriteSeqBuffer out;
    if (CError* error = core->writeHostState(out)) {
        CError::printToStdout(error);
        __builtin_trap();
    }
    CByteBuffer buffer;
    out.moveToBuffer(buffer);
    return std::vector<unsigned char>(buffer.data(), buffer.data() + buffer.size());
}

CAudioWrapper* instance() {
    static CSilentConsole console;
    CConsole::install(&console);
    CAudioWrapper* core = product::makeInstance();
    if (!core) __builtin_trap();
    return core;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CAudioWrapper* core = instance();
    if (size > (1u << 20)) return 0;
    const std::vector<unsigned char> before = stateOf(core);
    CMemoryReader reader(data, static_cast<std::int32_t>(size));
    if (CError* error = core->readHostState(reader)) {
        CError::destroy(error);
        if (stateOf(core) != before) __builtin_trap();
        return 0;
    }
    const std::vector<unsigned char> after = stateOf(core);
    CMemoryReader again(after.data(), static_cast<std::int32_t>(after.size()));
    if (CError* error = core->readHostState(again)) {
        CError::printToStdout(error);
        __builtin_trap();
    }
    return 0;
}

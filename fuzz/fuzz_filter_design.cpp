// Filter designs from outside values (preset and automation values reach the
// generators as parameters, stored documents as attribute texts): a
// generator of any kind with arbitrary attribute texts and parameter values
// (NaN, infinities and extremes included) designs for an arbitrary rate, and
// every stage it makes runs through its kernels: init, a block, an update
// and another block. Nothing may crash, overflow or read out of bounds.
//
// Input: byte 0 the generator kind, byte 1 its "type", byte 2 switches, then
// six doubles (freq, gain, bw, length, beta, sample rate), then attribute
// text: "a", "b" and "adjust" separated by '|'.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"
#include "Audio/Filters/CAudioFilterAPF1Gen.h"
#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Audio/Filters/CAudioFilterSerialGenItem.h"
#include "Audio/Filters/CAudioFilterTarsenGen.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterProgram.h"
#include "Audio/ZOLMA/ZOLMARunKernel.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CObject.h"

using namespace qor;

namespace {

// Tags and creators are paired by index, so both lists must keep the same order. The entry point
// also tests for 5 (firlp) and 6 (serial) by number, so moving an entry means changing those
// tests.
const char* const kTags[] = {"audio:fltgen-rbj", "audio:fltgen-tarsen", "audio:fltgen-lphp1",  "audio:fltgen-apf1",
                             "audio:fltgen-hbf", "audio:fltgen-firlp",  "audio:fltgen-serial", "audio:fltgen-bypass"};
const CCreateFn kCreators[] = {&CAudioFilterRBJGen::create,    &CAudioFilterTarsenGen::create,
                               &CAudioFilterLPHP1Gen::create,  &CAudioFilterAPF1Gen::create,
                               &CAudioFilterHBFGen::create,    &CAudioFilterFIRLPGen::create,
                               &CAudioFilterSerialGen::create, &CAudioFilterBypassGen::create};

// Each tag gets a handler table of its own. Registration comes before the first addChild, which
// asks for its child by tag. The returned root is kept for the whole process and is the parent of
// each input's generator.
CObject* setUp() {
    for (std::size_t i = 0; i < sizeof kTags / sizeof kTags[0]; ++i) {
        CHandlerTable* table = CHandlerTable::create();
        CObject::initHandlerTable(table);
        CError::destroy(CObject::registerCreator(kTags[i], kCreators[i], table));
    }
    CHandlerTable* table = CHandlerTable::create();
    CObject::initHandlerTable(table);
    CError::destroy(CObject::registerCreator("audio:fltgen-serial-item", &CAudioFilterSerialGenItem::create, table));
    auto* root = new CObject;
    root->attachEventRouter(nullptr);
    // The serial generator's items design with these two.
    for (const char* name : {"rbj", "lp"}) {
        CObject* gen = nullptr;
        CError::destroy(root->addChild(gen, name[0] == 'r' ? "audio:fltgen-rbj" : "audio:fltgen-lphp1", name, false));
        CError::destroy(gen->setAttribute("is-q", "1", false));
        CError::destroy(gen->init());
    }
    return root;
}

// Every stage through its kernels, as the IIR module runs them.
void runStages(CBlockBufferArena& context, const CFilterProgram& program, double rate, const double* signal) {
    // Buffers are sized in bytes, hence the factor 8 for doubles. All four come from this one row
    // and are released at the end of each stage, before the next one allocates its own.
    CBlockBufferRow* row = context.getRow(0);
    constexpr std::int32_t kBlock = 64;
    for (std::int32_t j = 0; j < program.getStageCount(); ++j) {
        const CFilterStage& stage = *program.getStage(j);
        // A stage without a kernel set has nothing to run.
        if (!stage.kernelSet) continue;
        // The kernels take one coefficient array, the A list followed directly by the B list. With
        // 2 and 3 entries that makes 5 doubles in 40 bytes, with B starting at index 2.
        const std::int32_t count = stage.listA.count + stage.listB.count;
        double* coefficients = allocBlockBuffer(row, count * 8);
        for (std::int32_t i = 0; i < stage.listA.count; ++i) coefficients[i] = stage.listA[i];
        for (std::int32_t i = 0; i < stage.listB.count; ++i) coefficients[stage.listA.count + i] = stage.listB[i];
        double* state = allocBlockBuffer(row, stage.kernelSet->stateBytes);
        double* in = allocBlockBuffer(row, kBlock * 8);
        double* out = allocBlockBuffer(row, kBlock * 8);
        std::memcpy(in, signal, kBlock * 8);
        const auto n = static_cast<std::uint32_t>(count);
        // Init has to come first, as it sets up the newly allocated state that process then works
        // on. Update later gets the same coefficients but a state that has already run a block.
        // The third argument is the coefficient count for init and update, and the sample count
        // for process.
        runZOLMAKernel(&context, stage.kernelSet->init, n, rate, state, coefficients);
        runZOLMAKernel(&context, stage.kernelSet->process, kBlock, rate, out, state, in);
        runZOLMAKernel(&context, stage.kernelSet->update, n, rate, state, coefficients);
        runZOLMAKernel(&context, stage.kernelSet->process, kBlock, rate, out, state, in);
        for (double* b : {coefficients, state, in, out}) releaseBlockBuffer(b);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static CObject* root = setUp();
    // The fixed part takes 3 + 48 = 51 bytes; whatever follows is attribute text and may be empty.
    constexpr std::size_t kHead = 3 + 6 * sizeof(double);
    if (size < kHead || size > 4096) return 0;
    double values[6];
    // Copied rather than cast, because the doubles start at offset 3 and are not aligned.
    std::memcpy(values, data + 3, sizeof values);
    const std::string text(reinterpret_cast<const char*>(data + kHead), size - kHead);
    std::string pieces[3];
    // Missing pieces stay empty and text after a third bar is dropped: "x|y" gives "x", "y" and
    // "". When no bar is left, the position moves past the end, which stops the loop.
    for (std::size_t i = 0, at = 0; i < 3 && at <= text.size(); ++i) {
        const std::size_t bar = text.find('|', at);
        pieces[i] = text.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
        at = bar == std::string::npos ? text.size() + 1 : bar + 1;
    }
    // For kind 5 the estimate below uses rate, length and frequency: 48000, 0.01 and 1000 give
    // 2880 and run, while a length of 1 gives 288000 and is skipped. Its comparison is negated so
    // that a NaN estimate is skipped too.
    const std::size_t kind = data[0] % (sizeof kTags / sizeof kTags[0]);
    // Tap lists of up to 2^21 + 1 taps are valid; they only make runs slow.
    if (kind == 5 && std::isfinite(values[0]) && values[0] > 0 &&
        !(values[5] * values[5] * values[3] / (8 * values[0]) < 4096))
        return 0;

    CObject* gen = nullptr;
    CError::destroy(root->addChild(gen, kTags[kind], "g", false));
    if (!gen) return 0;
    // The byte is read as signed, so 255 becomes "-1" and negative types are tried as well.
    CError::destroy(gen->setAttribute("type", CString::fromInt(static_cast<std::int8_t>(data[1])), false));
    const char* switches[] = {"is-q", "is-type2", "is-inverted", "is-gain-q"};
    // Bits 0 to 3 follow the order of the names: a byte of 5 turns on "is-q" and "is-inverted"
    // only.
    for (int b = 0; b < 4; ++b) CError::destroy(gen->setAttribute(switches[b], (data[2] >> b) & 1 ? "1" : "0", false));
    CError::destroy(gen->setAttribute("a", pieces[0].c_str(), false));
    CError::destroy(gen->setAttribute("b", pieces[1].c_str(), false));
    // The items name the two generators that setUp placed under the root. The second text piece
    // serves twice, as "b" above and as "adjust-pow" here.
    if (kind == 6) {
        for (const char* target : {"rbj", "lp"}) {
            CObject* item = nullptr;
            CError::destroy(gen->addChild(item, "audio:fltgen-serial-item", target, false));
            CError::destroy(item->setAttribute("gen", target, false));
            CError::destroy(item->setAttribute("adjust", pieces[2].c_str(), false));
            CError::destroy(item->setAttribute("adjust-pow", pieces[1].c_str(), false));
            CError::destroy(item->init());
        }
    }
    // Children are initialised only after their parent succeeded. A refused setup is a normal
    // outcome and just skips the design.
    CError* error = gen->init();
    if (!error) error = gen->initChilds();
    if (!error) {
        COrderedMap<CString, std::int32_t> names;
        const char* keys[] = {"freq", "gain", "bw", "length", "beta"};
        // Each name maps to its index in the values array, so "bw" reads values[2]. The sixth
        // value, the sample rate, is left out of the count and passed to generate separately.
        for (std::int32_t i = 0; i < 5; ++i) names.findOrInsert(keys[i])->value = i;
        CFilterGenParams params;
        params.names = &names;
        params.valueCount = 5;
        params.values = values;
        CBlockBufferArena context;
        CFilterProgram program;
        static_cast<CAudioFilterGen*>(gen)->generate(program, params, &context, values[5]);
        double signal[64];
        // A unit impulse followed by the input's own values scaled far down: 1000 becomes 1e-297,
        // and 1e-10 becomes a subnormal 1e-310. NaN and infinities pass through unchanged.
        for (int i = 0; i < 64; ++i) signal[i] = (i == 0) ? 1.0 : values[i % 5] * 1e-300;
        runStages(context, program, values[5], signal);
    }
    CError::destroy(error);
    // Released on both outcomes, after the stages have run.
    gen->release();
    return 0;
}

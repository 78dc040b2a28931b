#include "Audio/Filters/FilterTestSupport.h"

#include <cmath>
#include <mutex>
#include <numbers>

#include "Audio/Filters/CAudioFilterAPF1Gen.h"
#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Audio/Filters/CAudioFilterSerialGenItem.h"
#include "Audio/Filters/CAudioFilterTarsenGen.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/ZOLMA/KernelTestSupport.h"

namespace qor::test {

void CProbeGen::generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena*,
                         double sampleRate) {
    CFilterStage* stage = program.addStage();
    for (std::int32_t i = 0; i < params.valueCount; ++i) stage->listA.append(params.values[i]);
    stage->listB.append(sampleRate);
}

void registerFilterCreators() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerCreator("audio:fltgen-apf1", &CAudioFilterAPF1Gen::create);
        registerCreator("audio:fltgen-array", &CAudioFilterGenArray::create);
        registerCreator("audio:fltgen-array-item", &CAudioFilterGenArrayItem::create);
        registerCreator("audio:fltgen-bypass", &CAudioFilterBypassGen::create);
        registerCreator("audio:fltgen-firlp", &CAudioFilterFIRLPGen::create);
        registerCreator("audio:fltgen-hbf", &CAudioFilterHBFGen::create);
        registerCreator("audio:fltgen-lphp1", &CAudioFilterLPHP1Gen::create);
        registerCreator("audio:fltgen-rbj", &CAudioFilterRBJGen::create);
        registerCreator("audio:fltgen-serial", &CAudioFilterSerialGen::create);
        registerCreator("audio:fltgen-serial-item", &CAudioFilterSerialGenItem::create);
        registerCreator("audio:fltgen-tarsen", &CAudioFilterTarsenGen::create);
        registerCreator("test:fltgen-probe", &CProbeGen::create);
    });
}

CTestParams::CTestParams(std::initializer_list<std::pair<const char*, double>> values) {
    for (const auto& [name, value] : values) set(name, value);
}

void CTestParams::set(const char* name, double value) {
    bool inserted = false;
    auto* node = names.findOrInsert(name, &inserted);
    if (inserted) {
        node->value = static_cast<std::int32_t>(values.size());
        values.push_back(value);
    } else {
        values[static_cast<std::size_t>(node->value)] = value;
    }
}

CFilterGenParams CTestParams::params() {
    CFilterGenParams p;
    p.names = &names;
    p.valueCount = static_cast<std::int32_t>(values.size());
    p.values = values.data();
    return p;
}

CFilterDocument::CFilterDocument() { registerFilterCreators(); }

CAudioFilterGen* CFilterDocument::gen(const char* path) { return find<CAudioFilterGen>(path); }

std::unique_ptr<CFilterProgram> generate(CAudioFilterGen* gen, CTestParams& params, double sampleRate,
                                         CBlockBufferArena* context) {
    auto program = std::make_unique<CFilterProgram>();
    gen->generate(*program, params.params(), context, sampleRate);
    return program;
}

std::complex<long double> stageResponse(const CFilterStage& stage, double freq, double sampleRate) {
    std::vector<long double> b(stage.listA.begin(), stage.listA.end());
    std::vector<long double> a{1.0L};
    a.insert(a.end(), stage.listB.begin(), stage.listB.end());
    return transferAt(b, a, 2.0L * std::numbers::pi_v<long double> * freq / sampleRate);
}

std::complex<long double> programResponse(const CFilterProgram& program, double freq, double sampleRate) {
    std::complex<long double> h = 1;
    for (std::int32_t i = 0; i < program.getStageCount(); ++i)
        h *= stageResponse(*program.getStage(i), freq, sampleRate);
    return h;
}

}  // namespace qor::test

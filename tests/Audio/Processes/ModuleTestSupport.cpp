#include "Audio/Processes/ModuleTestSupport.h"

#include <mutex>

#include <gtest/gtest.h>

#include "Audio/AllocationCounterSupport.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/Processes/CModAbsDef.h"
#include "Audio/Processes/CModBypassDef.h"
#include "Audio/Processes/CModComplexEnvDef.h"
#include "Audio/Processes/CModDecimatorDef.h"
#include "Audio/Processes/CModGainDef.h"
#include "Audio/Processes/CModInterpolatorDef.h"
#include "Audio/Processes/CModLatencyUniformerDef.h"
#include "Audio/Processes/CModLevelerDef.h"
#include "Audio/Processes/CModMSCoderDef.h"
#include "Audio/Processes/CModMixDef.h"
#include "Audio/Processes/CModMultDef.h"
#include "Audio/Processes/CModNodeDef.h"
#include "Audio/Processes/CModOutputDef.h"
#include "Audio/Processes/CModProcessSwitchDef.h"
#include "Audio/Processes/CModRMSDef.h"
#include "Audio/Processes/CModResamplerDef.h"
#include "Audio/Processes/CModRouterDef.h"
#include "Audio/Processes/CModSatBetaDef.h"
#include "Audio/Processes/CModSidechainDef.h"
#include "Audio/Processes/CModSidechainMuteDef.h"
#include "Audio/Processes/CModTransCompDef.h"

namespace qor::test {

void registerModuleTags() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerTestModules();
        registerCreator("audio:modAbs", &CModAbsDef::create);
        registerCreator("audio:modBypass", &CModBypassDef::create);
        registerCreator("audio:modComplexEnv", &CModComplexEnvDef::create);
        registerCreator("audio:modDecimator", &CModDecimatorDef::create);
        registerCreator("audio:modGain", &CModGainDef::create);
        registerCreator("audio:modInterpolator", &CModInterpolatorDef::create);
        registerCreator("audio:modLatencyUniformer", &CModLatencyUniformerDef::create);
        registerCreator("audio:modLeveler", &CModLevelerDef::create);
        registerCreator("audio:modMSCoder", &CModMSCoderDef::create);
        registerCreator("audio:modMix", &CModMixDef::create);
        registerCreator("audio:modMult", &CModMultDef::create);
        registerCreator("audio:modNode", &CModNodeDef::create);
        registerCreator("audio:modOutput", &CModOutputDef::create);
        registerCreator("audio:modProcessSwitch", &CModProcessSwitchDef::create);
        registerCreator("audio:modRMS", &CModRMSDef::create);
        registerCreator("audio:modResampler", &CModResamplerDef::create);
        registerCreator("audio:modRouter", &CModRouterDef::create);
        registerCreator("audio:modSatBeta", &CModSatBetaDef::create);
        registerCreator("audio:modSidechain", &CModSidechainDef::create);
        registerCreator("audio:modSidechainMute", &CModSidechainMuteDef::create);
        registerCreator("audio:modTransComp", &CModTransCompDef::create);
    });
}

std::string moduleDoc(const char* tag, const std::vector<CKey>& keys, const char* attrs, const char* children) {
    std::string doc = std::string("<document><") + tag + " name=\"mod\" " + attrs + ">";
    for (const CKey& key : keys) {
        const std::string k = "k" + std::to_string(key.index);
        doc += "<audio:param name=\"" + k +
               "\" is-global=\"true\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"-1e12\" "
               "max-values=\"1e12\" def-values=\"" +
               key.defValues + "\"/>";
        doc += "<audio:param-alloc name=\"a" + std::to_string(key.index) + "\" param-name=\"" + k + "\" index=\"" +
               std::to_string(key.index) + "\" use-all-groups=\"true\"/>";
    }
    return doc + children + "</" + tag + "></document>";
}

void setElements(CTestGraph& graph, const char* fullName, std::int32_t group, const std::vector<double>& values) {
    CAudioParam* param = graph.param(fullName);
    const CAudioParamStorage& layout = param->getValues();
    CAudioParamChange change;
    change.group = group;
    change.first = 0;
    change.count = static_cast<std::int32_t>(values.size());
    change.truncate = true;
    change.source = param;
    change.elementSize = 1;
    change.dataType = CAudioParamChange::kFloat;
    change.singleGroup = layout.isSingleGroup();
    change.singleElement = layout.isSingleElement();
    change.values = values.data();
    EXPECT_TRUE(param->setValues(change, nullptr, nullptr)) << fullName;
}

std::int64_t countAllocations(CTestGraph& graph, std::int32_t n, std::int32_t blocks) {
    graph.sink->recording = false;
    std::int64_t total = 0;
    auto feed = [&](CAudioLink* link, std::int32_t count, const std::int32_t* ids) {
        for (std::int32_t c = 0; c < count; ++c) {
            double* buffer = allocBlockBuffer(graph.row, n * static_cast<std::int32_t>(sizeof(double)));
            for (std::int32_t i = 0; i < n; ++i) buffer[i] = 0.25 + 0.001 * ((i + c) % 7);
            link->putData(ids[c], buffer);
        }
        link->blockLength = n;
    };
    for (std::int32_t b = 0; b <= blocks; ++b) {
        graph.drain();
        feed(graph.input, graph.inputCount, graph.inputIds);
        if (graph.side) feed(graph.side, graph.sideCount, graph.sideIds);
        CAllocationCounter counter;
        graph.process->processBlock();
        graph.sink->processBlock();
        if (b > 0) total += counter.count();
    }
    graph.sink->recording = true;
    return total;
}

CModuleGraph::CModuleGraph() { registerModuleTags(); }

void CModuleGraph::build(const std::string& doc) {
    CError* error = graph.load(doc);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    error = graph.build("mod", "proc");
    ASSERT_EQ(error, nullptr) << takeMessage(error);
}

void CModuleGraph::set(std::int32_t key, double value, std::int32_t group) {
    graph.setParam(("proc.k" + std::to_string(key)).c_str(), group, value);
}

}  // namespace qor::test

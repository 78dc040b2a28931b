// No invalid floating-point operation anywhere in the product's signal path:
// every factory program and every parameter at both ends of its range,
// checked block by block through the bundle as a host runs it.
#include <cfenv>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/VST/ProductSupport.h"
#include "CHostText.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace qor {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

constexpr std::int32_t kExceptionBlock = 512;

// Noise, silence, noise again: each block with the exception flags cleared
// before processing and read right after. The blocks that raised the
// invalid-operation flag are counted.
std::int32_t invalidBlocks(test::CProduct& p, std::uint32_t seed) {
    std::vector<double> block(kExceptionBlock);
    std::int32_t raised = 0;
    for (int b = 0; b < 12; ++b) {
        const bool silent = b >= 5 && b < 9;
        for (std::int32_t c = 0; c < 4; ++c) {
            for (double& s : block) {
                seed = seed * 1664525u + 1013904223u;
                s = silent ? 0.0 : 0.3 * (static_cast<double>(seed >> 8) / 16777216.0 - 0.5);
            }
            p.plugin().setInput(c / 2, c % 2, block.data(), kExceptionBlock);
        }
        std::feclearexcept(FE_ALL_EXCEPT);
        p.plugin().process(kExceptionBlock);
        raised += std::fetestexcept(FE_INVALID) != 0;
        // Values the main loop derives follow between blocks, as in a host.
        if (b == 0) p.plugin().host().runFor(std::chrono::milliseconds(25));
    }
    return raised;
}

TEST(CorvelFloatingPoint, NoFactoryProgramRaisesAnInvalidOperation) {
    test::CProduct first;
    ASSERT_TRUE(first.ok());
    IUnitInfo* units = nullptr;
    ASSERT_EQ(first.plugin().controller()->queryInterface(IUnitInfo::iid, reinterpret_cast<void**>(&units)), kResultOk);
    ProgramListInfo list{};
    units->getProgramListInfo(0, list);
    units->release();
    ASSERT_GT(list.programCount, 1);
    for (int32 program = 0; program < list.programCount; ++program) {
        SCOPED_TRACE(program);
        test::CProduct p;
        ASSERT_TRUE(p.ok());
        IEditController* controller = p.plugin().controller();
        ParamID programId = 0;
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            ParameterInfo info{};
            controller->getParameterInfo(i, info);
            if (info.flags & ParameterInfo::kIsProgramChange) programId = info.id;
        }
        ASSERT_NE(programId, 0u);
        ASSERT_EQ(controller->setParamNormalized(programId, static_cast<double>(program) / (list.programCount - 1)),
                  kResultOk);
        EXPECT_EQ(invalidBlocks(p, 17u + static_cast<std::uint32_t>(program)), 0);
    }
}

// Each host parameter at 0 and at 1, the others at their defaults; Auto
// makeup on as well, since it wakes the second gain computer.
TEST(CorvelFloatingPoint, NoParameterExtremeRaisesAnInvalidOperation) {
    test::CProduct titles;
    ASSERT_TRUE(titles.ok());
    IEditController* controller = titles.plugin().controller();
    std::vector<std::string> names;
    for (int32 i = 0; i < controller->getParameterCount(); ++i) {
        ParameterInfo info{};
        controller->getParameterInfo(i, info);
        if (!(info.flags & ParameterInfo::kIsProgramChange)) names.push_back(qorhost::narrow(info.title));
    }
    ASSERT_EQ(names.size(), 20u);
    for (const char* autoMakeup : {"Off", "On"}) {
        for (const std::string& name : names) {
            for (double end : {0.0, 1.0}) {
                SCOPED_TRACE(name + " at " + std::to_string(end) + ", Auto " + autoMakeup);
                test::CProduct p;
                ASSERT_TRUE(p.ok());
                ASSERT_TRUE(p.set("Auto", autoMakeup));
                ASSERT_TRUE(p.setNormalized(name.c_str(), end));
                // The pending values reach the instance with the first block.
                std::feclearexcept(FE_ALL_EXCEPT);
                p.run({std::vector<double>(kExceptionBlock, 0.0), std::vector<double>(kExceptionBlock, 0.0)}, kExceptionBlock);
                EXPECT_FALSE(std::fetestexcept(FE_INVALID)) << "the block that applies the values";
                EXPECT_EQ(invalidBlocks(p, 5u), 0);
            }
        }
    }
}

}  // namespace
}  // namespace qor

/*
 * Checks the program parameter when it is built without programs: the values tried convert to 0
 * and text conversion gives nothing in either direction.
 */
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"

#include <cmath>

#include <gtest/gtest.h>

namespace qor {
namespace {

using namespace Steinberg::Vst;

TEST(CAudioWrapperVST3ProgramParameter, WithoutProgramsEveryValueIsProgramZero) {
    auto* param = new CAudioWrapperVST3ProgramParameter(nullptr, nullptr);
    const ParameterInfo& info = param->getInfo();
    EXPECT_EQ(info.id, 999u);
    EXPECT_EQ(info.stepCount, 0);
    EXPECT_EQ(info.flags, ParameterInfo::kIsList | ParameterInfo::kIsProgramChange);
    EXPECT_EQ(info.title[0], u'P');
    for (const double v : {0.0, 0.5, 1.0}) {
        EXPECT_EQ(param->toPlain(v), 0.0);
        EXPECT_EQ(param->toNormalized(v), 0.0);
        EXPECT_FALSE(std::isnan(param->toNormalized(v)));
    }
    // The buffer starts with 'x', so the zero found afterwards shows that toString wrote an empty
    // name and did not leave the text alone.
    String128 name = {u'x'};
    param->toString(0.7, name);
    EXPECT_EQ(name[0], 0) << "no program, no name";
    ParamValue value = 0.3;
    EXPECT_FALSE(param->fromString(u"1", value));
    param->release();
}

}  // namespace
}  // namespace qor

#pragma once
// Fixture of the parameter-filter tests: a collector with its environment,
// float parameters bound to definitions with their own bounds (linear
// converter), and filters made from their definition tags and attached.
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamFilter.h"
#include "Audio/ParamTestSupport.h"

namespace qor {

class CAudioEnv;
class CAudioParam;
class CAudioParamCollector;

namespace test {

using CValues = std::vector<double>;

class CParamFilterFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A float parameter named `name`, one component in lo..hi, with the
    // default list `defaults` (definition text, e.g. "1,2").
    CAudioParam* param(const char* name, const char* defaults, double lo = -10000.0, double hi = 10000.0);
    // Writes the whole of group `group` (truncating).
    void set(CAudioParam* p, std::int32_t group, const CValues& values);
    // The stored values of a group.
    static CValues values(const CAudioParam* p, std::int32_t group);

    // The definition of `tag` with "src", "dst" and further attributes, its
    // filter initialised and attached; the error of either step is returned.
    CError* attach(const char* tag, const char* sources, const char* destinations,
                   const CAttrList& more = {}, CAudioParamFilter** out = nullptr);

    CConverterRootScope scope;
    CObject* defs = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    std::vector<CAudioParamFilter*> filters;
    std::int32_t serial = 0;
};

}  // namespace test
}  // namespace qor

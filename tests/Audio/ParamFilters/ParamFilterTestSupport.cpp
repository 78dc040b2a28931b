/*
 * Builds the surroundings the filter tests share: an environment, a collector, and a "defs" object
 * that holds the definitions. A test creates its parameters first, then attaches a filter by tag,
 * and from then on writes sources and reads destinations. The converter root is a fixture member,
 * so it exists before SetUp runs and is released only after TearDown.
 */
#include "Audio/ParamFilters/ParamFilterTestSupport.h"

#include <string>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSoloDef.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassMSDef.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassOSDef.h"
#include "Audio/ParamFilters/CAudioParamFilterInvertDef.h"
#include "Audio/ParamFilters/CAudioParamFilterSwitchDef.h"

namespace qor::test {

// Runs before every test, while creators last for the whole process; registerCreator skips a tag
// that is already known, which makes the repetition harmless.
void CParamFilterFixture::SetUp() {
    registerParamCreators();
    registerCreator("audio:param-filter-switch", &CAudioParamFilterSwitchDef::create);
    registerCreator("audio:param-filter-bypass-group-solo", &CAudioParamFilterBypassGroupSoloDef::create);
    registerCreator("audio:param-filter-bypass-ms", &CAudioParamFilterBypassMSDef::create);
    registerCreator("audio:param-filter-bypass-os", &CAudioParamFilterBypassOSDef::create);
    registerCreator("audio:param-filter-invert", &CAudioParamFilterInvertDef::create);
    env = new CAudioEnv;
    env->attachEventRouter(nullptr);
    collector = new CAudioParamCollector;
    collector->attachEventRouter(nullptr);
    collector->setEnvironment(env);
    ASSERT_EQ(buildObject(scope.root, "test:plain", "defs", {}, defs), nullptr);
}

// Filters go first because they were initialised with the collector and attached to its
// parameters; the collector in turn goes before the environment it was given.
void CParamFilterFixture::TearDown() {
    for (CAudioParamFilter* filter : filters) delete filter;
    filters.clear();
    collector->release();
    env->release();
}

// The definition lives under "defs" and the parameter in the collector; the shared name does not
// join them, the setInfo call does.
CAudioParam* CParamFilterFixture::param(const char* name, const char* defaults, double lo, double hi) {
    // The attribute list holds bare character pointers, so these strings need to stay alive until
    // buildObject returns.
    const std::string min = std::to_string(lo);
    const std::string max = std::to_string(hi);
    CObject* object = nullptr;
    CError* error = buildObject(defs, "audio:param", name,
                                {{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", min.c_str()},
                                 {"max-values", max.c_str()}, {"def-values", defaults}},
                                object);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    CAudioParam* p = collector->getParam(name);
    CAudioParamChangeContext now;
    now.applyNow = true;
    p->setInfo(&dynamic_cast<CAudioParamDef*>(object)->getInfo(), nullptr, &now);
    return p;
}

// Truncation makes the write replace the group: after {1, 2, 3}, writing {0.6, 1.4} leaves two
// elements. An empty list goes in as count 0 with a null pointer and empties the group.
void CParamFilterFixture::set(CAudioParam* p, std::int32_t group, const CValues& values) {
    CAudioParamChange change;
    change.group = group;
    change.count = static_cast<std::int32_t>(values.size());
    change.truncate = true;
    change.values = values.empty() ? nullptr : values.data();
    p->setValues(change, nullptr, nullptr);
}

// The element count alone is the length, since parameters made by param() have one component per
// element. A group without stored values gives an empty list, not the defaults.
CValues CParamFilterFixture::values(const CAudioParam* p, std::int32_t group) {
    const CAudioParamStorage& s = p->getValues();
    const double* v = s.getGroupValues(group);
    return v ? CValues(v, v + s.getElementCount(group)) : CValues();
}

// On success the fixture owns the filter and `out` receives it; on failure `out` is left untouched
// and the caller owns the returned error.
CError* CParamFilterFixture::attach(const char* tag, const char* sources, const char* destinations,
                                    const CAttrList& more, CAudioParamFilter** out) {
    CAttrList attrs = {{"src", sources}, {"dst", destinations}};
    attrs.insert(attrs.end(), more.begin(), more.end());
    // Counts up even if a later step fails, so definition names under "defs" do not repeat within
    // a test.
    const std::string name = "filter" + std::to_string(++serial);
    CObject* object = nullptr;
    if (CError* error = buildObject(defs, tag, name.c_str(), attrs, object)) return error;
    auto* def = dynamic_cast<CAudioParamFilterDef*>(object);
    EXPECT_NE(def, nullptr) << tag;
    if (!def) return nullptr;
    CAudioParamFilter* filter = def->createFilter();
    CError* error = filter->init(def, collector, def->getSourceNames(), def->getDestinationNames());
    if (!error) error = filter->attach();
    if (error) {
        // The filter is not in the list yet, so TearDown will not delete it a second time.
        delete filter;
        return error;
    }
    filters.push_back(filter);
    if (out) *out = filter;
    return nullptr;
}

}  // namespace qor::test

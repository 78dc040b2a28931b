/*
 * Gives undo tests a collector, an environment and four parameter definitions to work on. SetUp
 * creates the definitions through def; a test passes one of the resulting infos to bound and
 * changes the parameter with write or writeTexts. Both send a change through setValues with the
 * caller's undo object in the context, and drain then brings the audio copies in step.
 */
#pragma once
// Fixture of the undo tests: a collector with its environment and a few
// storable definitions, and helpers that write and read parameter values.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace test {

using Values = std::vector<double>;
using Texts = std::vector<std::string>;

// String parameters store numbers that index the storage's own string table, so each value is
// turned into an index and looked up there. One value is read per element, which fits an element
// size of 1 only.
inline Texts groupTexts(const CAudioParamStorage& s, std::int32_t group) {
    Texts out;
    const double* v = s.getGroupValues(group);
    for (std::int32_t e = 0; e < s.getElementCount(group); ++e)
        out.push_back(str(s.getData().getString(CAudioParamData::indexOf(v[e]))));
    return out;
}

// "defs.level" (float, defaults 1,2,3), "defs.pair" (two components,
// defaults 1 2,3 4), "defs.label" (string, defaults a,b), all storable, and
// "defs.plain" (float, neither storable nor persistent).
class CUndoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env = new CAudioEnv;
        env->attachEventRouter(nullptr);
        collector = new CAudioParamCollector;
        collector->attachEventRouter(nullptr);
        collector->setEnvironment(env);
        // The definitions below are created under this object. If it fails, ASSERT_EQ leaves SetUp
        // and the four infos stay null.
        ASSERT_EQ(buildObject(scope.root, "test:plain", "defs", {}, defs), nullptr);
        level = def("level", {{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", "0"},
                              {"max-values", "1000"}, {"def-values", "1,2,3"}, {"is-storable", "true"}});
        // Commas separate elements and spaces separate components, so the defaults are two
        // elements of two values each, with one minimum and maximum per component.
        pair = def("pair", {{"element-size", "2"}, {"converter", "cvt.lin"}, {"converter2", "cvt.lin"},
                            {"min-values", "0 0"}, {"max-values", "1000 1000"}, {"def-values", "1 2,3 4"},
                            {"is-storable", "true"}});
        label = def("label", {{"element-size", "1"}, {"data-type", "string"}, {"converter", "cvt.lin"},
                              {"def-values", "a,b"}, {"is-storable", "true"}});
        plain = def("plain", {{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", "0"},
                              {"max-values", "1000"}, {"def-values", "5"}});
    }
    void TearDown() override {
        // The list taken belongs to the caller, so changes a test never drained are freed here.
        // The collector is released before the environment it was given.
        delete collector->takePendingList();
        collector->release();
        env->release();
    }

    const CAudioParamInfo* def(const char* name, const CAttrList& attrs) {
        CObject* object = nullptr;
        CError* error = buildObject(defs, "audio:param", name, attrs, object);
        // The message is taken only when the check fails, because the streamed part is not
        // evaluated otherwise. A failure does not stop the test here; the caller gets null.
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        auto* d = dynamic_cast<CAudioParamDef*>(object);
        // Points into the definition itself, so it is valid only as long as that object lives.
        return d ? &d->getInfo() : nullptr;
    }

    // A parameter bound to `info`, its audio copy already in step.
    CAudioParam* bound(const char* name, const CAudioParamInfo* info) {
        CAudioParam* p = collector->getParam(name);
        CAudioParamChangeContext now;
        // write and writeTexts leave this flag at its default and rely on drain instead.
        now.applyNow = true;
        p->setInfo(info, nullptr, &now);
        return p;
    }

    // Writes `values` into the group from element `first`, recording into
    // `undo`.
    static bool write(CAudioParam* p, std::int32_t group, const Values& values, CAudioParamUndoData* undo,
                      std::int32_t first = 0, bool truncate = true) {
        const CAudioParamStorage& s = p->getValues();
        CAudioParamChange change;
        change.group = group;
        change.first = first;
        // Counts elements, not values: 6 values at element size 2 make 3 elements, and a seventh
        // would be left out. The max guards against dividing by an element size of 0.
        change.count = static_cast<std::int32_t>(values.size()) / std::max(1, s.getElementSize());
        change.truncate = truncate;
        change.elementSize = s.getElementSize();
        change.dataType = s.getDataType();
        change.singleGroup = s.isSingleGroup();
        change.singleElement = s.isSingleElement();
        change.values = values.empty() ? nullptr : values.data();
        // For a string parameter the values must be indices into this table, the parameter's own.
        // Use writeTexts for new texts.
        change.data = &s.getData();
        CAudioParamChangeContext context;
        context.undoData = undo;
        return p->setValues(change, nullptr, &context);
    }

    // Writes the texts as the whole group of a string parameter.
    static bool writeTexts(CAudioParam* p, std::int32_t group, const Texts& texts, CAudioParamUndoData* undo) {
        CAudioParamData items;
        Values indices;
        // The indices refer to the local table, not the parameter's, so the change below has to
        // carry `items` along. Both locals must live until setValues returns, and the pointer to
        // the indices is taken only once the vector has stopped growing.
        for (const std::string& t : texts) indices.push_back(items.addString(t.c_str()));
        CAudioParamChange change;
        change.group = group;
        change.count = static_cast<std::int32_t>(texts.size());
        change.truncate = true;
        change.elementSize = 1;
        change.dataType = CAudioParamChange::kString;
        change.values = indices.empty() ? nullptr : indices.data();
        change.data = &items;
        CAudioParamChangeContext context;
        context.undoData = undo;
        return p->setValues(change, nullptr, &context);
    }

    // Takes the pending changes, applies them to the audio copies and
    // returns how many there were.
    std::int32_t drain() { return test::drainPending(collector); }

    // Destroyed with the fixture, after TearDown, so the definitions under its root are still
    // there while the collector is released.
    CConverterRootScope scope;
    CObject* defs = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    const CAudioParamInfo* level = nullptr;
    const CAudioParamInfo* pair = nullptr;
    const CAudioParamInfo* label = nullptr;
    const CAudioParamInfo* plain = nullptr;
};

}  // namespace test
}  // namespace qor

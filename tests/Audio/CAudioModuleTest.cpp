/*
 * Checks how a module reads its parameter values, tracks which of them changed, mirrors its input
 * channels to its outputs and starts out zero-filled. The value reads go through storages built by
 * storage(), with one module moved between groups and elements by setting its two fields before
 * each read. The flag test sizes the table before it binds keys, then marks and clears flags and
 * looks at the caller's bools, which the module writes through the bound pointers. The last test
 * writes garbage into a module before deleting it, so that a block used again would show what was
 * left in it.
 */
#include "Audio/CAudioModule.h"

#include <gtest/gtest.h>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessTerminal.h"

namespace qor {
namespace {

class CPlainModule : public CAudioModule {
public:
    void process() override {}
};

// Fields without initialisers, as module classes often have them.
class CRawModule : public CAudioModule {
public:
    CRawModule() {}  // leaves the fields as the block had them
    void process() override {}
    double state[16];
    std::int32_t counter;
};

// Values per group: group g holds `elements` elements of value 10·g + e.
CAudioParamStorage storage(bool singleGroup, bool singleElement, std::int32_t groups, std::int32_t elements,
                           const double* defaults, std::int32_t defaultCount) {
    // The layout comes first because the changes below describe their values in that same layout:
    // one float per element and the two single flags.
    CAudioParamStorage s;
    s.setLayout(1, CAudioParamStorage::kFloat, singleGroup, singleElement);
    s.setDefaults(defaults, defaultCount, nullptr);
    for (std::int32_t g = 0; g < groups; ++g) {
        // There is room for eight elements, so callers must not ask for more.
        double values[8];
        // Group 2, element 1 holds 10·2 + 1 = 21, so a result tells which group and element it was
        // read from.
        for (std::int32_t e = 0; e < elements; ++e) values[e] = 10.0 * g + e;
        CAudioParamChange change;
        change.group = g;
        change.first = 0;
        change.count = elements;
        change.truncate = true;
        change.elementSize = 1;
        change.dataType = CAudioParamStorage::kFloat;
        change.singleGroup = singleGroup;
        change.singleElement = singleElement;
        change.values = values;
        s.applyChange(change);
    }
    return s;
}

TEST(CAudioModule, ParamValueReadsItsGroupAndElementWithFallbacks) {
    const double defaults[] = {-1.0, -2.0, -3.0};
    const CAudioParamStorage perGroup = storage(false, false, 3, 2, defaults, 3);
    const CAudioParamStorage oneGroup = storage(true, false, 1, 2, defaults, 3);
    const CAudioParamStorage oneElement = storage(false, true, 3, 1, defaults, 1);
    const CAudioParamStorage noDefaults = storage(false, false, 1, 1, nullptr, 0);
    const CAudioParamStorage unlaid{};
    struct Case {
        const char* what;
        const CAudioParamStorage* values;
        std::int32_t group;
        std::int32_t element;
        std::int32_t component;
        double expected;
    };
    // Three levels show here. Single-group values read group 0 whatever the module's group is, so
    // group 2, element 1 gives 1. A missing group or element falls back to the defaults: element 1
    // gives -2, and element 9, past the three defaults, gives default 0, which is -1. Without
    // defaults, a layout or a slot, the caller's fallback is returned.
    const Case cases[] = {
        {"own group and element", &perGroup, 2, 1, 0, 21.0},
        {"group 0 of single-group values", &oneGroup, 2, 1, 0, 1.0},
        {"element 0 of single-element values", &oneElement, 2, 5, 0, 20.0},
        {"missing group: default of the element", &perGroup, 7, 1, 0, -2.0},
        {"missing element: its default", &perGroup, 1, 2, 0, -3.0},
        {"element past the defaults: default 0", &perGroup, 1, 9, 0, -1.0},
        {"nothing to read", &noDefaults, 4, 0, 0, 0.5},
        {"component outside the element", &perGroup, 0, 0, 1, 0.5},
        {"no layout", &unlaid, 0, 0, 0, 0.5},
        {"no slot", nullptr, 0, 0, 0, 0.5},
    };
    CPlainModule module;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        module.channelGroup = c.group;
        module.elementIndex = c.element;
        // The fallback 0.5 equals none of the stored values or defaults, so it cannot be mistaken
        // for a value that was read.
        EXPECT_EQ(module.paramValue(c.values, c.component, 0.5), c.expected);
    }
}

TEST(CAudioModule, ChangedFlagsFollowTheRegisteredKeys) {
    CPlainModule module;
    // Ten flags make 0 to 9 the valid keys, so key 9 below is the last one that can be bound.
    module.setFlagTableSize(10);  // beyond the inline room
    bool a = false, b = false;
    const CAudioParamStorage* slot = nullptr;
    module.bindModuleParam(0, &slot, &a);
    module.bindModuleParam(9, &slot, &b);
    module.bindModuleParam(10, &slot, &a);  // outside the table: ignored
    // Both rejected keys pass the flag of key 0, and marking key 9 must still leave that flag
    // unset.
    module.bindModuleParam(-1, &slot, &a);

    module.markChanged(9);
    EXPECT_TRUE(b);
    EXPECT_FALSE(a);
    EXPECT_TRUE(module.paramsChanged);
    EXPECT_TRUE(module.isChanged(9));
    EXPECT_FALSE(module.isChanged(3));  // registered by nobody
    // Marking a key outside the table must neither fail nor reach a bound flag; b is still set
    // from key 9 until the clear.
    module.markChanged(42);             // no such key: only the summary flag
    module.clearChangedFlags();
    EXPECT_FALSE(b);
    module.markAllChanged();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
    EXPECT_FALSE(module.changedFlags.isInline());
}

TEST(CAudioModule, OutputsMirrorTheInputChannels) {
    CPlainModule module;
    CAudioChannelInfo first, second;
    first.id = 3;
    first.channelGroup = 2;
    second.id = 5;
    second.channelGroup = 1;
    // The module is given pointers to these slots, not the channels themselves, so the array and
    // both channels have to live until mirrorInputs() has run.
    CAudioChannelInfo* slots[2] = {&first, &second};
    module.inputChannels[0] = &slots[0];
    module.inputChannels[1] = &slots[1];
    module.inputCount = 2;
    module.inputLatency = 7;
    // The argument is added to the input latency: 7 + 2 gives the 9 expected below.
    module.mirrorInputs(2);
    ASSERT_EQ(module.outputCount, 2);
    EXPECT_EQ(module.outputChannels[0].id, 3);
    EXPECT_EQ(module.outputChannels[0].channelGroup, 2);
    EXPECT_EQ(module.outputChannels[1].id, 5);
    EXPECT_EQ(module.outputChannels[1].latency, 9);
}

TEST(CAudioModule, TerminalMakesZeroFilledModules) {
    CAudioProcessTerminal<CRawModule> terminal;
    for (int round = 0; round < 3; ++round) {
        // Leave garbage in the pool block the next module will reuse.
        CAudioModule* module = terminal.createModule();
        auto* raw = static_cast<CRawModule*>(module);
        // From the second round on, the block may be the one just deleted, and since the
        // constructor sets nothing, zeros here must come from the terminal.
        for (double v : raw->state) EXPECT_EQ(v, 0.0);
        EXPECT_EQ(raw->counter, 0);
        EXPECT_EQ(module->outputCount, 0);
        for (double& v : raw->state) v = 123.0;
        raw->counter = -5;
        delete module;
    }
}

}  // namespace
}  // namespace qor

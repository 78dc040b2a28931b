#include "Audio/Processes/CModuleKeys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioProcessTerminal.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Audio/RegistryTestSupport.h"
#include "Audio/TestModulesSupport.h"
#include "Audio/Processes/CModProcessDef.h"
#include "Audio/Processes/CSilenceNoise.h"

namespace qor {
namespace {

// Reads keys 0 to 3 (defaults 10 to 13) and outputs its own noise.
class CKeysModule : public CAudioModule {
public:
    void bindParams() override { keys.bind(*this); }
    void initialize() override { noise.seed(static_cast<std::uint64_t>(channel + 1)); }
    void updateParams() override {
        for (std::int32_t k = 0; k < 4; ++k) seen[k] = keys.read(*this, k, 10.0 + k);
    }
    void process() override { fillSilenceNoise(noise, newOutputBuffer(0), blockLength); }

    CModuleKeys<4> keys;
    double seen[4] = {};
    CSilenceNoise noise;
};

class CKeysDef : public CModProcessDef<CAudioProcessTerminal<CKeysModule>> {
public:
    static CObject* create() { return new CKeysDef; }
};

const char* kKeysDoc = R"(<document>
  <test:modKeys name="keys">
    <audio:param name="defined" element-size="1" converter="cvt.lin" min-values="0" max-values="100"
                 def-values="5;6"/>
    <audio:param name="global" is-global="true" element-size="1" converter="cvt.lin" min-values="0"
                 max-values="100" def-values="7"/>
    <audio:param-alloc name="a0" param-name="nowhere" index="0"/>
    <audio:param-alloc name="a1" param-name="defined" index="1"/>
    <audio:param-alloc name="a2" param-name="global" index="2" use-all-groups="true"/>
  </test:modKeys>
</document>)";

struct CKeysFixture : ::testing::Test {
    void SetUp() override {
        test::registerCreator("test:modKeys", &CKeysDef::create);
        CError* error = graph.load(kKeysDoc);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        error = graph.build("keys", "proc");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        terminal = dynamic_cast<CAudioProcessTerminalBase*>(graph.process);
        ASSERT_NE(terminal, nullptr);
    }
    // The module serving channel id `id`.
    const CKeysModule* module(std::int32_t id) const {
        for (std::int32_t i = 0; i < terminal->getEntryCount(); ++i) {
            const auto* m = static_cast<const CKeysModule*>(terminal->getEntry(i)->module);
            if (m->channel == id) return m;
        }
        return nullptr;
    }

    test::CLogCapture log;
    test::CTestGraph graph;
    CAudioProcessTerminalBase* terminal = nullptr;
};

TEST_F(CKeysFixture, KeysReadTheirGroupOrTheModulesDefault) {
    graph.setInput({{0, 0}, {1, 1}}, 48000.0);
    graph.run({std::vector<double>(64, 0.0), std::vector<double>(64, 0.0)}, 64);
    struct Case {
        std::int32_t channel;
        double expected[4];
    };
    // Key 0 names a parameter nobody defines, key 3 is not declared: both
    // give the built-in default. Key 1 reads the definition's defaults of
    // the module's group; key 2 the registered parameter, whose group 1
    // falls back to its default element.
    for (const Case c : {Case{0, {10.0, 5.0, 7.0, 13.0}}, Case{1, {10.0, 6.0, 7.0, 13.0}}}) {
        SCOPED_TRACE(c.channel);
        const CKeysModule* m = module(c.channel);
        ASSERT_NE(m, nullptr);
        for (std::int32_t k = 0; k < 4; ++k) EXPECT_EQ(m->seen[k], c.expected[k]) << "key " << k;
    }
    graph.setParam("proc.global", 1, 9.0);
    graph.run({std::vector<double>(8, 0.0), std::vector<double>(8, 0.0)}, 8);
    EXPECT_EQ(module(1)->seen[2], 9.0);
    EXPECT_EQ(module(0)->seen[2], 7.0);
}

TEST_F(CKeysFixture, OnlyTheUndeclaredKeyIsLogged) {
    graph.setInput({{0, 0}}, 48000.0);
    graph.run({std::vector<double>(16, 0.0)}, 16);
    const std::string text = log.text();
    EXPECT_NE(text.find("regModuleParam error 3"), std::string::npos) << text;
    for (const char* line : {"regModuleParam error 0", "regModuleParam error 1", "regModuleParam error 2"}) {
        EXPECT_EQ(text.find(line), std::string::npos) << line;
    }
}

TEST_F(CKeysFixture, TwoModulesMakeDifferentNearSilentNoise) {
    graph.setInput({{0, 0}, {1, 0}}, 48000.0);
    graph.run({std::vector<double>(1024, 0.0), std::vector<double>(1024, 0.0)}, 256);
    const std::vector<double>& a = graph.sink->channels[0];
    const std::vector<double>& b = graph.sink->channels[1];
    ASSERT_EQ(a.size(), 1024u);
    ASSERT_EQ(b.size(), 1024u);
    std::int32_t same = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        same += a[i] == b[i];
        for (double v : {a[i], b[i]}) {
            ASSERT_NE(v, 0.0);
            ASSERT_GE(v, -0x1p-42);
            ASSERT_LE(v, -0x1p-42 + 65535 * 0x1p-57);
        }
    }
    EXPECT_LT(same, 16);
}

TEST(CAudioParamStorageRead, ModulesReadTheirGroupThenTheDefaults) {
    struct Case {
        const char* what;
        CAudioParamStorage storage;
        std::int32_t group;
        std::int32_t element;
        double expected;
    };
    const Case cases[] = {
        {"value of the group", test::floatValues({{1, 2}, {3, 4}}, {8, 9}), 1, 1, 4.0},
        {"group array shorter than the group: the element's default", test::floatValues({{1, 2}}, {8, 9}), 3, 1,
         9.0},
        {"element past the defaults: the first default", test::floatValues({{1}}, {8, 9}), 0, 5, 8.0},
        {"single group reads group 0", test::floatValues({{1, 2}, {3, 4}}, {8}, true), 1, 1, 2.0},
        {"single element reads element 0", test::floatValues({{1, 2}, {3, 4}}, {8}, false, true), 1, 1, 3.0},
        {"no values at all: the module's own default", CAudioParamStorage(), 0, 0, -1.0},
        {"a layout without values or defaults", test::floatValues({}, {}), 0, 0, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.storage.readValue(c.group, c.element, 0, -1.0), c.expected);
        EXPECT_EQ(c.storage.hasValues(), c.expected != -1.0);
    }
}

}  // namespace
}  // namespace qor

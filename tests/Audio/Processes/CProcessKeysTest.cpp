#include "Audio/Processes/CProcessKeys.h"

#include <vector>

#include <gtest/gtest.h>

#include "Audio/TestModulesSupport.h"
#include "Audio/Processes/CModProcessDef.h"

namespace qor {
namespace {

// Records, at every update, which keys changed and what they read.
class CKeysProcess : public CAudioProcessBase {
public:
    void bindParams() override { keys.bind(*this); }
    void update() override {
        ++updates;
        for (std::int32_t k = 0; k < 2; ++k) {
            changed[k] = keys.changed(k);
            seen[k] = keys.read(k, groupIndex, elementIndex, -1.0);
        }
    }
    void processBlock() override {
        gatherInputs();
        releaseInputs();
    }
    CProcessKeys<2> keys;
    std::int32_t updates = 0;
    bool changed[2] = {};
    double seen[2] = {};
};

class CKeysProcessDef : public CModProcessDef<CKeysProcess> {
public:
    static CObject* create() { return new CKeysProcessDef; }
};

TEST(CProcessKeys, DeclaredKeysChangeWithTheirParameterUndeclaredOnesNever) {
    test::registerCreator("test:processKeys", &CKeysProcessDef::create);
    test::CTestGraph graph;
    CError* error = graph.load(R"(<document>
  <test:processKeys name="keys">
    <audio:param name="map" is-global="true" element-size="1" converter="cvt.lin" min-values="0"
                 max-values="100" def-values="3"/>
    <audio:param-alloc name="a0" param-name="map" index="0"/>
  </test:processKeys>
</document>)");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    error = graph.build("keys", "proc");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* process = dynamic_cast<CKeysProcess*>(graph.process);
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(process->keys.values[1], nullptr);

    graph.setInput({{0, 0}}, 48000.0);
    graph.run({std::vector<double>(8, 0.0)}, 8);
    ASSERT_EQ(process->updates, 1);
    EXPECT_TRUE(process->changed[0]) << "a link change marks every bound key";
    EXPECT_FALSE(process->changed[1]);
    EXPECT_EQ(process->seen[0], 3.0);
    EXPECT_EQ(process->seen[1], -1.0);

    graph.setParam("proc.map", 0, 4.0);
    graph.run({std::vector<double>(8, 0.0)}, 8);
    ASSERT_EQ(process->updates, 2);
    EXPECT_TRUE(process->changed[0]);
    EXPECT_EQ(process->seen[0], 4.0);
    graph.run({std::vector<double>(8, 0.0)}, 8);
    EXPECT_EQ(process->updates, 2) << "nothing changed, no update";
}

}  // namespace
}  // namespace qor

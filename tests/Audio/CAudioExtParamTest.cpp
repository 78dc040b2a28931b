#include "Audio/CAudioExtParam.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/Converters/ConverterKindTestSupport.h"
#include "Core/CUpdateListener.h"

namespace qor {
namespace {

using test::str;
using test::takeMessage;

struct CHostCall {
    std::int32_t index;
    double value;
    bool operator==(const CHostCall&) const = default;
};

class CRecordingBridge : public CAudioExtParamHostBridge {
public:
    void extParamChanged(std::int32_t hostIndex, double normalized) override { calls.push_back({hostIndex, normalized}); }
    std::vector<CHostCall> calls;
};

// The first and count of every change the parameter announced.
class CChangeSpy : public CUpdateListener {
public:
    ~CChangeSpy() override { detach(); }
    void update(const CUpdateRecord* record) override {
        const auto* r = static_cast<const CAudioParamCollector::CChangeRecord*>(record);
        seen.push_back({r->change->first, r->change->count});
        const double* v = r->change->values;
        values.assign(v, v + r->change->count * r->change->elementSize);
    }
    std::vector<std::pair<std::int32_t, std::int32_t>> seen;
    std::vector<double> values;
};

// plugin { env, param-collector, ext-param-list { ... } } and the definition
// "defs.level": 0..100 on the linear test converter (label "u"), defaults
// 10, 20, 30.
class CAudioExtParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerCreator("audio:audio-env", &CAudioEnv::create);
        test::registerCreator("audio:param-collector", &CAudioParamCollector::create);
        test::registerCreator("audio:ext-param", &CAudioExtParam::create);
        test::registerCreator("audio:ext-param-list", &CAudioExtParamList::create);
        root = new CObject;
        root->attachEventRouter(nullptr);
        CObject* object = nullptr;
        ASSERT_EQ(takeMessage(test::buildObject(root, "audio:audio-env", "env", {}, object)), "");
        ASSERT_EQ(takeMessage(test::buildObject(root, "audio:param-collector", "param-collector", {{"env", "^env"}},
                                                object)),
                  "");
        collector = dynamic_cast<CAudioParamCollector*>(object);
        ASSERT_EQ(takeMessage(test::buildObject(root, "audio:ext-param-list", "ext-param-list", {}, object)), "");
        list = dynamic_cast<CAudioExtParamList*>(object);
        ASSERT_EQ(takeMessage(test::buildObject(scope.root, "test:plain", "defs", {}, defs)), "");
        ASSERT_EQ(takeMessage(test::buildObject(defs, "audio:param", "level",
                                                {{"element-size", "1"},
                                                 {"converter", "cvt.lin"},
                                                 {"min-values", "0"},
                                                 {"max-values", "100"},
                                                 {"def-values", "10,20,30"}},
                                                object)),
                  "");
        level = &dynamic_cast<CAudioParamDef*>(object)->getInfo();
        param = collector->getParam("plugin.level");
        CAudioParamChangeContext now;
        now.applyNow = true;
        param->setInfo(level, nullptr, &now);
    }
    void TearDown() override {
        if (root) root->release();
    }

    CError* addEntry(const char* name, test::CAttrList attrs, CAudioExtParam*& out) {
        attrs.push_back({"param-collector", "^^param-collector"});
        CObject* object = nullptr;
        CError* error = test::buildObject(list, "audio:ext-param", name, attrs, object);
        out = dynamic_cast<CAudioExtParam*>(object);
        return error;
    }
    CAudioExtParam* entry(const char* name, const char* paramName, const char* group, const char* element) {
        CAudioExtParam* out = nullptr;
        EXPECT_EQ(takeMessage(addEntry(name, {{"ext-name", name},
                                              {"param-name", paramName},
                                              {"group", group},
                                              {"element-index", element}},
                                       out)),
                  "");
        return out;
    }
    // The plug-in core's binding: host index = position in the list.
    void bindHost() {
        for (std::int32_t i = 0; i < list->getCount(); ++i) list->getEntry(i)->setHostBridge(&bridge, i);
    }
    // An editor change of the group's elements from `first` on.
    void edit(std::int32_t group, std::int32_t first, std::vector<double> values, std::int32_t changeGroup = -1) {
        CAudioParamLock lock(param);
        CAudioParamChange change;
        change.group = changeGroup >= 0 ? changeGroup : group;
        change.first = first;
        change.count = static_cast<std::int32_t>(values.size());
        change.elementSize = 1;
        change.dataType = CAudioParamChange::kFloat;
        change.values = values.data();
        change.data = &param->getValues().getData();
        CAudioParamChangeContext context;
        param->setValues(change, &lock, &context);
    }

    test::CConverterRootScope scope;
    CObject* defs = nullptr;
    CObject* root = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioExtParamList* list = nullptr;
    const CAudioParamInfo* level = nullptr;
    CAudioParam* param = nullptr;
    CRecordingBridge bridge;
};

TEST_F(CAudioExtParamTest, ExternalNamesHoldOneToSevenCharacters) {
    const struct {
        const char* name;
        bool ok;
    } cases[] = {{"", false}, {"A", true}, {"Seven77", true}, {"Eight888", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioExtParam* out = nullptr;
        const std::string message = takeMessage(addEntry("p", {{"ext-name", c.name}, {"param-name", "plugin.level"}}, out));
        EXPECT_EQ(message, c.ok ? "" : "Externalized parameter name '" + std::string(c.name) + "' is too long");
        if (out) out->release();
    }
}

TEST_F(CAudioExtParamTest, MissingCollectorFailsInit) {
    CObject* object = nullptr;
    const std::string message =
        takeMessage(test::buildObject(list, "audio:ext-param", "p", {{"ext-name", "Gain"}, {"param-name", "x"}}, object));
    EXPECT_NE(message.find("'param-collector'"), std::string::npos) << message;
}

TEST_F(CAudioExtParamTest, HostValuesAreClampedIntoTheBounds) {
    CAudioExtParam* e = entry("Level", "plugin.level", "0", "0");
    const struct {
        double x;
        double kept;
        double written;
    } cases[] = {{1.7, 1.0, 100.0}, {-0.2, 0.0, 0.0}, {0.25, 0.25, 25.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        e->setNormalizedValue(c.x);
        EXPECT_EQ(e->getNormalizedValue(), c.kept);
        EXPECT_EQ(param->getValues().getValue(0, 0), c.written);
    }
}

TEST_F(CAudioExtParamTest, MissingElementsBeforeTheExportedOneComeFromTheDefaultList) {
    edit(0, 0, {1, 2}, CAudioParamChange::kLayoutGroup);  // the default list is now 1, 2
    edit(0, 0, {5, 6});
    ASSERT_EQ(param->getValues().getElementCount(0), 2);
    CAudioExtParam* e = entry("Far", "plugin.level", "0", "4");
    CChangeSpy spy;
    spy.attach(collector, param);
    e->setNormalizedValue(0.5);
    ASSERT_EQ(spy.seen.size(), 1u);
    EXPECT_EQ(spy.seen[0], (std::pair<std::int32_t, std::int32_t>{2, 3}));
    // Elements 2 and 3 lie beyond the two-entry default list: element 0's default.
    EXPECT_EQ(spy.values, (std::vector<double>{1, 1, 50}));
    EXPECT_EQ(param->getValues().getElementCount(0), 5);
}

TEST_F(CAudioExtParamTest, ChangesReachOnlyTheEntriesOfTheirElementAndGroup) {
    edit(1, 0, {0, 0, 0, 0});
    CAudioExtParam* e3 = entry("E3", "plugin.level", "0", "3");
    CAudioExtParam* e2 = entry("E2", "plugin.level", "0", "2");
    CAudioExtParam* g1 = entry("G1", "plugin.level", "1", "3");
    (void)e2;
    (void)g1;
    bindHost();

    edit(0, 3, {40});
    EXPECT_EQ(bridge.calls, (std::vector<CHostCall>{{0, 0.4}}));

    bridge.calls.clear();
    edit(0, 0, {1, 2, 3, 4}, CAudioParamChange::kLayoutGroup);
    EXPECT_EQ(bridge.calls.size(), 3u) << "a whole-layout change reaches every entry";

    // The host's own change is not echoed back to it.
    bridge.calls.clear();
    e3->setNormalizedValue(0.9);
    EXPECT_TRUE(bridge.calls.empty());
    EXPECT_EQ(param->getValues().getValue(0, 3), 90.0);
}

TEST_F(CAudioExtParamTest, HostNotificationWaitsForTheOutermostSection) {
    CAudioExtParam* e = entry("E0", "plugin.level", "0", "0");
    bindHost();
    {
        CAudioParamLock outer(param);
        edit(0, 0, {70});
        EXPECT_TRUE(bridge.calls.empty()) << "no host call while a parameter lock is held";
    }
    EXPECT_EQ(bridge.calls, (std::vector<CHostCall>{{0, 0.7}}));
    EXPECT_EQ(e->getNormalizedValue(), 0.7);
}

TEST_F(CAudioExtParamTest, TextsDefaultsAndUnits) {
    CAudioExtParam* e = entry("Lvl", "plugin.level", "0", "1");
    EXPECT_EQ(str(e->getUnitLabel()), "u");
    EXPECT_EQ(e->getDefaultNormalizedValue(), 0.2);
    EXPECT_EQ(str(e->normalizedToText(0.5)), "50.00");
    EXPECT_EQ(str(e->normalizedToText(3.0)), "100.00");
    bool ok = false;
    EXPECT_EQ(e->textToNormalized("75", &ok), 0.75);
    EXPECT_TRUE(ok);
    EXPECT_EQ(e->textToNormalized("loud", &ok), 0.2) << "unreadable text maps to the element's default";
    EXPECT_FALSE(ok) << "and says so";
    e->setNormalizedValue(0.3);
    EXPECT_EQ(str(e->getValueText()), "30.00");

    // A parameter nothing defines gives the neutral answers and stays unchanged.
    CAudioExtParam* bare = entry("Bare", "plugin.undefined", "0", "0");
    EXPECT_EQ(bare->getDefaultNormalizedValue(), 0.5);
    EXPECT_EQ(bare->textToNormalized("1", &ok), 0.5);
    EXPECT_FALSE(ok) << "nothing parses without a converter";
    EXPECT_EQ(str(bare->getUnitLabel()), "");
    EXPECT_EQ(str(bare->normalizedToText(0.5)), "");
    bare->setNormalizedValue(0.6);
    EXPECT_EQ(bare->getNormalizedValue(), 0.6);
    EXPECT_FALSE(collector->getParam("plugin.undefined")->getValues().isLayoutSet());
}

TEST_F(CAudioExtParamTest, HostTextsRoundTripToTheSameNormalizedValue) {
    CAudioExtParam* e = entry("Lvl", "plugin.level", "0", "0");
    for (const double x : {0.0, 0.1234, 0.5, 0.9999, 1.0}) {
        SCOPED_TRACE(x);
        EXPECT_NEAR(e->textToNormalized(e->normalizedToText(x)), x, 1e-12);
        e->setNormalizedValue(x);
        EXPECT_NEAR(e->textToNormalized(e->getValueText()), x, 1e-12);
        // The value written and read back through the parameter is the same.
        CAudioParamLock lock(param);
        e->refreshValue(&lock);
        EXPECT_NEAR(e->getNormalizedValue(), x, 1e-12);
    }
}

TEST_F(CAudioExtParamTest, EnumerationsShowTheirShortStateNames) {
    test::registerConverterKinds();
    CObject* cvt = scope.root->findChild("cvt");
    CObject* object = nullptr;
    ASSERT_EQ(takeMessage(test::buildObject(cvt, "audio:cvt-enum", "enum",
                                            {{"state-names", "Off|Off;Lowpass|LP;Highpass filter|HiPass"}}, object)),
              "");
    ASSERT_EQ(takeMessage(test::buildObject(defs, "audio:param", "mode",
                                            {{"element-size", "1"},
                                             {"converter", "cvt.enum"},
                                             {"min-values", "0"},
                                             {"max-values", "3"},
                                             {"def-values", "1"}},
                                            object)),
              "");
    CAudioParamChangeContext now;
    now.applyNow = true;
    collector->getParam("plugin.mode")->setInfo(&dynamic_cast<CAudioParamDef*>(object)->getInfo(), nullptr, &now);
    CAudioExtParam* e = entry("Mode", "plugin.mode", "0", "0");
    const struct {
        double x;
        const char* text;
    } cases[] = {{0.0, "Off"}, {1.0 / 3, "LP"}, {2.0 / 3, "HiPass"}, {1.0, "Reserve"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(str(e->normalizedToText(c.x)), c.text);
    }
    EXPECT_EQ(str(e->getValueText()), "LP");
}

TEST_F(CAudioExtParamTest, ListKeepsDocumentOrderAndIgnoresOtherChildren) {
    CAudioExtParam* a = entry("A", "plugin.level", "0", "0");
    CObject* plain = nullptr;
    ASSERT_EQ(takeMessage(test::buildObject(list, "test:plain", "other", {}, plain)), "");
    CAudioExtParam* b = entry("B", "plugin.level", "0", "1");
    CAudioExtParam* c = entry("C", "plugin.level", "0", "2");
    ASSERT_EQ(list->getCount(), 3);
    b->release();
    ASSERT_EQ(list->getCount(), 2);
    EXPECT_EQ(list->getEntry(0), a);
    EXPECT_EQ(list->getEntry(1), c);
    EXPECT_EQ(list->getEntry(2), nullptr);
    plain->release();
    EXPECT_EQ(list->getCount(), 2);
}

}  // namespace
}  // namespace qor

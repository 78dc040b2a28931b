#include "Audio/CAudioProcessDef.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioProcessLinkStateDef.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"

namespace qor {
namespace {

using test::str;

// A float parameter definition named `name`; global when asked.
std::string paramXml(const char* name, bool global, const char* def = "1") {
    return std::string("<audio:param name=\"") + name +
           "\" element-size=\"1\" converter=\"cvt.lin\" min-values=\"0\" max-values=\"10\" def-values=\"" + def +
           "\"" + (global ? " is-global=\"true\"" : "") + "/>";
}

std::string names(const CAudioProcessDefBase& def) {
    std::string out;
    for (std::int32_t i = 0; i < def.getParamCount(); ++i) {
        if (!out.empty()) out += " ";
        out += str(def.getParam(i).relativeName);
    }
    return out;
}

TEST(CAudioProcessDefBase, NamesResolveAgainstTheBase) {
    const struct {
        const char* base;
        const char* name;
        const char* result;
    } cases[] = {
        {"plugin.modMain.comp", "ratio", "plugin.modMain.comp.ratio"},
        {"plugin.modMain.comp", ".ratio", "plugin.modMain.comp.ratio"},
        {"plugin.modMain.comp", "^ratio", "plugin.modMain.ratio"},
        {"plugin.modMain.comp", "^^.x.y", "plugin.x.y"},
        {"plugin.modMain.comp", "/shared.gain", "shared.gain"},
        {"plugin.modMain.comp", "/", ""},
        {"plugin.modMain.comp", "^", "plugin.modMain"},
        {"plugin.modMain.comp", "x/y", "plugin.modMain.comp.x/y"},
        {"plugin.modMain.comp", "^/x", "plugin.modMain./x"},
        {"a.b", "^^^x", ".x"},
        {"a.b", "", "a.b"},
        {"a.b", "^^", ""},
        {"", "x", ".x"},
        {"", "^x", ".x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.name);
        EXPECT_EQ(str(CAudioProcessDefBase::resolveName(c.base, c.name)), c.result);
    }
}

TEST(CAudioProcessDefBase, NamesResolveInWideText) {
    CString base;
    base.assignUTF8("plugin.\xE2\x82\xAC.comp");  // a character above 255 makes the text wide
    ASSERT_TRUE(base.isWide());
    const CString resolved = CAudioProcessDefBase::resolveName(base, "^gain");
    CString expected;
    expected.assignUTF8("plugin.\xE2\x82\xAC.gain");
    EXPECT_TRUE(resolved.equals(expected)) << str(resolved);
}

TEST(CAudioProcessDefBase, AttributesDefaultToAPlainProcess) {
    test::CDefDocument doc;
    CError* error = doc.load("<document><test:module-def name=\"m\"/></document>");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* def = doc.find<CAudioProcessDefBase>("m");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(str(def->getMultibandFreqParam()), "");
    EXPECT_EQ(str(def->getMultibandCountParam()), "");
    EXPECT_EQ(str(def->getStackParam()), "");
    EXPECT_FALSE(def->isStacked());
    EXPECT_FALSE(def->isSmoothUpdate());
    EXPECT_EQ(def->getStackIndexShift(), 0);
    EXPECT_FALSE(def->isMultiband());
    EXPECT_FALSE(def->isTerminalWhole());
    EXPECT_FALSE(def->isChannelStack());
    EXPECT_FALSE(def->isPrototype());
    EXPECT_FALSE(def->isOutOfOrder());
    EXPECT_EQ(def->getBypassStateId(), 0);
    EXPECT_FALSE(def->isCompInput());
    EXPECT_EQ(def->getInputComboMode(), CAudioProcessDefBase::kComboSum);
    EXPECT_EQ(def->newProcess(), nullptr);
}

TEST(CAudioProcessDefBase, AttributesAreRead) {
    test::CDefDocument doc;
    CError* error = doc.load(R"(<document><test:module-def name="m" multiband-freq-param="^freqs"
        multiband-count-param="bands" stack-param="/shared.count" is-stacked="true" is-smooth-update="true"
        stack-index-shift="3" is-multiband="true" is-terminal-whole="true" is-channel-stack="true"
        is-prototype="true" is-outoforder="true" bypass-state-id="7" is-comp-input="true"
        input-combo-mode="max"/></document>)");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* def = doc.find<CAudioProcessDefBase>("m");
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(str(def->getMultibandFreqParam()), "^freqs");
    EXPECT_EQ(str(def->getMultibandCountParam()), "bands");
    EXPECT_EQ(str(def->getStackParam()), "/shared.count");
    EXPECT_TRUE(def->isStacked());
    EXPECT_TRUE(def->isSmoothUpdate());
    EXPECT_EQ(def->getStackIndexShift(), 3);
    EXPECT_TRUE(def->isMultiband());
    EXPECT_TRUE(def->isTerminalWhole());
    EXPECT_TRUE(def->isChannelStack());
    EXPECT_TRUE(def->isPrototype());
    EXPECT_TRUE(def->isOutOfOrder());
    EXPECT_EQ(def->getBypassStateId(), 7);
    EXPECT_TRUE(def->isCompInput());
    EXPECT_EQ(def->getInputComboMode(), CAudioProcessDefBase::kComboMax);
}

TEST(CAudioProcessDefBase, InputComboModeWordsAreCaseSensitive) {
    const struct {
        const char* word;
        std::int32_t mode;
    } cases[] = {{"avg", 1}, {"max", 2}, {"sum", 0}, {"Avg", 0}, {"MAX", 0}, {"", 0}, {" avg", 0}, {"mean", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        test::CDefDocument doc;
        CError* error =
            doc.load(std::string("<document><test:module-def name=\"m\" input-combo-mode=\"") + c.word + "\"/></document>");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        EXPECT_EQ(doc.find<CAudioProcessDefBase>("m")->getInputComboMode(), c.mode);
    }
}

TEST(CAudioProcessDefBase, NegativeStackIndexShiftFailsAfterEveryAttributeIsRead) {
    test::CDefDocument doc;
    CObject* object = nullptr;
    ASSERT_EQ(doc.root->addChild(object, "test:module-def", "m", false), nullptr);
    ASSERT_EQ(object->setAttribute("stack-index-shift", "-2", false), nullptr);
    ASSERT_EQ(object->setAttribute("input-combo-mode", "avg", false), nullptr);
    ASSERT_EQ(object->setAttribute("is-comp-input", "true", false), nullptr);
    const std::vector<std::string> lines = test::takeLines(object->init());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Invalid stack index shift value '-2' specified.");
    EXPECT_NE(lines[1].find("Audio/CAudioProcessDefBase"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("// m"), std::string::npos) << lines[1];
    auto* def = static_cast<CAudioProcessDefBase*>(object);
    EXPECT_EQ(def->getStackIndexShift(), -2);
    EXPECT_EQ(def->getInputComboMode(), CAudioProcessDefBase::kComboAvg);
    EXPECT_TRUE(def->isCompInput());
}

TEST(CAudioProcessDefBaseInit, ChildrenAreSortedIntoTheirLists) {
    test::CDefDocument doc;
    CError* error = doc.load(std::string(R"(<document><test:module-def name="m">)") + paramXml("gain", true) +
                             R"(<audio:param-alloc name="a2" param-name="x" index="2"/>
        <audio:param-alloc name="a0" param-name="y" index="0"/>
        <audio:param-alloc name="a2b" param-name="z" index="2"/>
        <audio:param-remap name="r1" orig="a" new="b"/>
        <audio:param-shared-storage name="s1" param="thr" data-name="D1" storage-type="local"/>
        <core:object name="band">)" +
                             paramXml("freq", false) +
                             R"(<audio:param-shared-storage name="s2" param="q" data-name="D2" storage-type="local"/>
          <audio:param-alloc name="ignored" param-name="w" index="5"/>
          <audio:param-remap name="ignored-remap" orig="c" new="d"/>
          <core:object name="inner">)" +
                             paramXml("deep", true) + R"(</core:object>
        </core:object>
        <audio:param-remap name="r2"><content value="e=f"/></audio:param-remap>)" +
                             paramXml("mix", false) + R"(<other name="o"/>
      </test:module-def></document>)");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* def = doc.find<CAudioProcessDefBase>("m");
    ASSERT_NE(def, nullptr);

    // Module parameters by index; the later child of index 2 wins, and the
    // one inside the group does not count.
    ASSERT_EQ(def->getModuleParams().count(), 2);
    EXPECT_EQ(def->findModuleParam(0), doc.find<CAudioParamAllocDef>("m.a0"));
    EXPECT_EQ(def->findModuleParam(2), doc.find<CAudioParamAllocDef>("m.a2b"));
    EXPECT_EQ(def->findModuleParam(5), nullptr);
    std::vector<std::int32_t> keys;
    for (const auto& node : def->getModuleParams()) keys.push_back(node.key);
    EXPECT_EQ(keys, (std::vector<std::int32_t>{0, 2}));

    ASSERT_EQ(def->getRemapCount(), 2);
    EXPECT_EQ(def->getRemap(0), doc.find<CAudioParamRemapDef>("m.r1"));
    EXPECT_EQ(def->getRemap(1), doc.find<CAudioParamRemapDef>("m.r2"));

    ASSERT_EQ(def->getSharedStorageCount(), 2);
    EXPECT_EQ(def->getSharedStorage(0).storage, doc.find<CAudioParamSharedStorage>("m.s1"));
    EXPECT_EQ(str(def->getSharedStorage(0).relativeName), ".thr");
    EXPECT_EQ(def->getSharedStorage(1).storage, doc.find<CAudioParamSharedStorage>("m.band.s2"));
    EXPECT_EQ(str(def->getSharedStorage(1).relativeName), ".band.q");

    // Parameters in document order; the group's own, not its inner group's.
    EXPECT_EQ(names(*def), ".gain .band.freq .mix");
    EXPECT_EQ(def->getParam(1).param, doc.find<CAudioParamDef>("m.band.freq"));
    EXPECT_EQ(def->findParamDef(".mix"), doc.find<CAudioParamDef>("m.mix"));
    EXPECT_EQ(def->findParamDef(".band.freq"), doc.find<CAudioParamDef>("m.band.freq"));
    EXPECT_EQ(def->findParamDef(".deep"), nullptr);
    EXPECT_EQ(def->findParamDef("mix"), nullptr);
}

// A filter definition kind made for this test; it makes no filter.
class CNoFilterDef : public CAudioParamFilterDef {
public:
    static CObject* create() { return new CNoFilterDef; }
    CAudioParamFilter* createFilter() override { return nullptr; }
};

TEST(CAudioProcessDefBaseInit, FiltersCarryTheirGroupAsScope) {
    test::registerCreator("test:filter-def", &CNoFilterDef::create);
    test::CDefDocument doc;
    CError* error = doc.load(R"(<document><test:module-def name="m">
        <test:filter-def name="f1" src="a" dst="b"/>
        <core:object name="grp"><test:filter-def name="f2" src="a" dst="b"/></core:object>
      </test:module-def></document>)");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* def = doc.find<CAudioProcessDefBase>("m");
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(def->getFilterCount(), 2);
    EXPECT_EQ(def->getFilter(0).filter, doc.find<CAudioParamFilterDef>("m.f1"));
    EXPECT_EQ(str(def->getFilter(0).scopePath), "");
    EXPECT_EQ(def->getFilter(1).filter, doc.find<CAudioParamFilterDef>("m.grp.f2"));
    EXPECT_EQ(str(def->getFilter(1).scopePath), ".grp");
}

TEST(CAudioProcessDef, ContainerSortsProcessesLinksAndStates) {
    test::CDefDocument doc;
    CError* error = doc.load(R"(<document><audio:process-def name="c" is-auto-links="true">
        <test:module-def name="p"/>
        <audio:process-link name="l1" src="*" dst="p" state-id="2"/>
        <audio:process-def name="inner"><test:module-def name="q"/></audio:process-def>
        <audio:process-link name="l2" src="p" dst="inner"/>
        <test:link-state name="ls" param="mode"/>
        <audio:process-bypass-state name="b1" id="1" param="solo" value="1"/>
        <audio:process-link name="l3" src="inner" dst="*" state-id="2"/>
        <audio:process-bypass-state name="b2" id="1" param="solo2" value="1"/>
        <audio:process-link name="l4" src="p" dst="*" state-id="0"/>
        <audio:param-remap name="r" orig="a" new="b"/>
      </audio:process-def></document>)");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* def = doc.find<CAudioProcessDef>("c");
    ASSERT_NE(def, nullptr);
    EXPECT_TRUE(def->isAutoLinks());

    ASSERT_EQ(def->getChildProcessCount(), 2);
    EXPECT_EQ(def->getChildProcess(0), doc.find<CAudioProcessDefBase>("c.p"));
    EXPECT_EQ(def->getChildProcess(1), doc.find<CAudioProcessDefBase>("c.inner"));
    auto* inner = doc.find<CAudioProcessDef>("c.inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_FALSE(inner->isAutoLinks());
    ASSERT_EQ(inner->getChildProcessCount(), 1);

    std::vector<std::int32_t> ids;
    std::vector<std::string> links;
    for (const auto& node : def->getLinksByState()) {
        ids.push_back(node.key);
        std::string names;
        for (std::int32_t i = 0; i < node.value.count; ++i) names += str(node.value[i]->getShortName()) + " ";
        links.push_back(names);
    }
    EXPECT_EQ(ids, (std::vector<std::int32_t>{-1, 0, 2}));
    EXPECT_EQ(links, (std::vector<std::string>{"l2 ", "l4 ", "l1 l3 "}));
    ASSERT_NE(def->findLinks(2), nullptr);
    EXPECT_EQ(def->findLinks(2)->count, 2);
    EXPECT_EQ(def->findLinks(1), nullptr);

    ASSERT_EQ(def->getLinkStateCount(), 1);
    EXPECT_EQ(def->getLinkState(0), doc.find<CAudioProcessLinkStateDef>("c.ls"));
    ASSERT_EQ(def->getBypassStateCount(), 2);
    EXPECT_EQ(def->getBypassState(0), doc.find<CAudioProcessBypassStateDef>("c.b1"));
    EXPECT_EQ(def->getBypassState(1), doc.find<CAudioProcessBypassStateDef>("c.b2"));
    // The base step sorted the parameter children too.
    EXPECT_EQ(def->getRemapCount(), 1);
}

TEST(CAudioProcessDef, NewProcessMakesAContainer) {
    test::CDefDocument doc;
    CError* error = doc.load(R"(<document><audio:process-def name="c"/></document>)");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* def = doc.find<CAudioProcessDef>("c");
    ASSERT_NE(def, nullptr);
    CAudioProcessBase* process = def->newProcess();
    EXPECT_NE(dynamic_cast<CAudioProcess*>(process), nullptr);
    delete process;
}

// A collector "pc" under `root`, without environment (changes reach the
// audio copies only when applied at once).
CAudioParamCollector* addCollector(CObject* root) {
    test::registerCreator("test:param-collector", &CAudioParamCollector::create);
    CObject* object = nullptr;
    CError* error = root->addChild(object, "test:param-collector", "pc", false);
    EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    return dynamic_cast<CAudioParamCollector*>(object);
}

// Registering parameters with a collector that has no environment (the
// audio copies are written at once).
class CAudioProcessDefBaseRegisterParams : public ::testing::Test {
protected:
    void SetUp() override {
        collector = addCollector(doc.root);
        ASSERT_NE(collector, nullptr);
        CError* error = doc.load(std::string(R"(<document><test:module-def name="m">)") + paramXml("gain", true, "4") +
                                 paramXml("local", false) + "<core:object name=\"band\">" +
                                 paramXml("freq", true, "7") + "</core:object></test:module-def></document>");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        def = doc.find<CAudioProcessDefBase>("m");
        ASSERT_NE(def, nullptr);
    }

    test::CDefDocument doc;
    CAudioParamCollector* collector = nullptr;
    CAudioProcessDefBase* def = nullptr;
};

TEST_F(CAudioProcessDefBaseRegisterParams, GlobalParametersBecomeLiveWithTheirDefaults) {
    def->registerParams("plugin.main", collector);
    CAudioParam* gain = collector->getParam("plugin.main.gain");
    ASSERT_NE(gain->getInfo(), nullptr);
    EXPECT_EQ(gain->getInfo(), &doc.find<CAudioParamDef>("m.gain")->getInfo());
    // Written into the audio copy at once, not queued.
    EXPECT_EQ(gain->getAudioCopy().getValue(0, 0), 4.0);
    EXPECT_EQ(collector->takePendingList(), nullptr);
    CAudioParam* freq = collector->getParam("plugin.main.band.freq");
    ASSERT_NE(freq->getInfo(), nullptr);
    EXPECT_EQ(freq->getAudioCopy().getValue(0, 0), 7.0);
    // Parameters that are not global are the process's own business.
    EXPECT_EQ(collector->getParam("plugin.main.local")->getInfo(), nullptr);
}

TEST_F(CAudioProcessDefBaseRegisterParams, RenamedParametersAreLeftToTheirNewName) {
    CError* error = collector->addRename("plugin.main.gain", "plugin.other.gain");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    def->registerParams("plugin.main", collector);
    EXPECT_EQ(collector->getParam("plugin.main.gain")->getInfo(), nullptr);
    EXPECT_EQ(collector->getParam("plugin.other.gain")->getInfo(), nullptr);
    EXPECT_NE(collector->getParam("plugin.main.band.freq")->getInfo(), nullptr);
    collector->removeRename("plugin.main.gain");
}

// Shared storages are tied after the global parameters are bound, so the
// stored item, not the definition's default, decides the value.
TEST(CAudioProcessDefBaseSharedParams, StoragesAreTiedAfterTheGlobalParametersAreBound) {
    char dir[] = "/tmp/qor-defs-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const char* oldPrefs = std::getenv("QOR_PREFERENCES_DIR");
    const std::string savedPrefs = oldPrefs ? oldPrefs : "";
    ::setenv("QOR_PREFERENCES_DIR", dir, 1);
    const bool hadStores = getAppDataLocal() != nullptr;
    if (hadStores) releaseAppDataStores();
    initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
    {
        CError* error = CAppData::saveString(getAppDataLocal(), "DefsTestShared", "6", nullptr);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);

        test::CDefDocument doc;
        CAudioParamCollector* collector = addCollector(doc.root);
        ASSERT_NE(collector, nullptr);
        error = doc.load(std::string(R"(<document><test:module-def name="m">)") + paramXml("gain", true, "4") +
                         R"(<audio:param-shared-storage name="s" param="gain" data-name="DefsTestShared"
                              storage-type="local"/></test:module-def></document>)");
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        doc.find<CAudioProcessDefBase>("m")->registerParams("plugin.main", collector);
        EXPECT_EQ(collector->getSharedParamCount(), 1);
        CAudioParam* gain = collector->getParam("plugin.main.gain");
        EXPECT_EQ(gain->getValues().getValue(0, 0), 6.0);
    }
    releaseAppDataStores();
    if (hadStores) initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
    if (oldPrefs) {
        ::setenv("QOR_PREFERENCES_DIR", savedPrefs.c_str(), 1);
    } else {
        ::unsetenv("QOR_PREFERENCES_DIR");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qor

#include "Audio/CAudioParamSharedStorage.h"

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Audio/ProcessDefTestSupport.h"
#include "Core/Application.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"

namespace qor {
namespace {

std::string storageDocument(const std::string& attrs) {
    return "<document><audio:process-def name=\"p\"><audio:param-shared-storage name=\"s\" " + attrs +
           "/></audio:process-def></document>";
}

// The three stores exist for the test (they are made again afterwards when
// the program had them before).
class CAudioParamSharedStorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        hadStores = getAppDataLocal() != nullptr;
        if (!hadStores) initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
    }
    void TearDown() override {
        if (!hadStores) releaseAppDataStores();
    }
    bool hadStores = false;
};

TEST_F(CAudioParamSharedStorageTest, StorageTypeSelectsTheStore) {
    const struct {
        const char* type;
        CAppData* store;
    } cases[] = {
        {"local", getAppDataLocal()},
        {"group", getAppDataGroup()},
        {"global", getAppDataGlobal()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_NE(c.store, nullptr);
        test::CDefDocument doc;
        CError* error = doc.load(
            storageDocument(std::string(R"(param="^thr" data-name="SharedThreshold" storage-type=")") + c.type + "\""));
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
        auto* def = doc.find<CAudioParamSharedStorage>("p.s");
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(test::str(def->getParamName()), "^thr");
        EXPECT_EQ(test::str(def->getDataName()), "SharedThreshold");
        EXPECT_EQ(def->getStore(), c.store);
    }
}

TEST_F(CAudioParamSharedStorageTest, MissingNamesAndUnknownTypesFailInOrder) {
    const struct {
        const char* label;
        const char* attrs;
        const char* message;
    } cases[] = {
        {"nothing", "", "Invalid parameter name specified."},
        {"no param", R"(data-name="d" storage-type="local")", "Invalid parameter name specified."},
        {"no data name", R"(param="x" storage-type="bogus")", "Invalid shared data name specified."},
        {"no type", R"(param="x" data-name="d")", "Invalid storage type \"\" specified."},
        {"capital L", R"(param="x" data-name="d" storage-type="Local")", "Invalid storage type \"Local\" specified."},
        {"padded", R"(param="x" data-name="d" storage-type=" local")", "Invalid storage type \" local\" specified."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(test::loadError(storageDocument(c.attrs)), c.message);
    }
}

TEST_F(CAudioParamSharedStorageTest, ErrorsCarryTheUnitAndTheDefinitionsName) {
    test::CDefDocument doc;
    const std::vector<std::string> lines = test::takeLines(doc.load(storageDocument(R"(param="x" data-name="d")")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[1].find("Audio/CAudioParamSharedStorage"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("// p.s"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace qor

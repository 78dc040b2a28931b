#include "UI/CDynListWhatsNew.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"
#include "Core/CApplication.h"
#include "Core/CObjectTestSupport.h"
#include "UI/PresetTestSupport.h"

namespace qor {
namespace {

using Texts = std::vector<std::string>;

const char* const kRule = "[IMG=is.button#HR:Action]";
const std::string kMark = "[IMG=is.button#DynListCircle:ListItemMarker] ";

// A shared root made of `children` (XML), restored afterwards.
class CDynListWhatsNewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerCreator("test:record", &CApplication::createPlainObject);
        previous = CObject::getSharedRoot();
    }
    void TearDown() override {
        CObject::setSharedRoot(previous);
        if (shared) shared->release();
    }
    Texts textsFor(const std::string& children) {
        if (shared) shared->release();
        shared = new CObject;
        shared->attachEventRouter(nullptr);
        CObject::setSharedRoot(shared);
        CError* error = test::loadDocument(shared, "<document>" + children + "</document>");
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        return test::itemTexts(list, 0);
    }

    CDynListWhatsNew list;
    CObject* shared = nullptr;
    CObject* previous = nullptr;
};

TEST_F(CDynListWhatsNewTest, EachRecordGivesAHeadingAndItsMarkedLines) {
    const std::string lines = "<test:record name=\"g\"><test:record name=\"l1\" value=\"a\"/>"
                              "<test:record name=\"l2\" value=\"b\"/></test:record>";
    EXPECT_EQ(textsFor("<test:record name=\"whatsnew1\" version=\"1.2\" date=\"2020-01-01\">" + lines + "</test:record>"),
              (Texts{"[B]Version 1.2, 2020-01-01[/B]", kMark + "a", kMark + "b"}));
}

TEST_F(CDynListWhatsNewTest, RecordsAfterTheFirstChildOpenWithARule) {
    EXPECT_EQ(textsFor("<test:record name=\"project\"/>"
                       "<test:record name=\"whatsnew2\" version=\"2\" date=\"d2\">"
                       "<test:record name=\"g\"><test:record name=\"x\" value=\"new\"/></test:record></test:record>"
                       "<test:record name=\"whatsnew1\" version=\"1\" date=\"d1\"/>"),
              (Texts{kRule, "[B]Version 2, d2[/B]", kMark + "new", kRule, "[B]Version 1, d1[/B]"}));
}

TEST_F(CDynListWhatsNewTest, OnlyNamesThatMatchThePatternCount) {
    struct Case {
        const char* name;
        bool listed;
    };
    const Case cases[] = {{"whatsnew", true}, {"whatsnew-3", true}, {"my-whatsnew", false}, {"WhatsNew", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Texts texts = textsFor(std::string("<test:record name=\"") + c.name + "\" version=\"v\"/>");
        EXPECT_EQ(texts, c.listed ? Texts{"[B]Version v, [/B]"} : Texts{}) << "no groups: the heading only";
    }
    CObject::setSharedRoot(nullptr);
    EXPECT_TRUE(test::itemTexts(list, 0).empty()) << "no shared root";
}

}  // namespace
}  // namespace qor

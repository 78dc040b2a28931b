#include "Audio/Filters/CAudioFilterGenArray.h"

#include <gtest/gtest.h>

#include <string>

#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Audio/Filters/FilterTestSupport.h"
#include "Audio/ParamTestSupport.h"

namespace qor {
namespace {

using test::CFilterDocument;

std::string document(const std::string& items) {
    return "<document><audio:fltgen-bypass name=\"g0\"/><audio:fltgen-apf1 name=\"g1\"/>"
           "<audio:fltgen-lphp1 name=\"g2\"/><core:object name=\"plain\"/>"
           "<audio:fltgen-array name=\"arr\">" +
           items + "</audio:fltgen-array></document>";
}

TEST(CAudioFilterGenArray, ItemsTakeTheSlotsOfTheirIndices) {
    CFilterDocument doc;
    CError* error =
        doc.load(document("<audio:fltgen-array-item name=\"a\" gen=\"g0\" index=\"0\"/>"
                          "<audio:fltgen-array-item name=\"b\" gen=\"g1\" index=\"3\"/>"
                          "<core:object name=\"other\" index=\"1\"/>"
                          "<audio:fltgen-array-item name=\"c\" gen=\"g2\" index=\"-2\"/>"
                          "<audio:fltgen-array-item name=\"d\" gen=\"g2\" index=\"65536\"/>"));
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* array = doc.find<CAudioFilterGenArray>("arr");
    ASSERT_NE(array, nullptr);
    const struct {
        std::int32_t index;
        const char* gen;
    } cases[] = {{0, "g0"}, {3, "g1"}, {1, nullptr}, {2, nullptr}, {4, nullptr}, {-1, nullptr}, {65536, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(array->getItemGen(c.index), c.gen ? doc.gen(c.gen) : nullptr);
    }
    EXPECT_EQ(array->getSlotCount(), 4);
    EXPECT_EQ(doc.find<CAudioFilterGenArrayItem>("arr.a")->getIndex(), 0);
}

TEST(CAudioFilterGenArray, ALaterItemWithTheSameIndexWins) {
    CFilterDocument doc;
    CError* error =
        doc.load(document("<audio:fltgen-array-item name=\"a\" gen=\"g0\" index=\"2\"/>"
                          "<audio:fltgen-array-item name=\"b\" gen=\"g1\" index=\"2\"/>"
                          "<audio:fltgen-array-item name=\"c\" gen=\"g2\"/>"));
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    auto* array = doc.find<CAudioFilterGenArray>("arr");
    EXPECT_EQ(array->getItemGen(2), doc.gen("g1"));
    EXPECT_EQ(array->getItemGen(0), doc.gen("g2")) << "an item without index takes slot 0";
}

TEST(CAudioFilterGenArray, ItemsNeedAnArrayParentAndAGenerator) {
    test::registerFilterCreators();
    const struct {
        std::string xml;
        const char* message;
    } cases[] = {
        {"<document><audio:fltgen-bypass name=\"g0\"/><core:object name=\"o\">"
         "<audio:fltgen-array-item name=\"i\" gen=\"g0\"/></core:object></document>",
         "CAudioFilterGenArray class parent expected."},
        {document("<audio:fltgen-array-item name=\"i\" index=\"1\"/>"),
         "Object name attribute 'gen' cannot be empty at arr.i."},
        {document("<audio:fltgen-array-item name=\"i\" gen=\"missing\"/>"),
         "Name attribute 'gen' refers to a non-existent object 'missing' ('missing') at arr.i."},
        {document("<audio:fltgen-array-item name=\"i\" gen=\"plain\"/>"),
         "Name attribute 'gen' refers to object 'plain' ('plain') of incompatible type at arr.i."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(test::loadError(c.xml), c.message);
    }
}

}  // namespace
}  // namespace qor

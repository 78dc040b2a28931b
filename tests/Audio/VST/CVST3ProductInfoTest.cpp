/*
 * Checks how a project's attributes become the SDK's factory and class records. CProject stores
 * the attributes on a plain object, from which readFactoryInfo fills the vendor texts and flags,
 * and readClassInfo the class id, name, version and subcategories. readClassInfo returns false
 * without a well-formed plugin-uuid, so the tests of its other fields supply kUuid.
 */
#include "Audio/VST/CVST3ProductInfo.h"

#include <cstring>
#include <string>
#include <utility>
#include <initializer_list>

#include <gtest/gtest.h>

#include "Core/CApplication.h"
#include "Core/CObject.h"

namespace qor {
namespace {

using Steinberg::PClassInfo2;
using Steinberg::PFactoryInfo;

// A "project" object with the given attributes, released with the fixture.
class CProject {
public:
    explicit CProject(std::initializer_list<std::pair<const char*, std::string>> attrs)
        : object(CApplication::createPlainObject()) {
        for (const auto& [name, value] : attrs) {
            // EXPECT rather than ASSERT: a fatal assertion contains a return statement that does
            // not compile in a constructor.
            CError* error = object->setAttribute(name, value.c_str(), true);
            EXPECT_EQ(error, nullptr);
        }
    }
    ~CProject() { object->release(); }
    // A copy would release the same object a second time.
    CProject(const CProject&) = delete;
    CProject& operator=(const CProject&) = delete;
    CObject* object;
};

const char* kUuid = "f8660033-2852-4cb2-9d3e-5e2526d5f70f";

TEST(CVST3ProductInfo, ClassIdIsTheUuidInTextOrderWhateverTheCase) {
    // The bytes follow the text from left to right. A GUID struct in little-endian memory would
    // instead hold the first group, f8660033, as 33 00 66 f8.
    const std::uint8_t expected[16] = {0xf8, 0x66, 0x00, 0x33, 0x28, 0x52, 0x4c, 0xb2,
                                       0x9d, 0x3e, 0x5e, 0x25, 0x26, 0xd5, 0xf7, 0x0f};
    for (const char* uuid : {"f8660033-2852-4cb2-9d3e-5e2526d5f70f", "F8660033-2852-4CB2-9D3E-5E2526D5F70F",
                             "f8660033_2852_4cb2_9d3e_5e2526d5f70f"}) {
        SCOPED_TRACE(uuid);
        CProject project({{"plugin-uuid", uuid}});
        PClassInfo2 info;
        ASSERT_TRUE(CVST3ProductInfo::readClassInfo(project.object, info));
        EXPECT_EQ(std::memcmp(info.cid, expected, 16), 0);
    }
}

TEST(CVST3ProductInfo, MalformedUuidGivesNoClass) {
    // The first id is one digit short, the second starts with a non-hex letter, and the third has
    // the right length but a blank in place of a digit. A parser that skips blanks, as strtol
    // does, would read that last pair " f" as 15.
    for (const char* uuid : {"f8660033-2852-4cb2-9d3e-5e2526d5f70", "g8660033-2852-4cb2-9d3e-5e2526d5f70f",
                             "f8660033-2852-4cb2-9d3e-5e2526d5f7 f", ""}) {
        SCOPED_TRACE(uuid);
        CProject project({{"plugin-uuid", uuid}});
        PClassInfo2 info;
        // A marker that a successful read would replace with 0x7FFFFFFF, so it shows whether a
        // refused read wrote to the record.
        info.cardinality = 0x5A5A5A5A;
        EXPECT_FALSE(CVST3ProductInfo::readClassInfo(project.object, info));
        EXPECT_EQ(info.cardinality, 0x5A5A5A5A) << "a refused id leaves the record alone";
    }
    PClassInfo2 info;
    EXPECT_FALSE(CVST3ProductInfo::readClassInfo(nullptr, info));
}

TEST(CVST3ProductInfo, FixedFieldsIgnoreTheStoredAttributes) {
    // The category and app-vendor attributes are set on purpose: neither may show up in the class
    // record.
    CProject project({{"plugin-uuid", kUuid},
                      {"app-name", "Corvel"},
                      {"app-version", "1.2.3"},
                      {"plugin-category-vst3", "Fx|Dynamics"},
                      {"app-vendor", "Quorbel"},
                      {"category", "Instrument"}});
    PClassInfo2 info;
    ASSERT_TRUE(CVST3ProductInfo::readClassInfo(project.object, info));
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_EQ(info.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(info.classFlags, 0u);
    EXPECT_STREQ(info.sdkVersion, "VST 3.6.5");
    EXPECT_STREQ(info.name, "Corvel");
    EXPECT_STREQ(info.version, "1.2.3");
    EXPECT_STREQ(info.subCategories, "Fx|Dynamics");
    EXPECT_STREQ(info.vendor, "") << "the class leaves the vendor to the factory";
}

TEST(CVST3ProductInfo, LongTextsAreCutToTheirFields) {
    // Longer than the largest field, so each text must be cut. One place stays for the terminator:
    // a 64-character field keeps 63, a 128-character one 127 and the 256-character url 255.
    const std::string longText(300, 'v');
    CProject project({{"plugin-uuid", kUuid},
                      {"app-vendor", longText},
                      {"app-vendor-url", longText},
                      {"app-vendor-email", longText},
                      {"app-name", longText},
                      {"app-version", longText},
                      {"plugin-category-vst3", longText}});
    PFactoryInfo factory;
    CVST3ProductInfo::readFactoryInfo(project.object, factory);
    EXPECT_EQ(std::string(factory.vendor), longText.substr(0, 63));
    EXPECT_EQ(std::string(factory.url), longText.substr(0, 255));
    EXPECT_EQ(std::string(factory.email), longText.substr(0, 127));
    EXPECT_EQ(factory.flags, PFactoryInfo::kUnicode);
    PClassInfo2 info;
    ASSERT_TRUE(CVST3ProductInfo::readClassInfo(project.object, info));
    EXPECT_EQ(std::string(info.name), longText.substr(0, 63));
    EXPECT_EQ(std::string(info.version), longText.substr(0, 63));
    EXPECT_EQ(std::string(info.subCategories), longText.substr(0, 127));
}

TEST(CVST3ProductInfo, AbsentAttributesGiveEmptyTexts) {
    CProject project({{"plugin-uuid", kUuid}});
    PFactoryInfo factory;
    // Without these marks the checks below could pass on a record whose texts were never written.
    factory.vendor[0] = factory.url[0] = factory.email[0] = 'x';
    CVST3ProductInfo::readFactoryInfo(project.object, factory);
    EXPECT_STREQ(factory.vendor, "");
    EXPECT_STREQ(factory.url, "");
    EXPECT_STREQ(factory.email, "");
    PClassInfo2 info;
    ASSERT_TRUE(CVST3ProductInfo::readClassInfo(project.object, info));
    EXPECT_STREQ(info.name, "");
    EXPECT_STREQ(info.version, "");
}

TEST(CVST3ProductInfo, WideTextsKeepTheLowByteOfEachCharacter) {
    // U+0151 has the low byte 0x51 ('Q').
    CProject project({{"plugin-uuid", kUuid}});
    // The first character is above 0xFF, which makes the whole text wide. Cutting 0x151 to its low
    // byte gives 0x51, one character; UTF-8 would give the two bytes C5 91 instead.
    CString vendor;
    vendor.appendCodePoint(0x151);
    for (const char c : std::string("uorbel")) vendor.appendCodePoint(c);
    // With an 8-bit text the test would no longer exercise the narrowing.
    ASSERT_TRUE(vendor.isWide());
    ASSERT_EQ(project.object->setAttribute("app-vendor", vendor, true), nullptr);
    PFactoryInfo factory;
    CVST3ProductInfo::readFactoryInfo(project.object, factory);
    EXPECT_STREQ(factory.vendor, "Quorbel");
}

}  // namespace
}  // namespace qor

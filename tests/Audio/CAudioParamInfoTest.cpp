/*
 * Tests three sides of the parameter information: finding a switch name or value, writing and
 * reading its binary record, and taking state names from a stored bank. The record tests save the
 * definition built by band(), compare the bytes with a hand-made sequence, and feed whole or
 * damaged copies to loadNew. The state name tests write a bank into a local store in a temporary
 * folder, register that store with CAudioParamInfo, and then parse a text that starts with "@" and
 * names the stored item.
 */
#include "Audio/CAudioParamInfo.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/RecordTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {
namespace {

using rectest::ByteVec;
using test::names;
using test::str;

ByteVec bytesOf(const CWriteSeqBuffer& buffer) {
    // copyTo is given no length, so the vector needs its full size before the copy.
    ByteVec bytes(static_cast<std::size_t>(buffer.getSize()));
    buffer.copyTo(bytes.data());
    return bytes;
}

// Information with the switch values given (names "S0", "S1", ...).
void setSwitches(CAudioParamInfo& info, std::initializer_list<double> values) {
    // Both lists are emptied and refilled together, since a value and its name belong together by
    // their shared index.
    info.switchValues.clear();
    info.switchNames.clear();
    std::int32_t i = 0;
    for (double v : values) {
        info.switchValues.append(v);
        info.switchNames.append(CString("S", CString::fromInt(i++)));
    }
}

TEST(CAudioParamInfo, SwitchNameMatchesWithinHalfAPercentOfTheFirstValue) {
    CAudioParamInfo info;
    setSwitches(info, {100.0, 200.0});
    // Half a percent of the first value 100 is 0.5, so 99.6 and 100.4 match while 99.4 and 100.6
    // do not. The second switch value, 200, finds no name even when met exactly.
    const struct {
        double value;
        bool match;
    } cases[] = {{100.0, true}, {99.6, true}, {100.4, true}, {99.4, false}, {100.6, false}, {200.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CString text("untouched");
        EXPECT_EQ(info.findSwitchName(c.value, text), c.match);
        // On a miss the output text must be left as it was, which the preset "untouched" makes
        // visible.
        EXPECT_EQ(str(text), c.match ? "S0" : "untouched");
    }

    // Half a percent of 0 would leave no room at all. The window is about 0.005 to either side
    // here, so 0.0049 matches and 0.0051 does not.
    setSwitches(info, {0.0});
    CString text;
    EXPECT_TRUE(info.findSwitchName(0.0049, text));
    EXPECT_TRUE(info.findSwitchName(-0.0049, text));
    EXPECT_FALSE(info.findSwitchName(0.0051, text));

    // With empty lists there is no first value to compare with, and the search has to fail.
    setSwitches(info, {});
    EXPECT_FALSE(info.findSwitchName(0.0, text));
}

TEST(CAudioParamInfo, SwitchValueNeedsTheExactFirstName) {
    CAudioParamInfo info;
    setSwitches(info, {20.0, 30.0});
    // The preset -1 shows that a failed search leaves the output alone. Letter case and a trailing
    // blank both count, and "S1", the second name, is not found.
    double value = -1.0;
    EXPECT_TRUE(info.findSwitchValue("S0", value));
    EXPECT_EQ(value, 20.0);
    value = -1.0;
    EXPECT_FALSE(info.findSwitchValue("s0", value));
    EXPECT_FALSE(info.findSwitchValue("S1", value));
    EXPECT_FALSE(info.findSwitchValue("S0 ", value));
    EXPECT_EQ(value, -1.0);
}

class CAudioParamInfoRecordTest : public ::testing::Test {
protected:
    // The texts part components with blanks, elements with commas and groups with semicolons: "0
    // 100,0.5 200;1 1000" holds two elements for group 0 and one for group 1, with two components
    // each. "Low|Lo" gives a state a short name, while "High" has none. There is one switch name
    // for two switch values, so the second stays without a name.
    CAudioParamDef* band() {
        return test::makeDef("band", {{"element-size", "2"},
                                      {"converter", "cvt.lin"},
                                      {"converter2", "cvt.log"},
                                      {"min-values", "-1 20"},
                                      {"max-values", "1 20000"},
                                      {"def-values", "0 100,0.5 200;1 1000"},
                                      {"visual-name", "Band"},
                                      {"param-registry", "plugin.reg"},
                                      {"is-storable", "true"},
                                      {"is-single-element", "true"},
                                      {"state-names", "Low|Lo;High"},
                                      {"switch-values", "0,1"},
                                      {"switch-names", "Off"}});
    }

    ByteVec saved(const CAudioParamInfo& info) {
        CWriteSeqBuffer out;
        CError* error = info.save(out);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        return bytesOf(out);
    }

    test::CConverterRootScope scope;
};

TEST_F(CAudioParamInfoRecordTest, RecordStartsWithTheFixedFields) {
    CAudioParamDef* def = band();
    ASSERT_NE(def, nullptr);
    const ByteVec bytes = saved(def->getInfo());
    // The first number is the version, and the 2 after the three strings is the element size.
    // "High" appears twice because a state without a short name uses its full one, and the second
    // switch value is followed by an empty string for its missing name. In the default values, the
    // count 2 precedes the four numbers of group 0 and the count 1 the two numbers of group 1.
    const ByteVec head = rectest::Bytes()
                             .i32(1)
                             .i32(1)
                             .i32(1)
                             .i32(0)
                             .str("Band")
                             .str("band")
                             .str("plugin.reg")
                             .i32(2)
                             .i32(0)
                             .i32(0)
                             .i32(1)
                             .str("cvt.lin")
                             .f64(-1.0)
                             .f64(1.0)
                             .str("cvt.log")
                             .f64(20.0)
                             .f64(20000.0)
                             .i32(2)
                             .str("Low")
                             .str("Lo")
                             .str("High")
                             .str("High")
                             .i32(2)
                             .f64(0.0)
                             .str("Off")
                             .f64(1.0)
                             .str("")
                             // The default values as a storage record of every group.
                             .i32(1)
                             .i32(2)
                             .i32(0)
                             .i32(2)
                             .i32(2)
                             .f64(0.0)
                             .f64(100.0)
                             .f64(0.5)
                             .f64(200.0)
                             .i32(1)
                             .f64(1.0)
                             .f64(1000.0);
    EXPECT_EQ(bytes, head);
}

TEST_F(CAudioParamInfoRecordTest, RecordReadsBackIntoAnEqualInformation) {
    CAudioParamDef* def = band();
    ASSERT_NE(def, nullptr);
    const ByteVec bytes = saved(def->getInfo());

    CAudioParamInfo* copy = nullptr;
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    CError* error = CAudioParamInfo::loadNew(copy, reader);
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    ASSERT_NE(copy, nullptr);
    // The reader must stop exactly at the end of the record, or data stored behind it would be
    // read from the wrong place.
    EXPECT_EQ(reader.position(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_TRUE(copy->isGlobal);
    EXPECT_TRUE(copy->isStorable);
    EXPECT_FALSE(copy->isPersistent);
    EXPECT_TRUE(copy->isSingleElement);
    // The record holds converter names, which are looked up again on loading. The copy therefore
    // refers to the same converter object as the definition.
    EXPECT_EQ(copy->getConverter(1), scope.root->findObject("cvt.log"));
    EXPECT_EQ(names(copy->shortStateNames), (std::vector<std::string>{"Lo", "High"}));
    EXPECT_EQ(names(copy->switchNames), (std::vector<std::string>{"Off", ""}));
    EXPECT_EQ(copy->defaultValues.getGroupCount(), 2);
    // Counts single numbers: two elements of two components make 4. The last component of element
    // 1 is the 200 from "0.5 200".
    EXPECT_EQ(copy->defaultValues.getDefaultCount(), 4);
    EXPECT_EQ(copy->defaultValues.getDefaultElement(1)[1], 200.0);
    // Written again, the copy gives the same bytes.
    EXPECT_EQ(saved(*copy), bytes);
    // loadNew hands the new object to the caller, who has to delete it.
    delete copy;
}

TEST_F(CAudioParamInfoRecordTest, ReaderWithoutTheConverterDiscardsTheRecord) {
    CAudioParamDef* def = band();
    ASSERT_NE(def, nullptr);
    const ByteVec bytes = saved(def->getInfo());
    // Released after saving, so the bytes still name a converter that the lookup can no longer
    // find.
    scope.root->findObject("cvt.log")->release();

    CAudioParamInfo* copy = nullptr;
    CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    EXPECT_EQ(test::takeMessage(CAudioParamInfo::loadNew(copy, reader)), "Audio parameter converter 'cvt.log' not found.");
    // A failed load must not hand out a partly filled object.
    EXPECT_EQ(copy, nullptr);
}

TEST_F(CAudioParamInfoRecordTest, DamagedRecordsFailWithoutOverreaching) {
    CAudioParamDef* def = band();
    ASSERT_NE(def, nullptr);
    const ByteVec good = saved(def->getInfo());
    // Sums the parts ahead of the state count: four numbers (16), the strings with their 4-byte
    // lengths (8, 8 and 14), four more numbers (16), and two converters of 4 + 7 + 16 bytes each.
    // That makes 116. Another field ahead of the states, or other texts in band(), would move this
    // offset.
    const std::size_t stateCountAt = 4 * 4 + (4 + 4) + (4 + 4) + (4 + 10) + 4 * 4 + 2 * (4 + 7 + 16);

    struct Case {
        const char* label;
        ByteVec bytes;
        const char* message;  // "" = any failure
    };
    std::vector<Case> cases;
    {
        ByteVec v = good;
        // Numbers are stored with the lowest byte first, so changing byte 0 turns version 1 into
        // 2.
        v[0] = 2;
        cases.push_back({"version 2", v, "Unsupported data set version 2."});
    }
    {
        ByteVec v = good;
        // Offset 46 is where the element size starts. With its four bytes set to 0xFF it reads as
        // -1, the esize in the expected message.
        v[4 * 4 + 8 + 8 + 14] = 0xFF;  // element size −255 (low byte)
        v[4 * 4 + 8 + 8 + 14 + 1] = 0xFF;
        v[4 * 4 + 8 + 8 + 14 + 2] = 0xFF;
        v[4 * 4 + 8 + 8 + 14 + 3] = 0xFF;
        cases.push_back({"negative element size", v, "Unsupported parameter layout (esize=-1, dtype=0)."});
    }
    {
        ByteVec v = good;
        // Sets the highest byte of the count, whose lowest byte stays 2: 0x40000002 is 1073741826.
        // The count has to be refused before room is made for that many names.
        v[stateCountAt + 3] = 0x40;  // a state count of about a billion
        cases.push_back({"huge state count", v, "Invalid state count 1073741826 in parameter information."});
    }
    // The cuts fall inside the version, inside the text "plugin.reg" (bytes 36 to 45), inside the
    // state count, and one byte before the end of the last number.
    for (std::size_t cut : {std::size_t{3}, std::size_t{40}, stateCountAt + 2, good.size() - 1}) {
        cases.push_back({"cut short", ByteVec(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)), ""});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CAudioParamInfo* copy = nullptr;
        CMemoryReader reader(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()));
        CError* error = CAudioParamInfo::loadNew(copy, reader);
        ASSERT_NE(error, nullptr);
        if (*c.message) {
            EXPECT_EQ(test::takeMessage(error), c.message);
        } else {
            // No text is compared for these cases, so the error is destroyed here instead of going
            // through takeMessage.
            CError::destroy(error);
        }
        EXPECT_EQ(copy, nullptr);
    }
}

// State names stored as a bank in the local application data.
class CAudioParamInfoStateNamesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = "/tmp";
        if (const char* env = std::getenv("QOR_TEST_TMP"); env && env[0]) {
            std::filesystem::create_directories(env);
            base = env;
        }
        std::string pattern = base + "/qor-statenames-XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs the writable buffer of pattern,
        // which afterwards holds the real folder name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        ::setenv("QOR_PREFERENCES_DIR", folder.c_str(), 1);
        // Created after QOR_PREFERENCES_DIR points to the temporary folder, so the variable is in
        // place whenever the store reads it.
        store = new CAppDataLocal("Quorbel", "Audio Plug-Ins", "Param Info Test");
        CAudioParamInfo::setAppDataStores(nullptr, store);
    }
    void TearDown() override {
        // The pointer set in SetUp is cleared before the store is deleted, or CAudioParamInfo
        // would be left with a dangling one.
        CAudioParamInfo::setAppDataStores(nullptr, nullptr);
        delete store;
        std::error_code ignored;
        // This overload reports trouble through the error code and does not throw, so a failed
        // clean-up does not fail the test.
        std::filesystem::remove_all(folder, ignored);
    }

    // Writes a count and then, unless the count is 0, one bank. The count is not the number of
    // presets: a count of 1 goes with a bank of four. The ASSERT macros return from the function,
    // which therefore has to be void.
    void storeList(const char* item, std::int32_t count, const std::vector<const char*>& presetNames) {
        CWriteSeqBuffer out;
        ASSERT_EQ(out.writeInt32(count), nullptr);
        CAudioPresetBank bank("states");
        for (const char* name : presetNames) bank.addPreset()->setName(name);
        if (count != 0) {
            ASSERT_EQ(bank.save(out), nullptr);
        }
        CByteBuffer bytes;
        out.moveToBuffer(bytes);
        CError* error = store->saveItem(item, bytes, nullptr, CAppData::kListTag);
        ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    }

    std::string folder;
    CAppData* store = nullptr;
};

TEST_F(CAudioParamInfoStateNamesTest, StoredBankNamesTheStates) {
    // The part up to the colon is dropped, and a semicolon splits the rest into full and short
    // name. Without a semicolon the short name is the first seven characters, so "Root Mean
    // Square" gives "Root Me" while "Plain" fits whole. "other:;" leaves both names empty but
    // still takes its place in the lists.
    storeList("modes", 1, {"modes:Peak;Pk", "Root Mean Square", "other:;", "Plain"});
    CAudioParamInfo info;
    info.fullName = "plugin.mode";
    CError* error = info.parseStateNames("@modes");
    ASSERT_EQ(error, nullptr) << test::takeMessage(error);
    EXPECT_EQ(names(info.stateNames), (std::vector<std::string>{"Peak", "Root Mean Square", "", "Plain"}));
    EXPECT_EQ(names(info.shortStateNames), (std::vector<std::string>{"Pk", "Root Me", "", "Plain"}));
}

TEST_F(CAudioParamInfoStateNamesTest, ZeroCountMeansNoStates) {
    // The stored item is just the count, with no bank behind it. That is a valid way to say "no
    // states", unlike a missing item.
    storeList("empty", 0, {});
    CAudioParamInfo info;
    EXPECT_EQ(info.parseStateNames("@empty"), nullptr);
    EXPECT_EQ(info.stateNames.count(), 0);
}

TEST_F(CAudioParamInfoStateNamesTest, MissingItemFailsWithTheDefinitionsName) {
    CAudioParamInfo info;
    // The full name has to turn up after "//" in the second line of the error, so that the message
    // leads to the parameter concerned.
    info.fullName = "plugin.mode";
    // Both spellings miss, and the message repeats the text as given, with the "@" and the slash.
    for (const char* text : {"@nothing", "@/nothing"}) {
        SCOPED_TRACE(text);
        const std::vector<std::string> lines = test::takeLines(info.parseStateNames(text));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::string("No state names data available in '") + text + "'.");
        EXPECT_NE(lines[1].find("// plugin.mode"), std::string::npos) << lines[1];
    }
}

}  // namespace
}  // namespace qor

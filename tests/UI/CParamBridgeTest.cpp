#include "UI/CParamBridge.h"

#include <gtest/gtest.h>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CUIParam.h"
#include "UI/UIParamTestSupport.h"

namespace qor {
namespace {

using test::Lines;

const char* const kParamBridges = R"(
  <ui:param-bridge name="gain" interface-client="client" param="plugin.modMain.gain"/>
  <ui:param-bridge name="names" interface-client="client" param="plugin.modMain.io-params.group-names"/>
  <ui:param-bridge name="idle" interface-client="client"/>
  <test:ui-param-owner name="idle-owner">
    <ui:ui-param name="value" bridge="idle"/>
  </test:ui-param-owner>)";

using test::values;

// An information record of `elementSize` components, read as the client
// hands it to its listeners (the has-info flag first).
CByteBuffer infoMessage(std::int32_t elementSize) {
    CAudioParamInfo info;
    info.elementSize = elementSize;
    info.visualName = "Wide";
    for (std::int32_t c = 0; c < elementSize; ++c) info.converterNames.appendCString("cvt.real");
    info.defaultValues.setLayout(elementSize, CAudioParamInfo::kFloat, false, false);
    CWriteSeqBuffer out;
    CError* error = out.writeInt32(1);
    if (!error) error = info.save(out);
    EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bytes;
}

// `bridge` takes information of `elementSize` components.
void inform(CParamBridge* bridge, std::int32_t elementSize) {
    const CByteBuffer message = infoMessage(elementSize);
    CMemoryReader reader(message.data(), message.size());
    ASSERT_EQ(bridge->onParamInfo(reader), nullptr);
}

// A layout change of one element of one component, `value`.
void sendLayout(CParamBridge* bridge, const double& value) {
    CAudioParamChange change;
    change.group = CAudioParamChange::kLayoutGroup;
    change.count = 1;
    change.values = &value;
    bridge->onParamChange(change);
}

class CParamBridgeTest : public test::CUIParamFixture {};

TEST_F(CParamBridgeTest, WritesFillTheGapWithDefaultsAndClampToTheRange) {
    open(kParamBridges);
    CParamBridge* gain = bridge("gain");
    ASSERT_TRUE(gain->hasInfo());
    const std::int32_t cached = gain->getElementCount(0);
    gain->setValue(0, cached + 2, values(9.0));
    EXPECT_EQ(wire(), (Lines{"change-param 0 " + std::to_string(cached) + " 3"}))
        << "the missing elements travel with their defaults";
    CUIParamValues read;
    gain->getValues(0, cached + 2, read);
    EXPECT_DOUBLE_EQ(read[0], 4.0) << "a plain value beyond the maximum is sent as the maximum";
    gain->getValues(0, cached, read);
    EXPECT_DOUBLE_EQ(read[0], 1.0) << "a filled element holds its default";
    gain->setNormalizedValue(0, 0, values(1.5));
    gain->getValues(0, 0, read);
    EXPECT_DOUBLE_EQ(read[0], 4.0) << "normalized 1.5 is the plain maximum";
    wire();

    // Beyond what the audio side's change reader takes: nothing is sent.
    gain->setValue(0, static_cast<std::int32_t>(CParamBridge::kMaxChangeDoubles) + 5, values(2.0));
    EXPECT_TRUE(wire().empty());
    EXPECT_EQ(gain->getElementCount(0), cached + 3);
}

TEST_F(CParamBridgeTest, ResetsAndUndoRecordsAreTitled) {
    open(kParamBridges);
    CParamBridge* gain = bridge("gain");
    struct Case {
        const char* label;
        std::int32_t group;
        std::int32_t undoId;
        bool create;
        Lines wire;
    };
    const Case cases[] = {
        {"one group", 1, -1, true, {"create-undo-data Gain reset (G-2)", "reset-param 1 0", "submit-undo-data"}},
        {"every group", -1, -1, true, {"create-undo-data Gain reset", "reset-param -1 0", "submit-undo-data"}},
        {"under a given record", 1, 77, true, {"reset-param 1 0"}},
        {"without a record", 0, -1, false, {"reset-param 0 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        gain->resetParam(c.group, 0, c.undoId, c.create, false);
        EXPECT_EQ(wire(), c.wire);
    }
    gain->beginUndo(0, false, -1, nullptr, false);
    gain->beginUndo(1, false, -1, nullptr, false);
    EXPECT_EQ(wire(), (Lines{"create-undo-data Gain change (MONO)", "remove-undo-data",
                             "create-undo-data Gain change (G-2)"}))
        << "the first record is withdrawn";
    gain->resetParam(0, -1, -1, true, false);
    EXPECT_EQ(wire(), (Lines{"reset-param 0 -1"})) << "an open record takes the reset";
    EXPECT_TRUE(gain->isChangedUnderOpenUndo());
    EXPECT_EQ(gain->unbindAll(), nullptr);
    EXPECT_EQ(wire(), (Lines{"unlisten-param", "remove-undo-data"})) << "the open record goes with the bridge";
}

TEST_F(CParamBridgeTest, StringWritesAddAnItemEachTime) {
    open(kParamBridges);
    CParamBridge* names = bridge("names");
    ASSERT_TRUE(names->hasInfo());
    names->setValueText(0, 0, 0, "Low");
    names->setValueText(0, 1, 0, "High");
    EXPECT_EQ(wire(), (Lines{"change-param 0 0 1", "change-param 0 1 1"}));
    tick();
    EXPECT_EQ(test::str(client->getGroupName(0)), "Low");
    EXPECT_EQ(test::str(client->getGroupName(1)), "High");
    CString text;
    names->getValueText(0, 1, 0, text, 0);
    EXPECT_EQ(test::str(text), "High");
    CByteBuffer bytes;
    names->setRawValue(0, 0, 0, bytes);  // a raw write on a string parameter
    EXPECT_TRUE(wire().empty());
}

TEST_F(CParamBridgeTest, InformationItCannotHoldIsDropped) {
    open(kParamBridges);
    CParamBridge* idle = bridge("idle");
    CUIParam* value = param("idle-owner.value");
    EXPECT_FALSE(idle->hasInfo()) << "an empty \"param\" listens to nothing";
    EXPECT_FALSE(value->checkActive());
    for (std::int32_t size : {4, 5}) {
        SCOPED_TRACE(size);
        const CByteBuffer message = infoMessage(size);
        CMemoryReader reader(message.data(), message.size());
        EXPECT_EQ(idle->onParamInfo(reader), nullptr);
        EXPECT_EQ(idle->hasInfo(), size == 4);
        EXPECT_EQ(value->checkActive(), size == 4);
    }
    // A change of another layout than the information is ignored.
    inform(idle, 2);
    sendLayout(idle, 1.0);
    EXPECT_FALSE(idle->getCache().isLayoutSet());
}

// New information of another shape than the cached values clears them: they
// would be read with the new element size, past the end of each element.
TEST_F(CParamBridgeTest, InformationOfAnotherShapeClearsTheCachedValues) {
    open(kParamBridges);
    CParamBridge* idle = bridge("idle");
    CUIParam* value = param("idle-owner.value");
    inform(idle, 1);
    sendLayout(idle, 0.25);
    ASSERT_TRUE(idle->getCache().isLayoutSet());
    EXPECT_EQ(value->getValues()[0], 0.25);
    inform(idle, 1);
    EXPECT_EQ(value->getValues()[0], 0.25) << "the same shape keeps the values";
    inform(idle, 4);
    EXPECT_EQ(idle->getCache().getGroupCount(), 0);
    const CUIParamValues shown = value->getValues();
    for (std::int32_t c = 0; c < CUIParamValues::kComponents; ++c) EXPECT_EQ(shown[c], 0.0) << c;
}

}  // namespace
}  // namespace qor

#include "UI/CHIDInfo.h"

#include <gtest/gtest.h>

#include <vector>

#include "Core/CAttrMap.h"
#include "Platform/Headless/HeadlessWindowSystem.h"
#include "UI/CHIDInfoUpdateHandler.h"

namespace qor {
namespace {

using platform::HeadlessWindowSystem;

TEST(CHIDInfo, EventParamsFillPositionButtonsAndModifiers) {
    CHIDInfo info;
    info.isShift = true;
    CAttrMap params;
    params.setDouble("x", 120.5);
    params.setDouble("y", -4.0);
    params.setBool("is-button-l", true);
    params.setBool("is-ctrl", true);
    info.readEventParams(params, false);
    EXPECT_EQ(info.pointer.x, 120.5);
    EXPECT_EQ(info.pointer.y, -4.0);
    EXPECT_EQ(info.currentPointer.x, 120.5);
    EXPECT_EQ(info.currentPointer.y, -4.0);
    EXPECT_TRUE(info.isButtonL);
    EXPECT_FALSE(info.isButtonR);
    EXPECT_TRUE(info.isCtrl);
    EXPECT_FALSE(info.isShift) << "a move without \"is-shift\" clears it";
    // Later readers of the event see the names it lacked, empty.
    ASSERT_NE(params.find("is-shift"), nullptr);
    EXPECT_TRUE(params.find("is-shift")->isEmpty());
}

TEST(CHIDInfo, PositionOnlyLeavesButtonsAndModifiers) {
    CHIDInfo info;
    info.isButtonR = true;
    info.isAlt = true;
    CAttrMap params;
    params.setDouble("x", 3);
    params.setText("y", "not a number");
    info.readEventParams(params, true);
    EXPECT_EQ(info.pointer.x, 3.0);
    EXPECT_EQ(info.pointer.y, 0.0);
    EXPECT_EQ(info.currentPointer.x, 3.0);
    EXPECT_TRUE(info.isButtonR);
    EXPECT_TRUE(info.isAlt);
    EXPECT_EQ(params.find("is-button-r"), nullptr);
}

TEST(CHIDInfo, SystemStateReadsTheDesktopSnapshot) {
    HeadlessWindowSystem system;
    platform::InputSnapshot input;
    input.x = 640;
    input.y = 360;
    input.buttons = (1u << platform::kButtonRight);
    input.modifiers = platform::kModControl | platform::kModShift;
    system.setInputSnapshot(input);

    struct Case {
        const char* name;
        bool readPosition;
        bool setCurrent;
        double pointerX;
        double currentX;
    };
    const Case cases[] = {
        {"modifiers and buttons only", false, false, 1.0, 2.0},
        {"position kept apart from the drag origin", true, false, 640.0, 2.0},
        {"position and drag origin", true, true, 640.0, 640.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHIDInfo info;
        info.pointer = {1.0, 1.0};
        info.currentPointer = {2.0, 2.0};
        info.isButtonL = true;
        info.readSystemState(&system, c.readPosition, c.setCurrent);
        EXPECT_EQ(info.pointer.x, c.pointerX);
        EXPECT_EQ(info.currentPointer.x, c.currentX);
        EXPECT_FALSE(info.isButtonL);
        EXPECT_TRUE(info.isButtonR);
        EXPECT_TRUE(info.isCtrl);
        EXPECT_TRUE(info.isShift);
        EXPECT_FALSE(info.isAlt);
    }
}

TEST(CHIDInfo, OnlyControlIsTheShortcutModifier) {
    HeadlessWindowSystem system;
    platform::InputSnapshot input;
    input.modifiers = platform::kModCommand;
    system.setInputSnapshot(input);
    CHIDInfo info;
    info.readSystemState(&system, false, false);
    EXPECT_FALSE(info.isCtrl) << "the Super key alone";
    input.modifiers = platform::kModControl;
    system.setInputSnapshot(input);
    info.readSystemState(&system, false, false);
    EXPECT_TRUE(info.isCtrl);
}

TEST(CHIDInfo, WithoutADesktopNothingIsRead) {
    CHIDInfo info;
    info.isShift = true;
    info.pointer = {5, 6};
    info.readSystemState(nullptr, true, true);
    EXPECT_TRUE(info.isShift);
    EXPECT_EQ(info.pointer.x, 5.0);
    EXPECT_EQ(info.currentPointer.x, 0.0);
}

// Notes the current position it is told of; the second one moves the
// pointer on, as a handler may.
class CNotingHandler : public CHIDInfoUpdateHandler {
public:
    CNotingHandler(CHIDInfo& info, std::vector<double>& seen, double shift) : mInfo(info), mSeen(seen), mShift(shift) {}
    void onHIDInfoUpdate() override {
        mSeen.push_back(mInfo.currentPointer.x);
        mInfo.pointer.x += mShift;
    }

private:
    CHIDInfo& mInfo;
    std::vector<double>& mSeen;
    double mShift;
};

TEST(CHIDInfo, AProgramMoveTellsTheHandlersInOrderThenWarpsWhereTheyLeftIt) {
    HeadlessWindowSystem system;
    CHIDInfo info;
    std::vector<double> seen;
    CNotingHandler first(info, seen, 0.0), second(info, seen, 5.0);
    info.updateHandlers.append(&first);
    info.updateHandlers.append(&second);
    info.movePointer(&system, 40.0, 30.0);
    EXPECT_EQ(seen, (std::vector<double>{40.0, 40.0}));
    EXPECT_EQ(info.currentPointer.x, 40.0);
    ASSERT_EQ(system.warps().size(), 1u);
    EXPECT_EQ(system.warps()[0].x, 45.0);
    EXPECT_EQ(system.warps()[0].y, 30.0);
    info.movePointer(nullptr, 1.0, 2.0);
    EXPECT_EQ(system.warps().size(), 1u) << "without a desktop only the record moves";
    EXPECT_EQ(info.pointer.y, 2.0);
}

}  // namespace
}  // namespace qor

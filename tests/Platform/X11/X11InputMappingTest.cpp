/*
 * Checks how X11 input numbers turn into the toolkit's own buttons, modifiers, keys and click
 * counts. The mappings are called with plain numbers, so no X server is needed. The click counter
 * differs from the rest: it carries state from press to press, so its table is one sequence whose
 * order matters.
 */
#include "Platform/X11/X11InputMapping.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <gtest/gtest.h>

namespace qor::platform {
namespace {

TEST(X11InputMappingTest, ButtonsWheelAndSideButtons) {
    using Kind = X11ButtonAction::Kind;
    struct Case {
        std::uint8_t detail;
        Kind kind;
        std::int32_t button;
        double wheel;
    };
    const Case cases[] = {
        {1, Kind::kButton, kButtonLeft, 0},   {2, Kind::kButton, kButtonMiddle, 0}, {3, Kind::kButton, kButtonRight, 0},
        {4, Kind::kWheel, kButtonLeft, 1.0},  {5, Kind::kWheel, kButtonLeft, -1.0}, {6, Kind::kIgnored, kButtonLeft, 0},
        {7, Kind::kIgnored, kButtonLeft, 0},  {8, Kind::kButton, kButtonExtra1, 0}, {9, Kind::kButton, kButtonExtra2, 0},
        {10, Kind::kIgnored, kButtonLeft, 0}, {0, Kind::kIgnored, kButtonLeft, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.detail));
        const X11ButtonAction action = x11ButtonAction(c.detail);
        EXPECT_EQ(action.kind, c.kind);
        // Rows of another kind hold kButtonLeft as a filler, so the button is not compared there.
        // The wheel is checked in each row and must be 0 unless the kind is kWheel.
        if (c.kind == Kind::kButton) {
            EXPECT_EQ(action.button, c.button);
        }
        EXPECT_EQ(action.wheelY, c.wheel);
    }
}

TEST(X11InputMappingTest, StateBitsGiveModifiersAndHeldButtons) {
    // Shift, Lock, Control, Mod1, Mod2 (Num Lock, not reported), Mod4.
    EXPECT_EQ(x11Modifiers(0x01 | 0x04), kModShift | kModControl);
    EXPECT_EQ(x11Modifiers(0x08 | 0x40), kModAlt | kModCommand);
    EXPECT_EQ(x11Modifiers(0x02 | 0x10), kModCapsLock);
    EXPECT_EQ(x11Modifiers(0x100), 0u) << "a held button is no modifier";
    // 0x100 and 0x400 are the held bits of X's first and third buttons, left and right; the result
    // sets the bit at each button's own index.
    EXPECT_EQ(x11Buttons(0x100 | 0x400), (1u << kButtonLeft) | (1u << kButtonRight));
    EXPECT_EQ(x11Buttons(0x200), 1u << kButtonMiddle);
    EXPECT_EQ(x11Buttons(0x0f), 0u);
}

TEST(X11InputMappingTest, KeysymsOfKeysWithoutCharacters) {
    struct Case {
        std::uint32_t keysym;
        // kNone is expected for z and the keypad 1, which type characters, for a bare Shift and
        // for F13.
        Key key;
    };
    const Case cases[] = {
        {XKB_KEY_BackSpace, Key::kBackspace}, {XKB_KEY_Tab, Key::kTab},         {XKB_KEY_ISO_Left_Tab, Key::kTab},
        {XKB_KEY_Return, Key::kReturn},       {XKB_KEY_KP_Enter, Key::kEnter},  {XKB_KEY_Escape, Key::kEscape},
        {XKB_KEY_Delete, Key::kDelete},       {XKB_KEY_Home, Key::kHome},       {XKB_KEY_End, Key::kEnd},
        {XKB_KEY_Prior, Key::kPageUp},        {XKB_KEY_Next, Key::kPageDown},   {XKB_KEY_Left, Key::kLeft},
        {XKB_KEY_Right, Key::kRight},         {XKB_KEY_Up, Key::kUp},           {XKB_KEY_Down, Key::kDown},
        {XKB_KEY_F1, Key::kF1},               {XKB_KEY_F12, Key::kF12},         {XKB_KEY_F13, Key::kNone},
        {XKB_KEY_z, Key::kNone},              {XKB_KEY_KP_1, Key::kNone},       {XKB_KEY_Shift_L, Key::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keysym);
        EXPECT_EQ(x11KeyForKeysym(c.keysym), c.key);
    }
}

TEST(X11InputMappingTest, ClickCountsNeedTheSameButtonSoonAndNear) {
    constexpr std::int64_t ms = 1'000'000;
    struct Press {
        std::int32_t button;
        // The limit holds for each axis apart: (13, 14) is 3 and 4 away from (10, 10) and still
        // counts, though the straight distance is 5. 17.5 is 4.5 from 13 and does not.
        double x;
        double y;
        std::int64_t at;
        std::int32_t count;
    };
    const Press presses[] = {
        {kButtonLeft, 10, 10, 0, 1},
        {kButtonLeft, 13, 14, 300 * ms, 2},    // within 4 px each way
        {kButtonLeft, 13, 14, 700 * ms, 3},    // 400 ms after the last, not the first
        {kButtonLeft, 13, 14, 1101 * ms, 1},   // too late
        {kButtonRight, 13, 14, 1200 * ms, 1},  // another button
        {kButtonRight, 17.5, 14, 1300 * ms, 1},  // too far
        {kButtonRight, 17.5, 14, 1400 * ms, 2},
    };
    // Shared by all rows. A press that starts over becomes the new reference: the last row counts
    // 2 because it repeats the place of the row before, which itself counted 1.
    X11ClickCounter counter;
    for (const Press& p : presses) {
        SCOPED_TRACE(p.at / ms);
        EXPECT_EQ(counter.press(p.button, p.x, p.y, p.at), p.count);
    }
}

}  // namespace
}  // namespace qor::platform

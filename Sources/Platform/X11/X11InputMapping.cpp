/*
 * Translates X11 button numbers, state masks and keysyms into the program's own input values, and
 * counts repeated clicks. The translations keep no state and pass over input they have no
 * equivalent for; the click counter compares each press with the one before it.
 */
#include "Platform/X11/X11InputMapping.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cmath>

namespace qor::platform {

X11ButtonAction x11ButtonAction(std::uint8_t detail) {
    X11ButtonAction action;
    switch (detail) {
        case 1:
            action.kind = X11ButtonAction::Kind::kButton;
            action.button = kButtonLeft;
            break;
        case 2:
            action.kind = X11ButtonAction::Kind::kButton;
            action.button = kButtonMiddle;
            break;
        case 3:
            action.kind = X11ButtonAction::Kind::kButton;
            action.button = kButtonRight;
            break;
        case 4:
        case 5:
            action.kind = X11ButtonAction::Kind::kWheel;
            // The core protocol reports wheel steps as presses of buttons 4 (up) and 5 (down), so
            // one step becomes 1.0 or -1.0.
            action.wheelY = detail == 4 ? 1.0 : -1.0;
            break;
        case 8:
            action.kind = X11ButtonAction::Kind::kButton;
            action.button = kButtonExtra1;
            break;
        case 9:
            action.kind = X11ButtonAction::Kind::kButton;
            action.button = kButtonExtra2;
            break;
        default:
            break;
    }
    return action;
}

// Bits 3 and 6 are Mod1 and Mod4, taken as Alt and Command. Other modifier bits, such as Mod2, are
// dropped: 0x15 gives Shift and Control only.
std::uint32_t x11Modifiers(std::uint16_t state) {
    std::uint32_t mods = 0;
    if (state & (1u << 0)) mods |= kModShift;
    if (state & (1u << 1)) mods |= kModCapsLock;
    if (state & (1u << 2)) mods |= kModControl;
    if (state & (1u << 3)) mods |= kModAlt;
    if (state & (1u << 6)) mods |= kModCommand;
    return mods;
}

// Bits 8 to 10 stand for buttons 1 to 3, so 0x500 gives left and right. X11 fills `state` from
// just before the event: a press does not yet show its own button.
std::uint32_t x11Buttons(std::uint16_t state) {
    std::uint32_t buttons = 0;
    if (state & (1u << 8)) buttons |= 1u << kButtonLeft;
    if (state & (1u << 9)) buttons |= 1u << kButtonMiddle;
    if (state & (1u << 10)) buttons |= 1u << kButtonRight;
    return buttons;
}

Key x11KeyForKeysym(std::uint32_t keysym) {
    switch (keysym) {
        case XKB_KEY_BackSpace:
            return Key::kBackspace;
        case XKB_KEY_Tab:
        case XKB_KEY_ISO_Left_Tab:
            return Key::kTab;
        case XKB_KEY_Return:
            return Key::kReturn;
        case XKB_KEY_KP_Enter:
            return Key::kEnter;
        case XKB_KEY_Escape:
            return Key::kEscape;
        case XKB_KEY_Delete:
        case XKB_KEY_KP_Delete:
            return Key::kDelete;
        case XKB_KEY_Home:
        case XKB_KEY_KP_Home:
            return Key::kHome;
        case XKB_KEY_End:
        case XKB_KEY_KP_End:
            return Key::kEnd;
        case XKB_KEY_Prior:
        case XKB_KEY_KP_Prior:
            return Key::kPageUp;
        case XKB_KEY_Next:
        case XKB_KEY_KP_Next:
            return Key::kPageDown;
        case XKB_KEY_Left:
        case XKB_KEY_KP_Left:
            return Key::kLeft;
        case XKB_KEY_Right:
        case XKB_KEY_KP_Right:
            return Key::kRight;
        case XKB_KEY_Up:
        case XKB_KEY_KP_Up:
            return Key::kUp;
        case XKB_KEY_Down:
        case XKB_KEY_KP_Down:
            return Key::kDown;
        default:
            break;
    }
    // Needs kF1 to kF12 to be consecutive in Key, as the keysyms are: F5 lies 4 above F1 and
    // becomes kF1 + 4.
    if (keysym >= XKB_KEY_F1 && keysym <= XKB_KEY_F12)
        return static_cast<Key>(static_cast<std::int32_t>(Key::kF1) + static_cast<std::int32_t>(keysym - XKB_KEY_F1));
    return Key::kNone;
}

std::int32_t X11ClickCounter::press(std::int32_t button, double x, double y, std::int64_t nanos) {
    // Time and distance are measured from the previous press, not the first of the series, so a
    // series may last longer than one interval. The slop applies to each axis separately. A zero
    // count means there is no earlier press to compare with.
    const bool counts = mCount > 0 && button == mButton && nanos - mNanos <= kIntervalNanos &&
                        std::fabs(x - mX) <= kSlopPixels && std::fabs(y - mY) <= kSlopPixels;
    // The count has no upper limit: a fourth quick press returns 4. A press that does not continue
    // the series starts a new one at 1.
    mCount = counts ? mCount + 1 : 1;
    mButton = button;
    mX = x;
    mY = y;
    mNanos = nanos;
    return mCount;
}

}  // namespace qor::platform

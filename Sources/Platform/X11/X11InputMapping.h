#pragma once
// How X input turns into surface facts: pointer buttons, modifier state and
// keysyms to the window system's portable codes, and double clicks, which
// X does not count itself. Pure functions and one small counter; any thread.
#include <cstdint>

#include "Platform/WindowSystem.h"

namespace qor::platform {

struct X11ButtonAction {
    enum class Kind : std::int32_t { kButton, kWheel, kIgnored };
    Kind kind = Kind::kIgnored;
    std::int32_t button = kButtonLeft;  // kButton: a MouseButton
    double wheelY = 0;                  // kWheel: +1 up, -1 down
};

// Core button numbers: 1 left, 2 middle, 3 right, 4/5 the vertical wheel,
// 6/7 the horizontal wheel (ignored), 8/9 the side buttons.
X11ButtonAction x11ButtonAction(std::uint8_t detail);
// Modifier bits of a core event's state field.
std::uint32_t x11Modifiers(std::uint16_t state);
// Pressed buttons (1 << MouseButton) of a core event's state field.
std::uint32_t x11Buttons(std::uint16_t state);
// The portable key of a keysym, kNone for keys that type a character.
Key x11KeyForKeysym(std::uint32_t keysym);

// Counts successive presses of one button: the same button again within
// kIntervalNanos and kSlopPixels of the previous press counts on.
class X11ClickCounter {
public:
    static constexpr std::int64_t kIntervalNanos = 400'000'000;
    static constexpr double kSlopPixels = 4.0;

    // The click count of a press at device pixels (x, y) at `nanos`.
    std::int32_t press(std::int32_t button, double x, double y, std::int64_t nanos);

private:
    std::int32_t mButton = -1;
    double mX = 0;
    double mY = 0;
    std::int64_t mNanos = 0;
    std::int32_t mCount = 0;
};

}  // namespace qor::platform

#pragma once
// The editor's mouse and keyboard state: pointer, buttons, modifiers and the
// cursor hide count, filled from the desktop or from an input event before
// a window dispatches it. One record inside the window shared data; UI
// thread only.
#include <cstdint>

#include "Core/CPoolArray.h"

namespace qor {

namespace platform {
class WindowSystem;
}

class CAttrMap;
class CHIDInfoUpdateHandler;

struct CHIDPoint {
    double x = 0.0;
    double y = 0.0;
};

class CHIDInfo {
public:
    CHIDInfo() = default;
    CHIDInfo(const CHIDInfo&) = delete;
    CHIDInfo& operator=(const CHIDInfo&) = delete;

    // From the desktop's input snapshot. Without a window system nothing is
    // read. "is-ctrl" is the Control key here, the shortcut modifier.
    void readSystemState(platform::WindowSystem* system, bool readPosition, bool setCurrent);
    // "x", "y" and, unless positionOnly, "is-button-l", "is-button-r" and the
    // modifiers. Absent names are inserted empty, as every reader sees them.
    void readEventParams(CAttrMap& params, bool positionOnly);
    void readEventModifiers(CAttrMap& params);
    // A pointer move made by the program (global points): pointer and
    // current position first, then every update handler, which may change
    // the pointer, then the desktop's pointer to where they left it, so the
    // jump never reads as user movement.
    void movePointer(platform::WindowSystem* system, double x, double y);

    std::int32_t cursorHideCount = 0;  // not clamped: unbalanced shows go below 0
    bool isAlt = false;
    bool isCtrl = false;
    bool isCursorHidden = false;
    bool isButtonL = false;
    bool isButtonR = false;
    bool isShift = false;
    CHIDPoint pointer;         // global points, y down
    CHIDPoint currentPointer;  // where drags measure from
    CPoolList<CHIDInfoUpdateHandler*> updateHandlers;  // not owned
};

}  // namespace qor

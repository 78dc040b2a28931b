#pragma once
// A frame by which the user moves its window: a press records the window's
// and the pointer's screen positions, each move sets the window's "x" and
// "y" from the pointer's travel, the release keeps the window on its
// screen. Only when the root view has "is-window-draggable". UI thread; the
// view tree owns it.
#include "Core/CTarget.h"
#include "UI/Controls/CFrame.h"

namespace qor {

class CWinDrag : public CFrame {
public:
    ~CWinDrag() override;
    static CObject* create();

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;

    bool isDragging() const { return mDragging; }
    bool isWindowDraggable() const { return mWindowDraggable; }

private:
    bool pointer(double& x, double& y);

    double mStartMouse[2] = {0.0, 0.0};
    bool mWindowDraggable = false;
    bool mDragging = false;
    CTarget<CObject*> mWindow;
    double mStartWindow[2] = {0.0, 0.0};
};

}  // namespace qor

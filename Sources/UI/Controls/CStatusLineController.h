#pragma once
// A frame that gets out of the pointer's way: each time the pointer enters
// it, it switches its placement between the bottom and the top of its
// parent. UI thread; the view tree owns it.
#include "UI/Controls/CFrame.h"

namespace qor {

class CStatusLineController : public CFrame {
public:
    static CObject* create();

    [[nodiscard]] CError* onMouseEnter() override;
};

}  // namespace qor

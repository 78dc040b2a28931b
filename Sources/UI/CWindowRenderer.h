#pragma once
// "ui:window-renderer": one editor window, the only child of its root view.
// Views find it through the root view's "window" path and run the window's
// events on it. A tree object on the UI thread, owned by its root view.
#include "Core/CObject.h"

namespace qor {

class CWindowRenderer : public CObject {
public:
    static CObject* create();
};

}  // namespace qor

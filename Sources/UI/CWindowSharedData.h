#pragma once
// The object "ui.window-shared-data" that the editor's windows share. Views
// require it when they initialise; the window services add its fields. A
// tree object on the UI thread, owned by the document tree.
#include "Core/CObject.h"

namespace qor {

class CWindowSharedData : public CObject {
public:
    static CObject* create();

    // Seconds of the UI clock; every view animation reads it.
    double uiTime = 0.0;
};

}  // namespace qor

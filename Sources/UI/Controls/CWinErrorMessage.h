#pragma once
// The root view of the window that shows an error text ("title-message"):
// a drag handle that can put its text on the clipboard. UI thread; the
// view tree owns it.
#include "UI/Controls/CWinDrag.h"

namespace qor {

class CWinErrorMessage : public CWinDrag {
public:
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] virtual CError* onCopyToClipboard();
};

}  // namespace qor

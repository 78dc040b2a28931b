#pragma once
// "ui:url-opener": hands its "url" to the desktop's default handler when its
// event "open-url" runs (a view command or a control aimed at it). A tree
// object on the UI thread, owned by the document tree; the desktop is the
// root's window system.
#include "Core/CObject.h"

namespace qor {

class CURLOpener : public CObject {
public:
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Always succeeds: a link the desktop refuses or cannot open is only
    // logged.
    [[nodiscard]] virtual CError* onOpenUrl();
};

}  // namespace qor

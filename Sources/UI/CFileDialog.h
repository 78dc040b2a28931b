#pragma once
// File dialogs for views: show() files a request in the module-wide table
// and returns at once; one turn of the desktop's loop later the dialog opens
// without blocking the UI thread, and its answer reaches the view as the
// request's event ("path", "filename" or "0", "1", ... with "count"),
// sent through the view's event router. The request is removed one turn
// after the answer. UI thread; the table may be read from any thread.
#include <cstdint>

#include "Core/CStringList.h"
#include "UI/CFileDialogSettings.h"
#include "UI/CFileDialogState.h"

namespace qor {

class CError;
class CView;

class CFileDialog {
public:
    // The module's table.
    static CFileDialogState& state();

    [[nodiscard]] static CError* show(CView* view, const CFileDialogSettings& settings);
    // The deferred open: runs the desktop's dialog for the request. An id no
    // longer filed does nothing; an invalid mode fails and drops the request.
    [[nodiscard]] static CError* handleEvent(CFileDialogState& state, std::int32_t id);
    // Sends the answer (folder first, then names, for several files; empty:
    // cancelled, nothing sent) and asks for the close.
    static void deliverResult(CFileDialogState& state, std::int32_t id, const CStringList& paths);
    // The deferred close: removes the request.
    static void closeRequest(CFileDialogState& state, std::int32_t id);
    static CFileDialogRequest getRequest(CFileDialogState& state, std::int32_t id);
    static void resetState();
};

}  // namespace qor

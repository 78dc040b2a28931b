/*
 * Default reaction of a view to new rectangles from the layout pass: it writes them to the console
 * while debugging is on, and otherwise does nothing.
 */
#include "UI/CViewAreaUpdateHandler.h"

#include "Core/CConsole.h"
#include "UI/CViewArea.h"

namespace qor {

CError* CViewAreaUpdateHandler::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (!debug) return nullptr;
    const CString totalText = CViewArea::rectToText(total);
    // A clip equal to the total rectangle prints as "no", meaning nothing is cut off.
    const CString clipText = clip.sameAs(total) ? CString("no") : CViewArea::rectToText(clip);
    const CString narrow = name.narrowCopy();
    CConsole::printLineAbout(name, "handleViewAreaUpdate \"%s\" Total=%s Clip=%s", narrow.c_str(), totalText.c_str(),
                             clipText.c_str());
    return nullptr;
}

}  // namespace qor

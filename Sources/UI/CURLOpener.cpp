/*
 * Answers the "open-url" event by passing the "url" attribute, with its spaces escaped and
 * converted to UTF-8, to the window system found through the root object.
 */
#include "UI/CURLOpener.h"

#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Platform/WindowSystem.h"

namespace qor {

CObject* CURLOpener::create() { return new CURLOpener(); }

void CURLOpener::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "open-url", CURLOpener, onOpenUrl);
}

CError* CURLOpener::onOpenUrl() {
    CString url = getAttrString("url");
    url.replaceAll(" ", "%20");
    CByteBuffer utf8;
    url.toUTF8(utf8);
    // The last byte of the converted buffer is left out of the link.
    const std::string link(reinterpret_cast<const char*>(utf8.data()), static_cast<std::size_t>(utf8.size() - 1));
    CObject* root = getRoot();
    auto* system = root ? static_cast<platform::WindowSystem*>(root->getAttrPointer("WindowSystemPtr")) : nullptr;
    if (!system) {
        CConsole::printAboutObject(("No desktop to open " + link + " with").c_str(), getFullName());
    } else if (!system->openUrl(link)) {
        CConsole::printAboutObject(("Link not opened: " + link).c_str(), getFullName());
    }
    // Both failures above end up in the console only, so the event never fails for its sender.
    return nullptr;
}

}  // namespace qor

/*
 * Shows the name of the current program and lets the user step through the programs or rename the
 * current one. onRegistryUpdate caches names and index; step and onTextChanged work from that
 * cache and send requests through the client. They leave the cache alone, so it changes only with
 * the next update. Requests need the listener id that initChilds obtains and unbindAll gives up;
 * -1 means there is none.
 */
#include "UI/Controls/CInstancePresetSelector.h"

#include "Audio/CAudioPreset.h"
#include "Core/CError.h"
#include "UI/ListItemMarkup.h"

namespace qor {

CInstancePresetSelector::~CInstancePresetSelector() {
    mReadout.unbind();
    mClient.unbind();
}

CObject* CInstancePresetSelector::create() { return new CInstancePresetSelector; }

void CInstancePresetSelector::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "next-preset", CInstancePresetSelector, onNextPreset);
    QOR_EVENT_HANDLER(table, "prev-preset", CInstancePresetSelector, onPrevPreset);
    QOR_EVENT_HANDLER(table, "text-changed", CInstancePresetSelector, onTextChanged);
}

CError* CInstancePresetSelector::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    mClient.setRequired(true);
    mReadout.bind(this, CString::empty, CString::empty, nullptr, "preset-name-readout");
    mReadout.setRequired(true);
    mReadout.listen("text-changed", "text-changed");
    return nullptr;
}

CError* CInstancePresetSelector::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    const CString& registry = getAttrString("param-registry");
    // The id check keeps a repeated call from registering a second listener.
    if (!registry.isEmpty() && mRegistryListenerId == -1) {
        if (CAudioInterfaceClient* client = mClient.get()) client->listenRegistry(registry, this, &mRegistryListenerId);
    }
    return nullptr;
}

CError* CInstancePresetSelector::unbindAll() {
    // Done before the base class unbinds, while mClient is still bound. Resetting the id makes a
    // second call skip this step and lets initChilds register again.
    if (mRegistryListenerId != -1) {
        if (CAudioInterfaceClient* client = mClient.get()) client->unlistenRegistry(mRegistryListenerId);
        mRegistryListenerId = -1;
    }
    return CView::unbindAll();
}

void CInstancePresetSelector::onRegistryUpdate(bool factory, const CString& /*registryId*/, const CStringList& names,
                                               std::int32_t current) {
    // Factory updates must not replace the session names, which step and rename index into.
    if (factory) return;
    mSessionNames = names;
    mCurrentProgram = current;
    CError::printAndDestroy(updateReadout());
}

// An index outside the list, such as -1, leaves the text empty, so the title is cleared instead of
// keeping an old name. The category split off the name is not shown.
CError* CInstancePresetSelector::updateReadout() {
    CString text;
    if (mCurrentProgram >= 0 && mCurrentProgram < mSessionNames.count()) {
        CString category;
        CAudioPreset::splitName(*mSessionNames[mCurrentProgram], category, text);
    }
    CTextView* readout = mReadout.get();
    if (!readout) return nullptr;
    // A program name is shown as it is: no attribute references, no markup.
    if (CError* error = readout->setAttrText("title", escapeMarkup(text), true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Wraps at both ends. With five names, next from 4 gives 5 and so 0, and previous from 0 gives -1
// and so 4. With no current program (-1), next starts at 0 and previous at 4.
void CInstancePresetSelector::step(std::int32_t by) {
    if (mRegistryListenerId == -1 || mSessionNames.count() == 0) return;
    const std::int32_t count = mSessionNames.count();
    std::int32_t target = mCurrentProgram + by;
    if (target < 0) target = count - 1;
    if (target >= count) target = 0;
    if (CAudioInterfaceClient* client = mClient.get()) client->setCurrentProgram(mRegistryListenerId, target);
}

CError* CInstancePresetSelector::onNextPreset() {
    step(1);
    return nullptr;
}

CError* CInstancePresetSelector::onPrevPreset() {
    step(-1);
    return nullptr;
}

// Undoes the escaping updateReadout applied, so the name is sent as plain text. Without a listener
// or a current program there is nothing to rename.
CError* CInstancePresetSelector::onTextChanged() {
    CTextView* readout = mReadout.get();
    if (!readout || mRegistryListenerId == -1 || mCurrentProgram < 0) return nullptr;
    CAudioInterfaceClient* client = mClient.get();
    if (client) client->renamePreset(mRegistryListenerId, mCurrentProgram, unescapeMarkup(readout->getAttrString("title")));
    return nullptr;
}

}  // namespace qor

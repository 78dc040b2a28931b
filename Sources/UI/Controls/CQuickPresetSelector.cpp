/*
 * Joins two stored preset banks, a title parameter and the audio client into one preset button.
 * Bank items are loaded into name lists that feed the menu; a menu choice or a step arrives in
 * onPopupResult as a list name and an index within that list, and the preset found there goes to
 * the client. Saving a file takes two stages: the request is recorded under a tag, and
 * onPresetData writes the file when the data for that tag arrives. Loading and saving presets need
 * a registry listener id, which stays -1 until initChilds registers with the client.
 */
#include "UI/Controls/CQuickPresetSelector.h"

#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CStringMap.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CFileDialog.h"
#include "UI/CFileDialogSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CPresetManager.h"
#include "UI/CUIParam.h"
#include "UI/ListItemMarkup.h"
#include "UI/PresetFiles.h"

namespace qor {

CQuickPresetSelectorListListener::CQuickPresetSelectorListListener(CQuickPresetSelector* owner)
    : CAppDataEventListener(owner, "shared-banks-update") {}

CQuickPresetSelectorListListener::~CQuickPresetSelectorListListener() = default;

CQuickPresetSelector::CQuickPresetSelector() : mBankListListener(this), mUserBankListListener(this) {}

CQuickPresetSelector::~CQuickPresetSelector() {
    // No save may post to a half-destroyed object.
    mBankListListener.detach();
    mUserBankListListener.detach();
    mClient.unbind();
}

CObject* CQuickPresetSelector::create() { return new CQuickPresetSelector; }

void CQuickPresetSelector::initHandlerTable(CHandlerTable* table) {
    CButton::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "forced-title", CQuickPresetSelector, attrForcedTitle);
    QOR_ATTR_HANDLER(table, "forced-title-filter", CQuickPresetSelector, attrForcedTitleFilter);
    QOR_EVENT_HANDLER(table, "load-preset", CQuickPresetSelector, onLoadPreset);
    QOR_EVENT_HANDLER_ARGS(table, "perform-load-preset", CQuickPresetSelector, onPerformLoadPreset);
    QOR_EVENT_HANDLER_ARGS(table, "perform-save-preset", CQuickPresetSelector, onPerformSavePreset);
    QOR_EVENT_HANDLER(table, "save-preset", CQuickPresetSelector, onSavePreset);
    QOR_EVENT_HANDLER(table, "shared-banks-update", CQuickPresetSelector, onSharedBanksUpdate);
}

CError* CQuickPresetSelector::init() {
    if (CError* error = CButton::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    mClient.setRequired(true);
    // Without a title ui-param the control still works and shows the forced title.
    isAbsentAllowed = true;
    mTitleParamIndex = registerUIParam(".ui-param-title", true);
    mIsGlobalData = getAttrBool("is-global-data");
    const CString& self = getFullName();
    // The control listens to itself: showDialog names these "on-" events as the dialog's result,
    // and the two lines route them to the handlers that do the file work.
    listenObject(self, "on-load-preset", "perform-load-preset");
    listenObject(self, "on-save-preset", "perform-save-preset");
    return nullptr;
}

CError* CQuickPresetSelector::initChilds() {
    if (CError* error = CButton::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    const CString& registry = getAttrString("param-registry");
    // The check for -1 keeps a repeated call from registering a second time, which would overwrite
    // the id needed to unregister the first.
    if (!registry.isEmpty() && mRegistryListenerId == -1) {
        if (CAudioInterfaceClient* client = mClient.get()) client->listenRegistry(registry, this, &mRegistryListenerId);
    }
    const CString& storeName = getAttrString("store-name");
    // The listeners are attached before the lists are loaded, so a save that falls in between
    // still posts an update and the lists are read again.
    if (!storeName.isEmpty()) mBankListListener.attachOwner(store(), storeName);
    const CString& userStoreName = getAttrString("store-name-user");
    if (!userStoreName.isEmpty()) mUserBankListListener.attachOwner(store(), userStoreName);
    // Load errors are printed and not returned: an unreadable bank costs its menu entries, but the
    // control itself is still built.
    CError::printAndDestroy(loadBankList("store-name", mSharedBanks, mPresetNames, true));
    CError::printAndDestroy(loadBankList("store-name-user", mUserBanks, mUserPresetNames, true));
    return nullptr;
}

CError* CQuickPresetSelector::unbindAll() {
    mBankListListener.detach();
    mUserBankListListener.detach();
    // The registration is given back before the base class unbinds, while the client can still be
    // looked up. Resetting the id to -1 makes a second call skip this and stops later presets from
    // being sent under the old id.
    if (mRegistryListenerId != -1) {
        if (CAudioInterfaceClient* client = mClient.get()) client->unlistenRegistry(mRegistryListenerId);
        mRegistryListenerId = -1;
    }
    return CButton::unbindAll();
}

CAppData* CQuickPresetSelector::store() {
    if (mIsGlobalData) return getAppDataGlobal();
    return getAppDataLocal();
}

// ---- stored banks and the menu ----

CError* CQuickPresetSelector::loadBankList(const char* nameAttr, CPresetBankList& banks, CStringList& names,
                                           bool fresh) {
    const CString& name = getAttrString(nameAttr);
    if (name.isEmpty()) return nullptr;
    CAppData* from = store();
    if (!from) return nullptr;
    CByteBuffer bytes;
    from->loadItem(name, bytes, CAppData::kListTag, fresh);
    // A missing item is no error: banks and names stay as they were.
    if (bytes.size() <= 0) return nullptr;
    if (CError* error = banks.load(bytes)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // An empty list keeps the names the menu shows.
    const CAudioPresetBank* first = banks.get(0);
    if (!first) return nullptr;
    names.clear();
    // Names are added in bank order, so position i in the list is preset i of the first bank. The
    // menu and stepItem pass these positions on as preset indices, so filtering or sorting the
    // names here would select the wrong presets.
    for (std::int32_t i = 0; i < first->getCount(); ++i)
        names.append(CPresetManager::namePartOf(first->getPreset(i)->getName()));
    if (CError* error = emitEvent("dynamic-list-updated", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onSharedBanksUpdate() {
    // Both listeners post the same event, which does not say which item was saved, so both lists
    // are reloaded. A failure in the first does not keep the second from loading.
    CError::printAndDestroy(loadBankList("store-name", mSharedBanks, mPresetNames, false));
    CError::printAndDestroy(loadBankList("store-name-user", mUserBanks, mUserPresetNames, false));
    return nullptr;
}

void CQuickPresetSelector::getItemTexts(std::int32_t listId, CStringList& texts) {
    if (listId != 0) return;
    for (const CString* name : mPresetNames) texts.append(escapeMarkup(*name));
    // The separator appears only when there are user presets, and it takes up one menu position,
    // which getItemAttributes has to subtract.
    if (mUserPresetNames.count() == 0) return;
    texts.appendCString(kSeparatorItem);
    for (const CString* name : mUserPresetNames) texts.append(escapeMarkup(*name));
}

CError* CQuickPresetSelector::getItemAttributes(std::int32_t listId, std::int32_t item, CStringMap& attributes) {
    attributes.destroy();
    if (listId != 0 || item < 0) return nullptr;
    const std::int32_t shared = mPresetNames.count();
    const bool user = item >= shared;
    attributes.findOrInsert("selected-list")->value = user ? "preset-list-user" : "preset-list";
    // With three shared presets the separator is item 3 and the first user preset item 4, which
    // gives 4 - 3 - 1 = 0. The separator itself gets -1.
    attributes.findOrInsert("selected-index")->value = CString::fromInt(user ? item - shared - 1 : item);
    return nullptr;
}

// ---- title ----

CUIParam* CQuickPresetSelector::titleParam() {
    if (!isRegistrationMode() || !isUIParamHandlerActive()) return nullptr;
    return getRegisteredUIParam(mTitleParamIndex);
}

CString CQuickPresetSelector::titleText() {
    CString text;
    if (CUIParam* param = titleParam()) param->getValueText(0, text, -1, -1, 0);
    return text;
}

CError* CQuickPresetSelector::updateTitle() {
    const CString& forced = getAttrString("forced-title");
    const CString& filter = getAttrString("forced-title-filter");
    // The forced title is shown when there is no title parameter, or when it is set and the
    // current preset name matches the filter. In the other cases the name itself is shown. The
    // forced title is not escaped, so it may carry markup, unlike the name.
    CString shown = forced;
    if (titleParam()) {
        const CString text = titleText();
        // A preset name is shown as text: no markup, no attribute references.
        if (forced.isEmpty() || !CSystem::matchWildcard(text, filter)) shown = escapeMarkup(text);
    }
    if (CError* error = setAttrText("title", shown, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::attrForcedTitle(CAttrValue& /*value*/) { return updateTitle(); }

CError* CQuickPresetSelector::attrForcedTitleFilter(CAttrValue& /*value*/) { return updateTitle(); }

CError* CQuickPresetSelector::onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) {
    if (CError* error = CButton::onRegisteredUIParamChanged(info)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (info.index != mTitleParamIndex) return nullptr;
    if (CError* error = updateTitle()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---- choosing and stepping ----

CError* CQuickPresetSelector::onPopupResult(CAttrMap& args) {
    if (CError* error = CButton::onPopupResult(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CUIParam* param = titleParam();
    if (!param)
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CQuickPresetSelector_onPopupResult_NoParam No 'title' parameter.");
    const bool user = args.getString("selected-list") == "preset-list-user";
    const CAudioPresetBank* bank = (user ? mUserBanks : mSharedBanks).get(0);
    CAudioInterfaceClient* client = mClient.get();
    // Without a registration, a loaded bank or a client the choice is dropped quietly; only a
    // missing title parameter counts as an error.
    if (mRegistryListenerId == -1 || !bank || !client) return nullptr;
    // A missing or unreadable index becomes -1, and an index without a preset ends the method
    // below.
    const std::int32_t n = args.getString("selected-index").toInt(-1);
    const CAudioPreset* preset = bank->getPreset(n);
    if (!preset) return nullptr;
    CParamBridge* bridge = param->getBridge();
    // An active parameter whose bridge has a single group sends -1 in place of a group number;
    // otherwise the preset goes to the parameter's current group.
    const std::int32_t group = bridge && param->isActive() && bridge->isSingleGroup() ? -1 : param->getCurrentGroup();
    (void)client->activatePreset(mRegistryListenerId, *preset, group);
    return nullptr;
}

CError* CQuickPresetSelector::stepItem(std::int32_t step, bool combine) {
    // The lists are joined without a separator, so positions here differ from menu positions:
    // after three shared names the first user preset is 3, not 4.
    CStringList items(mPresetNames);
    for (const CString* name : mUserPresetNames) items.append(*name);
    if (!titleParam())
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CQuickPresetSelector_selectNextItem_NoParam No 'title' parameter.");
    const std::int32_t count = items.count();
    // Nothing to step to; the wrap below would land on an item that is not there.
    if (count == 0) return nullptr;
    const CString text = titleText();
    // The remembered position holds as long as its name is still the title. Searching each time
    // would find the first of two equal names again and never step past the second. If the title
    // changed by other means, the search finds the new place; a title not in the lists counts as
    // position 0.
    if (mLastSelectedIndex < 0 || mLastSelectedIndex >= count || *items[mLastSelectedIndex] != text) {
        mLastSelectedIndex = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            if (*items[i] == text) {
                mLastSelectedIndex = i;
                break;
            }
        }
    }
    mLastSelectedIndex += step;
    // Wrapping goes to the opposite end and carries no remainder: with five items, 4 + 1 and 3 + 3
    // both land on 0, and 0 - 1 lands on 4.
    if (mLastSelectedIndex < 0) mLastSelectedIndex = count - 1;
    if (mLastSelectedIndex >= count) mLastSelectedIndex = 0;
    const std::int32_t shared = mPresetNames.count();
    const bool user = mLastSelectedIndex >= shared;
    CAttrMap args;
    args.setInt("index", mLastSelectedIndex);
    args.setInt("combine-changes", combine ? 1 : 0);
    args.setString("selected-list", user ? "preset-list-user" : "preset-list");
    args.setInt("selected-index", user ? mLastSelectedIndex - shared : mLastSelectedIndex);
    // A step is sent as a popup result with the keys onPopupResult reads, so stepping and choosing
    // from the menu share one path to the client.
    if (CError* error = runEvent("popup-result", args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---- preset files ----

CError* CQuickPresetSelector::showDialog(bool save) {
    CFileDialogSettings settings;
    settings.mode = save ? CFileDialogSettings::kSave : CFileDialogSettings::kOpen;
    const CString& extension = getAttrString("preset-file-ext");
    settings.fileTypes.findOrInsert(extension)->value = getAttrString("preset-file-descr");
    settings.eventName = save ? "on-save-preset" : "on-load-preset";
    settings.folderItemName = getAttrString("preset-file-defpath");
    if (save && titleParam()) {
        // The proposed name comes from the current title, with the "defpresetname" attribute, or
        // that word itself, as fallback. Without a title parameter no name is proposed.
        CString fallback(getAttrString("defpresetname"));
        if (fallback.isEmpty()) fallback = "defpresetname";
        settings.fileName = CPresetManager::proposedFileName(
            titleText(), fallback, extension.isEmpty() ? "cpf" : extension.narrowCopy().c_str());
    }
    if (CError* error = CFileDialog::show(this, settings)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onLoadPreset() { return showDialog(false); }

CError* CQuickPresetSelector::onSavePreset() { return showDialog(true); }

CError* CQuickPresetSelector::onPerformLoadPreset(CAttrMap& args) {
    const CString& fileName = args.getString("filename");
    if (fileName.isEmpty()) return nullptr;
    CString path(args.getString("path"));
    path += fileName;
    CByteBuffer bytes;
    if (CError* error = readPresetFileBlock(path, CAudioPreset::kPresetBlockId, bytes))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    // The file is read and parsed completely before anything is sent, so a damaged file returns an
    // error and leaves the current sound alone.
    CAudioPreset preset;
    CMemoryReader reader(bytes.data(), bytes.size());
    if (CError* error = preset.load(reader)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CAudioInterfaceClient* client = mClient.get();
    // Never sent for listener -1: the audio side would take it for another listener.
    if (mRegistryListenerId == -1 || !client || !client->activatePreset(mRegistryListenerId, preset, -1))
        CConsole::printAboutObject("Error loading preset", getFullName());
    return nullptr;
}

CError* CQuickPresetSelector::onPerformSavePreset(CAttrMap& args) {
    const CString& fileName = args.getString("filename");
    CAudioInterfaceClient* client = mClient.get();
    if (fileName.isEmpty() || mRegistryListenerId == -1 || !client) return nullptr;
    // Each request takes a new tag, so several saves can wait at once and each answer finds its
    // own path. The entry is complete before the request goes out, so even an immediate answer
    // would find it.
    const std::int32_t tag = mNextRequestTag++;
    PendingSave& save = mPendingSaves.findOrInsert(tag)->value;
    save.path = args.getString("path");
    save.path += fileName;
    save.isSaveToFile = true;
    client->requestPreset(mRegistryListenerId, tag, false, -1, -1);
    return nullptr;
}

CError* CQuickPresetSelector::onPresetData(std::int32_t tag, CAudioPreset& preset) {
    auto* node = mPendingSaves.find(tag);
    if (!node) return nullptr;
    // The entry is copied because erasing the node ends its life, while the path is needed until
    // the file is written. Erasing first also means that a failed save leaves nothing pending. An
    // unknown tag was ignored above.
    const PendingSave save = node->value;
    mPendingSaves.erase(node);
    if (!save.isSaveToFile) return nullptr;
    CWriteSeqBuffer out;
    if (CError* error = preset.save(out)) return CError::add(error, QOR_ERR_LOC, getFullName());
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    int systemError = 0;
    if (CError* error = writePresetFileBlock(save.path, bytes, CAudioPreset::kPresetBlockId, &systemError)) {
        // The window's failure command tells the user; the record goes to the log.
        const CString reason = CSystem::describeError(systemError);
        CAttrMap args;
        args.setString("message", CSystem::formatMessage("Unable to write '%1': %2.", {&save.path, &reason}));
        // A failure of the command is only printed, so that the write error is the one returned.
        if (CError* failure = runCommand("error-preset-save", &args)) CError::printAndDestroy(failure);
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

}  // namespace qor

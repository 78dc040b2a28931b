/*
 * Drives a preset browser over three sources: the session's presets, the factory presets and the
 * banks the user stored. In the bank list paragraph 0 is the session, 1 the factory, and stored
 * bank i sits at paragraph i + 2. Edits meant for the store go through changeSharedBanks, which
 * works on the list as stored and takes the result into memory once it is saved. Presets held by
 * the audio side are asked for with a tagged request and dealt with when onPresetData or
 * onBankData gets the reply. onPresetUpdate refills the lists and buttons from the cached state.
 */
#include "UI/CPresetManager.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/MainLoop.h"
#include "UI/CFileDialog.h"
#include "UI/CFileDialogSettings.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/ListItemMarkup.h"
#include "UI/PresetFiles.h"
#include "UI/Controls/CTextView.h"

namespace qor {

namespace {

const CString kSelectionItem("preset-manager-selection");
const CString kDefaultPresetItem("default-preset");
constexpr std::int32_t kMaxFileNameBytes = 255;

CString categoryOf(const CString& fullName) {
    CString category;
    CString namePart;
    CAudioPreset::splitName(fullName, category, namePart);
    return category;
}

CString fullName(const CString& category, const CString& namePart) {
    CString name(category);
    name += ":";
    name += namePart;
    return name;
}

// Joins the two without a separator, so "path" has to end in one: "/banks/" and "a.cbf" give
// "/banks/a.cbf".
CString argPath(CAttrMap& args) {
    CString path(args.getString("path"));
    path += args.getString("filename");
    return path;
}

bool suitsInstance(const CAudioPreset& preset, bool midSide, bool sidechain) {
    return CAudioParamRegistry::usesRoutingParams(preset.getEntries(), midSide, sidechain);
}

}  // namespace

CPresetManagerListListener::CPresetManagerListListener(CPresetManager* owner)
    : CAppDataEventListener(owner, "shared-banks-update") {}

CPresetManagerListListener::~CPresetManagerListListener() = default;

CPresetManager::CPresetManager() : mListListener(this) {}

CPresetManager::~CPresetManager() {
    // No save may post to a half-destroyed object.
    mListListener.detach();
    mClient.unbind();
}

CObject* CPresetManager::create() { return new CPresetManager; }

// The event names tie in with the listenObject calls of init and initChilds, so both sides change
// together. The ARGS form hands the event's attributes to the method, such as the path and
// filename from a file dialog.
void CPresetManager::initHandlerTable(CHandlerTable* table) {
    CFrame::initHandlerTable(table);
    QOR_EVENT_HANDLER_ARGS(table, "bank-add", CPresetManager, onBankAdd);
    QOR_EVENT_HANDLER(table, "bank-can-rename", CPresetManager, onBankCanRename);
    QOR_EVENT_HANDLER(table, "bank-delete", CPresetManager, onBankDelete);
    QOR_EVENT_HANDLER(table, "bank-load", CPresetManager, onBankLoad);
    QOR_EVENT_HANDLER(table, "bank-rename", CPresetManager, onBankRename);
    QOR_EVENT_HANDLER(table, "bank-save", CPresetManager, onBankSave);
    QOR_EVENT_HANDLER(table, "bank-sort", CPresetManager, onBankSort);
    QOR_EVENT_HANDLER_ARGS(table, "perform-bank-load", CPresetManager, onPerformBankLoad);
    QOR_EVENT_HANDLER_ARGS(table, "perform-bank-save", CPresetManager, onPerformBankSave);
    QOR_EVENT_HANDLER_ARGS(table, "perform-preset-load", CPresetManager, onPerformPresetLoad);
    QOR_EVENT_HANDLER_ARGS(table, "perform-preset-save", CPresetManager, onPerformPresetSave);
    QOR_EVENT_HANDLER(table, "preset-activate", CPresetManager, onPresetActivate);
    QOR_EVENT_HANDLER_ARGS(table, "preset-add", CPresetManager, onPresetAdd);
    QOR_EVENT_HANDLER(table, "preset-can-rename", CPresetManager, onPresetCanRename);
    QOR_EVENT_HANDLER(table, "preset-delete", CPresetManager, onPresetDelete);
    QOR_EVENT_HANDLER(table, "preset-load", CPresetManager, onPresetLoad);
    QOR_EVENT_HANDLER_ARGS(table, "preset-rename", CPresetManager, onPresetRename);
    QOR_EVENT_HANDLER(table, "preset-replace", CPresetManager, onPresetReplace);
    QOR_EVENT_HANDLER(table, "preset-save", CPresetManager, onPresetSave);
    QOR_EVENT_HANDLER(table, "preset-set-default", CPresetManager, onPresetSetDefault);
    QOR_EVENT_HANDLER(table, "preset-update", CPresetManager, onPresetUpdate);
    QOR_EVENT_HANDLER(table, "shared-banks-update", CPresetManager, onSharedBanksUpdate);
}

// ------------------------------------------------------------ set-up

CError* CPresetManager::init() {
    if (CError* error = CWinDrag::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mIsCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    mIsMidSide = getAttrBool("is-mid-side");
    mIsSidechain = getAttrBool("is-sidechain");
    mClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    mClient.setRequired(true);
    if (CError* error = findObjectByAttr("group-selector", mGroupSelector, false))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    mIsGlobalData = getAttrBool("is-global-data");
    // The file dialogs raise their result on this object under the names set in showDialog.
    // Listening to itself turns, for instance, "on-bank-load" into "perform-bank-load", which
    // reaches onPerformBankLoad with the chosen file.
    const CString& self = getFullName();
    listenObject(self, "on-bank-load", "perform-bank-load");
    listenObject(self, "on-bank-save", "perform-bank-save");
    listenObject(self, "on-preset-load", "perform-preset-load");
    listenObject(self, "on-preset-save", "perform-preset-save");
    return nullptr;
}

CError* CPresetManager::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mBankList = dynamic_cast<CTextView*>(findObject(CString(".", getAttrString("bank-list-path"))));
    mPresetList = dynamic_cast<CTextView*>(findObject(CString(".", getAttrString("preset-list-path"))));
    // The preset list is the one view that must exist. Without a bank list the manager works on
    // stored bank 0 alone, and a missing button stays null and is passed over by updateButtons.
    if (!mPresetList)
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CPresetManager_initChilds_NoPresetList No preset list view found.");
    const CString& presets = mPresetList->getFullName();
    listenObject(presets, "selected-paragraph-changed", "preset-update");
    if (mBankList) {
        listenObject(mBankList->getFullName(), "selected-paragraph-changed", "preset-update");
        listenObject(mBankList->getFullName(), "paragraph-text-changed", "bank-rename");
    }
    listenObject(presets, "paragraph-dbl-clicked", "preset-activate");
    listenObject(presets, "paragraph-text-changed", "preset-rename");

    struct Button {
        const char* group;
        const char* name;
        CView** field;
    };
    const Button buttons[] = {{"bank-buttons-path", "add", &mBankAddButton},
                              {"bank-buttons-path", "delete", &mBankDeleteButton},
                              {"bank-buttons-path", "load", &mBankLoadButton},
                              {"bank-buttons-path", "save", &mBankSaveButton},
                              {"preset-buttons-path", "add", &mPresetAddButton},
                              {"preset-buttons-path", "delete", &mPresetDeleteButton},
                              {"preset-buttons-path", "replace", &mPresetReplaceButton},
                              {"preset-buttons-path", "load", &mPresetLoadButton},
                              {"preset-buttons-path", "save", &mPresetSaveButton},
                              {"preset-buttons-path", "activate", &mPresetActivateButton},
                              {"preset-buttons-path", "set-default", &mPresetSetDefaultButton}};
    for (const Button& b : buttons) {
        CString path(".", getAttrString(b.group));
        path += ".";
        path += b.name;
        *b.field = dynamic_cast<CView*>(findObject(path));
    }

    const CString& registry = getAttrString("param-registry");
    // An id of -1 means not listening. The test keeps a second run from registering twice;
    // unbindAll sets the id back to -1 after it unlistens.
    if (!registry.isEmpty() && mRegistryListenerId == -1) {
        if (CAudioInterfaceClient* client = mClient.get()) client->listenRegistry(registry, this, &mRegistryListenerId);
    }
    mStoreName = getAttrString("store-name");
    // Attached before the first load, so a save made between the two still brings a
    // shared-banks-update instead of being missed.
    if (!mStoreName.isEmpty()) mListListener.attachOwner(store(), mStoreName);
    CError::printAndDestroy(loadSharedBanks(true));
    // loadSharedBanks refreshes the views only after it has decoded banks, so the lists and
    // buttons need this call when no store is named or nothing is stored yet.
    if (CError* error = onPresetUpdate()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (mBankList) {
        CError* error = nullptr;
        restoreSelection(error);
        if (error) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // Told as the window opens, not first at the change it refuses: the
    // lists alone would look as if the user's banks were simply gone.
    CError::printAndDestroy(showStoreDamage());
    return nullptr;
}

CError* CPresetManager::unbindAll() {
    if (mBankList && mPresetList) saveSelection();
    mListListener.detach();
    if (mRegistryListenerId != -1) {
        if (CAudioInterfaceClient* client = mClient.get()) client->unlistenRegistry(mRegistryListenerId);
        mRegistryListenerId = -1;
    }
    return CWinDrag::unbindAll();
}

CAppData* CPresetManager::store() {
    if (mIsGlobalData) return getAppDataGlobal();
    return getAppDataLocal();
}

CAudioInterfaceClient* CPresetManager::listeningClient() {
    return mRegistryListenerId == -1 ? nullptr : mClient.get();
}

// ------------------------------------------------------------ selection

std::int32_t CPresetManager::bankParagraph() const {
    if (!mBankList || !mBankList->getWrapper()) return 0;
    return mBankList->getWrapper()->selectedParagraph;
}

// Bank paragraph turned into an index of mSharedBanks: paragraph 0 gives -2 (session), 1 gives -1
// (factory), 2 gives 0, the first stored bank. Without a bank list it is 0. Negative results need
// no test before mSharedBanks.get, which returns null for them.
std::int32_t CPresetManager::sharedIndex() const { return mBankList ? bankParagraph() - 2 : 0; }

std::int32_t CPresetManager::presetParagraph() const {
    if (!mPresetList || !mPresetList->getWrapper()) return -1;
    return mPresetList->getWrapper()->selectedParagraph;
}

CAudioPresetBank* CPresetManager::selectedSharedBank() const { return mSharedBanks.get(sharedIndex()); }

std::int32_t CPresetManager::selectedGroup() { return mGroupSelector ? mGroupSelector->getSelectedGroup() : -1; }

CString CPresetManager::paragraphText(CTextView* list, std::int32_t paragraph) const {
    if (!list || !list->getWrapper()) return CString();
    // Lists show names escaped; the name is the literal text.
    return unescapeMarkup(list->getWrapper()->paragraphAt(paragraph).text);
}

void CPresetManager::scrollListToSelection(CTextView* list) {
    if (list) list->keepSelectionInView(1.0);
}

void CPresetManager::restoreSelection(CError*& error) {
    // The saved text is "bank preset", both as paragraph numbers: "3 7" is the second stored bank
    // and its eighth preset. Text with another number of pieces is ignored and leaves the
    // selection as it is.
    const CString text = CAppData::loadString(getAppDataLocal(), kSelectionItem, CString::empty);
    if (text.isEmpty()) return;
    CStringList pieces;
    text.split(pieces, ' ', true, true);
    if (pieces.count() != 2) return;
    const std::int32_t bank = pieces[0]->toInt(0);
    const std::int32_t preset = pieces[1]->toInt(0);
    CTextWrapper* wrapper = mBankList->getWrapper();
    // A placeholder shown for an empty source is a paragraph too but counts as none here. The bank
    // is compared with the present count since banks may have gone since the text was saved.
    const std::int32_t count = !wrapper || mBankList->isSourceEmpty() ? 0 : wrapper->paragraphs.count;
    if (bank < 0 || bank >= count || preset < 0) return;
    mBankList->selectParagraph(bank);
    scrollListToSelection(mBankList);
    // The preset list may still show another bank, so the preset is not selected yet;
    // onPresetUpdate does it once the new items are in.
    mPendingPresetSelection = preset;
    if (CError* e = onPresetUpdate()) error = CError::add(e, QOR_ERR_LOC);
}

// Goes to the local store even when the banks live in the global one. With no preset selected the
// second number is -1, which restoreSelection refuses, so the bank is not restored either.
void CPresetManager::saveSelection() {
    CString text = CString::fromInt(bankParagraph());
    text += " ";
    text += CString::fromInt(presetParagraph());
    CError::printAndDestroy(CAppData::saveString(getAppDataLocal(), kSelectionItem, text, this));
}

// ------------------------------------------------------------ shared banks

CError* CPresetManager::loadSharedBanks(bool reload) {
    // `reload` is handed on to the store: true for the first load, false for the refresh after a
    // save. No store name, no store or no bytes leave the banks in memory untouched and count as
    // success.
    if (mStoreName.isEmpty()) return nullptr;
    CAppData* from = store();
    if (!from) return nullptr;
    CByteBuffer bytes;
    // A list that does not decode is damage the store moves aside and names.
    from->loadItem(mStoreName, bytes, CAppData::kListTag, reload, &CPresetBankList::checkStored);
    if (bytes.size() <= 0) return nullptr;
    if (CError* error = mSharedBanks.load(bytes)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = onPresetUpdate()) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CPresetManager::showStoreDamage() {
    CAppData* from = store();
    if (!from) return nullptr;
    // The order is a priority: the loop stops at the first item with a message, so a damaged bank
    // list hides the line about the default preset and the user gets one message at most.
    const CString* items[] = {&mStoreName, &kDefaultPresetItem};
    for (const CString* item : items) {
        // Only the user's line: the load that met the damage logged the rest.
        CString message;
        if (!CError::takeText(from->describeDamage(*item), message, false)) continue;
        if (CError* error = runFailCommand("error-store", message.trim())) return CError::add(error, QOR_ERR_LOC);
        return nullptr;
    }
    return nullptr;
}

template <class T>
CByteBuffer CPresetManager::recordBytes(const T& record) {
    CWriteSeqBuffer out;
    CError::printAndDestroy(record.save(out));
    CByteBuffer bytes;
    out.moveToBuffer(bytes);
    return bytes;
}

// Runs `change` on the banks as the store holds them at that moment, not on mSharedBanks, since
// another writer may have saved in between. `bank` and `bankName` say which bank the caller saw;
// -1 skips that test. The result is true when the change was stored, or made in memory if no store
// is named. It is false when the bank no longer matches, `change` declined, there is no store or
// the save failed; with a store named, mSharedBanks is then as before.
template <class F>
bool CPresetManager::changeSharedBanks(std::int32_t bank, const CString& bankName, F change) {
    // Preset-add on a list without banks made an unnamed bank 0 in memory
    // that the store does not hold yet.
    auto fits = [&](CPresetBankList& banks) {
        // Index and name must agree: if "Pads" was bank 2 here and another instance deleted bank
        // 0, "Pads" is now bank 1, so a different name at 2 gets the change refused.
        if (bank < 0 || banks.holds(bank, bankName)) return true;
        if (bank == 0 && banks.count() == 0 && bankName.isEmpty()) {
            banks.insertNew(0);
            return true;
        }
        return false;
    };
    // The match goes first here and in modify below, because callbacks such as the one in
    // onBankRename use banks.get without a null test.
    if (mStoreName.isEmpty()) return fits(mSharedBanks) && change(mSharedBanks);
    CAppData* to = store();
    if (!to) return false;
    CPresetBankList fresh;
    bool stored = false;
    auto modify = [&](CByteBuffer& bytes, bool& changed) -> CError* {
        changed = false;
        if (bytes.size() > 0) {
            // The decoding error goes to the log and a second record, worded for the user, goes
            // back through modifyItem. `changed` stays false, so the unreadable item is not
            // replaced by a list that lacks its banks.
            if (CError* error = fresh.load(bytes)) {
                CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
                CString path = to->getFolder(0);
                path += mStoreName;
                return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                   "@qorstr_CPresetManager_changeSharedBanks_Damaged The stored banks in '%1' cannot "
                                   "be read and are not overwritten; move the file away to start a new list.",
                                   path);
            }
        }
        if (!fits(fresh) || !change(fresh)) return nullptr;
        if (CError* error = fresh.save(bytes)) return CError::add(error, QOR_ERR_LOC, getFullName());
        changed = true;
        stored = true;
        return nullptr;
    };
    if (CError* error = to->modifyItem(mStoreName, CAppData::kListTag, this, modify)) {
        // The lists keep showing what is stored, the edited name included.
        CError::printAndDestroy(onPresetUpdate());
        CError::printAndDestroy(reportFailure(error, "error-store"));
        return false;
    }
    if (!stored) return false;
    // What was stored is what the lists show.
    mSharedBanks.swap(fresh);
    return true;
}

CError* CPresetManager::onSharedBanksUpdate() {
    CError::printAndDestroy(loadSharedBanks(false));
    return nullptr;
}

// ------------------------------------------------------------ refresh

void CPresetManager::presetItems(const CStringList& names, CStringList& items) const {
    // Shows the name part without its category, escaped because the lists take markup;
    // paragraphText undoes the escaping when a name is read back.
    for (const CString* name : names) items.append(escapeMarkup(namePartOf(*name)));
}

void CPresetManager::sharedPresetItems(const CAudioPresetBank* bank, CStringList& items) const {
    if (!bank) return;
    for (std::int32_t i = 0; i < bank->getCount(); ++i) {
        const CAudioPreset* preset = bank->getPreset(i);
        CString text = escapeMarkup(namePartOf(preset->getName()));
        if (mIsCheckRoutingCompatibility && !suitsInstance(*preset, mIsMidSide, mIsSidechain))
            text = CString("[N/A](n/a) ", text);
        items.append(text);
    }
}

void CPresetManager::onRegistryUpdate(bool factory, const CString& registryId, const CStringList& names,
                                         std::int32_t current) {
    // Session and factory names come in separate calls and are kept apart; `current` is taken only
    // with the session names. The id kept here becomes the category of presets stored later.
    mRegistryId = registryId;
    if (factory) {
        mFactoryNames = names;
    } else {
        mSessionNames = names;
        mCurrentProgram = current;
    }
    CError::printAndDestroy(onPresetUpdate());
}

CError* CPresetManager::onPresetUpdate() {
    // Refills both lists from the cached names and mSharedBanks, then deals with selection, mark,
    // buttons and pending edits; later steps read what earlier ones set, so their order matters.
    // Without a preset list or its value list there is nothing to refresh.
    if (!mPresetList) return nullptr;
    CValueList* presetValues = mPresetList->findValueListSource();
    if (!presetValues) return nullptr;
    CTextWrapper* presetWrapper = mPresetList->getWrapper();
    if (presetWrapper) presetWrapper->setMarkedParagraph(-1);

    CStringList items;
    bool session = false;
    CValueList* bankValues = mBankList ? mBankList->findValueListSource() : nullptr;
    if (bankValues) {
        CStringList banks;
        banks.appendCString("Session Bank");
        banks.appendCString("Factory ROM");
        for (std::int32_t i = 0; i < mSharedBanks.count(); ++i) banks.append(escapeMarkup(mSharedBanks.get(i)->getName()));
        if (CError* error = bankValues->setItems(banks)) return CError::add(error, QOR_ERR_LOC, getFullName());
        // The bank list may have become shorter, so its selection is checked before bankParagraph
        // decides which presets to show.
        if (CError* error = mBankList->checkSelectedParagraph(false))
            return CError::add(error, QOR_ERR_LOC, getFullName());
        const std::int32_t b = bankParagraph();
        if (b >= 2) {
            sharedPresetItems(mSharedBanks.get(b - 2), items);
        } else if (mRegistryListenerId != -1) {
            if (b == 1) {
                presetItems(mFactoryNames, items);
            } else {
                presetItems(mSessionNames, items);
                session = true;
            }
        }
    } else {
        sharedPresetItems(mSharedBanks.get(0), items);
    }
    if (CError* error = presetValues->setItems(items)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = mPresetList->checkSelectedParagraph(false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (session && presetWrapper) presetWrapper->setMarkedParagraph(mCurrentProgram);
    // An empty list keeps the pending number, because session and factory names may arrive later
    // through onRegistryUpdate. With items present it is used up: 7 in a bank of five presets is
    // out of range and dropped without changing the selection.
    if (mPendingPresetSelection >= 0 && items.count() > 0) {
        if (mPendingPresetSelection < items.count()) {
            mPresetList->selectParagraph(mPendingPresetSelection);
            scrollListToSelection(mPresetList);
        }
        mPendingPresetSelection = -1;
    }
    if (CError* error = updateButtons()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // Cleared before the edit begins, so a failure or a nested refresh does not start it again.
    // The edit waits until here because the new item is in the list only after setItems.
    if (mPendingBankEdit) {
        mPendingBankEdit = false;
        if (mBankList) {
            if (CError* error = mBankList->beginParagraphEdit(-1, true))
                return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    if (mPendingPresetEdit) {
        mPendingPresetEdit = false;
        if (CError* error = mPresetList->beginParagraphEdit(-1, true))
            return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::updateButtons() {
    const std::int32_t b = bankParagraph();
    const bool isFactory = mBankList && b == 1;
    const bool isShared = !mBankList || b > 1;
    CTextWrapper* wrapper = mPresetList ? mPresetList->getWrapper() : nullptr;
    const std::int32_t count = wrapper ? wrapper->paragraphs.count : 0;
    const bool placeholder = mPresetList && mPresetList->isSourceEmpty();
    // A placeholder is a paragraph as well, so the count alone would report a preset in an empty
    // bank.
    const bool hasPreset = presetParagraph() != -1 && count > 0 && !placeholder;
    // A stored bank takes a file even when it is empty, since the preset is then put first. The
    // factory bank does not, and the session bank needs a preset.
    bool loadDisabled = (isFactory || !hasPreset) && !isShared;
    // A file loaded into the session goes to activatePreset without a program index. The button
    // therefore works only while the selected program is the marked one: with 3 marked and 5
    // selected it is off.
    if (b == 0 && wrapper && (wrapper->markedParagraph == -1 || wrapper->markedParagraph != wrapper->selectedParagraph))
        loadDisabled = true;
    struct State {
        CView* button;
        bool disabled;
    };
    const State states[] = {{mBankAddButton, false},
                            {mBankDeleteButton, !isShared},
                            {mBankLoadButton, false},
                            {mBankSaveButton, false},
                            {mPresetAddButton, !isShared},
                            {mPresetDeleteButton, !(isShared && hasPreset)},
                            {mPresetReplaceButton, !(isShared && hasPreset)},
                            {mPresetLoadButton, loadDisabled},
                            {mPresetSaveButton, !hasPreset},
                            {mPresetActivateButton, !hasPreset},
                            {mPresetSetDefaultButton, !hasPreset}};
    for (const State& s : states)
        if (s.button) CError::printAndDestroy(s.button->setDisabled(s.disabled));
    const bool hideSort = placeholder || (mBankList && b < 2) || count < 2;
    if (CError* error = setAttrInt("is-sort-button-hidden", hideSort ? 1 : 0, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ------------------------------------------------------------ requests

std::int32_t CPresetManager::addRequest(PendingRequest*& request) {
    // Registers a request and returns the tag its reply will carry, or -1 with a null pointer when
    // no registry is listened to. The entry belongs to the table: callers fill it before they send
    // the request and do not keep the pointer.
    request = nullptr;
    if (!listeningClient()) return -1;
    // Replies that never came would otherwise stay for the manager's life.
    const std::int64_t now = platform::mainLoopNanos();
    for (auto it = mPendingRequests.begin(); it != mPendingRequests.end();) {
        auto* node = &*it;
        ++it;
        if (node->value.expiresNanos <= now) mPendingRequests.erase(node);
    }
    // Tags count up, so a late reply to a dropped request finds no entry in takeRequest instead of
    // another request's.
    const std::int32_t id = ++mLastRequestId;
    request = &mPendingRequests.findOrInsert(id)->value;
    *request = PendingRequest();
    request->expiresNanos = now + static_cast<std::int64_t>(kRequestTimeoutSeconds * 1e9);
    return id;
}

// Copies the entry out before erasing it, so a tag can be answered once. An expired entry is
// removed too but gives false; a deadline equal to the current time counts as expired, as in
// addRequest.
bool CPresetManager::takeRequest(std::int32_t tag, PendingRequest& request) {
    auto* node = mPendingRequests.find(tag);
    if (!node) return false;
    request = node->value;
    mPendingRequests.erase(node);
    return request.expiresNanos > platform::mainLoopNanos();
}

void CPresetManager::storeDefaultPreset(const CByteBuffer& bytes) {
    CAppData* to = store();
    if (!to) return;
    if (CError* error = to->saveItem(kDefaultPresetItem, bytes, this, CAppData::kPresetTag))
        CError::printAndDestroy(reportFailure(error, "error-store"));
}

// Handles the reply by what its request recorded, not by the present selection, which may have
// moved while the reply was under way. Replies with an unknown or expired tag are dropped.
CError* CPresetManager::onPresetData(std::int32_t tag, CAudioPreset& preset) {
    PendingRequest request;
    if (!takeRequest(tag, request)) return nullptr;
    if (request.isAddPreset) {
        const std::int32_t target = request.presetIndex;
        bool replacing = false;
        std::int32_t placed = -1;
        const bool stored = changeSharedBanks(request.bankIndex, request.bankName, [&](CPresetBankList& banks) {
            CAudioPresetBank* bank = banks.get(request.bankIndex);
            const std::int32_t count = bank->getCount();
            const bool inside = target >= 0 && target < count;
            CString name;
            // A replace whose target is gone or was -1 falls through and appends, so the preset is
            // not lost. A real replace keeps the slot's name part and takes the current registry
            // id as category.
            if (request.isReplace && inside) {
                replacing = true;
                placed = target;
                name = fullName(mRegistryId, namePartOf(bank->getPreset(target)->getName()));
            } else {
                CString part = namePartOf(preset.getName());
                if (part.isEmpty()) part = getAttrString("defpresetname");
                name = fullName(mRegistryId, part);
                if (request.isInsert && inside) {
                    // Insert an empty preset at target: append, then move it there.
                    placed = target;
                    // With three presets and target 1, preset 0 is copied, an empty one added,
                    // then 1 and 2 are copied behind it, so slot 1 is free to fill.
                    CAudioPresetBank rebuilt(bank->getName());
                    for (std::int32_t i = 0; i < count; ++i) {
                        if (i == target) rebuilt.addPreset();
                        rebuilt.appendCopy(*bank->getPreset(i));
                    }
                    *bank = rebuilt;
                } else {
                    placed = count;
                    bank->addPreset();
                }
            }
            // Fetched after the bank was rebuilt or extended, since a pointer taken earlier need
            // not survive that. The name is set after assign so that it has the last word over the
            // incoming one.
            CAudioPreset* slot = bank->getPreset(placed);
            slot->assign(preset);
            slot->setName(name);
            return true;
        });
        if (stored && placed >= 0 && mPresetList) {
            mPresetList->selectParagraph(placed);
            if (!replacing) {
                scrollListToSelection(mPresetList);
                mPendingPresetEdit = true;
            }
        }
        return nullptr;
    }
    const CByteBuffer bytes = recordBytes(preset);
    if (request.isPresetToFile) {
        if (CError* error = writeFile(request.path, bytes, CAudioPreset::kPresetBlockId, "error-preset-save"))
            return CError::add(error, QOR_ERR_LOC, getFullName());
    } else if (request.isSetDefault) {
        storeDefaultPreset(bytes);
    }
    return nullptr;
}

CError* CPresetManager::onBankData(std::int32_t tag, CAudioPresetBank& bank) {
    PendingRequest request;
    if (!takeRequest(tag, request)) return nullptr;
    if (request.isBankToFile) {
        if (CError* error = writeFile(request.path, recordBytes(bank), CAudioPresetBank::kBlockId, "error-bank-save"))
            return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// ------------------------------------------------------------ bank commands

CError* CPresetManager::onBankAdd(CAttrMap& args) {
    if (!mBankList) return nullptr;
    const std::int32_t b = bankParagraph();
    const bool insert = args.getBool("is-insert", false);
    const CString name = getAttrString("defbankname");
    std::int32_t paragraph = -1;
    // No existing bank has to match, so -1 is passed; the position is worked out inside because
    // the stored list may differ in length from the shown one.
    const bool stored = changeSharedBanks(-1, CString::empty, [&](CPresetBankList& banks) {
        // Adding to three banks gives paragraph 5. Inserting takes the selected paragraph, 4
        // giving index 2, while 0 to 2 put the bank first among the stored ones. The next line
        // limits it to the end of a list that has become shorter.
        paragraph = insert ? (b >= 3 ? b : 2) : 2 + banks.count();
        if (paragraph - 2 > banks.count()) paragraph = 2 + banks.count();
        banks.insertNew(paragraph - 2)->setName(name);
        return true;
    });
    if (!stored || paragraph < 0) return nullptr;
    mBankList->selectParagraph(paragraph);
    scrollListToSelection(mBankList);
    mPendingBankEdit = true;
    return nullptr;
}

CError* CPresetManager::onBankCanRename() {
    if (!mBankList || bankParagraph() < 2) return nullptr;
    if (CError* error = mBankList->beginParagraphEdit(-1, false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CPresetManager::onBankRename() {
    if (!mBankList) return nullptr;
    const std::int32_t s = sharedIndex();
    const CAudioPresetBank* bank = mSharedBanks.get(s);
    if (!bank) return nullptr;
    // The edit has already changed the text in the view, so the new name is read from there while
    // mSharedBanks still holds the old one to match by.
    const CString name = paragraphText(mBankList, bankParagraph());
    changeSharedBanks(s, bank->getName(), [&](CPresetBankList& banks) {
        banks.get(s)->setName(name);
        return true;
    });
    return nullptr;
}

CError* CPresetManager::onBankDelete() {
    if (!mBankList) return nullptr;
    const std::int32_t s = sharedIndex();
    const CAudioPresetBank* bank = mSharedBanks.get(s);
    if (!bank) return nullptr;
    changeSharedBanks(s, bank->getName(), [&](CPresetBankList& banks) {
        banks.remove(s);
        return true;
    });
    return nullptr;
}

CError* CPresetManager::onBankSort() {
    if (mBankList && bankParagraph() < 2) return nullptr;
    const std::int32_t s = sharedIndex();
    const CAudioPresetBank* bank = mSharedBanks.get(s);
    if (!bank) return nullptr;
    changeSharedBanks(s, bank->getName(), [&](CPresetBankList& banks) {
        CAudioPresetBank* target = banks.get(s);
        // The bank is its own source, so copySorted has to cope with reading and writing the same
        // object.
        target->copySorted(*target);
        return true;
    });
    return nullptr;
}

// ------------------------------------------------------------ preset commands

CError* CPresetManager::onPresetActivate() {
    // The three sources take different routes: a factory preset is activated by index, a session
    // entry becomes the current program, and a stored preset is sent whole with the selected
    // group. Without a registry nothing happens.
    CAudioInterfaceClient* client = listeningClient();
    if (!client) return nullptr;
    const std::int32_t b = bankParagraph();
    const std::int32_t p = presetParagraph();
    // mBankList is tested because bankParagraph also gives 0 without a bank list, where the
    // presets come from stored bank 0.
    if (mBankList && b == 1) {
        client->activateFactoryPreset(mRegistryListenerId, p);
    } else if (mBankList && b == 0) {
        if (p >= 0) client->setCurrentProgram(mRegistryListenerId, p);
    } else if (const CAudioPresetBank* bank = selectedSharedBank()) {
        if (const CAudioPreset* preset = bank->getPreset(p))
            (void)client->activatePreset(mRegistryListenerId, *preset, selectedGroup());
    }
    return nullptr;
}

CError* CPresetManager::onPresetRename(CAttrMap& args) {
    const std::int32_t i = args.getInt("paragraph-index", -1);
    if (i < 0) return nullptr;
    const CString text = paragraphText(mPresetList, i);
    const std::int32_t s = sharedIndex();
    // -2 is the session bank, whose names live on the audio side and are changed there. The
    // factory bank, -1, yields a null bank below and ends the method.
    if (s == -2) {
        if (CAudioInterfaceClient* client = listeningClient()) client->renamePreset(mRegistryListenerId, i, text);
        return nullptr;
    }
    const CAudioPresetBank* bank = mSharedBanks.get(s);
    if (!bank || !bank->getPreset(i)) return nullptr;
    const CString oldName = bank->getPreset(i)->getName();
    changeSharedBanks(s, bank->getName(), [&](CPresetBankList& banks) {
        CAudioPreset* preset = banks.get(s)->getPreset(i);
        // changeSharedBanks matches the bank only, so the preset is matched here by its old name;
        // if another preset has taken this place meanwhile, nothing is renamed.
        if (!preset || preset->getName() != oldName) return false;
        // The user edits the name part alone and the category is kept: "Delay:Old" edited to "New"
        // is stored as "Delay:New".
        preset->setName(fullName(categoryOf(oldName), text));
        return true;
    });
    return nullptr;
}

CError* CPresetManager::onPresetCanRename() {
    if (mBankList && bankParagraph() == 1) return nullptr;
    if (CError* error = mPresetList->beginParagraphEdit(-1, false))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CPresetManager::onPresetDelete() {
    if (mBankList && bankParagraph() < 2) return nullptr;
    const std::int32_t s = sharedIndex();
    const std::int32_t p = presetParagraph();
    const CAudioPresetBank* bank = mSharedBanks.get(s);
    if (!bank || !bank->getPreset(p)) return nullptr;
    const CString oldName = bank->getPreset(p)->getName();
    changeSharedBanks(s, bank->getName(), [&](CPresetBankList& banks) {
        CAudioPresetBank* target = banks.get(s);
        // The same index may hold another preset in the stored bank, so a differing name leaves
        // the bank as it is instead of deleting the wrong one.
        if (!target->getPreset(p) || target->getPreset(p)->getName() != oldName) return false;
        target->removePreset(p);
        return true;
    });
    if (mBankList) {
        if (CError* error = mBankList->checkSelectedParagraph(true))
            return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onPresetAdd(CAttrMap& args) {
    requestPresetToStore(args.getBool("is-insert", false), false);
    return nullptr;
}

CError* CPresetManager::onPresetReplace() {
    requestPresetToStore(false, true);
    return nullptr;
}

void CPresetManager::requestPresetToStore(bool insert, bool replace) {
    if (!listeningClient() || (mBankList && bankParagraph() < 2) || mRegistryId.isEmpty()) return;
    // Stored with the first change that follows.
    if (mSharedBanks.count() == 0) mSharedBanks.insertNew(0);
    const std::int32_t s = sharedIndex();
    const CAudioPresetBank* bank = mSharedBanks.get(s);
    if (!bank) return;
    PendingRequest* request = nullptr;
    const std::int32_t id = addRequest(request);
    if (!request) return;
    request->isAddPreset = true;
    request->isInsert = insert;
    request->isReplace = replace;
    request->bankIndex = s;
    // Kept so that the reply finds the same bank: onPresetData passes index and name to
    // changeSharedBanks, which refuses if they no longer agree.
    request->bankName = bank->getName();
    request->presetIndex = presetParagraph();
    // No null test is needed: addRequest gives an entry only if listeningClient returned a client.
    // The reply comes back with `id` to onPresetData.
    listeningClient()->requestPreset(mRegistryListenerId, id, false, -1, selectedGroup());
}

CError* CPresetManager::onPresetSetDefault() {
    const std::int32_t p = presetParagraph();
    if (p < 0) return nullptr;
    const std::int32_t b = bankParagraph();
    // Session and factory presets are held by the audio side, so their data is requested and
    // onPresetData stores it. A stored preset is at hand and is saved at once.
    if (mBankList && b < 2) {
        PendingRequest* request = nullptr;
        const std::int32_t id = addRequest(request);
        if (!request) return nullptr;
        request->isSetDefault = true;
        listeningClient()->requestPreset(mRegistryListenerId, id, b == 1, p, -1);
        return nullptr;
    }
    if (const CAudioPresetBank* bank = selectedSharedBank()) {
        if (const CAudioPreset* preset = bank->getPreset(p)) storeDefaultPreset(recordBytes(*preset));
    }
    return nullptr;
}

// ------------------------------------------------------------ files

CString CPresetManager::namePartOf(const CString& fullName) {
    CString category;
    CString namePart;
    CAudioPreset::splitName(fullName, category, namePart);
    return namePart;
}

// Makes a file name of a shown name in three steps: filter the characters, fall back if nothing
// usable is left, then shorten the stem so that the extension still fits. Text made up of replaced
// characters ends up as spaces, which trim removes, so it too gives the fallback.
CString CPresetManager::proposedFileName(const CString& text, const CString& fallback, const char* extension) {
    CString name;
    for (std::int32_t i = 0; i < text.length(); ++i) {
        const std::int32_t c = text[i];
        if (c < 0x20 || c == 0x7F) continue;
        switch (c) {
            case '|':
            case '\\':
            case '/':
            case '*':
            case '"':
            case '>':
            case '<':
            case '?':
                name.appendChar(' ');
                break;
            default:
                name.appendCodePoint(c);
        }
    }
    name = name.trim();
    if (name.isEmpty() || name == "." || name == "..") name = fallback;
    const CString suffix(".", CString(extension));
    const std::int32_t n = name.length();
    // Compared in lower case so that an extension already typed is not doubled: "Lead.CPF" has the
    // stem "Lead" and becomes "Lead.cpf".
    const bool hasSuffix = n >= suffix.length() && CString(name, n - suffix.length(), suffix.length()).toLower() == suffix;
    const std::int32_t stemLength = hasSuffix ? n - suffix.length() : n;
    // Whole characters of the stem while the name with its extension fits.
    std::int32_t bytes = suffix.length();
    std::int32_t keep = 0;
    while (keep < stemLength) {
        const std::int32_t c = name[keep];
        // Size of the character in UTF-8. With ".cpf" taking 4 of the 255 bytes, 251 are left: 251
        // ASCII characters, or 125 two-byte ones, as the 126th would need 252.
        const std::int32_t size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + size > kMaxFileNameBytes) break;
        bytes += size;
        ++keep;
    }
    CString out(name, 0, keep);
    out += suffix;
    return out;
}

CError* CPresetManager::showDialog(bool save, bool bank) {
    CFileDialogSettings settings;
    settings.mode = save ? CFileDialogSettings::kSave : CFileDialogSettings::kOpen;
    settings.fileTypes.findOrInsert(bank ? "cbf" : "cpf")->value =
        bank ? "Compressed bank files" : "Compressed preset files";
    // Must match the names init listens to; the dialog's answer arrives there and not as a return
    // value of this method.
    settings.eventName = bank ? (save ? "on-bank-save" : "on-bank-load") : (save ? "on-preset-save" : "on-preset-load");
    settings.folderItemName = bank ? "defpath-bank" : "defpath-preset";
    if (save) {
        CString text(getAttrString("filename-prefix"));
        if (bank) {
            if (mBankList) text += paragraphText(mBankList, bankParagraph());
        } else {
            text += paragraphText(mPresetList, presetParagraph());
        }
        const char* fallbackAttr = bank ? "defbankname" : "defpresetname";
        CString fallback(getAttrString(fallbackAttr));
        if (fallback.isEmpty()) fallback = fallbackAttr;
        settings.fileName = proposedFileName(text, fallback, bank ? "cbf" : "cpf");
    }
    if (CError* error = CFileDialog::show(this, settings)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CPresetManager::onBankLoad() { return showDialog(false, true); }
CError* CPresetManager::onBankSave() { return showDialog(true, true); }
CError* CPresetManager::onPresetLoad() { return showDialog(false, false); }
CError* CPresetManager::onPresetSave() { return showDialog(true, false); }

CError* CPresetManager::runFailCommand(const char* command, const CString& message) {
    CAttrMap args;
    if (!message.isEmpty()) args.setString("message", message);
    if (CError* error = runCommand(command, &args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Takes over `error`, which callers must not touch afterwards. The result is that of the command,
// not of the failed operation, so null means the command ran.
CError* CPresetManager::reportFailure(CError* error, const char* command) {
    // The whole record to the log; its first line, in the user's words, to the window.
    CError::print(error);
    CString message;
    CError::takeText(error, message, false);
    return runFailCommand(command, message.trim());
}

// Accepts presets of this registry and of the one named by preset-id-compat, which it renames to
// the current category as a side effect. With compat "EqA" and registry "EqB", "EqA:Warm" becomes
// "EqB:Warm", while "Gate:Warm" is refused.
bool CPresetManager::checkCategory(CAudioPreset& preset) {
    CString category;
    CString namePart;
    CAudioPreset::splitName(preset.getName(), category, namePart);
    const CString& compatible = getAttrString("preset-id-compat");
    if (!compatible.isEmpty() && category == compatible) {
        preset.setName(fullName(mRegistryId, namePart));
        return true;
    }
    return category == mRegistryId;
}

// Null means written, or failed and reported through `failCommand`; callers cannot tell the two
// apart. An error comes back only if that command itself failed. The system's reason goes into the
// user's line, the full file error to the log.
CError* CPresetManager::writeFile(const CString& path, const CByteBuffer& bytes, std::uint32_t blockId,
                                  const char* failCommand) {
    int systemError = 0;
    CError* error = writePresetFileBlock(path, bytes, blockId, &systemError);
    if (!error) return nullptr;
    // The document tells the user; the file error itself is no fault.
    CError::printAndDestroy(error);
    return reportFailure(CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                     "@qorstr_CPresetManager_writeFile_Failed Unable to write '%1': %2.", path,
                                     CSystem::describeError(systemError)),
                         failCommand);
}

CError* CPresetManager::onPerformBankLoad(CAttrMap& args) {
    if (args.getString("filename").isEmpty()) return nullptr;
    const std::int32_t s = sharedIndex();
    CByteBuffer bytes;
    CAudioPresetBank loaded;
    CError* error = readPresetFileBlock(argPath(args), CAudioPresetBank::kBlockId, bytes);
    if (!error) {
        CMemoryReader reader(bytes.data(), bytes.size());
        error = loaded.load(reader);
    }
    if (error) {
        CError::destroy(error);
        return runFailCommand("error-bank-load");
    }
    // One foreign preset refuses the whole bank, before the stored list is touched. Renaming by
    // checkCategory affects the local copy alone.
    for (std::int32_t i = 0; i < loaded.getCount(); ++i)
        if (!checkCategory(*loaded.getPreset(i))) return runFailCommand("error-bank-load");

    // After the selected shared bank, first for the session or factory bank.
    std::int32_t placed = -1;
    const CAudioPresetBank* selected = mSharedBanks.get(s);
    const CString selectedName = selected ? selected->getName() : CString();
    const bool stored = changeSharedBanks(selected ? s : -1, selectedName, [&](CPresetBankList& banks) {
        // With bank 1 selected the new one gets index 2 and paragraph 4. For session and factory g
        // is -1, so it gets index 0. A stored list that is shorter than the shown one limits g to
        // its last bank.
        std::int32_t g = s < 0 ? -1 : s;
        if (g >= banks.count()) g = banks.count() - 1;
        CAudioPresetBank* bank = banks.insertNew(g + 1);
        *bank = loaded;
        placed = g + 1;
        return true;
    });
    if (stored && placed >= 0 && mBankList) {
        mBankList->selectParagraph(placed + 2);
        scrollListToSelection(mBankList);
    }
    return nullptr;
}

CError* CPresetManager::onPerformBankSave(CAttrMap& args) {
    if (args.getString("filename").isEmpty()) return nullptr;
    const CString path = argPath(args);
    const std::int32_t s = sharedIndex();
    // The contents are with the audio side: the path waits in the request until onBankData writes
    // the file. The last argument of requestBank picks the factory bank.
    if (s == -2 || s == -1) {
        PendingRequest* request = nullptr;
        const std::int32_t id = addRequest(request);
        if (!request) return nullptr;
        request->isBankToFile = true;
        request->path = path;
        listeningClient()->requestBank(mRegistryListenerId, id, s == -1);
        return nullptr;
    }
    if (const CAudioPresetBank* bank = mSharedBanks.get(s)) {
        if (CError* error = writeFile(path, recordBytes(*bank), CAudioPresetBank::kBlockId, "error-bank-save"))
            return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

CError* CPresetManager::onPerformPresetLoad(CAttrMap& args) {
    if (args.getString("filename").isEmpty()) return nullptr;
    CByteBuffer bytes;
    CAudioPreset loaded;
    CError* error = readPresetFileBlock(argPath(args), CAudioPreset::kPresetBlockId, bytes);
    if (!error) {
        CMemoryReader reader(bytes.data(), bytes.size());
        error = loaded.load(reader);
    }
    if (error) {
        CError::destroy(error);
        return runFailCommand("error-preset-load");
    }
    if (!checkCategory(loaded)) return runFailCommand("error-preset-load");
    CTextWrapper* wrapper = mPresetList ? mPresetList->getWrapper() : nullptr;
    // -1 stands for an empty bank or no selection, a placeholder included, and makes the preset
    // the first one below.
    const std::int32_t p =
        !wrapper || wrapper->paragraphs.count == 0 || mPresetList->isSourceEmpty() ? -1 : presetParagraph();
    const std::int32_t s = sharedIndex();
    if (s == -2) {
        if (CAudioInterfaceClient* client = listeningClient()) {
            if (!client->activatePreset(mRegistryListenerId, loaded, -1)) return runFailCommand("error-preset-type");
        }
        return nullptr;
    }
    const CAudioPresetBank* bank = mSharedBanks.get(s);
    if (!bank || p >= bank->getCount()) return nullptr;
    bool placed = false;
    const bool stored = changeSharedBanks(s, bank->getName(), [&](CPresetBankList& banks) {
        CAudioPresetBank* target = banks.get(s);
        if (p >= target->getCount()) return false;
        CAudioPresetBank rebuilt(target->getName());
        if (p == -1) rebuilt.appendCopy(loaded);
        // The new preset goes behind the selected one: p = 1 in A, B, C gives A, B, new, C. With p
        // = -1 it was put first above. Either way it ends up at p + 1, which is selected
        // afterwards.
        for (std::int32_t i = 0; i < target->getCount(); ++i) {
            rebuilt.appendCopy(*target->getPreset(i));
            if (i == p) rebuilt.appendCopy(loaded);
        }
        *target = rebuilt;
        placed = true;
        return true;
    });
    if (stored && placed) {
        mPresetList->selectParagraph(p + 1);
        scrollListToSelection(mPresetList);
    }
    return nullptr;
}

CError* CPresetManager::onPerformPresetSave(CAttrMap& args) {
    const std::int32_t p = presetParagraph();
    if (args.getString("filename").isEmpty() || p < 0) return nullptr;
    const CString path = argPath(args);
    const std::int32_t s = sharedIndex();
    // Session is -2 and factory -1; the file is then written in onPresetData when the data
    // arrives. A stored preset is written at once.
    if (s < 0) {
        PendingRequest* request = nullptr;
        const std::int32_t id = addRequest(request);
        if (!request) return nullptr;
        request->isPresetToFile = true;
        request->path = path;
        listeningClient()->requestPreset(mRegistryListenerId, id, s == -1, p, -1);
        return nullptr;
    }
    const CAudioPresetBank* bank = mSharedBanks.get(s);
    const CAudioPreset* preset = bank ? bank->getPreset(p) : nullptr;
    if (!preset) return nullptr;
    if (CError* error = writeFile(path, recordBytes(*preset), CAudioPreset::kPresetBlockId, "error-preset-save"))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor

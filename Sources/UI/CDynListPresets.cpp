/*
 * Offers audio presets as lists and turns a chosen item back into an activation. The registry
 * pushes session and factory names through onRegistryUpdate, while onSharedBanksUpdate reads banks
 * from the app data store, at set-up and on each shared-banks-update event. A push or a successful
 * load ends in notifyListUpdated, so readers ask getItemTexts again. With is-show-banks there is a
 * root list of banks with child lists; without it, one flat list joins the first shared bank and
 * the first user bank. onActivatePreset must number items exactly as getItemTexts does.
 */
#include "UI/CDynListPresets.h"

#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "UI/ListItemMarkup.h"

namespace qor {

namespace {

// What a list shows of a full name: the part after the category, escaped.
CString shownName(const CString& fullName) {
    CString category;
    CString namePart;
    CAudioPreset::splitName(fullName, category, namePart);
    return escapeMarkup(namePart);
}

}  // namespace

CDynListPresetsListListener::CDynListPresetsListListener(CDynListPresets* owner)
    : CAppDataEventListener(owner, "shared-banks-update") {}

CDynListPresetsListListener::~CDynListPresetsListListener() = default;

CDynListPresets::CDynListPresets() : mBankListListener(this), mUserBankListListener(this) {}

CDynListPresets::~CDynListPresets() {
    // No save may post to a half-destroyed object.
    mBankListListener.detach();
    mUserBankListListener.detach();
    mClient.unbind();
}

CObject* CDynListPresets::create() { return new CDynListPresets; }

void CDynListPresets::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER_ARGS(table, "activate-preset", CDynListPresets, onActivatePreset);
    QOR_EVENT_HANDLER(table, "shared-banks-update", CDynListPresets, onSharedBanksUpdate);
}

CError* CDynListPresets::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    mClient.setRequired(true);
    mIsCheckRoutingCompatibility = getAttrBool("is-check-routing-compatibility");
    mIsGlobalData = getAttrBool("is-global-data");
    mIsMidSide = getAttrBool("is-mid-side");
    mIsSidechain = getAttrBool("is-sidechain");
    mIsShowBanks = getAttrBool("is-show-banks");
    return nullptr;
}

CError* CDynListPresets::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    const CString& registry = getAttrString("param-registry");
    // An id of -1 means not registered; testing it keeps a repeated call from registering a second
    // time.
    if (!registry.isEmpty() && mRegistryListenerId == -1) {
        if (CAudioInterfaceClient* client = mClient.get()) client->listenRegistry(registry, this, &mRegistryListenerId);
    }
    mStoreName = getAttrString("store-name");
    // Attached before the first load at the end of this method, so a save made in between is not
    // missed.
    if (!mStoreName.isEmpty()) mBankListListener.attachOwner(store(), mStoreName);
    // The bank view does not show the user bank: its store name stays empty, and loadBankList
    // returns at once for it.
    if (!mIsShowBanks) {
        mStoreNameUser = getAttrString("store-name-user");
        if (!mStoreNameUser.isEmpty()) mUserBankListListener.attachOwner(store(), mStoreNameUser);
    }
    return onSharedBanksUpdate();
}

CError* CDynListPresets::unbindAll() {
    mBankListListener.detach();
    mUserBankListListener.detach();
    if (mRegistryListenerId != -1) {
        if (CAudioInterfaceClient* client = mClient.get()) client->unlistenRegistry(mRegistryListenerId);
        // Reset even when the client is gone. With -1, onActivatePreset does nothing and the
        // session and factory lists come out empty.
        mRegistryListenerId = -1;
    }
    return CObject::unbindAll();
}

CAppData* CDynListPresets::store() {
    if (mIsGlobalData) return getAppDataGlobal();
    return getAppDataLocal();
}

// Load errors are printed here and null is returned, so bad stored data does not make initChilds
// fail.
CError* CDynListPresets::onSharedBanksUpdate() {
    // A bad item is logged and leaves its banks; the other list still loads.
    CError::printAndDestroy(loadBankList(mStoreName, mSharedBanks));
    CError::printAndDestroy(loadBankList(mStoreNameUser, mUserBanks));
    return nullptr;
}

CError* CDynListPresets::loadBankList(const CString& name, CPresetBankList& banks) {
    if (name.isEmpty()) return nullptr;
    CAppData* from = store();
    if (!from) return nullptr;
    CByteBuffer bytes;
    from->loadItem(name, bytes, CAppData::kListTag, false, &CPresetBankList::checkStored);
    // With no stored bytes the banks loaded earlier stay as they are and nothing is announced.
    if (bytes.size() <= 0) return nullptr;
    if (CError* error = banks.load(bytes)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = notifyListUpdated()) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

void CDynListPresets::appendNames(const CStringList& names, CStringList& texts) {
    for (const CString* name : names) texts.append(shownName(*name));
}

void CDynListPresets::appendBankPresets(const CAudioPresetBank& bank, std::int32_t listId, CStringList& texts) {
    for (std::int32_t i = 0; i < bank.getCount(); ++i) {
        const CAudioPreset* preset = bank.getPreset(i);
        CString text = shownName(preset->getName());
        if (mIsCheckRoutingCompatibility &&
            !CAudioParamRegistry::usesRoutingParams(preset->getEntries(), mIsMidSide, mIsSidechain)) {
            text = CString("(n/a) ", text);
            // The count is read before the append, so it is the index this preset is about to get,
            // even when the list already holds others: after a first bank of 3 presets and the
            // separator, the user bank's first preset is item 4.
            itemInfo(listId, texts.count()).isUnavailable = true;
        }
        texts.append(text);
    }
}

void CDynListPresets::getItemTexts(std::int32_t listId, CStringList& texts) {
    // In the bank view list 0 names the banks, 1 holds the session names, 2 the factory names, and
    // shared bank n is list n + 3, so list 5 shows shared bank 2.
    if (mIsShowBanks) {
        if (listId == 0) {
            texts.appendCString("Session Bank");
            texts.appendCString("Factory ROM");
            for (std::int32_t i = 0; i < mSharedBanks.count(); ++i)
                texts.append(escapeMarkup(mSharedBanks.get(i)->getName()));
        } else if (listId == 1 || listId == 2) {
            if (mRegistryListenerId != -1) appendNames(listId == 1 ? mSessionNames : mFactoryNames, texts);
        } else if (listId >= 3) {
            if (const CAudioPresetBank* bank = mSharedBanks.get(listId - 3)) {
                appendBankPresets(*bank, listId, texts);
            } else {
                // An id past the last shared bank yields a single unavailable line instead of
                // presets.
                texts.clear();
                texts.append(CString("Invalid list identifier ", CString::fromInt(listId)));
                itemInfo(listId, 0).isUnavailable = true;
            }
        }
        return;
    }
    if (listId != 0) return;
    if (const CAudioPresetBank* first = mSharedBanks.get(0)) appendBankPresets(*first, 0, texts);
    const CAudioPresetBank* user = mUserBanks.get(0);
    if (!mStoreNameUser.isEmpty() && user && user->getCount() > 0) {
        // The separator takes an item position of its own, which onActivatePreset allows for when
        // it maps an index to a user preset.
        texts.appendCString(kSeparatorItem);
        appendBankPresets(*user, 0, texts);
    }
}

std::int32_t CDynListPresets::getSelectedItem(std::int32_t listId) {
    return listId == 1 && mIsShowBanks ? mCurrentProgram : -1;
}

// Root item i opens list i + 1: item 0 leads to the session list 1, and item 2, the first shared
// bank, to list 3.
std::int32_t CDynListPresets::getChildListId(std::int32_t listId, std::int32_t item) {
    if (listId == -1) return 0;
    if (listId == 0 && mIsShowBanks) return item + 1;
    return -1;
}

void CDynListPresets::onRegistryUpdate(bool factory, const CString& /*registryId*/, const CStringList& names,
                                       std::int32_t current) {
    // The current program is taken only along with session names; a factory update leaves the
    // selection alone.
    if (factory) {
        mFactoryNames = names;
    } else {
        mSessionNames = names;
        mCurrentProgram = current;
    }
    CError::printAndDestroy(notifyListUpdated());
}

CError* CDynListPresets::onActivatePreset(CAttrMap& args) {
    if (mRegistryListenerId == -1) return nullptr;
    CAudioInterfaceClient* client = mClient.get();
    if (!client) return nullptr;
    // An absent or unreadable "list-id" reads as 0: bank -1, which is none.
    const std::int32_t bank = mIsShowBanks ? args.getInt("list-id", 0) - 1 : -1;
    const std::int32_t index = args.getInt("index", 0);
    // The bank number is the list id less 1, so 0 is the session bank, 1 the factory bank, and
    // shared banks start at 2.
    if (bank == 1) {
        client->activateFactoryPreset(mRegistryListenerId, index);
        return nullptr;
    }
    if (bank == 0) {
        if (index >= 0) client->setCurrentProgram(mRegistryListenerId, index);
        return nullptr;
    }
    // Needed in both views: even the bank view activates no stored preset while there is no shared
    // bank.
    const CAudioPresetBank* first = mSharedBanks.get(0);
    if (!first) return nullptr;
    const CAudioPreset* preset = nullptr;
    if (mIsShowBanks) {
        if (const CAudioPresetBank* shared = mSharedBanks.get(bank - 2)) preset = shared->getPreset(index);
    } else {
        // This count is also the separator's index. With 3 shared presets, indices 0 to 2 are
        // theirs, 3 activates nothing, and 5 is user preset 1 (5 - 3 - 1).
        const std::int32_t m = first->getCount();
        if (index < m) {
            preset = first->getPreset(index);
        } else if (index > m) {
            // After the separator: the user bank's presets.
            if (const CAudioPresetBank* user = mUserBanks.get(0)) preset = user->getPreset(index - m - 1);
        }
    }
    if (preset) (void)client->activatePreset(mRegistryListenerId, *preset, -1);
    return nullptr;
}

}  // namespace qor

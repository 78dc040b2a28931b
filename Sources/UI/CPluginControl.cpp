/*
 * Passes the editor's "on-ab", "on-copy" and "on-reset" events to the audio side and supplies it
 * with the default preset kept in the app data. init loads the preset and starts listening to the
 * registry; onRegistryListen then sends the preset, and "default-preset-update" loads and sends it
 * again. All requests need mRegistryId, so none goes out while it is -1.
 */
#include "UI/CPluginControl.h"

#include "Audio/CAudioPreset.h"
#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"

namespace qor {

namespace {

// Loading and the update listener share this key; with different ones, saves would go unnoticed.
const CString kItemName("default-preset");

}  // namespace

CPluginControlDefPresetListener::CPluginControlDefPresetListener(CPluginControl* owner)
    : CAppDataEventListener(owner, "default-preset-update") {}

CPluginControlDefPresetListener::~CPluginControlDefPresetListener() = default;

CPluginControl::CPluginControl() : mDefPresetListener(this) {}

CPluginControl::~CPluginControl() {
    // No save may post to a half-destroyed object.
    mDefPresetListener.detach();
    delete mDefaultPreset;
    mClient.unbind();
}

CObject* CPluginControl::create() { return new CPluginControl; }

void CPluginControl::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "on-ab", CPluginControl, onOnAb);
    QOR_EVENT_HANDLER(table, "on-copy", CPluginControl, onOnCopy);
    QOR_EVENT_HANDLER(table, "on-reset", CPluginControl, onOnReset);
    QOR_EVENT_HANDLER(table, "default-preset-update", CPluginControl, onDefaultPresetUpdate);
}

CError* CPluginControl::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    mClient.setRequired(true);
    delete mDefaultPreset;
    mDefaultPreset = new CAudioPreset;
    // The fresh preset is only a placeholder, and this flag keeps it from being sent.
    mDefaultPresetLoaded = false;
    // Must come before listenRegistry, whose onRegistryListen callback sends what was loaded.
    loadDefaultPreset();
    const CString registry = getAttrString("param-registry");
    if (!registry.isEmpty() && mRegistryId == -1) {
        // The client stores the id before it calls onRegistryListen.
        if (CAudioInterfaceClient* client = mClient.get()) client->listenRegistry(registry, this, &mRegistryId);
    }
    return nullptr;
}

CError* CPluginControl::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mDefPresetListener.attachOwner(store(), kItemName);
    return nullptr;
}

CError* CPluginControl::unbindAll() {
    mDefPresetListener.detach();
    if (mRegistryId != -1) {
        if (CAudioInterfaceClient* client = mClient.get()) client->unlistenRegistry(mRegistryId);
        // From here on listeningClient gives null, so events that still arrive send nothing.
        mRegistryId = -1;
    }
    return CObject::unbindAll();
}

CAppData* CPluginControl::store() {
    if (getAttrBool("is-global-data")) return getAppDataGlobal();
    return getAppDataLocal();
}

void CPluginControl::loadDefaultPreset() {
    CAppData* from = store();
    if (!from) return;
    CByteBuffer bytes;
    from->loadItem(kItemName, bytes, CAppData::kPresetTag, false);
    // With no stored item the preset loaded earlier stays, and onDefaultPresetUpdate sends that
    // one again.
    if (bytes.size() <= 0) return;
    CMemoryReader reader(bytes.data(), bytes.size());
    // Loads into a separate object and swaps it in only on success, so a failure halfway cannot
    // spoil the current preset.
    CAudioPreset* loaded = new CAudioPreset;
    if (CError* error = loaded->load(reader)) {
        // A damaged item keeps the default the audio side already has.
        CError::destroy(error);
        delete loaded;
        return;
    }
    delete mDefaultPreset;
    mDefaultPreset = loaded;
    mDefaultPresetLoaded = true;
}

// Tests the id first, so the client is not even looked up before a registry is listened to.
CAudioInterfaceClient* CPluginControl::listeningClient() { return mRegistryId == -1 ? nullptr : mClient.get(); }

void CPluginControl::sendDefaultPreset() {
    // Both tests matter: after init the pointer is set even when nothing was loaded.
    if (!mDefaultPresetLoaded || !mDefaultPreset) return;
    if (CAudioInterfaceClient* client = listeningClient()) client->setDefaultPreset(mRegistryId, *mDefaultPreset);
}

void CPluginControl::onRegistryListen() { sendDefaultPreset(); }

CError* CPluginControl::onOnAb() {
    if (CAudioInterfaceClient* client = listeningClient()) client->exchangeShadowPreset(mRegistryId);
    return nullptr;
}

CError* CPluginControl::onOnCopy() {
    if (CAudioInterfaceClient* client = listeningClient()) client->updateShadowPreset(mRegistryId);
    return nullptr;
}

CError* CPluginControl::onOnReset() {
    // Carries only the registry id; the preset itself went over earlier through sendDefaultPreset,
    // if one was loaded.
    if (CAudioInterfaceClient* client = listeningClient()) client->activateDefaultPreset(mRegistryId);
    return nullptr;
}

CError* CPluginControl::onDefaultPresetUpdate() {
    loadDefaultPreset();
    sendDefaultPreset();
    return nullptr;
}

}  // namespace qor

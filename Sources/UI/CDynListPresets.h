#pragma once
// Tree object "ui:dynlist-presets": the plug-in's presets as dynamic lists,
// either the banks (session, factory, stored) each opening its presets, or
// one flat list of the first stored bank and the first user bank; choosing
// an item activates its preset on the audio side. UI thread only, apart
// from its store listeners, which are told on the saving thread and only
// post. Owned by its parent.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppDataEventListener.h"
#include "Core/CStringList.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CDynListObject.h"
#include "UI/CPresetBankList.h"

namespace qor {

class CAppData;
class CAudioPresetBank;
class CDynListPresets;

// Posts "shared-banks-update" to its list after every save of its item.
class CDynListPresetsListListener : public CAppDataEventListener<CDynListPresets> {
public:
    explicit CDynListPresetsListListener(CDynListPresets* owner);
    ~CDynListPresetsListListener() override;
};

class CDynListPresets : public CDynListObject, public CParamInterfaceRegistryListener {
public:
    CDynListPresets();
    ~CDynListPresets() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    CError* unbindAll() override;

    void onRegistryListen() override {}
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringList& names,
                          std::int32_t current) override;
    std::int32_t getSelectedItem(std::int32_t listId) override;
    std::int32_t getChildListId(std::int32_t listId, std::int32_t item) override;
    [[nodiscard]] virtual CError* onActivatePreset(CAttrMap& args);
    [[nodiscard]] virtual CError* onSharedBanksUpdate();
    void getItemTexts(std::int32_t listId, CStringList& texts) override;

    std::int32_t getRegistryListenerId() const { return mRegistryListenerId; }
    const CPresetBankList& getSharedBanks() const { return mSharedBanks; }
    const CPresetBankList& getUserBanks() const { return mUserBanks; }

private:
    CAppData* store();
    // Reloads `banks` from item `name`; a missing item keeps them.
    [[nodiscard]] CError* loadBankList(const CString& name, CPresetBankList& banks);
    void appendBankPresets(const CAudioPresetBank& bank, std::int32_t listId, CStringList& texts);
    void appendNames(const CStringList& names, CStringList& texts);

    std::int32_t mRegistryListenerId = -1;
    std::int32_t mCurrentProgram = -1;
    CStringList mFactoryNames;
    CTarget<CAudioInterfaceClient*> mClient;
    bool mIsCheckRoutingCompatibility = false;
    bool mIsGlobalData = false;
    bool mIsMidSide = false;
    bool mIsSidechain = false;
    bool mIsShowBanks = false;
    CStringList mSessionNames;
    CPresetBankList mSharedBanks;
    CPresetBankList mUserBanks;
    CDynListPresetsListListener mBankListListener;
    CDynListPresetsListListener mUserBankListListener;
    CString mStoreName;
    CString mStoreNameUser;
};

}  // namespace qor

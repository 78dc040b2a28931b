#pragma once
// View "ui:quick-preset-selector": a button titled with the current preset's
// name whose menu lists the presets of the first stored bank and of the
// first user bank, steps through them, and loads and saves single preset
// files. UI thread only, apart from its store listeners, which are told on
// the saving thread and only post. The view tree owns it.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppDataEventListener.h"
#include "Core/COrderedMap.h"
#include "Core/CStringList.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CDynList.h"
#include "UI/CPresetBankList.h"
#include "UI/Controls/CButton.h"

namespace qor {

class CAppData;
class CQuickPresetSelector;
class CUIParam;

// Posts "shared-banks-update" to its selector after every save of its item.
class CQuickPresetSelectorListListener : public CAppDataEventListener<CQuickPresetSelector> {
public:
    explicit CQuickPresetSelectorListListener(CQuickPresetSelector* owner);
    ~CQuickPresetSelectorListListener() override;
};

class CQuickPresetSelector : public CButton, public CDynList, public CParamInterfaceRegistryListener {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CButton::operator new;
    using CButton::operator delete;

    // A save waiting for the audio side's current state.
    struct PendingSave {
        CString path;
        bool isSaveToFile = false;
    };

    CQuickPresetSelector();
    ~CQuickPresetSelector() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    CError* unbindAll() override;
    [[nodiscard]] CError* onPopupResult(CAttrMap& args) override;
    [[nodiscard]] CError* onRegisteredUIParamChanged(const CUIParamUpdateInfo& info) override;
    // Steps over the presets of both banks, wrapping at either end.
    [[nodiscard]] CError* stepItem(std::int32_t step, bool combine) override;

    // ---- dynamic list: list 0 is the menu ----
    [[nodiscard]] CError* getItemAttributes(std::int32_t listId, std::int32_t item, CStringMap& attributes) override;
    void getItemTexts(std::int32_t listId, CStringList& texts) override;

    // ---- registry listener ----
    void onRegistryListen() override {}
    [[nodiscard]] CError* onPresetData(std::int32_t tag, CAudioPreset& preset) override;

    [[nodiscard]] virtual CError* attrForcedTitle(CAttrValue& value);
    [[nodiscard]] virtual CError* attrForcedTitleFilter(CAttrValue& value);
    [[nodiscard]] virtual CError* onLoadPreset();
    [[nodiscard]] virtual CError* onPerformLoadPreset(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformSavePreset(CAttrMap& args);
    [[nodiscard]] virtual CError* onSavePreset();
    [[nodiscard]] virtual CError* onSharedBanksUpdate();

    std::int32_t getRegistryListenerId() const { return mRegistryListenerId; }
    const COrderedMap<std::int32_t, PendingSave>& getPendingSaves() const { return mPendingSaves; }

private:
    CAppData* store();
    // The title ui-param while the handler is active, else null.
    CUIParam* titleParam();
    CString titleText();
    [[nodiscard]] CError* updateTitle();
    // Reloads `banks` from the item named by attribute `nameAttr`; a missing
    // item keeps them.
    [[nodiscard]] CError* loadBankList(const char* nameAttr, CPresetBankList& banks, CStringList& names,
                                       bool fresh);
    [[nodiscard]] CError* showDialog(bool save);

    COrderedMap<std::int32_t, PendingSave> mPendingSaves;
    std::int32_t mRegistryListenerId = -1;
    CTarget<CAudioInterfaceClient*> mClient;
    bool mIsGlobalData = false;
    std::int32_t mNextRequestTag = 1;
    // Names without their category; escaped only when handed out.
    CStringList mPresetNames;
    CStringList mUserPresetNames;
    CPresetBankList mSharedBanks;
    CPresetBankList mUserBanks;
    CQuickPresetSelectorListListener mBankListListener;
    CQuickPresetSelectorListListener mUserBankListListener;
    std::int32_t mTitleParamIndex = -1;
    std::int32_t mLastSelectedIndex = -1;
};

}  // namespace qor

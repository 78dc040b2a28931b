#pragma once
// View "ui:preset-manager": the editor's panel for browsing and organising
// presets and banks. A draggable frame that finds its bank and preset lists
// and buttons by path, listens to one parameter registry for the session
// and factory banks, keeps the user's shared banks from one application-data
// item, and runs the bank and preset commands and the file exchanges. UI
// thread only, apart from its store listener, which is told on the saving
// thread and only posts. The view tree owns it.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppDataEventListener.h"
#include "Core/COrderedMap.h"
#include "Core/CStringList.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CPresetBankList.h"
#include "UI/Controls/CWinDrag.h"

namespace qor {

class CAppData;
class CAudioPreset;
class CAudioPresetBank;
class CByteBuffer;
class CParamGroupSelector;
class CPresetManager;
class CTextView;

// Posts "shared-banks-update" to its manager after every save of the item.
class CPresetManagerListListener : public CAppDataEventListener<CPresetManager> {
public:
    explicit CPresetManagerListListener(CPresetManager* owner);
    ~CPresetManagerListListener() override;
};

class CPresetManager : public CWinDrag, public CParamInterfaceRegistryListener {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CWinDrag::operator new;
    using CWinDrag::operator delete;
    // A request whose reply is awaited; the selection it was made for is
    // kept so that a reply arriving after the lists changed is dropped.
    struct PendingRequest {
        bool isPresetToFile = false;
        bool isBankToFile = false;
        bool isAddPreset = false;
        bool isInsert = false;
        bool isReplace = false;
        bool isSetDefault = false;
        CString path;
        std::int32_t bankIndex = -1;
        CString bankName;
        std::int32_t presetIndex = -1;  // the selected preset when it was sent
        std::int64_t expiresNanos = 0;  // main-loop clock
    };
    // Replies later than this are dropped.
    static constexpr double kRequestTimeoutSeconds = 10.0;

    CPresetManager();
    ~CPresetManager() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    CError* unbindAll() override;

    // ---- registry listener ----
    void onRegistryListen() override {}
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringList& names,
                          std::int32_t current) override;
    [[nodiscard]] CError* onPresetData(std::int32_t tag, CAudioPreset& preset) override;
    [[nodiscard]] CError* onBankData(std::int32_t tag, CAudioPresetBank& bank) override;

    // ---- event handlers ----
    [[nodiscard]] virtual CError* onBankAdd(CAttrMap& args);
    [[nodiscard]] virtual CError* onBankCanRename();
    [[nodiscard]] virtual CError* onBankDelete();
    [[nodiscard]] virtual CError* onBankLoad();
    [[nodiscard]] virtual CError* onBankRename();
    [[nodiscard]] virtual CError* onBankSave();
    [[nodiscard]] virtual CError* onBankSort();
    [[nodiscard]] virtual CError* onPerformBankLoad(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformBankSave(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformPresetLoad(CAttrMap& args);
    [[nodiscard]] virtual CError* onPerformPresetSave(CAttrMap& args);
    [[nodiscard]] virtual CError* onPresetActivate();
    [[nodiscard]] virtual CError* onPresetAdd(CAttrMap& args);
    [[nodiscard]] virtual CError* onPresetCanRename();
    [[nodiscard]] virtual CError* onPresetDelete();
    [[nodiscard]] virtual CError* onPresetLoad();
    [[nodiscard]] virtual CError* onPresetRename(CAttrMap& args);
    [[nodiscard]] virtual CError* onPresetReplace();
    [[nodiscard]] virtual CError* onPresetSave();
    [[nodiscard]] virtual CError* onPresetSetDefault();
    [[nodiscard]] virtual CError* onPresetUpdate();
    [[nodiscard]] virtual CError* onSharedBanksUpdate();

    // ---- used across the commands ----
    [[nodiscard]] CError* loadSharedBanks(bool reload);
    // Shows through "error-store" why a stored item the manager writes (the
    // banks, the default preset) is not in use, while that stands.
    [[nodiscard]] CError* showStoreDamage();
    void scrollListToSelection(CTextView* list);
    [[nodiscard]] CError* updateButtons();

    // A file name the save dialog can propose for `text`: control characters
    // dropped, the characters no file system takes blanked, trimmed, cut to
    // 255 bytes on a character boundary, `extension` appended when missing;
    // `fallback` when nothing usable is left.
    static CString proposedFileName(const CString& text, const CString& fallback, const char* extension);
    // A preset's full name without its category.
    static CString namePartOf(const CString& fullName);

    const CPresetBankList& getSharedBanks() const { return mSharedBanks; }
    std::int32_t getRegistryListenerId() const { return mRegistryListenerId; }
    const COrderedMap<std::int32_t, PendingRequest>& getPendingRequests() const { return mPendingRequests; }
    CTextView* getBankList() const { return mBankList; }
    CTextView* getPresetList() const { return mPresetList; }

private:
    CAppData* store();
    CAudioInterfaceClient* listeningClient();
    // The bank list's selected paragraph (B), the shared index (S = B - 2,
    // 0 without a bank list) and the preset list's selected paragraph (P).
    std::int32_t bankParagraph() const;
    std::int32_t sharedIndex() const;
    std::int32_t presetParagraph() const;
    // The selected shared bank, or null.
    CAudioPresetBank* selectedSharedBank() const;
    std::int32_t selectedGroup();
    CString paragraphText(CTextView* list, std::int32_t paragraph) const;
    void restoreSelection(CError*& error);
    void saveSelection();
    void presetItems(const CStringList& names, CStringList& items) const;
    void sharedPresetItems(const CAudioPresetBank* bank, CStringList& items) const;
    // Writes one record through `save` into bytes; write errors are logged.
    template <class T>
    static CByteBuffer recordBytes(const T& record);
    // Runs `change` on the freshest shared banks and stores them when it
    // reports a change, as one step under the store's lock; the lists take
    // the change only once it is stored. `bank` and `bankName` name the bank
    // the command's selection meant (-1: none); when the fresh list no
    // longer holds it nothing is changed. A failed store runs "error-store"
    // with its reason. True when the change was stored.
    template <class F>
    bool changeSharedBanks(std::int32_t bank, const CString& bankName, F change);
    void storeDefaultPreset(const CByteBuffer& bytes);
    // Asks for the current state to store it in the selected shared bank.
    void requestPresetToStore(bool insert, bool replace);
    // A new request id with its record, or -1 when none can be sent.
    std::int32_t addRequest(PendingRequest*& request);
    // The pending request `tag`, taken out of the table; false when there
    // is none or it expired.
    bool takeRequest(std::int32_t tag, PendingRequest& request);
    // Whether a preset read from a file belongs here; renames a preset of
    // the compatible id into this registry's category.
    bool checkCategory(CAudioPreset& preset);
    [[nodiscard]] CError* writeFile(const CString& path, const CByteBuffer& bytes, std::uint32_t blockId,
                                    const char* failCommand);
    [[nodiscard]] CError* showDialog(bool save, bool bank);
    // Runs the failure command, with "message" when one is given.
    [[nodiscard]] CError* runFailCommand(const char* command, const CString& message = CString::empty);
    // Logs `error` and shows its first line through `command`; frees it.
    [[nodiscard]] CError* reportFailure(CError* error, const char* command);

    COrderedMap<std::int32_t, PendingRequest> mPendingRequests;
    CTextView* mBankList = nullptr;
    CView* mBankAddButton = nullptr;
    CView* mBankDeleteButton = nullptr;
    CView* mBankLoadButton = nullptr;
    CView* mBankSaveButton = nullptr;
    CView* mPresetAddButton = nullptr;
    CView* mPresetDeleteButton = nullptr;
    CView* mPresetReplaceButton = nullptr;
    CView* mPresetLoadButton = nullptr;
    CView* mPresetSaveButton = nullptr;
    CView* mPresetActivateButton = nullptr;
    CView* mPresetSetDefaultButton = nullptr;
    std::int32_t mRegistryListenerId = -1;
    std::int32_t mCurrentProgram = -1;
    CStringList mFactoryNames;
    CTarget<CAudioInterfaceClient*> mClient;
    bool mIsCheckRoutingCompatibility = false;
    bool mIsGlobalData = false;
    bool mIsMidSide = false;
    bool mIsSidechain = false;
    std::int32_t mLastRequestId = -1;
    bool mPendingBankEdit = false;
    bool mPendingPresetEdit = false;
    std::int32_t mPendingPresetSelection = -1;
    CParamGroupSelector* mGroupSelector = nullptr;
    CString mRegistryId;
    CTextView* mPresetList = nullptr;
    CPresetBankList mSharedBanks;
    CPresetManagerListListener mListListener;
    CStringList mSessionNames;
    CString mStoreName;
};

}  // namespace qor

#pragma once
// Tree object "ui:plugin-control": the editor's handle on the A/B swap, the
// reset to the user's default preset and the audio side's copy of that
// default. UI thread only, apart from the default-preset listener, which is
// told on the saving thread and only posts. Owned by its parent.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CAppDataEventListener.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"

namespace qor {

class CAppData;
class CAudioPreset;
class CPluginControl;

// Posts "default-preset-update" to its plug-in control after every save of
// the item "default-preset".
class CPluginControlDefPresetListener : public CAppDataEventListener<CPluginControl> {
public:
    explicit CPluginControlDefPresetListener(CPluginControl* owner);
    ~CPluginControlDefPresetListener() override;
};

class CPluginControl : public CObject, public CParamInterfaceRegistryListener {
public:
    CPluginControl();
    ~CPluginControl() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    CError* unbindAll() override;

    virtual void sendDefaultPreset();
    [[nodiscard]] virtual CError* onOnAb();
    [[nodiscard]] virtual CError* onOnCopy();
    [[nodiscard]] virtual CError* onOnReset();
    [[nodiscard]] virtual CError* onDefaultPresetUpdate();

    void onRegistryListen() override;

    std::int32_t getRegistryId() const { return mRegistryId; }
    bool isDefaultPresetLoaded() const { return mDefaultPresetLoaded; }
    const CAudioPreset* getDefaultPreset() const { return mDefaultPreset; }

private:
    // The store the item lives in: the global one with "is-global-data".
    CAppData* store();
    void loadDefaultPreset();
    // The client while listening to a registry, else null.
    CAudioInterfaceClient* listeningClient();

    std::int32_t mRegistryId = -1;
    CTarget<CAudioInterfaceClient*> mClient;
    CPluginControlDefPresetListener mDefPresetListener;
    CAudioPreset* mDefaultPreset = nullptr;
    bool mDefaultPresetLoaded = false;
};

}  // namespace qor

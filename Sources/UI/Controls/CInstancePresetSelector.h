#pragma once
// View "ui:instance-preset-selector": keeps a readout showing the name of
// the instance's current program, steps to the next or previous program
// and renames the current program when the readout's text is edited. Adds
// no drawing of its own. UI thread only; the view tree owns it.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CStringList.h"
#include "Core/CTarget.h"
#include "Other/CParamInterfaceRegistryListener.h"
#include "UI/CView.h"
#include "UI/Controls/CTextView.h"

namespace qor {

class CInstancePresetSelector : public CView, public CParamInterfaceRegistryListener {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    CInstancePresetSelector() = default;
    ~CInstancePresetSelector() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    CError* unbindAll() override;

    void onRegistryListen() override {}
    void onRegistryUpdate(bool factory, const CString& registryId, const CStringList& names,
                          std::int32_t current) override;
    [[nodiscard]] virtual CError* onNextPreset();
    [[nodiscard]] virtual CError* onPrevPreset();
    [[nodiscard]] virtual CError* onTextChanged();

    std::int32_t getRegistryListenerId() const { return mRegistryListenerId; }

private:
    [[nodiscard]] CError* updateReadout();
    void step(std::int32_t by);

    std::int32_t mRegistryListenerId = -1;
    std::int32_t mCurrentProgram = -1;
    CTarget<CAudioInterfaceClient*> mClient;
    // Any text view; the readout is one.
    CTarget<CTextView*> mReadout;
    CStringList mSessionNames;
};

}  // namespace qor

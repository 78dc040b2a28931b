#pragma once
// "ui:spectrum-container": creates and manages the spectrum displays of one
// graph: the live extra slot (and a grouped one), the imported spectra and
// the stored static spectra, each a slot record with its created display;
// exports the slot lists and reapplies the slot parameters. UI thread;
// owned by the view tree, owns its slot records.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CColorSwatch.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"
#include "UI/CVizExchange.h"

namespace qor {

class CSpectrum;
class CUIParam;

class CSpectrumContainer : public CView, public CUIParamUpdateHandler {
public:
    // Both bases bring their allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    // One spectrum display the container creates.
    struct Slot : CCheckedObject {
        std::int32_t colorIndex = 0;
        CString groupSelector;
        std::int32_t enabled = 0;
        bool isFilled = false;
        bool isImported = false;
        bool shown = true;
        CSpectrum* view = nullptr;
        CObject* second = nullptr;
        std::int32_t wantedState = 0;
        // -1: never applied, so the first update creates the view.
        std::int32_t appliedState = -1;
        CString vizName;
    };

    CSpectrumContainer();
    ~CSpectrumContainer() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] virtual CError* onFreeze(CAttrMap& args);
    [[nodiscard]] virtual CError* onSpecimportListReady();
    [[nodiscard]] virtual CError* onSpecstaticListReady();
    [[nodiscard]] virtual CError* onUpdateSlotNames();

protected:
    CTarget<CColorSwatch*> mColorSwatch;
    std::int32_t mImportSlotCount = 0;
    CPoolList<Slot*> mImportSlots;  // owned
    Slot mExtraSlot;
    CTarget<CObject*> mImportList;
    CTarget<CObject*> mStaticList;
    CPoolList<Slot*> mStaticSpectra;  // owned
    CUIParam* mImportColorParam = nullptr;
    CUIParam* mImportSlotsParam = nullptr;
    CUIParam* mStaticColorParam = nullptr;
    CUIParam* mStaticDataParam = nullptr;
    CUIParam* mStaticEnableParam = nullptr;
    CUIParam* mStaticNameParam = nullptr;
    CUIParam* mStaticShiftParam = nullptr;
    CUIParam* mUnderlayGroupParam = nullptr;
    Slot mGroupedExtraSlot;
    bool mUseUnderlay = false;
    CTarget<CVizExchange*> mVizExchange;
};

}  // namespace qor

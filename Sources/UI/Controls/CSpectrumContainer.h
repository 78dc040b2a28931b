#pragma once
// "ui:spectrum-container": creates and manages the spectrum views of one
// graph: the main live slot (and an underlay shown through a group selector
// of its own), the imported spectra other instances export and the stored
// static spectra, each a slot record with the views made for it; fills the
// legend lists of the imports and statics. UI thread; owned by the view
// tree, owns its slot records (the views belong to the tree).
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

    // The reference curves storeReferenceSpectrum knows: 0 flat, 1-3
    // slopes, 4-6 A, B and C weightings, 7 a band-limited slope.
    static constexpr std::int32_t kReferenceCurves = 8;

    // One slot: what its views should show, and the views made for it.
    struct Slot : CCheckedObject {
        std::int32_t colorIndex = 0;
        double gainShift = 0.0;
        CString groupSelector;
        bool isActive = false;
        bool isFilled = false;
        bool isImported = false;
        bool isStatic = false;
        bool isVisible = true;
        CSpectrum* primary = nullptr;    // a child of the container
        CSpectrum* secondary = nullptr;  // a child of the container
        // The export slot the views were made for; a change rebuilds them.
        std::int32_t builtForSlot = 0;
        std::int32_t exportSlot = -1;
        CString secondaryVizName;
    };

    CSpectrumContainer();
    ~CSpectrumContainer() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    void onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;
    [[nodiscard]] virtual CError* updateParamState(CUIParam* param);

    [[nodiscard]] virtual CError* onFreeze(CAttrMap& args);
    [[nodiscard]] virtual CError* onSpecimportListReady();
    [[nodiscard]] virtual CError* onSpecstaticListReady();
    [[nodiscard]] virtual CError* onUpdateSlotNames();

    // ---- for the curve editor and the editor's commands ----
    void clearLiveSpectra();
    // Null for an index outside the static slots.
    CSpectrum* getStaticSpectrum(std::int32_t index) const;
    // 0: the main primary view, 1: its secondary.
    bool hasMainSpectrumData(std::int32_t index) const;
    [[nodiscard]] CError* storeMainSpectrum(std::int32_t element, std::int32_t index);
    [[nodiscard]] CError* storeReferenceSpectrum(std::int32_t element, std::int32_t curve);
    // The level (dB) of reference `curve` at `hz`; NaN outside 0..7.
    static double referenceLevel(std::int32_t curve, double hz);

    const Slot& getMainSlot() const { return mExtraSlot; }
    const Slot& getUnderlaySlot() const { return mGroupedExtraSlot; }
    const CPoolList<Slot*>& getImportSlots() const { return mImportSlots; }
    const CPoolList<Slot*>& getStaticSlots() const { return mStaticSpectra; }

protected:
    [[nodiscard]] CError* applyAllSlots();
    [[nodiscard]] CError* applySlot(Slot& slot);
    [[nodiscard]] CError* updateView(CSpectrum* view, const Slot& slot);
    [[nodiscard]] CError* createSlotSpectrum(CSpectrum*& view, const CString& groupSelector,
                                             const CString& secondaryVizName, std::int32_t colorIndex, bool isFilled,
                                             double gainShift, bool isImported, std::int32_t exportSlot,
                                             std::int32_t exportGroup, bool isStatic, bool isVisible);
    [[nodiscard]] CError* rebuildImportList();
    [[nodiscard]] CError* rebuildStaticList();
    static void resizeSlots(CPoolList<Slot*>& slots, std::int32_t count);
    void bindList(CTarget<CObject*>& link, const char* attr, const char* handler);
    // Element `element` of `param` in `group`, component 0; 0 beyond its
    // elements.
    static double valueOf(CUIParam* param, std::int32_t element, std::int32_t group = -1);
    CError* located(CError* error);

    CTarget<CColorSwatch*> mColorSwatch;
    std::int32_t mImportSlotCount = 0;
    CPoolList<Slot*> mImportSlots;  // owned
    Slot mExtraSlot;                // the main slot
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
    Slot mGroupedExtraSlot;  // the underlay slot
    bool mUseUnderlay = false;
    CTarget<CVizExchange*> mVizExchange;
};

}  // namespace qor

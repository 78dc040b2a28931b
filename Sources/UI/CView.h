#pragma once
// The view object every drawn element and control derives from: the layers
// below plus colour, image set, window and popup events and rendering. Here
// it carries the operations in their binding order with neutral bodies, the
// colour-slot texts and, for a root view, the window's sector map. UI
// thread only; the view tree owns it.
#include "Core/CStringList.h"
#include "UI/CViewBase.h"

namespace qor {

class CSectorMap;

class CView : public CViewBase {
public:
    ~CView() override;
    static CObject* create();

    [[nodiscard]] CError* init() override;
    // Leaves the window's sectors, so no hit test meets a view that is gone.
    void detachFromParent() override;

    void invalidateSectors(const CViewRect& rect, CViewBasePlacement* view) override;
    [[nodiscard]] CError* refreshHover() override;

    virtual void dumpXML();
    [[nodiscard]] virtual CError* attrColor(CAttrValue& value);
    [[nodiscard]] virtual CError* attrDebugArea(CAttrValue& value);
    [[nodiscard]] virtual CError* attrImageSet(CAttrValue& value);
    [[nodiscard]] virtual CError* attrImageSetRange(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsGradientAnimated(CAttrValue& value);
    [[nodiscard]] virtual CError* onCloseWindow();
    [[nodiscard]] virtual CError* onDropFiles(CAttrMap& args);
    [[nodiscard]] virtual CError* onDynamicPaletteUpdated();
    [[nodiscard]] virtual CError* onGradientTimer();
    [[nodiscard]] virtual CError* onMinimizeWindow();
    [[nodiscard]] virtual CError* onPreCloseWindow(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupClosed();
    [[nodiscard]] virtual CError* onPopupCreated(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupToggle(CAttrMap& args);
    [[nodiscard]] virtual CError* onPopupResult(CAttrMap& args);
    [[nodiscard]] virtual CError* onRequestViewAreaUpdates();
    // Stores the clip rectangle and moves the view in the window's sectors.
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    virtual void render(CRenderJob* job);
    virtual bool prepare();

    static void initHandlerTable(CHandlerTable* table);

    // Entry `index` of the colour-slot texts, growing the list; the colour
    // set is marked for rebuilding when the text changed.
    void setColorSlotText(std::int32_t index, const CString& text);
    const CStringList& colorSlotTexts() const { return mColorSlots; }
    bool isColorSetDirty() const { return mColorSetDirty; }

    // The window's sector map, made by the root view.
    CSectorMap* getSectorMap() const;
    CSectorMap* createSectorMap();
    const CViewRect& getClip() const { return mClip; }

private:
    CStringList mColorSlots;
    bool mColorSetDirty = false;
    CViewRect mClip;
    CSectorMap* mSectorMap = nullptr;
};

}  // namespace qor

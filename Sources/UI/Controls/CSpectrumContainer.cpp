#include "UI/Controls/CSpectrumContainer.h"

#include "Core/CError.h"

namespace qor {

namespace {

void freeSlots(CPoolList<CSpectrumContainer::Slot*>& slots) {
    for (CSpectrumContainer::Slot* slot : slots) delete slot;
    slots.clear();
}

}  // namespace

CSpectrumContainer::CSpectrumContainer() = default;

CSpectrumContainer::~CSpectrumContainer() {
    mColorSwatch.unbind();
    mImportList.unbind();
    mStaticList.unbind();
    mVizExchange.unbind();
    freeSlots(mImportSlots);
    freeSlots(mStaticSpectra);
}

CObject* CSpectrumContainer::create() { return new CSpectrumContainer; }

void CSpectrumContainer::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_EVENT_HANDLER_ARGS(table, "freeze", CSpectrumContainer, onFreeze);
    QOR_EVENT_HANDLER(table, "specimport-list-ready", CSpectrumContainer, onSpecimportListReady);
    QOR_EVENT_HANDLER(table, "specstatic-list-ready", CSpectrumContainer, onSpecstaticListReady);
    QOR_EVENT_HANDLER(table, "update-slot-names", CSpectrumContainer, onUpdateSlotNames);
}

CError* CSpectrumContainer::onFreeze(CAttrMap& /*args*/) { return nullptr; }
CError* CSpectrumContainer::onSpecimportListReady() { return nullptr; }
CError* CSpectrumContainer::onSpecstaticListReady() { return nullptr; }
CError* CSpectrumContainer::onUpdateSlotNames() { return nullptr; }

}  // namespace qor

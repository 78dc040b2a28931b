#include "UI/Controls/CSpectrum.h"

#include "Core/CError.h"
#include "UI/CSpectrumCurve.h"

namespace qor {

CSpectrum::CSpectrum() = default;

CSpectrum::~CSpectrum() {
    mChannelList.unbind();
    mChannelNames.unbind();
    mGroupName.unbind();
    mColorSwatch.unbind();
    mMinMax.unbind();
    mFreqMinMax.unbind();
    mGroupSelector.unbind();
    mVizExchange.unbind();
    for (CSpectrumCurve* curve : mCurves) delete curve;
    mCurves.clear();
}

CObject* CSpectrum::create() { return new CSpectrum; }

void CSpectrum::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "color-index", CSpectrum, attrColorIndex);
    QOR_ATTR_HANDLER(table, "is-filled", CSpectrum, attrIsFilled);
    QOR_ATTR_HANDLER(table, "is-import-spectrum-filling", CSpectrum, attrIsImportSpectrumFilling);
    QOR_ATTR_HANDLER(table, "gain-shift", CSpectrum, attrGainShift);
    QOR_EVENT_HANDLER(table, "audio-channel-list-update", CSpectrum, onAudioChannelListUpdate);
    QOR_EVENT_HANDLER(table, "audio-channel-names-update", CSpectrum, onAudioChannelNamesUpdate);
    QOR_EVENT_HANDLER(table, "audio-group-name-update", CSpectrum, onAudioGroupNameUpdate);
    QOR_EVENT_HANDLER_ARGS(table, "freeze", CSpectrum, onFreeze);
    QOR_EVENT_HANDLER(table, "group-change", CSpectrum, onGroupChange);
    QOR_EVENT_HANDLER(table, "min-max-update", CSpectrum, onMinMaxUpdate);
    QOR_EVENT_HANDLER(table, "min-max-freq-update", CSpectrum, onMinMaxFreqUpdate);
    QOR_EVENT_HANDLER(table, "update-timer", CSpectrum, onUpdateTimer);
}

CError* CSpectrum::attrColorIndex(CAttrValue& /*value*/) { return nullptr; }
CError* CSpectrum::attrIsFilled(CAttrValue& /*value*/) { return nullptr; }
CError* CSpectrum::attrIsImportSpectrumFilling(CAttrValue& /*value*/) { return nullptr; }
CError* CSpectrum::attrGainShift(CAttrValue& /*value*/) { return nullptr; }
CError* CSpectrum::onAudioChannelListUpdate() { return nullptr; }
CError* CSpectrum::onAudioChannelNamesUpdate() { return nullptr; }
CError* CSpectrum::onAudioGroupNameUpdate() { return nullptr; }
CError* CSpectrum::onFreeze(CAttrMap& /*args*/) { return nullptr; }
CError* CSpectrum::onGroupChange() { return nullptr; }
CError* CSpectrum::onMinMaxUpdate() { return nullptr; }
CError* CSpectrum::onMinMaxFreqUpdate() { return nullptr; }
CError* CSpectrum::onUpdateTimer() { return nullptr; }

void CSpectrum::onVizInactive() {}
void CSpectrum::onVizRecord(const CString& /*stream*/, const CAudioVizData& /*record*/) {}

}  // namespace qor

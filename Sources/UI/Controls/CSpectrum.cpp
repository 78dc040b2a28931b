#include "UI/Controls/CSpectrum.h"

#include "Core/CError.h"
#include "UI/CSpectrumAnalysis.h"
#include "UI/CSpectrumCurve.h"
#include "UI/SpectrumFiles.h"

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

// The view keeps no channel records yet.
const CAudioVizDataSpectrum* CSpectrum::getChannelSpectrum(std::int32_t /*slot*/) const { return nullptr; }

CError* CSpectrum::readFromCSVFile(CObject* context, const CString& path, CUIParam* param, std::int32_t element) {
    if (CError* err = qor::readFromCSVFile(context, path, param, element)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CSpectrum::readSpectrumFile(CObject* context, const CString& path, CUIParam* param, std::int32_t element) {
    if (CError* err = qor::readSpectrumFile(context, path, param, element)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CSpectrum::writeSpectrumFile(const CString& path) {
    if (CError* err = qor::writeSpectrumFile(this, getChannelSpectrum(0), mSpectrumName, mChannelText, path))
        return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CSpectrum::analyzeSampleFile(CObject* context, CWaveFileBase& reader, CProgressBar* window, std::int32_t mode,
                                     std::int32_t fftSize, std::int32_t windowType, double overlap, CUIParam* param,
                                     std::int32_t element, const std::atomic<std::uint8_t>* abortFlag) {
    CSpectrumAnalysis::Settings settings;
    settings.mode = mode;
    settings.fftSize = fftSize;
    settings.windowType = windowType;
    settings.overlap = overlap;
    if (CError* err = CSpectrumAnalysis::analyzeSampleFile(context, reader, window, settings, param, element, abortFlag))
        return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor

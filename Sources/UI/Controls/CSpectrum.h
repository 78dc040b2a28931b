#pragma once
// "ui:spectrum": one spectrum display: curves built from the visualisation
// records of its input channels (or from a stored spectrum), drawn as a
// line and an optional fill, with freeze, slope, smoothing and offset from
// its ui-params. UI thread, except render, which only reads what prepare
// left; owned by the view tree (often created by a spectrum container).
#include <atomic>
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"
#include "UI/CColorSwatch.h"
#include "UI/CCurveDrawInfo.h"
#include "UI/CMinMax.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CVizExchange.h"
#include "UI/CVizListener.h"

namespace qor {

class CAudioVizDataSpectrum;
class CColor;
class CProgressBar;
class CSpectrumCurve;
class CUIParam;
class CWaveFileBase;

class CSpectrum : public CView, public CUIParamUpdateHandler, public CVizListener {
public:
    // Every base brings its allocation operators; views allocate as views.
    using CView::operator new;
    using CView::operator delete;

    CSpectrum();
    ~CSpectrum() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] virtual CError* attrColorIndex(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsFilled(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsImportSpectrumFilling(CAttrValue& value);
    [[nodiscard]] virtual CError* attrGainShift(CAttrValue& value);
    [[nodiscard]] virtual CError* onAudioChannelListUpdate();
    [[nodiscard]] virtual CError* onAudioChannelNamesUpdate();
    [[nodiscard]] virtual CError* onAudioGroupNameUpdate();
    [[nodiscard]] virtual CError* onFreeze(CAttrMap& args);
    [[nodiscard]] virtual CError* onGroupChange();
    [[nodiscard]] virtual CError* onMinMaxUpdate();
    [[nodiscard]] virtual CError* onMinMaxFreqUpdate();
    [[nodiscard]] virtual CError* onUpdateTimer();

    void onVizInactive() override;
    void onVizRecord(const CString& stream, const CAudioVizData& record) override;

    // Spectrum files and the analysis of a sample file; `context` names the
    // error lines, results go to item 0 of `element` of a raw-data param.
    [[nodiscard]] static CError* readFromCSVFile(CObject* context, const CString& path, CUIParam* param,
                                                 std::int32_t element);
    [[nodiscard]] static CError* readSpectrumFile(CObject* context, const CString& path, CUIParam* param,
                                                  std::int32_t element);
    // Channel slot 0 with the group and channel names.
    [[nodiscard]] CError* writeSpectrumFile(const CString& path);
    [[nodiscard]] static CError* analyzeSampleFile(CObject* context, CWaveFileBase& reader, CProgressBar* window,
                                                   std::int32_t mode, std::int32_t fftSize, std::int32_t windowType,
                                                   double overlap, CUIParam* param, std::int32_t element,
                                                   const std::atomic<std::uint8_t>* abortFlag);

protected:
    // The record of a channel slot; null beyond the slots.
    const CAudioVizDataSpectrum* getChannelSpectrum(std::int32_t slot) const;

    CTarget<CValueList*> mChannelList;
    CTarget<CValueList*> mChannelNames;
    CTarget<CValueList*> mGroupName;
    CString mChannelText;  // the channel names joined by "+", or a stored spectrum's
    CTarget<CColorSwatch*> mColorSwatch;
    CCurveDrawInfo mLineCurve;
    CCurveDrawInfo mFillCurve;
    CTarget<CMinMax*> mMinMax;
    CTarget<CMinMax*> mFreqMinMax;
    CTarget<CParamGroupSelector*> mGroupSelector;
    CString mSpectrumName;
    CPoolList<CSpectrumCurve*> mCurves;  // owned
    CColor* mFillOpacity = nullptr;
    CColor* mLineOpacity = nullptr;
    CColor* mSecondaryOpacity = nullptr;
    CUIParam* mFilledDisplayParam = nullptr;
    CUIParam* mStaticFilledDisplayParam = nullptr;
    CUIParam* mSlopeParam = nullptr;
    CUIParam* mSmoothingParam = nullptr;
    CUIParam* mOffsetParam = nullptr;
    CUIParam* mAlignZeroDbParam = nullptr;
    CUIParam* mAntialiasParam = nullptr;
    CObject* mUpdateTimer = nullptr;
    CTarget<CVizExchange*> mVizExchange;
    CString mVizName;
};

}  // namespace qor

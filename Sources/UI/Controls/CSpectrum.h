#pragma once
// "ui:spectrum": one spectrum display. A live view keeps the latest record
// of each channel of one visualisation stream; a static view holds one
// stored spectrum. Both hand their channels to a curve that combines them
// and shapes them by the view's ui-params, drawn as a line over an optional
// fill. UI thread, except render, which only reads what prepare left;
// owned by the view tree (often created by a spectrum container).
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
class CButton;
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

    // Channel indices a record may carry; others are damage, not a reason
    // to grow the channel arrays.
    static constexpr std::int32_t kMaxChannels = 64;
    // Inactive timeouts at or below this leave channels alone.
    static constexpr double kLeastTimeout = 0.01;

    CSpectrum();
    ~CSpectrum() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void detachFromParent() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    bool prepare() override;
    void render(CRenderJob* job) override;

    void onUIParamRegistered(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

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

    // Empties every channel; a frozen view only remembers to.
    virtual void clearData();
    // Thawing runs a clear that was held back.
    void setFrozen(bool frozen);
    // Something to draw: a channel with data and a combined spectrum with a
    // transform size, as the last prepare built it.
    bool hasData() const;
    // The stored spectrum of `element` (component 0) into channel slot 0.
    [[nodiscard]] CError* loadStaticData(CUIParam* param, std::int32_t element);
    // The combined spectrum into `element` (component 0) as a new raw item;
    // nothing before a spectrum was combined.
    [[nodiscard]] CError* storeStaticData(CUIParam* param, std::int32_t element);
    // Channel slot 0 of a static view, else null.
    const CAudioVizDataSpectrum* getStaticChannelData() const;

    // ---- read by containers and the curve editor ----
    std::int32_t getChannelCount() const { return mChannelSpectra.count; }
    bool channelHasData(std::int32_t slot) const;
    // Points, dB range and the top and bottom rows of the last build.
    const CSpectrumCurve* getCurve() const { return mCurve; }
    bool isFrozen() const { return mFrozen; }
    bool isClearPending() const { return mClearPending; }
    // Of the curve records the last prepare filled: 0, 1 (the line) or 2
    // (the fill, then the line).
    std::int32_t getCurvesInUse() const { return mCurvesInUse; }
    const CCurveDrawInfo& getFillCurve() const { return mFillCurve; }
    const CCurveDrawInfo& getLineCurve() const { return mLineCurve; }
    CColorSwatch* getColorSwatch() { return mColorSwatch.find(); }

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
    void resizeChannels(std::int32_t count);
    void updateMapping();
    void requestRebuild();
    CColor* colorOf(const CString& name);
    CColor* swatchColor(std::int32_t index);
    // From the current group; 0 while the ui-param is inactive.
    static double firstValue(CUIParam* param);
    std::int32_t channelSlotByName(std::int32_t channel);
    CError* located(CError* error);

    CTarget<CValueList*> mChannelList;
    CTarget<CValueList*> mChannelNames;
    CTarget<CValueList*> mGroupName;
    CString mChannelText;   // the channel names joined by "+"; a stored spectrum's second name
    CString mSpectrumName;  // the group name; a stored spectrum's first name
    CTarget<CColorSwatch*> mColorSwatch;
    CCurveDrawInfo mLineCurve;
    CCurveDrawInfo mFillCurve;
    std::int32_t mCurvesInUse = 0;
    CTarget<CMinMax*> mMinMax;
    CTarget<CMinMax*> mFreqMinMax;
    CTarget<CParamGroupSelector*> mGroupSelector;
    // Held by path, so a button released meanwhile is simply not found.
    CTarget<CObject*> mFreezeButton;
    CSpectrumCurve* mCurve = nullptr;  // owned; made by init
    CColor* mFillOpacity = nullptr;
    CColor* mCurveColor = nullptr;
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

    // Per channel slot, always of one length: the latest record (owned),
    // and the frame time it came.
    CPoolList<CAudioVizDataSpectrum*> mChannelSpectra;
    CPoolList<double> mChannelTimes;

    std::int32_t mExportSlot = 0;
    std::int32_t mExportGroup = 0;
    double mInactiveTimeout = 0.0;
    bool mImported = false;
    bool mSecondary = false;
    bool mStatic = false;
    bool mFilled = false;
    bool mStaticFilled = false;
    bool mImportFilling = true;
    bool mAntialiased = false;
    bool mFrozen = false;
    bool mClearPending = false;
    bool mAreaChanged = true;
    bool mRebuildNeeded = true;
    // The points the last prepare drew (x, y pairs): a record whose curve
    // looks the same, such as silence far under the floor, costs no frame.
    CPoolList<double> mDrawnXY;
    bool isPictureUnchanged() const;
};

}  // namespace qor

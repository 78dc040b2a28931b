// The product's creator tables: every tag its documents may name.
#include "Audio/CAudioCCTable.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioProcessBypassStateDef.h"
#include "Audio/CAudioProcessDef.h"
#include "Audio/CAudioProcessLinkDef.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/Converters/CAudioParamConverterBW.h"
#include "Audio/Converters/CAudioParamConverterEnum.h"
#include "Audio/Converters/CAudioParamConverterFreq.h"
#include "Audio/Converters/CAudioParamConverterGain.h"
#include "Audio/Converters/CAudioParamConverterPercent.h"
#include "Audio/Converters/CAudioParamConverterRatio.h"
#include "Audio/Converters/CAudioParamConverterReal.h"
#include "Audio/Converters/CAudioParamConverterText.h"
#include "Audio/Converters/CAudioParamConverterTime.h"
#include "Audio/Filters/CAudioFilterAPF1Gen.h"
#include "Audio/Filters/CAudioFilterBypassGen.h"
#include "Audio/Filters/CAudioFilterFIRLPGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CAudioFilterGenArrayItem.h"
#include "Audio/Filters/CAudioFilterHBFGen.h"
#include "Audio/Filters/CAudioFilterLPHP1Gen.h"
#include "Audio/Filters/CAudioFilterRBJGen.h"
#include "Audio/Filters/CAudioFilterSerialGen.h"
#include "Audio/Filters/CAudioFilterSerialGenItem.h"
#include "Audio/Filters/CAudioFilterTarsenGen.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassGroupSoloDef.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassMSDef.h"
#include "Audio/ParamFilters/CAudioParamFilterBypassOSDef.h"
#include "Audio/ParamFilters/CAudioParamFilterInvertDef.h"
#include "Audio/ParamFilters/CAudioParamFilterSwitchDef.h"
#include "Audio/Processes/CModAbsDef.h"
#include "Audio/Processes/CModBypassDef.h"
#include "Audio/Processes/CModComplexEnvDef.h"
#include "Audio/Processes/CModDecimatorDef.h"
#include "Audio/Processes/CModFilterFIRDef.h"
#include "Audio/Processes/CModFilterIIRDef.h"
#include "Audio/Processes/CModGainDef.h"
#include "Audio/Processes/CModInterpolatorDef.h"
#include "Audio/Processes/CModLatencyUniformerDef.h"
#include "Audio/Processes/CModLevelerDef.h"
#include "Audio/Processes/CModMSCoderDef.h"
#include "Audio/Processes/CModMeterDef.h"
#include "Audio/Processes/CModMixDef.h"
#include "Audio/Processes/CModMultDef.h"
#include "Audio/Processes/CModNodeDef.h"
#include "Audio/Processes/CModOutputDef.h"
#include "Audio/Processes/CModProcessSwitchDef.h"
#include "Audio/Processes/CModRMSDef.h"
#include "Audio/Processes/CModResamplerDef.h"
#include "Audio/Processes/CModRouterDef.h"
#include "Audio/Processes/CModSatBetaDef.h"
#include "Audio/Processes/CModSidechainDef.h"
#include "Audio/Processes/CModSidechainMuteDef.h"
#include "Audio/Processes/CModSpectrumDef.h"
#include "Audio/Processes/CModTransCompDef.h"
#include "Core/CApplication.h"
#include "Core/CAttrDoubler.h"
#include "Core/CNotifyServer.h"
#include "Core/CSharedAttribute.h"
#include "Core/CTimerQueued.h"
#include "Other/CParamInterfaceUni.h"
#include "UI/CColorSwatch.h"
#include "UI/CControlArray.h"
#include "UI/CDynListPresets.h"
#include "UI/CDynListValueList.h"
#include "UI/CDynListWhatsNew.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicPalette.h"
#include "UI/CFilterResponse.h"
#include "UI/CGlobalSettings.h"
#include "UI/CIntervalTimer.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CPluginControl.h"
#include "UI/CPresetManager.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CStdEventBridge.h"
#include "UI/CStateSwitch.h"
#include "UI/CStyle.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamConverter.h"
#include "UI/CURLOpener.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "UI/CValueList.h"
#include "UI/CValueListAudio.h"
#include "UI/CView.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/CButtonOK.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CColorPicker.h"
#include "UI/Controls/CFrame.h"
#include "UI/Controls/CFrameBand.h"
#include "UI/Controls/CGradientBase.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceLayer.h"
#include "UI/Controls/CGraph.h"
#include "UI/Controls/CGraphLogLines.h"
#include "UI/Controls/CGraphSampleRate.h"
#include "UI/Controls/CHistory.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CInstancePresetSelector.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CLastCheckDate.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CLevelMeterBase.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CQuickPresetSelector.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSelectorFPS.h"
#include "UI/Controls/CSelectorGroupMinimal.h"
#include "UI/Controls/CSelectorScale.h"
#include "UI/Controls/CSelectorSharedAttr.h"
#include "UI/Controls/CSimpleSlider.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "UI/Controls/CSpotlightBase.h"
#include "UI/Controls/CStatusLineController.h"
#include "UI/Controls/CTextView.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "UI/CViewColorSlot.h"
#include "UI/CViewCommand.h"
#include "UI/CViewState.h"
#include "UI/CVizExchange.h"
#include "UI/CWindowCloser.h"
#include "UI/CWindowOpener.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

#include "ProductCreators.h"

namespace {

using qor::CApplication;
using qor::CCreatorTableEntry;
using qor::CObject;

// A row holds the tag as documents spell it, the function that creates the object, and the
// initHandlerTable function that goes with it. The rows use only string literals and function
// addresses, so constexpr fixes them before any static constructor runs, and a reader never
// depends on initialisation order between source files. The row of nulls is the only mark of the
// end: a new row must go above it, since a reader that stops at the null tag would never reach one
// placed below. The tag core:object pairs createPlainObject with CObject's handlers, as do a few
// data tags in the UI table.
constexpr CCreatorTableEntry kCoreCreators[] = {
    {"core:attr-doubler", &qor::CAttrDoubler::create, &qor::CAttrDoubler::initHandlerTable},
    {"core:object", &CApplication::createPlainObject, &CObject::initHandlerTable},
    {"core:shared-attribute", &qor::CSharedAttribute::create, &qor::CSharedAttribute::initHandlerTable},
    {"core:timer", &qor::CTimerQueued::create, &qor::CTimerQueued::initHandlerTable},
    {nullptr, nullptr, nullptr},
};

// The third column need not name the class that the second one creates. Here only audio:cvt-enum,
// audio:interface-base and audio:interface-client bring an initHandlerTable of their own; the
// other rows pass CObject's. When a class here gains its own handler table, its row must change
// too, because a row left at CObject::initHandlerTable still compiles and goes on naming the base
// version. Rows stand in byte order of their tags, capitals before small letters, which is why
// audio:modMSCoder comes before audio:modMeter and audio:modRMS before audio:modResampler; keeping
// to that order makes a duplicate tag easy to spot.
constexpr CCreatorTableEntry kAudioCreators[] = {
    {"audio:audio-env", &qor::CAudioEnv::create, &CObject::initHandlerTable},
    {"audio:cctable", &qor::CAudioCCTable::create, &CObject::initHandlerTable},
    {"audio:cvt-bw", &qor::CAudioParamConverterBW::create, &CObject::initHandlerTable},
    {"audio:cvt-enum", &qor::CAudioParamConverterEnum::create, &qor::CAudioParamConverterEnum::initHandlerTable},
    {"audio:cvt-freq", &qor::CAudioParamConverterFreq::create, &CObject::initHandlerTable},
    {"audio:cvt-gain", &qor::CAudioParamConverterGain::create, &CObject::initHandlerTable},
    {"audio:cvt-percent", &qor::CAudioParamConverterPercent::create, &CObject::initHandlerTable},
    {"audio:cvt-ratio", &qor::CAudioParamConverterRatio::create, &CObject::initHandlerTable},
    {"audio:cvt-real", &qor::CAudioParamConverterReal::create, &CObject::initHandlerTable},
    {"audio:cvt-text", &qor::CAudioParamConverterText::create, &CObject::initHandlerTable},
    {"audio:cvt-time", &qor::CAudioParamConverterTime::create, &CObject::initHandlerTable},
    {"audio:ext-param", &qor::CAudioExtParam::create, &CObject::initHandlerTable},
    {"audio:ext-param-list", &qor::CAudioExtParamList::create, &CObject::initHandlerTable},
    {"audio:fltgen-apf1", &qor::CAudioFilterAPF1Gen::create, &CObject::initHandlerTable},
    {"audio:fltgen-array", &qor::CAudioFilterGenArray::create, &CObject::initHandlerTable},
    {"audio:fltgen-array-item", &qor::CAudioFilterGenArrayItem::create, &CObject::initHandlerTable},
    {"audio:fltgen-bypass", &qor::CAudioFilterBypassGen::create, &CObject::initHandlerTable},
    {"audio:fltgen-firlp", &qor::CAudioFilterFIRLPGen::create, &CObject::initHandlerTable},
    {"audio:fltgen-hbf", &qor::CAudioFilterHBFGen::create, &CObject::initHandlerTable},
    {"audio:fltgen-lphp1", &qor::CAudioFilterLPHP1Gen::create, &CObject::initHandlerTable},
    {"audio:fltgen-rbj", &qor::CAudioFilterRBJGen::create, &CObject::initHandlerTable},
    {"audio:fltgen-serial", &qor::CAudioFilterSerialGen::create, &CObject::initHandlerTable},
    {"audio:fltgen-serial-item", &qor::CAudioFilterSerialGenItem::create, &CObject::initHandlerTable},
    {"audio:fltgen-tarsen", &qor::CAudioFilterTarsenGen::create, &CObject::initHandlerTable},
    {"audio:interface-base", &qor::CAudioInterfaceBase::create, &qor::CAudioInterfaceBase::initHandlerTable},
    {"audio:interface-client", &qor::CAudioInterfaceClient::create, &qor::CAudioInterfaceClient::initHandlerTable},
    {"audio:modAbs", &qor::CModAbsDef::create, &CObject::initHandlerTable},
    {"audio:modBypass", &qor::CModBypassDef::create, &CObject::initHandlerTable},
    {"audio:modComplexEnv", &qor::CModComplexEnvDef::create, &CObject::initHandlerTable},
    {"audio:modDecimator", &qor::CModDecimatorDef::create, &CObject::initHandlerTable},
    {"audio:modFilterFIR", &qor::CModFilterFIRDef::create, &CObject::initHandlerTable},
    {"audio:modFilterIIR", &qor::CModFilterIIRDef::create, &CObject::initHandlerTable},
    {"audio:modGain", &qor::CModGainDef::create, &CObject::initHandlerTable},
    {"audio:modInterpolator", &qor::CModInterpolatorDef::create, &CObject::initHandlerTable},
    {"audio:modLatencyUniformer", &qor::CModLatencyUniformerDef::create, &CObject::initHandlerTable},
    {"audio:modLeveler", &qor::CModLevelerDef::create, &CObject::initHandlerTable},
    {"audio:modMSCoder", &qor::CModMSCoderDef::create, &CObject::initHandlerTable},
    {"audio:modMeter", &qor::CModMeterDef::create, &CObject::initHandlerTable},
    {"audio:modMix", &qor::CModMixDef::create, &CObject::initHandlerTable},
    {"audio:modMult", &qor::CModMultDef::create, &CObject::initHandlerTable},
    {"audio:modNode", &qor::CModNodeDef::create, &CObject::initHandlerTable},
    {"audio:modOutput", &qor::CModOutputDef::create, &CObject::initHandlerTable},
    {"audio:modProcessSwitch", &qor::CModProcessSwitchDef::create, &CObject::initHandlerTable},
    {"audio:modRMS", &qor::CModRMSDef::create, &CObject::initHandlerTable},
    {"audio:modResampler", &qor::CModResamplerDef::create, &CObject::initHandlerTable},
    {"audio:modRouter", &qor::CModRouterDef::create, &CObject::initHandlerTable},
    {"audio:modSatBeta", &qor::CModSatBetaDef::create, &CObject::initHandlerTable},
    {"audio:modSidechain", &qor::CModSidechainDef::create, &CObject::initHandlerTable},
    {"audio:modSidechainMute", &qor::CModSidechainMuteDef::create, &CObject::initHandlerTable},
    {"audio:modSpectrum", &qor::CModSpectrumDef::create, &CObject::initHandlerTable},
    {"audio:modTransComp", &qor::CModTransCompDef::create, &CObject::initHandlerTable},
    {"audio:param", &qor::CAudioParamDef::create, &CObject::initHandlerTable},
    {"audio:param-alloc", &qor::CAudioParamAllocDef::create, &CObject::initHandlerTable},
    {"audio:param-collector", &qor::CAudioParamCollector::create, &CObject::initHandlerTable},
    {"audio:param-filter-bypass-group-solo", &qor::CAudioParamFilterBypassGroupSoloDef::create,
     &CObject::initHandlerTable},
    {"audio:param-filter-bypass-ms", &qor::CAudioParamFilterBypassMSDef::create, &CObject::initHandlerTable},
    {"audio:param-filter-bypass-os", &qor::CAudioParamFilterBypassOSDef::create, &CObject::initHandlerTable},
    {"audio:param-filter-invert", &qor::CAudioParamFilterInvertDef::create, &CObject::initHandlerTable},
    {"audio:param-filter-switch", &qor::CAudioParamFilterSwitchDef::create, &CObject::initHandlerTable},
    {"audio:param-registry", &qor::CAudioParamRegistry::create, &CObject::initHandlerTable},
    {"audio:param-remap", &qor::CAudioParamRemapDef::create, &CObject::initHandlerTable},
    {"audio:param-shared-storage", &qor::CAudioParamSharedStorage::create, &CObject::initHandlerTable},
    {"audio:process-bypass-state", &qor::CAudioProcessBypassStateDef::create, &CObject::initHandlerTable},
    {"audio:process-def", &qor::CAudioProcessDef::create, &CObject::initHandlerTable},
    {"audio:process-link", &qor::CAudioProcessLinkDef::create, &CObject::initHandlerTable},
    {"audio:viz-collector", &qor::CAudioVizCollector::create, &CObject::initHandlerTable},
    {nullptr, nullptr, nullptr},
};

// The two connectors differ in their third column: the base connector is content with CObject's
// handlers, while the client connector names its own initHandlerTable. Copying one row to make
// another therefore needs a look at both function columns, not just at the tag. The table is short
// but still needs its closing null row, because it is handed on as a bare pointer to its first row
// and its length of three rows, terminator included, is lost on the way.
constexpr CCreatorTableEntry kOtherCreators[] = {
    {"other:param-interface-base-connector-uni", &qor::CParamInterfaceBaseConnectorUni::create,
     &CObject::initHandlerTable},
    {"other:param-interface-client-connector-uni", &qor::CParamInterfaceClientConnectorUni::create,
     &qor::CParamInterfaceClientConnectorUni::initHandlerTable},
    {nullptr, nullptr, nullptr},
};

// Tag and class are not one to one here, so neither can be worked out from the other. The tags
// ui:frame-base and ui:shadow both create a CFrame, ui:view and ui:multichange-display-item both a
// CView, and ui:param-data, ui:state-data and ui:textview-p plain objects. The tag ui:value-list
// creates CValueListAudio, while CValueList itself answers to ui:value-list-manual. The tags font
// and imageset carry no ui: prefix, so a prefix does not tell which table holds a tag. Several
// rows take the handlers of CView or CFrame, for example ui:picture and ui:window-drag. Documents
// name these strings, so renaming one breaks those that use it.
constexpr CCreatorTableEntry kUICreators[] = {
    {"font", &qor::CFontObject::create, &CObject::initHandlerTable},
    {"imageset", &qor::CImageSetObject::create, &qor::CImageSetObject::initHandlerTable},
    {"ui:button-ab", &qor::CButtonAB::create, &qor::CButtonAB::initHandlerTable},
    {"ui:button-base", &qor::CButton::create, &qor::CButton::initHandlerTable},
    {"ui:button-ok", &qor::CButtonOK::create, &qor::CButtonOK::initHandlerTable},
    {"ui:caption", &qor::CCaption::create, &qor::CCaption::initHandlerTable},
    {"ui:color-fill", &qor::CColorFill::create, &qor::CView::initHandlerTable},
    {"ui:color-picker", &qor::CColorPicker::create, &qor::CColorPicker::initHandlerTable},
    {"ui:color-swatch", &qor::CColorSwatch::create, &CObject::initHandlerTable},
    {"ui:control-array", &qor::CControlArray::create, &qor::CControlArray::initHandlerTable},
    {"ui:control-surface", &qor::CControlSurface::create, &qor::CControlSurface::initHandlerTable},
    {"ui:control-surface-layer", &qor::CControlSurfaceLayer::create, &qor::CControlSurfaceLayer::initHandlerTable},
    {"ui:dynamic-color", &qor::CDynamicColor::create, &qor::CDynamicColor::initHandlerTable},
    {"ui:dynamic-palette", &qor::CDynamicPalette::create, &CObject::initHandlerTable},
    {"ui:dynlist-presets", &qor::CDynListPresets::create, &qor::CDynListPresets::initHandlerTable},
    {"ui:dynlist-value-list", &qor::CDynListValueList::create, &qor::CDynListValueList::initHandlerTable},
    {"ui:dynlist-whats-new", &qor::CDynListWhatsNew::create, &CObject::initHandlerTable},
    {"ui:filter-response", &qor::CFilterResponse::create, &qor::CFilterResponse::initHandlerTable},
    {"ui:frame-band", &qor::CFrameBand::create, &qor::CFrame::initHandlerTable},
    {"ui:frame-base", &qor::CFrame::create, &qor::CFrame::initHandlerTable},
    {"ui:global-settings", &qor::CGlobalSettings::create, &qor::CGlobalSettings::initHandlerTable},
    {"ui:gradient-base", &qor::CGradientBase::create, &qor::CView::initHandlerTable},
    {"ui:graph", &qor::CGraph::create, &qor::CGraph::initHandlerTable},
    {"ui:graph-log-lines", &qor::CGraphLogLines::create, &qor::CGraphLogLines::initHandlerTable},
    {"ui:graph-sample-rate", &qor::CGraphSampleRate::create, &qor::CGraphSampleRate::initHandlerTable},
    {"ui:history", &qor::CHistory::create, &qor::CHistory::initHandlerTable},
    {"ui:instance-preset-selector", &qor::CInstancePresetSelector::create,
     &qor::CInstancePresetSelector::initHandlerTable},
    {"ui:interval-timer", &qor::CIntervalTimer::create, &qor::CIntervalTimer::initHandlerTable},
    {"ui:knob", &qor::CKnob::create, &qor::CKnob::initHandlerTable},
    {"ui:knob-labels", &qor::CKnobLabels::create, &qor::CKnobLabels::initHandlerTable},
    {"ui:last-check-date", &qor::CLastCheckDate::create, &qor::CLastCheckDate::initHandlerTable},
    {"ui:level-meter", &qor::CLevelMeter::create, &qor::CLevelMeter::initHandlerTable},
    {"ui:level-meter-base", &qor::CLevelMeterBase::create, &qor::CLevelMeterBase::initHandlerTable},
    {"ui:level-meter-listener", &qor::CLevelMeterListener::create, &qor::CLevelMeterListener::initHandlerTable},
    {"ui:min-max", &qor::CMinMax::create, &qor::CMinMax::initHandlerTable},
    {"ui:mouse-move-notifier", &qor::CMouseMoveNotifier::create, &qor::CView::initHandlerTable},
    {"ui:multichange-display", &qor::CMultiChangeDisplay::create, &qor::CMultiChangeDisplay::initHandlerTable},
    {"ui:multichange-display-item", &qor::CView::create, &qor::CView::initHandlerTable},
    {"ui:param-bridge", &qor::CParamBridge::create, &qor::CParamBridge::initHandlerTable},
    {"ui:param-data", &CApplication::createPlainObject, &CObject::initHandlerTable},
    {"ui:param-group-controller", &qor::CParamGroupController::create,
     &qor::CParamGroupController::initHandlerTable},
    {"ui:param-group-selector", &qor::CParamGroupSelector::create, &qor::CParamGroupSelector::initHandlerTable},
    {"ui:picture", &qor::CPicture::create, &qor::CView::initHandlerTable},
    {"ui:plugin-control", &qor::CPluginControl::create, &qor::CPluginControl::initHandlerTable},
    {"ui:preset-manager", &qor::CPresetManager::create, &qor::CPresetManager::initHandlerTable},
    {"ui:progress-bar-base", &qor::CProgressBar::create, &qor::CProgressBar::initHandlerTable},
    {"ui:quick-preset-selector", &qor::CQuickPresetSelector::create,
     &qor::CQuickPresetSelector::initHandlerTable},
    {"ui:readout", &qor::CReadOut::create, &qor::CReadOut::initHandlerTable},
    {"ui:readout-alt", &qor::CReadOutAlt::create, &qor::CReadOutAlt::initHandlerTable},
    {"ui:ruler", &qor::CRuler::create, &qor::CRuler::initHandlerTable},
    {"ui:ruler-area", &qor::CRulerArea::create, &qor::CView::initHandlerTable},
    {"ui:sample-rate-monitor", &qor::CSampleRateMonitor::create, &qor::CSampleRateMonitor::initHandlerTable},
    {"ui:scroller-bar", &qor::CScrollerBar::create, &qor::CScrollerBar::initHandlerTable},
    {"ui:selector-fps", &qor::CSelectorFPS::create, &qor::CSelectorFPS::initHandlerTable},
    {"ui:selector-group-minimal2", &qor::CSelectorGroupMinimal::create, &qor::CSelectorGroupMinimal::initHandlerTable},
    {"ui:selector-scale", &qor::CSelectorScale::create, &qor::CSelectorScale::initHandlerTable},
    {"ui:selector-shared-attr", &qor::CSelectorSharedAttr::create, &qor::CSelectorSharedAttr::initHandlerTable},
    {"ui:shadow", &qor::CFrame::create, &qor::CFrame::initHandlerTable},
    {"ui:simple-slider", &qor::CSimpleSlider::create, &qor::CSimpleSlider::initHandlerTable},
    {"ui:spectrum", &qor::CSpectrum::create, &qor::CSpectrum::initHandlerTable},
    {"ui:spectrum-container", &qor::CSpectrumContainer::create, &qor::CSpectrumContainer::initHandlerTable},
    {"ui:spotlight-base", &qor::CSpotlightBase::create, &qor::CView::initHandlerTable},
    {"ui:state-data", &CApplication::createPlainObject, &CObject::initHandlerTable},
    {"ui:state-switch", &qor::CStateSwitch::create, &CObject::initHandlerTable},
    {"ui:status-line-controller", &qor::CStatusLineController::create, &qor::CFrame::initHandlerTable},
    {"ui:style", &qor::CStyle::create, &qor::CStyle::initHandlerTable},
    {"ui:textview", &qor::CTextView::create, &qor::CTextView::initHandlerTable},
    {"ui:textview-p", &CApplication::createPlainObject, &CObject::initHandlerTable},
    {"ui:ui-event-bridge", &qor::CStdEventBridge::create, &CObject::initHandlerTable},
    {"ui:ui-param", &qor::CUIParam::create, &qor::CUIParam::initHandlerTable},
    {"ui:ui-param-controller", &qor::CUIParamController::create, &qor::CUIParamController::initHandlerTable},
    {"ui:ui-param-converter", &qor::CUIParamConverter::create, &CObject::initHandlerTable},
    {"ui:update-timer", &qor::CUpdateTimer::create, &qor::CUpdateTimer::initHandlerTable},
    {"ui:update-timer-group", &qor::CUpdateTimerGroup::create, &qor::CUpdateTimerGroup::initHandlerTable},
    {"ui:url-opener", &qor::CURLOpener::create, &qor::CURLOpener::initHandlerTable},
    {"ui:value-list", &qor::CValueListAudio::create, &qor::CValueListAudio::initHandlerTable},
    {"ui:value-list-manual", &qor::CValueList::create, &qor::CValueList::initHandlerTable},
    {"ui:view", &qor::CView::create, &qor::CView::initHandlerTable},
    {"ui:view-color-slot", &qor::CViewColorSlot::create, &CObject::initHandlerTable},
    {"ui:view-command", &qor::CViewCommand::create, &CObject::initHandlerTable},
    {"ui:view-state", &qor::CViewState::create, &CObject::initHandlerTable},
    {"ui:viz-exchange", &qor::CVizExchange::create, &qor::CVizExchange::initHandlerTable},
    {"ui:win-error-message", &qor::CWinErrorMessage::create, &qor::CWinErrorMessage::initHandlerTable},
    {"ui:window-closer", &qor::CWindowCloser::create, &qor::CWindowCloser::initHandlerTable},
    {"ui:window-drag", &qor::CWinDrag::create, &qor::CFrame::initHandlerTable},
    {"ui:window-opener", &qor::CWindowOpener::create, &qor::CWindowOpener::initHandlerTable},
    {"ui:window-renderer", &qor::CWindowRenderer::create, &qor::CWindowRenderer::initHandlerTable},
    {"ui:window-shared-data", &qor::CWindowSharedData::create, &CObject::initHandlerTable},
    {nullptr, nullptr, nullptr},
};

}  // namespace

// This array is the only way to the four tables, whose own names stay inside the unnamed
// namespace. A const at namespace scope has internal linkage by default; the extern declaration in
// ProductCreators.h, included above, is what lets other source files link to this one. Each
// element is a pointer to a table's first row and stays valid for the whole run. A fifth table
// needs kProductCreatorTableCount raised in the same change: with the count still 4 a fifth
// initialiser does not compile, while a count of 5 with four initialisers compiles and leaves a
// null pointer in the last place.
const CCreatorTableEntry* const kProductCreatorTables[kProductCreatorTableCount] = {kCoreCreators, kAudioCreators,
                                                                                  kOtherCreators, kUICreators};

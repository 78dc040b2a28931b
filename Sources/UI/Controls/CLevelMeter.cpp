#include "UI/Controls/CLevelMeter.h"

#include "Core/CError.h"
#include "Other/CImageLayerData.h"
#include "UI/CUIParam.h"

namespace qor {

CLevelMeter::CLevelMeter() = default;

CLevelMeter::~CLevelMeter() {
    for (auto& pair : lampLayers) {
        for (CImageLayerData*& layer : pair) {
            delete layer;
            layer = nullptr;
        }
    }
    minMax.unbind();
    rulerChannels.unbind();
    rulerCorrFreqs.unbind();
    rulerScale.unbind();
}

CObject* CLevelMeter::create() { return new CLevelMeter; }

void CLevelMeter::initHandlerTable(CHandlerTable* table) {
    CLevelMeterBase::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "is-density-mode", CLevelMeter, attrIsDensityMode);
    QOR_ATTR_HANDLER(table, "is-flat", CLevelMeter, attrIsFlat);
    QOR_EVENT_HANDLER(table, "min-max-update", CLevelMeter, onMinMaxUpdate);
    QOR_EVENT_HANDLER_ARGS(table, "show-ruler-channels", CLevelMeter, onShowRulerChannels);
}

CError* CLevelMeter::init() {
    if (CError* error = CLevelMeterBase::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    for (auto& pair : lampLayers) {
        for (CImageLayerData*& layer : pair) {
            delete layer;
            layer = new CImageLayerData;
            if (!layer) {
                return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                   "@qorstr_CLevelMeter_init_NoMemory Out of memory.");
            }
            layer->reset();
        }
    }
    rulerChannels.bind(this, CString::empty, CString::empty, nullptr, "ruler-channels");
    rulerCorrFreqs.bind(this, CString::empty, CString::empty, nullptr, "ruler-corr-freqs");
    rulerScale.bind(this, CString::empty, CString::empty, nullptr, "ruler-scale");
    rulerScale.setRequired(true);
    rulerLabelSize = getAttrDouble("ruler-label-size");
    return nullptr;
}

CError* CLevelMeter::initChilds() {
    if (CError* error = CLevelMeterBase::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    minMax.bind(this, CString::empty, CString::empty, nullptr, "min-max");
    minMax.listen("min-max-update", "min-max-update");
    return nullptr;
}

void CLevelMeter::onUIParamRegistered(CUIParam* param) {
    CLevelMeterBase::onUIParamRegistered(param);
    const CString name = param->getShortName();
    if (name == "ui-param-peaktime") {
        peakTimeParam = param;
    } else if (name == "ui-param-zone-red") {
        zoneRedParam = param;
    } else if (name == "ui-param-zone-yellow") {
        zoneYellowParam = param;
    }
}

CError* CLevelMeter::onListenerUpdate() {
    if (CError* error = update()) return CError::add(error, QOR_ERR_LOC, getFullName());
    invalidate();
    return nullptr;
}

CError* CLevelMeter::attrIsDensityMode(CAttrValue& /*value*/) { return nullptr; }

CError* CLevelMeter::attrIsFlat(CAttrValue& /*value*/) { return nullptr; }

CError* CLevelMeter::onMinMaxUpdate() { return nullptr; }

CError* CLevelMeter::onShowRulerChannels(CAttrMap& /*args*/) { return nullptr; }

}  // namespace qor

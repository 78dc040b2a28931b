#pragma once
// "ui:level-meter": the drawn level meter over the level-meter base: lamps
// per channel or band, its rulers, the min-max range and the density
// display's working arrays. UI thread, except render, which only reads what
// prepare left. The view tree owns it; it owns its four lamp layer records.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "Other/CColor.h"
#include "UI/CMinMax.h"
#include "UI/Controls/CLevelMeterBase.h"

namespace qor {

class CImageLayerData;

class CLevelMeter : public CLevelMeterBase {
public:
    struct CLampColor {
        double r = 0.0;
        double g = 0.0;
        double b = 0.0;
    };

    CLevelMeter();
    ~CLevelMeter() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    void onUIParamRegistered(CUIParam* param) override;
    // The sums, then a redraw.
    [[nodiscard]] CError* onListenerUpdate() override;

    [[nodiscard]] virtual CError* attrIsDensityMode(CAttrValue& value);
    [[nodiscard]] virtual CError* attrIsFlat(CAttrValue& value);
    [[nodiscard]] virtual CError* onMinMaxUpdate();
    [[nodiscard]] virtual CError* onShowRulerChannels(CAttrMap& args);

    // The density display's working arrays.
    CPoolList<double> densityValues;
    CPoolList<double> densityPeaks;
    CPoolList<double> densityChanges;
    CPoolList<double> densityPeakChanges;
    CPoolList<double> densityTimes;
    CPoolList<std::int32_t> densityRecords;
    // Lamp images: the lit and unlit layers of both orientations.
    CImageLayerData* lampLayers[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
    CPoolList<std::int32_t> lampIndices;  // lamp position -> layer
    std::int32_t lampCount = 0;
    CTarget<CMinMax*> minMax;
    // Rulers are views of their own kind; any view is taken until that
    // class exists.
    CTarget<CView*> rulerChannels;
    CTarget<CView*> rulerCorrFreqs;
    CTarget<CView*> rulerScale;
    double rulerLabelSize = 0.0;
    CColor lampColor;
    CObject* peakTimeParam = nullptr;
    CObject* zoneRedParam = nullptr;
    CObject* zoneYellowParam = nullptr;
    CPoolList<CLampColor> lampColors;
};

}  // namespace qor

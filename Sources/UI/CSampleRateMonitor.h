#pragma once
// Tree object "ui:sample-rate-monitor": the host's sample rate as the audio
// side last reported it, and the processing rate that the ui-param children
// "quality-param" and "host-quality-param" select (host rate times a power
// of two). Emits "update" when either changes. UI thread only; owned by its
// parent.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qor {

class CSampleRateMonitor : public CObject, public CUIParamUpdateHandler {
public:
    // Oversampling exponents the audio side runs: factors 1 to 8.
    static constexpr std::int32_t kMaxQualityExponent = 3;

    CSampleRateMonitor() = default;
    ~CSampleRateMonitor() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] virtual CError* onSampleRateChange();
    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    double getHostRate() const { return mHostRate; }
    double getProcessingRate() const { return mProcessingRate; }

private:
    CTarget<CAudioInterfaceClient*> mClient;
    CUIParam* mQualityParam = nullptr;
    CUIParam* mHostQualityParam = nullptr;
    double mHostRate = -1.0;
    double mProcessingRate = -1.0;
};

}  // namespace qor

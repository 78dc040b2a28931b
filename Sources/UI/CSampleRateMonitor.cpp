/*
 * Recomputes the host and processing rates from scratch on each trigger and tells listeners only
 * when one has moved. The client's event, the ui-param callbacks and init all lead to
 * onSampleRateChange, so the order in which client and params turn up does not matter. The two
 * stored rates are the only result kept between calls.
 */
#include "UI/CSampleRateMonitor.h"

#include <cmath>
#include <cstdlib>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CError.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"

namespace qor {

CSampleRateMonitor::~CSampleRateMonitor() { mClient.unbind(); }

CObject* CSampleRateMonitor::create() { return new CSampleRateMonitor; }

void CSampleRateMonitor::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "sample-rate-change", CSampleRateMonitor, onSampleRateChange);
}

CError* CSampleRateMonitor::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // No real rate is negative, so the first computation with a client counts as a change and
    // emits "update".
    mHostRate = -1.0;
    mProcessingRate = -1.0;
    mClient.bind(this, CString::empty, "sample-rate-change", nullptr, "interface-client");
    mClient.setRequired(true);
    mClient.listen("update-sample-rate", "sample-rate-change");
    if (CError* error = onSampleRateChange()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CSampleRateMonitor::onSampleRateChange() {
    CAudioInterfaceClient* client = mClient.get();
    // Without a client there is no rate to follow.
    if (!client) return nullptr;
    const double host = client->getSampleRate();
    double processing = host;
    // Both params must be registered and active; otherwise the processing rate equals the host
    // rate.
    if (mQualityParam && mHostQualityParam && mQualityParam->checkActive() && mHostQualityParam->checkActive()) {
        const std::int32_t q = CUIParam::roundedInt(mQualityParam->getValues(0, -1)[0]);
        const std::int32_t k = CUIParam::roundedInt(mHostQualityParam->getValues(0, -1)[0]);
        // A non-zero q with k at 0 or above selects q - 1; otherwise the size of k is the
        // exponent. At 48000, q = 3 and k = 0 give 2 and 192000, while q = 3 and k = -1 give 1 and
        // 96000. The 64-bit step keeps the extreme values from overflowing.
        std::int64_t e = q != 0 && k >= 0 ? static_cast<std::int64_t>(q) - 1 : std::llabs(static_cast<std::int64_t>(k));
        if (e > kMaxQualityExponent) e = kMaxQualityExponent;
        if (e > 0) processing = host * static_cast<double>(std::int64_t{1} << e);
    }
    if (CMinMax::nearlyEqual(mHostRate, host) && CMinMax::nearlyEqual(mProcessingRate, processing)) return nullptr;
    // Stored before the event goes out, so a handler that asks for the rates gets the new ones.
    mHostRate = host;
    mProcessingRate = processing;
    if (CError* error = emitEvent("update", false)) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
    return nullptr;
}

void CSampleRateMonitor::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    if (name == "quality-param") {
        mQualityParam = param;
    } else if (name == "host-quality-param") {
        mHostQualityParam = param;
    }
    // A void callback cannot pass an error on, so it ends here; onUIParamChanged returns its own.
    CError::printAndDestroy(onSampleRateChange());
}

void CSampleRateMonitor::onUIParamActivated(CUIParam* /*param*/) { CError::printAndDestroy(onSampleRateChange()); }

void CSampleRateMonitor::onUIParamDeactivated(CUIParam* /*param*/) { CError::printAndDestroy(onSampleRateChange()); }

CError* CSampleRateMonitor::onUIParamChanged(CUIParam* /*param*/, std::int32_t /*firstElement*/,
                                             std::int32_t /*elementCount*/) {
    if (CError* error = onSampleRateChange()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor

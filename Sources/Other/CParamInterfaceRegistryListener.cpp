/*
 * Supplies do-nothing defaults for the update and data callbacks, so an implementer overrides just
 * those it needs.
 */
#include "Other/CParamInterfaceRegistryListener.h"

namespace qor {

CParamInterfaceRegistryListener::~CParamInterfaceRegistryListener() = default;

void CParamInterfaceRegistryListener::onRegistryUpdate(bool /*factory*/, const CString& /*registryId*/,
                                                       const CStringList& /*names*/, std::int32_t /*current*/) {}

// Null means success, so data nobody wants is dropped without an error in onRegistryData.
CError* CParamInterfaceRegistryListener::onPresetData(std::int32_t /*tag*/, CAudioPreset& /*preset*/) {
    return nullptr;
}

CError* CParamInterfaceRegistryListener::onBankData(std::int32_t /*tag*/, CAudioPresetBank& /*bank*/) {
    return nullptr;
}

}  // namespace qor

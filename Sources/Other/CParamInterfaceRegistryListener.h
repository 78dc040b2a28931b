#pragma once
// What an editor object implements to work with a parameter registry
// through the interface client: the preset names of its banks and the
// preset and bank records it asked for. Called on the UI thread; the
// implementer owns itself and unlistens before it goes.
#include <cstdint>

#include "Core/CCheckedObject.h"

namespace qor {

class CAudioPreset;
class CAudioPresetBank;
class CError;
class CString;
class CStringList;

class CParamInterfaceRegistryListener : public CCheckedObject {
public:
    virtual ~CParamInterfaceRegistryListener();

    // Right after "listen-registry" went out; the listener's id is already
    // stored, so follow-up requests may be sent from here.
    virtual void onRegistryListen() = 0;
    // The names of the factory bank (`factory`) or of the session bank.
    virtual void onRegistryUpdate(bool factory, const CString& registryId, const CStringList& names,
                                  std::int32_t current);
    // Answers of "request-preset" and "request-bank", with the caller's tag;
    // the records are freed after the call.
    [[nodiscard]] virtual CError* onPresetData(std::int32_t tag, CAudioPreset& preset);
    [[nodiscard]] virtual CError* onBankData(std::int32_t tag, CAudioPresetBank& bank);
};

}  // namespace qor

#pragma once
// Base of the dynamic lists whose items depend on audio parameters reached
// through named ui-param children: checks the required ones at set-up, is
// ready while every counted one is active, and announces its lists again
// when readiness flips or a ui-param changes. Also reads one export-slot
// name of the visualisation exchange. UI thread only; owned by its parent.
#include <cstdint>

#include "Core/COrderedMap.h"
#include "Core/CString.h"
#include "UI/CDynListObject.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qor {

class CVizExchange;

class CDynListAudio : public CDynListObject, public CUIParamUpdateHandler {
public:
    struct ParamEntry {
        bool isActive = false;
        bool countsForReady = false;
        bool isRequired = false;
        CUIParam* param = nullptr;
        CString name;  // the ui-param's own name, without path
    };

    CDynListAudio() = default;
    ~CDynListAudio() override;

    [[nodiscard]] CError* initChilds() override;
    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    [[nodiscard]] CError* setParamActive(CUIParam* param, bool active);
    // Slot `slot`'s name split at backquotes into a title and the "opt1=" and
    // "opt2=" options (-1 when absent or unreadable); null options are skipped.
    static void getItem(CVizExchange* exchange, std::int32_t slot, CString& title, std::int32_t* option1,
                        std::int32_t* option2);

    bool isReady = false;
    COrderedMap<std::int32_t, ParamEntry> params;

private:
    bool allCountedActive() const;
};

}  // namespace qor

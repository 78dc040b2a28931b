#pragma once
// The export slots of the visualisation exchange as a dynamic list: the
// slot range from "ui-param-export-slot", names from the exchange, an
// optional colour mark from a colour swatch. In export form named slots are
// shown but taken; in import form only named slots are listed. No tag of
// its own; UI thread only; owned by its parent.
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynListAudio.h"
#include "UI/CVizExchange.h"

namespace qor {

class CDynListAudioExportSlots : public CDynListAudio {
public:
    CDynListAudioExportSlots() = default;
    ~CDynListAudioExportSlots() override;

    static CObject* create();
    // Registers "update-slot-names" after the object base's handlers.
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] virtual CError* onUpdateSlotNames();
    void getItemTexts(std::int32_t listId, CStringList& texts) override;

private:
    CTarget<CColorSwatch*> mColorSwatch;
    bool mIsImport = false;
    CTarget<CVizExchange*> mVizExchange;
};

}  // namespace qor

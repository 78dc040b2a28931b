/*
 * Builds one list from a slot parameter's range and the names held by the exchange. init declares
 * parameter entry 0 as required and counted, so the list stays empty until that parameter is
 * active. A name change on the exchange arrives as update-slot-names and announces the list again.
 * getItemTexts writes each text together with its cache record, under the same index.
 */
#include "UI/CDynListAudioExportSlots.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CUIParam.h"
#include "UI/ListItemMarkup.h"

namespace qor {

CDynListAudioExportSlots::~CDynListAudioExportSlots() {
    mColorSwatch.unbind();
    mVizExchange.unbind();
}

CObject* CDynListAudioExportSlots::create() { return new CDynListAudioExportSlots; }

void CDynListAudioExportSlots::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "update-slot-names", CDynListAudioExportSlots, onUpdateSlotNames);
}

CError* CDynListAudioExportSlots::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mColorSwatch.bind(this, CString::empty, CString::empty, nullptr, "color-swatch");
    mColorSwatch.setRequired(true);
    mIsImport = getAttrBool("is-import");
    mVizExchange.bind(this, "ui.viz-exchange");
    mVizExchange.setRequired(true);
    mVizExchange.listen("export-slot-names-changed", "update-slot-names");
    isReady = false;
    ParamEntry& entry = params.findOrInsert(0)->value;
    entry = ParamEntry();
    entry.name = "ui-param-export-slot";
    entry.countsForReady = true;
    entry.isRequired = true;
    return nullptr;
}

CError* CDynListAudioExportSlots::onUpdateSlotNames() {
    if (CError* error = notifyListUpdated()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

void CDynListAudioExportSlots::getItemTexts(std::int32_t listId, CStringList& texts) {
    const auto* node = params.find(0);
    if (!isReady || !node || !node->value.isActive || !node->value.param) return;
    CUIParam* param = node->value.param;
    const auto lo = static_cast<std::int32_t>(std::round(param->getMinValue(0)));
    const auto hi = static_cast<std::int32_t>(std::round(param->getMaxValue(0)));
    CVizExchange* exchange = mVizExchange.find();
    // Counts emitted items rather than slots, because import form skips unnamed ones: with a range
    // of 0 to 3 and only slot 3 named, slot 0 is item 0 and slot 3 is item 1, whose value is 3.
    std::int32_t k = -1;
    for (std::int32_t i = lo; i <= hi; ++i) {
        if (i == 0) {
            itemInfo(listId, ++k).value = 0;
            texts.appendCString("---");
            continue;
        }
        // Slots count from 1 here but the exchange's keys count from 0, so slot 3 has its name
        // under key 2.
        const auto* named = exchange ? exchange->exportSlotNames.find(i - 1) : nullptr;
        const bool empty = !named || named->value.isEmpty();
        if (empty && mIsImport) continue;
        CDynListItemInfo& info = itemInfo(listId, ++k);
        info.value = i;
        // An unnamed slot shows just its number, and so does a named one when export form is asked
        // for compact texts.
        if ((compactTexts && !mIsImport) || empty) {
            texts.append(CString::fromInt(i));
            continue;
        }
        if (!mIsImport) info.isUnavailable = true;
        CString title;
        // Stays -1 when the name carries no opt1 option, and then no colour mark is added.
        std::int32_t color = -1;
        getItem(exchange, i - 1, title, &color, nullptr);
        // Slot names come from the audio side: shown literally.
        CString text = escapeMarkup(title);
        if (color >= 0) {
            CColorSwatch* swatch = mColorSwatch.find();
            text += " [IMG=is.button#Color:";
            if (swatch) text += swatch->getColor(color);
            text += "]";
        }
        texts.append(text);
    }
}

}  // namespace qor

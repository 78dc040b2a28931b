/*
 * Ties named parameter entries to the readiness of a list. Registration fills an entry's pointer
 * by name, the check in initChilds rejects a required entry that is still null, and activation and
 * deactivation both go through setParamActive, which recomputes isReady. A readiness flip or a
 * parameter change empties the item cache through notifyListUpdated and announces the list again.
 */
#include "UI/CDynListAudio.h"

#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CUIParam.h"
#include "UI/CVizExchange.h"

namespace qor {

CDynListAudio::~CDynListAudio() = default;

CError* CDynListAudio::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    for (const auto& node : params) {
        if (node.value.isRequired && !node.value.param)
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CDynListAudio_initChilds_NoParam Required UI parameter '%1' is not attached.",
                               node.value.name);
    }
    return nullptr;
}

// The first entry with the parameter's short name takes it; a parameter that no entry names is
// ignored.
void CDynListAudio::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    for (auto& node : params) {
        if (node.value.name == name) {
            node.value.param = param;
            return;
        }
    }
}

void CDynListAudio::onUIParamActivated(CUIParam* param) { CError::printAndDestroy(setParamActive(param, true)); }

void CDynListAudio::onUIParamDeactivated(CUIParam* param) { CError::printAndDestroy(setParamActive(param, false)); }

CError* CDynListAudio::onUIParamChanged(CUIParam* /*param*/, std::int32_t /*firstElement*/,
                                        std::int32_t /*elementCount*/) {
    if (CError* error = notifyListUpdated()) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

// Entries that do not count are passed over, so the result is true when none counts.
bool CDynListAudio::allCountedActive() const {
    for (const auto& node : params)
        if (node.value.countsForReady && !node.value.isActive) return false;
    return true;
}

CError* CDynListAudio::setParamActive(CUIParam* param, bool active) {
    const bool before = allCountedActive();
    for (auto& node : params)
        if (node.value.param == param) node.value.isActive = active;
    // Updated before the announcement, so a reader that asks for the list in response sees the new
    // state. With two counted parameters, activating the first keeps this false and stays silent;
    // the second flips it and announces.
    isReady = allCountedActive();
    if (isReady != before) {
        if (CError* error = notifyListUpdated()) return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

void CDynListAudio::getItem(CVizExchange* exchange, std::int32_t slot, CString& title, std::int32_t* option1,
                            std::int32_t* option2) {
    const auto* node = exchange ? exchange->exportSlotNames.find(slot) : nullptr;
    const CString text = node ? node->value : CString();
    title = text;
    if (option1) *option1 = -1;
    if (option2) *option2 = -1;
    CStringList pieces;
    // A name without a backquote stays whole as the title. The pieces Kick, opt1=5 and opt2=2 give
    // the title Kick and the options 5 and 2, each number starting after the five-character
    // prefix.
    text.split(pieces, '`', true, true);
    if (pieces.count() < 2) return;
    title = *pieces[0];
    for (std::int32_t i = 1; i < pieces.count(); ++i) {
        const CString& piece = *pieces[i];
        std::int32_t* target = piece.startsWith("opt1=") ? option1 : piece.startsWith("opt2=") ? option2 : nullptr;
        if (target) *target = CString(piece, 5, piece.length() - 5).toInt(-1);
    }
}

}  // namespace qor

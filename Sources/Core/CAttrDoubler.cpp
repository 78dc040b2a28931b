/*
 * Mirrors one attribute onto many other objects. init turns the space-separated "target" list into
 * parallel lists of objects and paths and keeps the "attr" name; each later call of the "value"
 * handler looks every path up again and writes the current text to the object found. The handler
 * does nothing until init has run through to its end.
 */
#include "Core/CAttrDoubler.h"

#include "Core/CError.h"

namespace qor {

CAttrDoubler::~CAttrDoubler() = default;

CObject* CAttrDoubler::create() { return new CAttrDoubler; }

void CAttrDoubler::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "value", CAttrDoubler, onValue);
}

CError* CAttrDoubler::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());

    mTargets.clear();
    mTargetPaths.clear();
    // Cleared before anything can fail and set only at the end, so an init that stops halfway, say
    // at the second of three names, leaves onValue inactive.
    mHasTargetAttr = false;
    CStringList pieces;
    getAttrString("target").split(pieces, ' ', true, true);
    if (pieces.count() == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           CString("@qorstr_CAttrDoubler_init_NoTargets No target objects specified."));
    }
    for (const CString* piece : pieces) {
        CObject* target = findObject(*piece);
        if (!target) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               CString("@qorstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found."),
                               *piece);
        }
        mTargets.append(target);
        mTargetPaths.append(*piece);
    }
    mTargetAttr = getAttrString("attr");
    mHasTargetAttr = true;
    return nullptr;
}

CError* CAttrDoubler::onValue(CAttrValue& /*value*/) {
    // A failed init may have left targets without the attribute name.
    if (!mHasTargetAttr) return nullptr;
    for (std::int32_t i = 0; i < mTargets.count; ++i) {
        CObject* target = findObject(*mTargetPaths[i]);
        if (!target) continue;  // released since
        mTargets[i] = target;
        const CString text = getAttrString("value");
        // The first target that refuses the text ends the loop: earlier targets already have it,
        // later ones keep what they had.
        if (CError* error = target->setAttribute(mTargetAttr, text, true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    return nullptr;
}

}  // namespace qor

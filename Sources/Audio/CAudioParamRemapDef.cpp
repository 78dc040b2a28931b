/*
 * Gathers pairs of parameter names from a definition element: one from its own "orig" and "new"
 * attributes, the others from the "value" texts of its "content" children. Each load starts by
 * dropping the old pairs, then appends in document order, and fails when a text is malformed or
 * when no pair results. The pairs are heap objects owned by the list, so they are deleted before a
 * new load and on destruction.
 */
#include "Audio/CAudioParamRemapDef.h"

#include "Core/CError.h"
#include "Core/CStringList.h"

namespace qor {

CObject* CAudioParamRemapDef::create() { return new CAudioParamRemapDef; }

CAudioParamRemapDef::~CAudioParamRemapDef() { freePairs(); }

void CAudioParamRemapDef::freePairs() {
    for (std::int32_t i = mPairs.count - 1; i >= 0; --i) delete mPairs[i];
    mPairs.clear();
}

void CAudioParamRemapDef::appendPair(const CString& origName, const CString& newName) {
    CPair* pair = new CPair;
    pair->origName = origName;
    pair->newName = newName;
    mPairs.append(pair);
}

CError* CAudioParamRemapDef::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    freePairs();

    const CString& origName = getAttrString("orig");
    const CString& newName = getAttrString("new");
    // An element with just one of the two attributes adds no pair here; that is an error only if
    // the children bring none either.
    if (!origName.isEmpty() && !newName.isEmpty()) appendPair(origName, newName);

    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (!child->getTag().equals("content")) continue;
        const CString text = child->getAttrString("value");
        if (text.isEmpty()) continue;
        if (CError* error = parseContent(text)) return error;
    }

    if (mPairs.count == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioParamRemapDef_init_NoRemapsDefined No remappings defined.");
    }
    return nullptr;
}

CError* CAudioParamRemapDef::parseContent(const CString& text) {
    // A ";" anywhere makes ";" the separator, so pairs may then carry blanks.
    const std::int32_t separator = text.find(";") >= 0 ? ';' : ' ';
    CStringList pieces;
    // The text "a b=c;d=e" holds a ";", so it splits into "a b=c" and "d=e" and the blank stays
    // part of the first name.
    text.split(pieces, separator, true, true);
    for (const CString* piece : pieces) {
        CStringList parts;
        piece->split(parts, '=', true, true);
        // A part that trims to nothing would name a parameter "".
        if (parts.count() != 2 || parts[0]->trim().isEmpty() || parts[1]->trim().isEmpty()) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CAudioParamRemapDef_init_InvalidRemap Invalid remapping string '%1' defined.",
                               text);
        }
        appendPair(parts[0]->trim(), parts[1]->trim());
    }
    return nullptr;
}

}  // namespace qor

/*
 * Keeps one text, passes it through the stream's string calls and clones by constructing a new
 * item from it.
 */
#include "Audio/CAudioParamDataItemString.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qor {

CAudioParamDataItemString::~CAudioParamDataItemString() = default;

CAudioParamDataItem* CAudioParamDataItemString::clone() const { return new CAudioParamDataItemString(mText); }

CError* CAudioParamDataItemString::save(COutputStream& stream) const {
    if (CError* err = stream.writeString(mText)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

// Not an exact inverse of save(): a text of one blank is written as it stands but loads empty,
// while two blanks survive.
CError* CAudioParamDataItemString::load(CInputStream& stream) {
    if (CError* err = stream.readString(mText)) return CError::add(err, QOR_ERR_LOC);
    // Writers that cannot store an empty text store a single blank instead.
    if (mText.length() == 1 && mText[0] == ' ') mText = CString::empty;
    return nullptr;
}

}  // namespace qor

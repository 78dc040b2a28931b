/*
 * Collects text in mBuffer and passes it on to mFile. The calls that change or close the file
 * flush first, so text still pending goes to the file it was written for. Errors are handed up
 * with a location added at each level.
 */
#include "Core/CTextWriter.h"

#include "Core/CError.h"
#include "Core/CFileBase.h"

namespace qor {

CTextWriter::~CTextWriter() {
    // A destructor cannot return an error, so it is printed and destroyed here; call close first
    // to receive it.
    if (CError* err = flush()) CError::printAndDestroy(CError::add(err, QOR_ERR_LOC));
}

CError* CTextWriter::flush() {
    if (mBuffer.fill() == 0) return nullptr;
    if (CError* err = mBuffer.flush()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CTextWriter::open(const CString& name) {
    if (CError* err = flush()) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = mFile.open(name, false)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = mBuffer.open(mFile)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CTextWriter::attach(CFileBase& file) {
    if (CError* err = flush()) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = mFile.inherit(file)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = mBuffer.open(mFile)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CTextWriter::writeText(const CString& text) {
    // The width of the string selects the overload: 32-bit characters for wide text, 8-bit ones
    // otherwise.
    CError* err = text.isWide() ? mBuffer.writeText(text.data32(), false) : mBuffer.writeText(text.c_str(), false);
    if (err) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CTextWriter::writeLine(const CString& text, bool addLineEnd) {
    if (CError* err = writeText(text)) return CError::add(err, QOR_ERR_LOC);
    if (addLineEnd) {
        // If this fails, the text before it has already been handed to the buffer.
        if (CError* err = writeText(mLineEnd)) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CTextWriter::close(bool truncate) {
    // A failing flush or truncate returns before mFile.close is reached.
    if (CError* err = flush()) return CError::add(err, QOR_ERR_LOC);
    if (truncate) {
        if (CError* err = mFile.truncate()) return CError::add(err, QOR_ERR_LOC);
    }
    if (CError* err = mFile.close()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor

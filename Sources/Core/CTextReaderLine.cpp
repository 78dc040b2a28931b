/*
 * Chooses the line reader for an encoding and connects it to the file and the buffer; after that,
 * readLine only checks that a file is open and forwards the call.
 */
#include "Core/CTextReaderLine.h"

#include <algorithm>

namespace qor {

CTextReaderLine::~CTextReaderLine() { delete mReader; }

CError* CTextReaderLine::open(const CString& path, std::int32_t encoding, std::int32_t bufferSize) {
    // The second test matters for a first call with encoding -1, which equals the initial
    // mEncoding.
    if (encoding != mEncoding || !mReader) {
        mEncoding = encoding;
        delete mReader;
        switch (encoding) {
            case kEncodingUTF8:
                mReader = new CLineReaderUTF8();
                break;
            case kEncodingASCII:
                mReader = new CLineReaderASCII();
                break;
            case kEncoding16:
                mReader = new CLineReader16();
                break;
            default:
                mReader = new CLineReader32();
                break;
        }
    }
    // Resized before attach, which takes the buffer's data pointer; a bufferSize of 4 gives 16
    // bytes.
    mBuffer.resize(std::max(bufferSize, kMinBufferBytes));
    if (CError* err = mFile.open(path, false)) return CError::add(err, QOR_ERR_LOC);
    mReader->attach(&mFile, &mBuffer);
    return nullptr;
}

CError* CTextReaderLine::readLine(CString& line, std::int32_t& terminator) {
    // open sets mReader before it opens the file, so mReader alone does not prove that a file is
    // open.
    if (!mReader || mFile.getDescriptor() < 0) {
        line = CString::empty;
        terminator = 0;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CTextReaderLine_readLine_NotOpen No file is open for reading lines.");
    }
    if (CError* err = mReader->readLine(line, terminator)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor

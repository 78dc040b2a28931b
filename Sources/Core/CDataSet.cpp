/*
 * Connects a data set's virtual read and write to concrete streams. Loading goes through a
 * resource reader or a reader over memory. Saving goes through a buffered stream into a file, or
 * into an in-memory sequence that is then moved to the caller's buffer. A failure returns at once,
 * with a location line added to its record.
 */
#include "Core/CDataSet.h"

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CFileReplacer.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputBufStream.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {

CDataSet::~CDataSet() = default;

CError* CDataSet::load(const CString& name) {
    CResourceReader reader;
    if (CError* err = reader.open(name)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = read(reader)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CDataSet::loadFromMemory(const CByteBuffer& buffer) {
    CMemoryReader reader(buffer.data(), buffer.size());
    if (CError* err = read(reader)) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CDataSet::saveToFile(const CString& name) const {
    // Standard output and standard error have no file to rename over, so they are written
    // directly; close is called explicitly so that its error reaches the caller.
    if (name == "*" || name == "*e") {
        CFileWriter writer;
        if (CError* err = writer.open(name, false)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = writeInto(writer)) return CError::add(err, QOR_ERR_LOC);
        if (CError* err = writer.close()) return CError::add(err, QOR_ERR_LOC);
        return nullptr;
    }
    CFileReplacer replacer;
    if (CError* err = replacer.open(name)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = writeInto(replacer.writer())) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = replacer.commit()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CDataSet::writeInto(CFileWriter& writer) const {
    COutputBufStream buffered;
    if (CError* err = buffered.open(writer)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = write(buffered)) return CError::add(err, QOR_ERR_LOC);
    // Bytes still held in the buffer would otherwise miss the file, so this must come before the
    // caller closes or commits the writer.
    if (CError* err = buffered.flush()) return CError::add(err, QOR_ERR_LOC);
    return nullptr;
}

CError* CDataSet::saveToBuffer(CByteBuffer& buffer) const {
    CWriteSeqBuffer sequence;
    if (CError* err = write(sequence)) return CError::add(err, QOR_ERR_LOC);
    sequence.moveToBuffer(buffer);
    return nullptr;
}

}  // namespace qor

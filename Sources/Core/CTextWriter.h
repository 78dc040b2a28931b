#pragma once
// Writes text files line by line as UTF-8 through a buffered stream over a
// file it opens by name or takes over from another open file. One thread;
// the writer owns its file and buffer, and flushes them when destroyed.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CFileWriter.h"
#include "Core/COutputBufStream.h"
#include "Core/CString.h"

namespace qor {

class CError;
class CFileBase;

class CTextWriter : public CCheckedObject {
public:
    CTextWriter() : mLineEnd("\n") {}
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;
    // Flushes; a failure can only be logged here.
    ~CTextWriter();

    // Flushes, then writes `name` from its start (created when missing,
    // emptied otherwise).
    [[nodiscard]] CError* open(const CString& name);
    // Flushes, then takes over the descriptor of the open, writable `file`
    // (with its lock), positioned at its start.
    [[nodiscard]] CError* attach(CFileBase& file);
    // The text as UTF-8 without terminator, and the line end when asked.
    [[nodiscard]] CError* writeLine(const CString& text, bool addLineEnd);
    // Flushes, cuts the file at the current position when asked, closes it
    // (which releases a lock).
    [[nodiscard]] CError* close(bool truncate);
    // Hands the buffered bytes to the file.
    [[nodiscard]] CError* flush();

    void setLineEnd(const CString& lineEnd) { mLineEnd = lineEnd; }
    const CString& getLineEnd() const { return mLineEnd; }
    CFileWriter& file() { return mFile; }

private:
    [[nodiscard]] CError* writeText(const CString& text);

    CString mLineEnd;
    CFileWriter mFile;
    COutputBufStream mBuffer;
};

}  // namespace qor

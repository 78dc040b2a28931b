#pragma once
// The failure report of the framework: a list of lines that reads like a
// stack trace, causes on top. Whoever holds the pointer owns the record; a
// null pointer means success. Used by one thread at a time.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

// Source location arguments of CError::add: the file as the build records it
// (relative to the repository root) and the line.
#define QOR_ERR_LOC __FILE__, __LINE__

namespace qor {

class CError : public CCheckedObject {
public:
    // Longest line print() hands to the log, in bytes.
    static constexpr std::int32_t kMaxPrintedLine = 1023;

    // Adds to `error` (a new record when null): when `message` is not empty
    // its formatted text as a line (an identifier "@..." up to the first blank
    // is cut off, %1 to %5 take the arguments), or an empty first line when
    // the record would otherwise start without a message; then the location
    // line "path( line )" or "path( line ) // context". Returns the record.
    [[nodiscard]] static CError* add(CError* error, const char* sourcePath, std::int32_t line,
                                     const CString& context = CString::empty,
                                     const CString& message = CString::empty,
                                     const CString& arg1 = CString::empty, const CString& arg2 = CString::empty,
                                     const CString& arg3 = CString::empty, const CString& arg4 = CString::empty,
                                     const CString& arg5 = CString::empty);

    // Every line to the log (narrowed to 8 bits, cut to 1023 bytes); the
    // record stays. A null record prints nothing.
    static void print(const CError* error);
    // A blank line, then every line in UTF-8, to standard output.
    static void printToStdout(const CError* error);
    // Every line followed by a line feed.
    static CString getText(const CError* error);
    // Clears `out`; with a record, fills it with every line (allLines) or the
    // first line only, each followed by a line feed, and frees the record.
    // True when a record was passed.
    static bool takeText(CError* error, CString& out, bool allLines);
    // Frees the record and its lines; null is allowed.
    static void destroy(CError* error);
    // What a caller that cannot pass a record on does with it: print, free.
    static void printAndDestroy(CError* error) {
        print(error);
        destroy(error);
    }

    const CStringList& lines() const { return mLines; }
    std::int32_t lineCount() const;
    const CString& line(std::int32_t index) const;

private:
    CError() = default;
    ~CError() = default;

    CStringList mLines;
};

}  // namespace qor

#pragma once
// Table of text cells exchanged with the user as CSV files (curve-editor
// points, spectra): loads ','/';' separated lines with quotes and '#'
// comments, sorts by a numeric column, writes ';' separated UTF-8. One
// thread; owns its rows and cells; callers keep tables as local values.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Core/CStringList.h"

namespace qor {

class CError;
class COutputStream;
class CString;

class CCSVTable : public CCheckedObject {
public:
    // Lines are read through a buffer of this many bytes.
    static constexpr std::int32_t kReadBufferBytes = 0x4000;

    CCSVTable() = default;
    CCSVTable(const CCSVTable&) = delete;
    CCSVTable& operator=(const CCSVTable&) = delete;
    ~CCSVTable();

    // Appends one row per line of the file, the last line also without a
    // line feed. A file that is valid UTF-8 is read as UTF-8 (a leading byte
    // order mark is dropped); any other file byte by byte, each byte one
    // character. Rows read before an error stay.
    [[nodiscard]] CError* load(const CString& path);
    // Appends the row of one line of text (without its line end); from
    // `start` on, so a caller can pass over a mark.
    void addLine(const CString& line, std::int32_t start = 0);
    // A new empty row for the caller to fill; the table owns it.
    CStringList* addRow();
    // Orders the rows by the number in `column` (0 where the cell is missing
    // or no number); rows with equal keys keep their order. Row pointers
    // stay valid.
    void sortRows(std::int32_t column, bool ascending);
    // Every row as a line of cells separated by ';' and ended by CR LF; cells
    // holding '"', ',', ';' or '#' (or starting with U+FEFF) are quoted.
    // Stops at the first failure.
    [[nodiscard]] CError* write(COutputStream& stream) const;

    std::int32_t rowCount() const { return mRowCount; }
    // In file order; no range test.
    CStringList* row(std::int32_t index) const { return mRows.data[index]; }

private:
    CPoolArray<CStringList*> mRows;  // 8 rows inline
    std::int32_t mRowCount = 0;
};

}  // namespace qor

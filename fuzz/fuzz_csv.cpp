// The CSV loader over a file of any bytes. A loaded table written out and
// loaded again must give the same cells, and writing that gives the same
// bytes; sorting any column must keep every row. The same file is also read
// through each line reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CTextReaderLine.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CCSVTable.h"
#include "ScratchFuzzSupport.h"

using namespace qor;

namespace {

// The name is built on the first call and kept for the whole process, so every input goes through
// the same file and the helpers below need no path argument.
const std::string& scratchPath() {
    static const std::string path = fuzz::scratchPath("csv") + ".csv";
    return path;
}

void putFile(const void* data, std::size_t size) { fuzz::putFile(scratchPath(), data, size); }

// A load error ends the run even for the raw input, since the loader has to accept any bytes as
// some table.
void mustLoad(CCSVTable& table) {
    if (CError* err = table.load(scratchPath().c_str())) {
        CError::printToStdout(err);
        std::abort();
    }
}

void writeOut(const CCSVTable& table, CByteBuffer& bytes) {
    CWriteSeqBuffer out;
    if (CError* err = table.write(out)) {
        CError::printToStdout(err);
        std::abort();
    }
    out.moveToBuffer(bytes);
}

// Cell counts are compared before the cells, so rows of unequal length are told apart without
// indexing past the shorter one.
bool sameCells(const CCSVTable& a, const CCSVTable& b) {
    if (a.rowCount() != b.rowCount()) return false;
    for (std::int32_t r = 0; r < a.rowCount(); ++r) {
        const CStringList& x = *a.row(r);
        const CStringList& y = *b.row(r);
        if (x.count() != y.count()) return false;
        for (std::int32_t i = 0; i < x.count(); ++i)
            if (!(*x[i] == *y[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    const fuzz::CScratchFile scratch(scratchPath());
    putFile(data, size);

    for (std::int32_t encoding = 0; encoding < 4; ++encoding) {
        CTextReaderLine lines;
        // The last argument varies between 16 and 55 with the input size: 100 bytes give 16 + 20 =
        // 36.
        if (CError* err = lines.open(scratchPath().c_str(), encoding, 16 + (size % 40))) std::abort();
        CString line;
        // Three bytes holding three line feeds need four calls: three return 10 and the last
        // returns 0. The bound allows one call more than that, so a reader that never reports the
        // end aborts instead of looping.
        for (std::size_t i = 0; i <= size + 1; ++i) {
            std::int32_t terminator = -1;
            if (CError* err = lines.readLine(line, terminator)) std::abort();
            if (terminator == 0) break;
            if (terminator != 10 || i == size + 1) std::abort();
        }
    }

    CCSVTable first;
    mustLoad(first);
    CByteBuffer written;
    writeOut(first, written);

    // This replaces the raw input on disk, so the second table loads the written form.
    putFile(written.data(), static_cast<std::size_t>(written.size()));
    CCSVTable second;
    mustLoad(second);
    if (!sameCells(first, second)) std::abort();
    CByteBuffer again;
    writeOut(second, again);
    if (again.size() != written.size() ||
        std::memcmp(again.data(), written.data(), static_cast<std::size_t>(written.size())) != 0)
        std::abort();

    // Sorting comes last because it reorders the table compared above. The column is 0 to 3,
    // whatever the row widths.
    const std::int32_t rows = first.rowCount();
    first.sortRows(size > 0 ? data[0] % 4 : 0, size > 1 && (data[1] & 1));
    if (first.rowCount() != rows) std::abort();
    return 0;
}

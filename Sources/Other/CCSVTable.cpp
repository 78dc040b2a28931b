/*
 * Reads delimited text into rows of cells, sorts the rows by a numeric column and writes them
 * back. load() goes through the file twice: once to decide whether all of it is valid UTF-8, then
 * line by line with the encoding chosen, each line split by addLine(). The table owns its rows
 * through raw pointers, so sorting only reorders pointers. write() quotes cells by the rules
 * addLine() undoes, so a change to one needs a matching change to the other.
 */
#include "Other/CCSVTable.h"

#include <algorithm>
#include <cmath>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/CTextReaderLine.h"

namespace qor {

namespace {

// Strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF), fed
// in pieces of any size.
class CUTF8Check {
public:
    // The state lives in members, so a character may straddle two calls. mNeed counts the
    // continuation bytes still due; mLow and mHigh bound the next one.
    void feed(const unsigned char* p, std::int32_t n) {
        for (std::int32_t i = 0; i < n && mValid; ++i) {
            const unsigned b = p[i];
            if (mNeed == 0) {
                if (b < 0x80) continue;
                mLow = 0x80;
                mHigh = 0xBF;
                // C0 and C1 are left out because they could only encode values below 0x80.
                if (b >= 0xC2 && b <= 0xDF) {
                    mNeed = 1;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    mNeed = 2;
                    // The narrower bounds apply to the second byte only: E0 80 would be overlong,
                    // ED A0 a surrogate, F0 80 overlong again and F4 90 past U+10FFFF.
                    if (b == 0xE0) mLow = 0xA0;
                    if (b == 0xED) mHigh = 0x9F;
                } else if (b >= 0xF0 && b <= 0xF4) {
                    mNeed = 3;
                    if (b == 0xF0) mLow = 0x90;
                    if (b == 0xF4) mHigh = 0x8F;
                } else {
                    mValid = false;
                }
            } else if (b < mLow || b > mHigh) {
                mValid = false;
            } else {
                mLow = 0x80;
                mHigh = 0xBF;
                --mNeed;
            }
        }
    }
    // Text that stops in the middle of a character is not valid, though failed() does not report
    // it.
    bool valid() const { return mValid && mNeed == 0; }
    bool failed() const { return !mValid; }

private:
    int mNeed = 0;
    unsigned mLow = 0x80;
    unsigned mHigh = 0xBF;
    bool mValid = true;
};

// A single bad sequence decides for the whole file: E9 followed by a comma fails, as a
// continuation byte was due. Empty and pure ASCII files count as UTF-8.
CError* isUTF8File(const CString& path, bool& utf8) {
    utf8 = false;
    CFileReader file;
    if (CError* err = file.open(path, false)) return CError::add(err, QOR_ERR_LOC);
    CByteBuffer buffer;
    buffer.alloc(CCSVTable::kReadBufferBytes);
    CUTF8Check check;
    for (;;) {
        // Passes the room in and gets the bytes read back, so it is set anew in each round.
        std::int32_t count = buffer.size();
        if (CError* err = file.read(buffer.data(), &count)) return CError::add(err, QOR_ERR_LOC);
        if (count <= 0) break;
        check.feed(buffer.data(), count);
        if (check.failed()) break;
    }
    utf8 = check.valid();
    return nullptr;
}

void appendTo(CString& cell, std::int32_t c) {
    if (c >= 0 && c < 256 && !cell.isWide())
        cell.appendChar(static_cast<char>(c));
    else
        cell.appendCodePoint(c);
}

bool contains(const CString& text, const char* characters) {
    for (std::int32_t i = 0; i < text.length(); ++i)
        for (const char* c = characters; *c; ++c)
            if (text[i] == *c) return true;
    return false;
}

}  // namespace

CCSVTable::~CCSVTable() {
    for (std::int32_t i = mRowCount - 1; i >= 0; --i) delete mRows.data[i];
    mRowCount = 0;
    mRows.release();
}

// The table keeps ownership of the row returned. Growing the array moves only pointers, so rows
// handed out earlier stay where they are.
CStringList* CCSVTable::addRow() {
    if (mRowCount == mRows.capacity) mRows.reserve(CPoolArray<CStringList*>::grown(mRows.capacity));
    CStringList* row = new CStringList();
    mRows.data[mRowCount++] = row;
    return row;
}

// Quotes may open and close anywhere in a cell and are not kept. The line a;"x""y";b # note gives
// the cells a, x"y and b: the second quote after x finds justClosed set, adds one quote and
// reopens the quoted part.
void CCSVTable::addLine(const CString& line, std::int32_t start) {
    CStringList* row = nullptr;
    CString cell;
    bool inQuotes = false;
    bool justClosed = false;
    for (std::int32_t i = std::max(start, 0); i < line.length(); ++i) {
        const std::int32_t c = line[i];
        if (c == '"') {
            if (inQuotes) {
                inQuotes = false;
                justClosed = true;
            } else {
                // A doubled quote inside a quoted part stands for one quote.
                if (justClosed) cell.appendChar('"');
                justClosed = false;
                inQuotes = true;
            }
            continue;
        }
        justClosed = false;
        if (!inQuotes) {
            // Outside quotes the rest of the line is a comment; the cell before it is still added
            // below.
            if (c == '#') break;
            if (c == ',' || c == ';') {
                if (!row) row = addRow();
                // Trimming comes after the quotes are gone, so it applies to quoted and unquoted
                // cells alike.
                row->append(cell.trim());
                cell = CString::empty;
                continue;
            }
        }
        appendTo(cell, c);
    }
    // No separator was met. Each line therefore gives a row of at least one cell, even a blank
    // line or one holding only a comment.
    if (!row) row = addRow();
    row->append(cell.trim());
}

// Rows are added after those already in the table, and rows read before an error stay.
CError* CCSVTable::load(const CString& path) {
    bool utf8 = false;
    if (CError* err = isUTF8File(path, utf8)) return CError::add(err, QOR_ERR_LOC);
    CTextReaderLine reader;
    if (CError* err = reader.open(path, utf8 ? CTextReaderLine::kEncodingUTF8 : CTextReaderLine::kEncodingASCII,
                                  kReadBufferBytes))
        return CError::add(err, QOR_ERR_LOC);
    CString line;
    for (bool first = true;; first = false) {
        std::int32_t terminator = 0;
        if (CError* err = reader.readLine(line, terminator)) return CError::add(err, QOR_ERR_LOC);
        // A byte order mark is skipped only at the very start of a UTF-8 file; with nothing after
        // it and no line end, the file gives no row.
        const std::int32_t start = first && utf8 && line.length() > 0 && line[0] == 0xFEFF ? 1 : 0;
        // The text after the last line feed is a line of its own unless it is empty.
        if (terminator == 0 && line.length() <= start) break;
        addLine(line, start);
        // No terminator means the text has ended. Two lines give two rows whether or not the
        // second ends in a line feed.
        if (terminator == 0) break;
    }
    return nullptr;
}

// Parses each key once, then sorts index and key pairs. A missing cell or one that is not a number
// counts as 0, so a row of headings moves to wherever 0 falls. Rows with equal keys keep their
// order in both directions, which is why descending has its own comparison instead of a reversal.
void CCSVTable::sortRows(std::int32_t column, bool ascending) {
    if (mRowCount <= 1) return;
    struct CKey {
        std::int32_t index;
        double key;
    };
    CPoolArray<CKey> keys;  // 4 inline
    keys.reserve(mRowCount);
    for (std::int32_t i = 0; i < mRowCount; ++i) {
        const CStringList* row = mRows.data[i];
        double key = 0.0;
        if (column >= 0 && column < row->count()) {
            const CString& cell = *row->item(column);
            bool ok = false;
            const double v = cell.isWide() ? parseDoubleWide(cell.data32(), &ok) : parseDouble(cell.c_str(), &ok);
            // A NaN key would break the strict ordering std::stable_sort requires, so it stays 0.
            if (ok && !std::isnan(v)) key = v;
        }
        keys.data[i] = CKey{i, key};
    }
    if (ascending)
        std::stable_sort(keys.data, keys.data + mRowCount, [](const CKey& a, const CKey& b) { return a.key < b.key; });
    else
        std::stable_sort(keys.data, keys.data + mRowCount, [](const CKey& a, const CKey& b) { return a.key > b.key; });
    // The new order is gathered in a second array, since writing in place would overwrite pointers
    // still to be read.
    CPoolArray<CStringList*> sorted;
    sorted.reserve(mRowCount);
    for (std::int32_t i = 0; i < mRowCount; ++i) sorted.data[i] = mRows.data[keys.data[i].index];
    std::copy(sorted.data, sorted.data + mRowCount, mRows.data);
}

CError* CCSVTable::write(COutputStream& stream) const {
    for (std::int32_t r = 0; r < mRowCount; ++r) {
        const CStringList* row = mRows.data[r];
        CString line;
        for (std::int32_t i = 0; i < row->count(); ++i) {
            const CString& cell = *row->item(i);
            if (i > 0) line.appendChar(';');
            // Quotes are doubled inside a quoted cell: x"y is written as "x""y". This case comes
            // first because the next one copies the cell unchanged, and it also covers a cell that
            // holds separators as well.
            if (contains(cell, "\"")) {
                line.appendChar('"');
                for (std::int32_t k = 0; k < cell.length(); ++k) {
                    if (cell[k] == '"') line.appendChar('"');
                    appendTo(line, cell[k]);
                }
                line.appendChar('"');
            } else if (contains(cell, ",;#") || (cell.length() > 0 && cell[0] == 0xFEFF)) {
                // A leading U+FEFF would read back as a byte order mark.
                line.appendChar('"');
                line += cell;
                line.appendChar('"');
            } else {
                line += cell;
            }
        }
        line += "\r\n";
        // The overload follows the line's storage, and no closing 0 is asked for, as it would end
        // up between the lines.
        CError* err = line.isWide() ? stream.writeText(line.data32(), false) : stream.writeText(line.c_str(), false);
        if (err) return CError::add(err, QOR_ERR_LOC);
    }
    return nullptr;
}

}  // namespace qor

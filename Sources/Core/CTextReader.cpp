/*
 * Turns a byte buffer, filled from a file or from memory, into characters and then into names,
 * words and quoted strings. Characters pass through three layers: a decoder chosen by encoding,
 * readCharRaw, which tracks positions and drops carriage returns, leading blanks and hidden line
 * feeds, and readChar, which removes comments and resolves escapes. The token methods sit on
 * readChar and hand back the character that ended a token through a push-back stack. The layers
 * share the blank, line feed and raw-mode flags, so a method that changes them for its own work
 * restores them when it succeeds. A character value of 0 means the end.
 */
#include "Core/CTextReader.h"

#include <cstring>

#include "Core/AsciiChars.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/Utf8Lead.h"

namespace qor {

namespace {

inline int hexDigit(std::int32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}


}  // namespace

CTextReader::CTextReader() = default;

CTextReader::~CTextReader() = default;

CError* CTextReader::open(CFileReader& file, bool rawMode, std::int32_t encoding) {
    mName = file.getName();
    std::int32_t size = 0;
    if (CError* err = file.getSizeInt(size)) return CError::add(err, QOR_ERR_LOC);
    if (CError* err = mContent.allocOrFail(size)) return CError::add(err, QOR_ERR_LOC);
    if (size > 0) {
        if (CError* err = file.read(mContent.data(), size)) {
            mContent.alloc(0);
            return CError::add(err, QOR_ERR_LOC);
        }
    }
    // Comes last because start() takes the cursor and the byte count from the filled buffer; after
    // a failure it is not reached.
    start(rawMode, encoding);
    return nullptr;
}

void CTextReader::openText(const CString& name, const void* bytes, std::int32_t size, bool rawMode,
                           std::int32_t encoding) {
    mName = name;
    // A null pointer or a negative size is taken as an empty text, whose first read gives the end.
    if (size < 0 || !bytes) size = 0;
    mContent.assign(bytes, size);
    start(rawMode, encoding);
}

void CTextReader::start(bool rawMode, std::int32_t encoding) {
    mRawMode = rawMode;
    switch (encoding) {
        case kEncodingUTF8:
            mDecode = &CTextReader::decodeUTF8;
            break;
        case kEncoding32:
            mDecode = &CTextReader::decode32;
            break;
        case kEncoding8:
            mDecode = &CTextReader::decode8;
            break;
        // Any other encoding value selects 16-bit units.
        default:
            mDecode = &CTextReader::decode16;
            break;
    }
    mCursor = mContent.data();
    mLeft = mContent.size();
    mSkipBlanks = true;
    mLine = 1;
    // The column is raised before a character is returned, so the first one gets column 1.
    mColumn = 0;
    mLineFeedPending = false;
    mLineStart = true;
    mInDirective = false;
    mSkipNextLineFeed = true;
    // Reading starts with line feeds hidden; the token methods make them visible for their own
    // duration and then return to the caller's setting.
    mLineFeedsHidden = true;
    mEscaped = false;
    mFirstOnLine = false;
    mPushedCount = 0;
}

// ---- Decoders --------------------------------------------------------------------
// Each returns 0 when it has no character to give; a NUL in the text ends the
// input there (readCharRaw then makes the end final).

std::int32_t CTextReader::decodeUTF8() {
    while (mLeft > 0) {
        const unsigned lead = mCursor[0];
        if (lead < 0x80) {
            // The cursor stays on the NUL; readCharRaw then sets the remaining count to 0, which
            // keeps later calls from going on.
            if (lead == 0) return 0;
            ++mCursor;
            --mLeft;
            return static_cast<std::int32_t>(lead);
        }
        int extra;
        std::int32_t c;
        if (!decodeUtf8Lead(lead, extra, c)) {
            ++mCursor;  // a stray byte
            --mLeft;
            continue;
        }
        // The lead byte is counted in mLeft, so a character needs extra + 1 bytes. With extra 2
        // and only 2 bytes left, 2 <= 2 ends the text.
        if (mLeft <= extra) return 0;  // cut short by the end: nothing taken
        // Each further byte adds six bits. For E2 82 AC the lead leaves 2, then 2 * 64 + 2 = 130,
        // then 130 * 64 + 44 = 8364, which is U+20AC.
        for (int i = 1; i <= extra; ++i) c = (c << 6) | static_cast<std::int32_t>(mCursor[i] & 0x3F);
        mCursor += extra + 1;
        mLeft -= extra + 1;
        return c;
    }
    return 0;
}

std::int32_t CTextReader::decode8() {
    if (mLeft <= 0) return 0;
    --mLeft;
    return *mCursor++;
}

// The low byte comes first, so 41 00 gives 65. Each unit is returned by itself, with no joining of
// surrogate pairs, and a single byte left over counts as the end.
std::int32_t CTextReader::decode16() {
    if (mLeft < 2) return 0;
    const std::int32_t c = mCursor[0] | mCursor[1] << 8;
    mCursor += 2;
    mLeft -= 2;
    return c;
}

// Low byte first as well; one to three bytes left over count as the end.
std::int32_t CTextReader::decode32() {
    if (mLeft < 4) return 0;
    const std::uint32_t c = static_cast<std::uint32_t>(mCursor[0]) | static_cast<std::uint32_t>(mCursor[1]) << 8 |
                            static_cast<std::uint32_t>(mCursor[2]) << 16 | static_cast<std::uint32_t>(mCursor[3]) << 24;
    mCursor += 4;
    mLeft -= 4;
    return static_cast<std::int32_t>(c);
}

// ---- Characters --------------------------------------------------------------------

std::int32_t CTextReader::readCharRaw() {
    for (;;) {
        std::int32_t c;
        // Pushed characters come back last in, first out, with their own position. They run
        // through the same blank and line feed rules below as fresh ones, so a pushed line feed
        // can still be dropped if line feeds have been hidden meanwhile.
        if (mPushedCount > 0) {
            const CPushed& e = mPushed.data[--mPushedCount];
            c = static_cast<std::int32_t>(e.c);
            mLine = e.line;
            mColumn = e.column;
            mLineStart = e.firstOnLine != 0;
            if (c == 0) return 0;
        } else {
            c = (this->*mDecode)();
            if (c == 0) {
                mLeft = 0;  // nothing after a NUL is ever read
                return 0;
            }
            // The line number rises only with the character after a line feed, so the line feed
            // itself still reports the line it ends. In "a", line feed, "b" the positions are 1:1,
            // 1:2 and 2:1.
            if (mLineFeedPending) {
                ++mLine;
                mColumn = 1;
                mLineFeedPending = false;
            } else {
                ++mColumn;
            }
        }
        // Dropping carriage returns makes both common line endings look alike to the callers; the
        // column has already counted them.
        if (c == 13) continue;
        mFirstOnLine = mLineStart;
        if (c == 9) {
            // Rounds the column up to a multiple of 4: a tab at column 1 moves to 4, so the next
            // character is at 5. A tab that was pushed back is already on a multiple and does not
            // move again.
            mColumn += (0u - mColumn) & 3;
            if (mSkipBlanks) continue;
            mLineStart = false;
            return c;
        }
        if (c == 10) {
            mLineFeedPending = true;
            mLineStart = true;
            mSkipBlanks = true;
            const bool drop = mSkipNextLineFeed;
            // The skip flag works for one line feed and then falls back to the general setting.
            // That lets a line continuation drop a single line feed while the others stay visible.
            mSkipNextLineFeed = mLineFeedsHidden;
            if (drop) continue;
            return c;
        }
        if (mSkipBlanks && c == ' ') continue;
        mSkipBlanks = false;
        mLineStart = false;
        return c;
    }
}

// Stores the current position with the character, so it must be called before the position is
// changed or another character is read.
void CTextReader::pushBackChar(std::int32_t c) {
    if (mPushedCount == mPushed.capacity) mPushed.reserve(CPoolArray<CPushed>::grown(mPushed.capacity));
    mPushed.data[mPushedCount++] = CPushed{static_cast<std::uint32_t>(c), mLine, mColumn, mFirstOnLine};
}

// The line argument is the source line of the check that failed, passed by the caller for the
// error record; the position in the text comes from `at`.
CError* CTextReader::positionError(const char* message, const CPos& at, std::int32_t line) const {
    return CError::add(nullptr, __FILE__, line, CString::empty, message, mName, CString::fromInt64(at.line),
                       CString::fromInt64(at.column));
}

CError* CTextReader::readChar(std::int32_t& out) {
    for (;;) {
        const std::int32_t c = readCharRaw();
        if (c == '/' && !mRawMode && !mInDirective) {
            const CPos slash = getPos();
            const bool firstOnLine = mFirstOnLine;
            const bool hidden = mLineFeedsHidden;
            // The line feed must be seen here, because it is what ends a line comment; while
            // hidden it would be dropped and the comment would run on to the end of the text.
            setLineFeedsVisible(true);
            const std::int32_t d = readCharRaw();
            if (d == '/') {
                const std::int32_t e = readCharRaw();
                if (e == '$') {
                    // While this is set, readChar treats '/' as an ordinary character, so a
                    // directive handler that calls it does not enter comment handling again.
                    mInDirective = true;
                    if (CError* err = onDirective()) return CError::add(err, QOR_ERR_LOC);
                    mInDirective = false;
                } else if (e != '\n') {
                    for (std::int32_t x = e; x != 0 && x != '\n';) x = readCharRaw();
                }
                // The comment has consumed its own line feed, so the caller does not get it even
                // when line feeds are visible.
                mSkipNextLineFeed = mLineFeedsHidden = hidden;
                continue;
            }
            if (d == '*') {
                if (CError* err = skipCommentBlock(slash)) return CError::add(err, QOR_ERR_LOC);
                mSkipNextLineFeed = mLineFeedsHidden = hidden;
                continue;
            }
            mSkipNextLineFeed = mLineFeedsHidden = hidden;
            // A lone '/': the character after it goes back first, with its own position, and only
            // then is the position of the slash restored for the caller's getPos(). Swapping the
            // two steps would file the next character under the slash's position.
            pushBackChar(d);
            mLine = slash.line;
            mColumn = slash.column;
            mFirstOnLine = firstOnLine;
            mEscaped = false;
            out = '/';
            return nullptr;
        }
        if (c != '\\') {
            mEscaped = false;
            out = c;
            return nullptr;
        }

        const CPos backslash = getPos();
        const bool skipNext = mSkipNextLineFeed;
        const bool hidden = mLineFeedsHidden;
        setLineFeedsVisible(true);
        const std::int32_t x = readCharRaw();
        mSkipNextLineFeed = skipNext;
        mLineFeedsHidden = hidden;
        // Lets parseStr tell an escaped quote from a closing one. After a continuation the loop
        // reads on, and the next ordinary character clears it again.
        mEscaped = true;
        switch (x) {
            case 0:
                return positionError("@qorstr_CTextReader_readChar_PrematureEOF Premature end of file (file '%1', "
                                     "line %2, pos %3).",
                                     backslash, __LINE__);
            case ' ':
            case '\t':
                // A line continuation: the line feed ending this line goes.
                mSkipNextLineFeed = true;
                continue;
            case '\n':
                // The escaped line feed only joins the two lines.
                continue;
            case 'b':
                out = 8;
                return nullptr;
            case 'n':
                out = 10;
                return nullptr;
            case 'r':
                out = 13;
                return nullptr;
            case 't':
                out = 9;
                return nullptr;
            case 'x':
            case 'u':
            case 'U': {
                std::uint32_t value = 0;
                if (CError* err = readHex(x == 'x' ? -1 : (x == 'u' ? 4 : 8), value, backslash))
                    return CError::add(err, QOR_ERR_LOC);
                out = static_cast<std::int32_t>(value);
                mEscaped = true;
                return nullptr;
            }
            default:
                out = x;
                return nullptr;
        }
    }
}

// Entered after the opening slash and star, and reads a new character first, so the star of the
// opening cannot also serve as the closing one. Comments do not nest.
CError* CTextReader::skipCommentBlock(const CPos& start) {
    std::int32_t c = readCharRaw();
    for (;;) {
        if (c == 0)
            return positionError("@qorstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment (file "
                                 "'%1', line %2, pos %3).",
                                 start, __LINE__);
        if (c != '*') {
            c = readCharRaw();
            continue;
        }
        do c = readCharRaw();
        while (c == '*');
        if (c == '/') {
            mSkipBlanks = true;
            return nullptr;
        }
    }
}

CError* CTextReader::readHex(std::int32_t digits, std::uint32_t& value, const CPos& escape) {
    value = 0;
    std::int32_t count = 0;
    for (;;) {
        if (digits > 0 && count == digits) return nullptr;
        const std::int32_t c = readCharRaw();
        const int d = hexDigit(c);
        if (d < 0) {
            if (digits > 0)
                return positionError("@qorstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file "
                                     "'%1', line %2, pos %3).",
                                     escape, __LINE__);
            // The open-ended form stops at the first character that is no digit and gives it back.
            // For \x41g the value goes 4, then 4 * 16 + 1 = 65, and 'g' is read next.
            pushBackChar(c);
            if (count == 0)
                return positionError("@qorstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file '%1', "
                                     "line %2, pos %3).",
                                     escape, __LINE__);
            return nullptr;
        }
        value = value * 16 + static_cast<std::uint32_t>(d);
        ++count;
    }
}

// ---- Tokens ------------------------------------------------------------------------

CError* CTextReader::parseId(CString& name, CPos* pos, std::int32_t extra1, std::int32_t extra2) {
    name = CString::empty;
    const bool hidden = mLineFeedsHidden;
    setLineFeedsVisible(true);
    mSkipBlanks = true;
    for (;;) {
        std::int32_t c;
        if (CError* err = readChar(c)) return CError::add(err, QOR_ERR_LOC);
        const CPos at = getPos();
        // Overwritten until the name has a character, so it ends up as the position of the first
        // one.
        if (name.isEmpty() && pos) *pos = at;
        if (isAsciiDigit(c)) {
            if (name.isEmpty())
                return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CTextReader_parseId_InvalidChar Invalid character '%1' encountered (file "
                                   "'%2', line %3, pos %4).",
                                   CString::fromInt(c), mName, CString::fromInt64(at.line),
                                   CString::fromInt64(at.column));
            name.appendChar(static_cast<char>(c));
            continue;
        }
        // The test for 0 comes first because an extra character passed as 0 would otherwise match
        // the end of the text, and the loop would never finish.
        if (c != 0 && (isAsciiLetter(c) || c == '_' || c == extra1 || c == extra2)) {
            name.appendCodePoint(c);
            continue;
        }
        if (name.isEmpty())
            return positionError("@qorstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', line "
                                 "%2, pos %3).",
                                 at, __LINE__);
        // A line feed that the caller keeps hidden is simply consumed; any other ending character,
        // the end included, is left for the next read.
        if (!(c == '\n' && hidden)) pushBackChar(c);
        setLineFeedsVisible(!hidden);
        return nullptr;
    }
}

void CTextReader::parseWord(CString& text, CPos* pos) {
    text = CString::empty;
    const bool hidden = mLineFeedsHidden;
    setLineFeedsVisible(true);
    // Taken before reading: parseStr has just pushed back the first character of the word, and the
    // position is still that character's.
    if (pos) *pos = getPos();
    for (;;) {
        std::int32_t c = 0;
        if (CError* err = readChar(c)) {
            // An escape cut by the end of the text ends the word like the end itself.
            CError::destroy(err);
            break;
        }
        if (isAsciiDigit(c) || isAsciiLetter(c) || c == '-' || c == '_') {
            text.appendChar(static_cast<char>(c));
            continue;
        }
        // A line feed that ends the word is consumed, whatever the caller's setting. When the
        // first character does not fit, the text is empty and no error is raised.
        if (c != 0 && c != '\n') pushBackChar(c);
        break;
    }
    setLineFeedsVisible(!hidden);
}

// Joins neighbouring pieces into one text: "ab" "cd" gives abcd. The first quote fixes the kind
// for all pieces, so in 'ab' "cd" the text is ab and the double quote is left for the next read.
// With allowWord a text without a quote is read as a word instead.
CError* CTextReader::parseStr(CString& text, CPos* pos, bool allowWord) {
    text = CString::empty;
    const bool rawMode = mRawMode;
    const bool hidden = mLineFeedsHidden;
    setLineFeedsVisible(true);
    std::int32_t quote = '"';
    std::int32_t pieces = 0;
    bool inQuotes = false;
    mSkipBlanks = true;
    for (;;) {
        std::int32_t c;
        if (CError* err = readChar(c)) return CError::add(err, QOR_ERR_LOC);
        if (!inQuotes) {
            if ((c == '"' || c == '\'') && (pieces == 0 || c == quote)) {
                quote = c;
            } else if (pieces > 0) {
                // The next piece may follow on a later line while the caller hides line feeds.
                if (c == '\n' && hidden) continue;
                pushBackChar(c);
                break;
            } else if (allowWord) {
                pushBackChar(c);
                parseWord(text, pos);
                break;
            } else {
                return positionError("@qorstr_CTextReader_parseStr_StringStartExpected String's starting quote "
                                     "expected (file '%1', line %2, pos %3).",
                                     getPos(), __LINE__);
            }
        }
        if (c == quote && !mEscaped) {
            if (!inQuotes) {
                if (pieces == 0 && pos) *pos = getPos();
                // Must be set before the next read, so that slashes inside the quotes are text and
                // not the start of a comment. Closing the piece restores the caller's mode, which
                // lets comments stand between pieces.
                mRawMode = true;
                ++pieces;
                inQuotes = true;
            } else {
                mRawMode = rawMode;
                inQuotes = false;
                // Skips the blanks before a possible next piece; they are gone even when none
                // follows.
                mSkipBlanks = true;
            }
            continue;
        }
        if (c == 0)
            return positionError("@qorstr_CTextReader_parseStr_PrematureEOF Premature end of file when reading "
                                 "string (file '%1', line %2, pos %3).",
                                 getPos(), __LINE__);
        if (c == '\n')
            return positionError("@qorstr_CTextReader_parseStr_UnfinishedLine Unfinished line when reading string "
                                 "(file '%1', line %2, pos %3).",
                                 getPos(), __LINE__);
        text.appendCodePoint(c);
    }
    setLineFeedsVisible(!hidden);
    return nullptr;
}

// Ignores a directive by reading raw characters past its line feed, so escapes and comment marks
// on that line have no effect. readChar goes on from wherever this stops.
CError* CTextReader::onDirective() {
    for (std::int32_t c = readCharRaw(); c != 0 && c != '\n';) c = readCharRaw();
    return nullptr;
}

}  // namespace qor

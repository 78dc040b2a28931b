#pragma once
// Tokenizer for hand-written text files: decodes a file read whole in one of
// four encodings, tracks lines and columns, removes comments, resolves
// escapes and reads identifiers, words and quoted strings; errors name file,
// line and column. One thread; owns its copy of the text, not the file.
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CError;
class CFileReader;

class CTextReader : public CCheckedObject {
public:
    // Encoding codes of `open`; any other value reads 16-bit units.
    static constexpr std::int32_t kEncodingUTF8 = 0;
    static constexpr std::int32_t kEncoding16 = 1;
    static constexpr std::int32_t kEncoding32 = 2;
    static constexpr std::int32_t kEncoding8 = 3;

    // Where a token began, for the caller's own messages.
    struct CPos {
        std::uint32_t line = 0;
        std::uint32_t column = 0;
        const CString* file = nullptr;
    };

    CTextReader();
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;
    virtual ~CTextReader();

    // Takes the file's name and reads all of it. With `rawMode` a slash
    // never starts a comment. A reader is opened once.
    [[nodiscard]] CError* open(CFileReader& file, bool rawMode, std::int32_t encoding);
    // The same over bytes in memory (copied), under `name` in the messages.
    void openText(const CString& name, const void* bytes, std::int32_t size, bool rawMode, std::int32_t encoding);

    // The next character (0 at the end): carriage returns dropped, tabs
    // move the column to the next multiple of 4, blanks and line feeds
    // dropped while the reader is told to skip them. No comments, no escapes.
    std::int32_t readCharRaw();
    // The next character with comments removed and escapes resolved.
    [[nodiscard]] CError* readChar(std::int32_t& c);
    // Pushes `c` back with the current line, column and first-on-line flag;
    // the raw reader returns pushed characters first, last pushed first.
    void pushBackChar(std::int32_t c);

    // The rest of a block comment that opened at `start`.
    [[nodiscard]] CError* skipCommentBlock(const CPos& start);
    // Exactly `digits` hexadecimal digits (4 or 8), or with -1 one or more;
    // `escape` is where the escape's backslash stood.
    [[nodiscard]] CError* readHex(std::int32_t digits, std::uint32_t& value, const CPos& escape);
    // An identifier: letters, '_', the two caller characters, and digits
    // after the first character. `pos` (optional) gets its first character.
    [[nodiscard]] CError* parseId(CString& name, CPos* pos, std::int32_t extra1, std::int32_t extra2);
    // One or more quoted pieces of the same quote character, joined; with
    // `allowWord` an unquoted word stands for a string as well.
    [[nodiscard]] CError* parseStr(CString& text, CPos* pos, bool allowWord);
    // Digits, letters, '-' and '_' up to any other character.
    void parseWord(CString& text, CPos* pos);

    // Called by readChar right after "//$"; the default drops the rest of
    // the line. A derived reader may read the directive with readCharRaw.
    [[nodiscard]] virtual CError* onDirective();

    // Line feeds are invisible after opening; token readers show them while
    // they work. Callers that read line by line make them visible.
    void setLineFeedsVisible(bool visible) { mSkipNextLineFeed = mLineFeedsHidden = !visible; }
    bool lineFeedsHidden() const { return mLineFeedsHidden; }

    std::uint32_t getLine() const { return mLine; }
    std::uint32_t getColumn() const { return mColumn; }
    const CString& getFileName() const { return mName; }
    CPos getPos() const { return CPos{mLine, mColumn, &mName}; }
    // The last character returned was the first non-blank one of its line.
    bool isFirstOnLine() const { return mFirstOnLine; }
    // The last character readChar returned came from a backslash escape.
    bool isEscaped() const { return mEscaped; }

private:
    struct CPushed {
        std::uint32_t c;
        std::uint32_t line;
        std::uint32_t column;
        std::uint8_t firstOnLine;
    };

    // The state after opening, over the content already in place.
    void start(bool rawMode, std::int32_t encoding);

    std::int32_t decodeUTF8();
    std::int32_t decode8();
    std::int32_t decode16();
    std::int32_t decode32();

    // An error naming the file and the position `at`.
    CError* positionError(const char* message, const CPos& at, std::int32_t line) const;

    bool mSkipBlanks = true;
    bool mRawMode = false;
    bool mFirstOnLine = false;
    CString mName;
    std::int32_t (CTextReader::*mDecode)() = &CTextReader::decodeUTF8;
    CByteBuffer mContent;
    const unsigned char* mCursor = nullptr;
    std::int32_t mLeft = 0;
    std::uint32_t mLine = 1;
    std::uint32_t mColumn = 0;
    bool mLineFeedPending = false;
    bool mLineStart = true;
    bool mInDirective = false;
    bool mSkipNextLineFeed = true;
    bool mLineFeedsHidden = true;
    bool mEscaped = false;
    CPoolArray<CPushed> mPushed;  // 4 entries inline
    std::int32_t mPushedCount = 0;
};

}  // namespace qor

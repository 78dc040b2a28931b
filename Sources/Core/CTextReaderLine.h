#pragma once
// Reads a text file line by line through one fixed-size buffer that is
// refilled in place, decoding bytes as UTF-8, 8-bit, 16-bit or 32-bit
// characters; memory use does not grow with the file. One thread; the
// front owns its buffer, its file and its line reader.
#include <cstdint>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CInputStream.h"
#include "Core/CString.h"
#include "Core/Utf8Lead.h"

namespace qor {

class CTextReaderLine : public CCheckedObject {
public:
    // Encoding codes of `open`; any other value reads 32-bit units.
    static constexpr std::int32_t kEncodingUTF8 = 0;
    static constexpr std::int32_t kEncodingASCII = 1;
    static constexpr std::int32_t kEncoding16 = 2;
    static constexpr std::int32_t kEncoding32 = 3;
    // Smallest buffer: room for any UTF-8 sequence cut by a refill.
    static constexpr std::int32_t kMinBufferBytes = 16;

    // A line reader over some input stream and a buffer it does not own.
    class CLineReaderBase : public CCheckedObject {
    public:
        virtual ~CLineReaderBase() = default;
        // Starts reading `stream` through `buffer` (its size is the refill size).
        virtual void attach(CInputStream* stream, CByteBuffer* buffer) = 0;
        // The next line without its line end; `terminator` is 10 after a line
        // feed and 0 at the end of the input (the characters before the end
        // are still delivered). Carriage returns are dropped wherever they stand.
        [[nodiscard]] virtual CError* readLine(CString& line, std::int32_t& terminator) = 0;
    };

    // Bytes of the input, refilled in place.
    class CCharReader {
    public:
        // Moves the unread bytes to the buffer start and reads behind them.
        [[nodiscard]] CError* refill() {
            unsigned char* start = mBuffer->data();
            if (mLeft > 0 && mCursor != start) std::memmove(start, mCursor, static_cast<std::size_t>(mLeft));
            mCursor = start;
            std::int32_t count = mBuffer->size() - mLeft;
            if (count > 0) {
                if (CError* err = mStream->read(start + mLeft, &count)) return CError::add(err, QOR_ERR_LOC);
                mLeft += count;
            }
            return nullptr;
        }

    protected:
        // Refills until `count` bytes are left or the input ends; false then.
        [[nodiscard]] CError* fillTo(std::int32_t count, bool& enough) {
            while (mLeft < count) {
                const std::int32_t before = mLeft;
                if (CError* err = refill()) return CError::add(err, QOR_ERR_LOC);
                if (mLeft == before) break;
            }
            enough = mLeft >= count;
            return nullptr;
        }

        CInputStream* mStream = nullptr;
        CByteBuffer* mBuffer = nullptr;
        const unsigned char* mCursor = nullptr;
        std::int32_t mLeft = 0;
    };

    // UTF-8 without tests of the following bytes' top bits. A sequence cut
    // by the buffer end is completed by refills; a single NUL byte is
    // skipped, two in a row end the input, wherever the refills fall.
    class CCharReaderUTF8 : public CCharReader {
    public:
        [[nodiscard]] CError* getChar(std::int32_t& c) {
            bool afterNul = false;
            for (;;) {
                const std::int32_t d = decode();
                if (d > 0 || (d == 0 && afterNul)) {
                    c = d;
                    return nullptr;
                }
                if (d == 0) {
                    afterNul = true;
                    continue;
                }
                const std::int32_t before = mLeft;
                if (CError* err = refill()) return CError::add(err, QOR_ERR_LOC);
                if (mLeft == before) {
                    c = 0;  // the input ends, possibly inside a sequence
                    return nullptr;
                }
            }
        }

    private:
        // One character, 0 for a NUL byte, -1 when the bytes left hold none.
        std::int32_t decode() {
            while (mLeft > 0) {
                const unsigned lead = mCursor[0];
                if (lead < 0x80) {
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
                if (mLeft <= extra) return -1;  // completed after a refill, if ever
                for (int i = 1; i <= extra; ++i) c = (c << 6) | static_cast<std::int32_t>(mCursor[i] & 0x3F);
                mCursor += extra + 1;
                mLeft -= extra + 1;
                return c;
            }
            return -1;
        }
    };

    // Each byte one character, 0 to 255.
    class CCharReaderASCII : public CCharReader {
    public:
        [[nodiscard]] CError* getChar(std::int32_t& c) {
            c = 0;
            bool enough = true;
            if (CError* err = fillTo(1, enough)) return CError::add(err, QOR_ERR_LOC);
            if (!enough) return nullptr;
            c = *mCursor++;
            --mLeft;
            return nullptr;
        }
    };

    // Little-endian 16-bit units, 0 to 65535 (no surrogate pairing).
    class CCharReader16 : public CCharReader {
    public:
        [[nodiscard]] CError* getChar(std::int32_t& c) {
            c = 0;
            bool enough = true;
            if (CError* err = fillTo(2, enough)) return CError::add(err, QOR_ERR_LOC);
            if (!enough) return nullptr;
            c = mCursor[0] | mCursor[1] << 8;
            mCursor += 2;
            mLeft -= 2;
            return nullptr;
        }
    };

    // Little-endian 32-bit units; 1 to 3 trailing bytes are ignored.
    class CCharReader32 : public CCharReader {
    public:
        [[nodiscard]] CError* getChar(std::int32_t& c) {
            c = 0;
            bool enough = true;
            if (CError* err = fillTo(4, enough)) return CError::add(err, QOR_ERR_LOC);
            if (!enough) return nullptr;
            c = static_cast<std::int32_t>(static_cast<std::uint32_t>(mCursor[0]) |
                                          static_cast<std::uint32_t>(mCursor[1]) << 8 |
                                          static_cast<std::uint32_t>(mCursor[2]) << 16 |
                                          static_cast<std::uint32_t>(mCursor[3]) << 24);
            mCursor += 4;
            mLeft -= 4;
            return nullptr;
        }
    };

    template <class CharReader>
    class CLineReader : public CLineReaderBase, public CharReader {
    public:
        void attach(CInputStream* stream, CByteBuffer* buffer) override {
            this->mStream = stream;
            this->mBuffer = buffer;
            this->mCursor = buffer->data();
            this->mLeft = 0;
        }

        CError* readLine(CString& line, std::int32_t& terminator) override {
            line = CString::empty;  // 8-bit until a character above 255 arrives
            for (;;) {
                std::int32_t c = 0;
                if (CError* err = this->getChar(c)) return CError::add(err, QOR_ERR_LOC);
                if (c == 0 || c == 10) {
                    terminator = c;
                    return nullptr;
                }
                if (c == 13) continue;
                if (c > 0 && c < 256 && !line.isWide())
                    line.appendChar(static_cast<char>(c));
                else
                    line.appendCodePoint(c);
            }
        }
    };

    class CLineReaderUTF8 : public CLineReader<CCharReaderUTF8> {};
    class CLineReaderASCII : public CLineReader<CCharReaderASCII> {};
    class CLineReader16 : public CLineReader<CCharReader16> {};
    class CLineReader32 : public CLineReader<CCharReader32> {};

    CTextReaderLine() = default;
    CTextReaderLine(const CTextReaderLine&) = delete;
    CTextReaderLine& operator=(const CTextReaderLine&) = delete;
    ~CTextReaderLine();

    // Opens `path` for reading with a buffer of `bufferSize` bytes (at least
    // kMinBufferBytes). Opening again with the same encoding reuses the line
    // reader.
    [[nodiscard]] CError* open(const CString& path, std::int32_t encoding, std::int32_t bufferSize);
    [[nodiscard]] CError* readLine(CString& line, std::int32_t& terminator);

    std::int32_t getEncoding() const { return mEncoding; }

private:
    std::int32_t mEncoding = -1;
    CByteBuffer mBuffer;
    CFileReader mFile;
    CLineReaderBase* mReader = nullptr;
};

}  // namespace qor

// The text reader over hand-written text of any bytes: the first byte picks
// the encoding and the raw mode, the rest is the text. A second copy of the
// text drives a mix of the token readers until the input or an error ends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/CError.h"
#include "Core/CString.h"
#include "Core/CTextReader.h"

using namespace qor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    const std::int32_t encoding = data[0] & 3;
    const bool raw = (data[0] & 4) != 0;
    const auto n = static_cast<std::int32_t>(size - 1);

    // Characters alone: every one has a sane position, and the end stays the end.
    {
        CTextReader reader;
        reader.openText("fuzz.txt", data + 1, n, raw, encoding);
        if (data[0] & 8) reader.setLineFeedsVisible(true);
        for (std::int32_t i = 0; i <= n + 1; ++i) {
            std::int32_t c = -1;
            CError* err = reader.readChar(c);
            if (err) {
                CError::destroy(err);
                break;
            }
            if (reader.getLine() < 1) std::abort();
            // An escape may stand for 0 as well; only the real end is final.
            if (c == 0 && !reader.isEscaped()) {
                err = reader.readChar(c);
                if (err || c != 0) std::abort();
                break;
            }
        }
    }

    // Tokens: the operation for each step comes from the text's own bytes.
    CTextReader reader;
    reader.openText("fuzz.txt", data + 1, n, raw, encoding);
    CString text;
    CTextReader::CPos pos;
    std::int32_t pushed = 0;
    for (std::int32_t step = 0; step < 4 * n + 16; ++step) {
        const std::uint8_t op = n > 0 ? data[1 + step % n] : 0;
        CError* err = nullptr;
        std::int32_t c = -1;
        switch (op % 6) {
            case 0:
                err = reader.readChar(c);
                break;
            case 1:
                err = reader.parseId(text, &pos, '.', op > 128 ? ':' : 0);
                break;
            case 2:
                err = reader.parseStr(text, &pos, (op & 8) != 0);
                break;
            case 3:
                reader.parseWord(text, &pos);
                break;
            case 4:
                c = reader.readCharRaw();
                break;
            default:
                if (pushed < 64) {
                    reader.pushBackChar(op);
                    ++pushed;
                }
                break;
        }
        if (err) {
            CString message;
            CError::takeText(err, message, true);
            if (message.isEmpty()) std::abort();
            break;
        }
        if (c == 0) break;
    }
    return 0;
}

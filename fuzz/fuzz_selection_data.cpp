// Bytes another program hands over through a selection, made into text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/SelectionText.h"

namespace {

// Strict UTF-8 check, written apart from the sanitiser it checks.
bool isValidUTF8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Sequence length from the lead byte's high bits, and its payload bits.
        const std::size_t n = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 0;
        if (n == 0) return false;
        std::uint32_t cp = c & (0x3F >> n);
        if (i + n >= s.size()) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = cp << 6 | (t & 0x3F);
        }
        const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using qor::platform::SelectionText;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = SelectionText::sanitiseUTF8(bytes);
    if (!isValidUTF8(text)) __builtin_trap();
    // Valid input passes unchanged; a replacement never grows past three bytes per input byte.
    if (isValidUTF8(bytes) && text != bytes) __builtin_trap();
    if (text.size() > 3 * size) __builtin_trap();
    if (SelectionText::sanitiseUTF8(text) != text) __builtin_trap();
    const std::string latin1 = SelectionText::utf8ToLatin1(text);
    if (SelectionText::utf8ToLatin1(SelectionText::latin1ToUTF8(latin1)) != latin1) __builtin_trap();
    if (!isValidUTF8(SelectionText::latin1ToUTF8(bytes))) __builtin_trap();
    return 0;
}

#pragma once
// Text that arrives from other programs through the display's selections
// (the clipboard, drags): bounded and made valid UTF-8 before anything else
// sees it, and converted to and from the older Latin-1 STRING form. Pure
// functions on bytes; any thread.
#include <cstddef>
#include <string>
#include <string_view>

namespace qor::platform {

class SelectionText {
public:
    // Selection data above this size is refused, never truncated.
    static constexpr std::size_t kMaxBytes = std::size_t{16} << 20;

    // `bytes` with every ill-formed UTF-8 sequence (stray continuation
    // bytes, overlong forms, surrogates, code points above U+10FFFF, a
    // truncated tail) replaced by U+FFFD, one per maximal ill-formed part.
    static std::string sanitiseUTF8(std::string_view bytes);
    static std::string latin1ToUTF8(std::string_view latin1);
    // Valid UTF-8 as Latin-1; characters Latin-1 lacks become '?'.
    static std::string utf8ToLatin1(std::string_view utf8);
};

}  // namespace qor::platform

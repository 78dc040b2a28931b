/*
 * Moves plain text between CString and the typed flavours of the platform clipboard. Reading walks
 * the items and their flavours in order, classifies each type and decodes the first usable one.
 * Writing clears the clipboard and puts a single UTF-8 flavour.
 */
#include "Core/CClipboard.h"

#include <cstring>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Platform/Clipboard.h"

namespace qor {

namespace {

enum class ETextKind { kNone, kUTF16, kUTF8, kPlain };

ETextKind textKindOf(const std::string& type) {
    if (platform::flavourConformsTo(type, platform::kFlavourUTF16Text)) return ETextKind::kUTF16;
    if (platform::flavourConformsTo(type, platform::kFlavourUTF8Text)) return ETextKind::kUTF8;
    if (platform::flavourConformsTo(type, platform::kFlavourPlainText)) return ETextKind::kPlain;
    return ETextKind::kNone;
}

void decode(ETextKind kind, const std::vector<unsigned char>& data, CString& text) {
    const auto n = static_cast<std::int32_t>(data.size());
    switch (kind) {
        // Units are read low byte first, so the bytes 41 00 give 0x41. A trailing odd byte is
        // ignored by the i + 1 < n bound.
        case ETextKind::kUTF16:
            // One character per unit; surrogate pairs stay two characters.
            for (std::int32_t i = 0; i + 1 < n; i += 2) text.appendCodePoint(data[i] | data[i + 1] << 8);
            break;
        case ETextKind::kUTF8:
            text.assignUTF8(reinterpret_cast<const char*>(data.data()), n);
            break;
        case ETextKind::kPlain:
            // Bytes go over one per character with no decoding; nothing is copied when resize
            // fails.
            if (text.resize(n, false) && n > 0) std::memcpy(text.data8(), data.data(), static_cast<std::size_t>(n));
            break;
        case ETextKind::kNone:
            break;
    }
}

}  // namespace

void CClipboard::getText(CString& text) {
    text = CString::empty;
    for (const platform::ClipboardItem& item : platform::clipboardItems()) {
        for (const platform::ClipboardFlavour& flavour : item.flavours) {
            const ETextKind kind = textKindOf(flavour.type);
            if (kind == ETextKind::kNone || !flavour.available) continue;
            decode(kind, flavour.data, text);
            return;
        }
    }
}

void CClipboard::setText(const CString& text) {
    CByteBuffer utf8;
    text.toUTF8(utf8);
    // The size from toUTF8 counts the NUL, so "abc" gives 4 and n = 3; an empty buffer gives 0
    // instead of -1.
    const std::int32_t n = utf8.size() > 0 ? utf8.size() - 1 : 0;  // without the terminating NUL
    platform::clipboardClear();
    platform::clipboardPutFlavour(1, platform::kFlavourUTF8Text, std::vector<unsigned char>(utf8.data(), utf8.data() + n));
}

}  // namespace qor

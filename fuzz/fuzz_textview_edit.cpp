// The edit state of a text wrapper under a script of keys and pastes: the
// first bytes pick the accepted characters, the length limit, the read-only
// flag and the starting paragraphs; then each op byte types a character
// (any code point), presses a special key with Ctrl and Shift, or pastes a
// run of the input. The caret must stay inside its paragraph's text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Core/CClipboard.h"
#include "Core/CConsole.h"
#include "Core/CObject.h"
#include "TreeFuzzSupport.h"
#include "Core/CString.h"
#include "UI/CTextWrapper.h"
#include "UI/TextTestSupport.h"

using namespace qor;

namespace {

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    std::int32_t codePoint() {
        const std::int32_t c = (byte() << 16) | (byte() << 8) | byte();
        return c % 0x110001;
    }
    CString text(std::int32_t n) {
        CString out;
        for (std::int32_t i = 0; i < n && more(); ++i) {
            const std::uint8_t b = byte();
            // Mostly printable text with line feeds, carriage returns and tags.
            if (b < 0x20) {
                const char* pieces[] = {"\n", "\r", "[BR]", " ", "[B]", "\r\n"};
                out += pieces[b % 6];
            } else if (b >= 0xF0) {
                out.appendCodePoint(codePoint());
            } else {
                out.appendCodePoint(b);
            }
        }
        return out;
    }
};

void check(CTextWrapper& w) {
    const std::int32_t p = w.paragraphOf(w.caret);
    if (p < 0) return;
    if (p >= w.paragraphs.count) std::abort();
    const std::int32_t length = w.paragraphs[p]->text.length();
    if (w.caret.index < 0 || w.caret.index > length) std::abort();
    if (w.maxChars > 0) {
        for (const CTextWrapper::Paragraph* para : w.paragraphs) {
            if (para->text.length() > w.maxChars) std::abort();
        }
    }
    if (w.snapshots.count > CTextWrapper::kMaxSnapshots) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4 || size > 4096) return 0;
    static qor::fuzz::CSilentConsole console;
    static CObject* shared = [] {
        CConsole::install(&console);
        auto* root = new CObject;
        root->attachEventRouter(nullptr);
        CObject::setSharedRoot(root);
        if (!qor::test::loadTextResources().empty()) std::abort();
        return root;
    }();
    (void)shared;

    // Each input starts from an empty clipboard, so a slow or failing input
    // reproduces alone.
    CClipboard::setText(CString());
    Reader in{data, size};
    const std::uint8_t flags = in.byte();
    CTextWrapper w;
    w.textAlignment = CTextWrapper::kLeft;
    if (w.setFontObject(qor::test::textFont())) std::abort();
    w.setAvailableWidth(40 + (flags & 0x3F) * 4);
    w.setTextWrapped((flags & 0x40) != 0);
    w.readOnly = (flags & 0x80) != 0 ? 1 : 0;
    w.maxChars = in.byte() % 24;
    w.setAcceptChars(in.text(in.byte() % 8));
    const std::int32_t paragraphs = in.byte() % 4;
    for (std::int32_t i = 0; i < paragraphs; ++i) w.addParagraph(in.text(in.byte() % 12));
    w.layout();
    w.startCaret((flags & 1) != 0, false);
    for (std::int32_t ops = 0; in.more() && ops < 400; ++ops) {
        const std::uint8_t op = in.byte();
        bool leave = false;
        switch (op & 3) {
        case 0:
            w.handleKey(in.codePoint(), false, false, false, leave);
            break;
        case 1:
        case 2:
            w.handleKey(0xE001 + (op >> 3) % 0x19, (op & 4) != 0, (in.byte() & 1) != 0, true, leave);
            break;
        default:
            CClipboard::setText(in.text(in.byte() % 32));
            w.handleKey(0xE017, true, false, true, leave);
            break;
        }
        check(w);
    }
    return 0;
}

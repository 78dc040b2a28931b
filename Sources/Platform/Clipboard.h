#pragma once
// Stand-in for the system pasteboard: an in-process clipboard of items, each
// offering its content in one or more typed flavours ("public.utf8-plain-text",
// ...). A window system may route it to its own clipboard through a back
// end. Any thread; every call takes the clipboard's own lock.
#include <cstdint>
#include <string>
#include <vector>

namespace qor::platform {

inline constexpr const char* kFlavourUTF16Text = "public.utf16-plain-text";
inline constexpr const char* kFlavourUTF8Text = "public.utf8-plain-text";
inline constexpr const char* kFlavourPlainText = "public.plain-text";

struct ClipboardFlavour {
    std::string type;
    std::vector<unsigned char> data;
    // False for a promised flavour whose data cannot be delivered.
    bool available = true;
};

struct ClipboardItem {
    std::uint32_t id = 0;
    std::vector<ClipboardFlavour> flavours;
};

// A window system's own clipboard (X11 selections) in place of the
// in-process one. Its calls come from any thread; it serialises them itself.
class ClipboardBackend {
public:
    virtual ~ClipboardBackend();
    virtual void clear() = 0;
    virtual void putFlavour(std::uint32_t id, const std::string& type, const std::vector<unsigned char>& data,
                            bool available) = 0;
    virtual std::vector<ClipboardItem> items() = 0;
};

// Routes the calls below to `backend` (not owned) until it is removed. Each
// open window system installs its own; the newest one still installed takes
// the calls, and with none left the in-process clipboard does again.
void installClipboardBackend(ClipboardBackend* backend);
// Returns once no call is inside `backend` any more, so it may be destroyed.
void removeClipboardBackend(ClipboardBackend* backend);

// Empties the clipboard.
void clipboardClear();
// Adds a flavour to the item `id`, which is created after the existing ones
// when new.
void clipboardPutFlavour(std::uint32_t id, const std::string& type, const std::vector<unsigned char>& data,
                         bool available = true);
// A copy of the items in the order they were put.
std::vector<ClipboardItem> clipboardItems();

// The store's own step of clipboardPutFlavour on `items`, for back ends
// that keep what they serve.
void putFlavourInto(std::vector<ClipboardItem>& items, std::uint32_t id, const std::string& type,
                    const std::vector<unsigned char>& data, bool available);

// Whether data of flavour `type` can stand for `target`: the same type, or a
// more specific text type of a more general one (UTF-8 and UTF-16 text are
// plain text; plain text is text).
bool flavourConformsTo(const std::string& type, const std::string& target);

}  // namespace qor::platform

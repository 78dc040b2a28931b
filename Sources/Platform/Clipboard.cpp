/*
 * Routes clipboard calls to the newest registered back end, or to an in-process list when none is
 * registered. The calls take the back-end lock shared and, only for the in-process list, the
 * clipboard mutex after it; registering and removing take the back-end lock exclusively. Contents
 * are not carried over when the target changes. Since a back end runs with the shared lock held,
 * it must not register or remove back ends from inside a call.
 */
#include "Platform/Clipboard.h"

#include <mutex>
#include <shared_mutex>

namespace qor::platform {

namespace {

std::mutex& clipboardMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<ClipboardItem>& clipboard() {
    static std::vector<ClipboardItem> items;
    return items;
}

// Calls into a back end hold this shared, so removing one waits for them.
std::shared_mutex& backendMutex() {
    static std::shared_mutex mutex;
    return mutex;
}

std::vector<ClipboardBackend*>& backends() {  // under backendMutex(), newest last
    static std::vector<ClipboardBackend*> list;
    return list;
}

// The caller holds backendMutex(), and keeps it while using the returned pointer.
ClipboardBackend* currentBackend() { return backends().empty() ? nullptr : backends().back(); }

}  // namespace

ClipboardBackend::~ClipboardBackend() = default;

void installClipboardBackend(ClipboardBackend* backend) {
    if (!backend) return;
    std::unique_lock<std::shared_mutex> lock(backendMutex());
    // Erasing first keeps one entry per back end, so installing A, B, A leaves B, A and A takes
    // the calls.
    std::erase(backends(), backend);
    backends().push_back(backend);
}

void removeClipboardBackend(ClipboardBackend* backend) {
    std::unique_lock<std::shared_mutex> lock(backendMutex());
    std::erase(backends(), backend);
}

void clipboardClear() {
    std::shared_lock<std::shared_mutex> inUse(backendMutex());
    if (ClipboardBackend* backend = currentBackend()) return backend->clear();
    std::lock_guard<std::mutex> lock(clipboardMutex());
    clipboard().clear();
}

void clipboardPutFlavour(std::uint32_t id, const std::string& type, const std::vector<unsigned char>& data,
                         bool available) {
    std::shared_lock<std::shared_mutex> inUse(backendMutex());
    if (ClipboardBackend* backend = currentBackend()) return backend->putFlavour(id, type, data, available);
    std::lock_guard<std::mutex> lock(clipboardMutex());
    putFlavourInto(clipboard(), id, type, data, available);
}

void putFlavourInto(std::vector<ClipboardItem>& items, std::uint32_t id, const std::string& type,
                    const std::vector<unsigned char>& data, bool available) {
    ClipboardItem* item = nullptr;
    // Items are matched by id alone; a new id goes to the end, which keeps the order of first
    // puts.
    for (ClipboardItem& existing : items)
        if (existing.id == id) item = &existing;
    if (!item) {
        items.push_back(ClipboardItem{id, {}});
        item = &items.back();
    }
    for (ClipboardFlavour& flavour : item->flavours) {
        if (flavour.type == type) {
            // A repeated type is overwritten in place, so it keeps its position among the item's
            // flavours.
            flavour.data = data;
            flavour.available = available;
            return;
        }
    }
    item->flavours.push_back(ClipboardFlavour{type, data, available});
}

std::vector<ClipboardItem> clipboardItems() {
    std::shared_lock<std::shared_mutex> inUse(backendMutex());
    if (ClipboardBackend* backend = currentBackend()) return backend->items();
    std::lock_guard<std::mutex> lock(clipboardMutex());
    return clipboard();
}

bool flavourConformsTo(const std::string& type, const std::string& target) {
    if (type == target) return true;
    const bool plainText = type == kFlavourUTF8Text || type == kFlavourUTF16Text ||
                           type == "public.utf16-external-plain-text" || type == kFlavourPlainText;
    // HTML and RTF count as public.text but not as plain text, and plain text does not stand for
    // UTF-8.
    if (target == kFlavourPlainText) return plainText;
    if (target == "public.text") return plainText || type == "public.html" || type == "public.rtf";
    return false;
}

}  // namespace qor::platform

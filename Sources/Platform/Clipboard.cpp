#include "Platform/Clipboard.h"

#include <atomic>
#include <mutex>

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

std::atomic<ClipboardBackend*> gBackend{nullptr};

}  // namespace

ClipboardBackend::~ClipboardBackend() = default;

void setClipboardBackend(ClipboardBackend* backend) { gBackend.store(backend, std::memory_order_release); }

void clipboardClear() {
    if (ClipboardBackend* backend = gBackend.load(std::memory_order_acquire)) return backend->clear();
    std::lock_guard<std::mutex> lock(clipboardMutex());
    clipboard().clear();
}

void clipboardPutFlavour(std::uint32_t id, const std::string& type, const std::vector<unsigned char>& data,
                         bool available) {
    if (ClipboardBackend* backend = gBackend.load(std::memory_order_acquire)) {
        return backend->putFlavour(id, type, data, available);
    }
    std::lock_guard<std::mutex> lock(clipboardMutex());
    putFlavourInto(clipboard(), id, type, data, available);
}

void putFlavourInto(std::vector<ClipboardItem>& items, std::uint32_t id, const std::string& type,
                    const std::vector<unsigned char>& data, bool available) {
    ClipboardItem* item = nullptr;
    for (ClipboardItem& existing : items)
        if (existing.id == id) item = &existing;
    if (!item) {
        items.push_back(ClipboardItem{id, {}});
        item = &items.back();
    }
    for (ClipboardFlavour& flavour : item->flavours) {
        if (flavour.type == type) {
            flavour.data = data;
            flavour.available = available;
            return;
        }
    }
    item->flavours.push_back(ClipboardFlavour{type, data, available});
}

std::vector<ClipboardItem> clipboardItems() {
    if (ClipboardBackend* backend = gBackend.load(std::memory_order_acquire)) return backend->items();
    std::lock_guard<std::mutex> lock(clipboardMutex());
    return clipboard();
}

bool flavourConformsTo(const std::string& type, const std::string& target) {
    if (type == target) return true;
    const bool plainText = type == kFlavourUTF8Text || type == kFlavourUTF16Text ||
                           type == "public.utf16-external-plain-text" || type == kFlavourPlainText;
    if (target == kFlavourPlainText) return plainText;
    if (target == "public.text") return plainText || type == "public.html" || type == "public.rtf";
    return false;
}

}  // namespace qor::platform

#include "Core/CUpdateNotifier.h"

#include <atomic>
#include <new>

#include "Core/CMutexGuard.h"
#include "Core/CUpdateListener.h"

namespace qor {

namespace {

constexpr int kStripeCount = 64;

// Live notifiers, by address, with the serial each was given: a listener
// that remembers both can never take a newcomer at a reused address for the
// notifier it attached to.
struct CNotifierStripe {
    CNotifierStripe() {
        initRecursiveMutex(&mutex);
    }

    pthread_mutex_t mutex;
    COrderedMap<const CUpdateNotifier*, std::uint64_t> live;
};

// Built on first use and never torn down: notifiers that die during process
// exit, in whatever order, still find their stripe.
CNotifierStripe* stripes() {
    alignas(CNotifierStripe) static unsigned char storage[sizeof(CNotifierStripe) * kStripeCount];
    static CNotifierStripe* table = ::new (storage) CNotifierStripe[kStripeCount];
    return table;
}

std::atomic<std::uint64_t> sNextSerial{1};

// Spreads nearby addresses (pool blocks are 16 bytes apart) over the stripes.
int stripeIndexOf(const void* address) {
    using u128 = unsigned __int128;
    const std::uint64_t x = reinterpret_cast<std::uintptr_t>(address) ^ 0x1d2ee0ae40a48dcULL;
    const u128 p1 = static_cast<u128>(x) * 0x4ef2e8526fea8bc8ULL;
    const std::uint64_t hi1 = static_cast<std::uint64_t>(p1 >> 64);
    const std::uint64_t lo1 = static_cast<std::uint64_t>(p1);
    const std::uint64_t c = hi1 + 0x4ef2e8526fea8bc9ULL;
    const u128 p2 = static_cast<u128>(lo1 ^ c) * c;
    const std::uint64_t hi2 = static_cast<std::uint64_t>(p2 >> 64);
    const std::uint64_t lo2 = static_cast<std::uint64_t>(p2);
    return static_cast<int>((lo2 ^ (c + hi2)) & (kStripeCount - 1));
}

}  // namespace

CUpdateNotifier::CUpdateNotifier() : mSerial(sNextSerial.fetch_add(1, std::memory_order_relaxed)) {
    initRecursiveMutex(&mMutex);

    CNotifierStripe& stripe = stripes()[stripeIndexOf(this)];
    CMutexGuard lock(&stripe.mutex);
    stripe.live.findOrInsert(this)->value = mSerial;
}

CUpdateNotifier::~CUpdateNotifier() {
    detachAll();
    pthread_mutex_destroy(&mMutex);
}

std::int64_t CUpdateNotifier::makeKey(const void* value) {
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(value));
}

void CUpdateNotifier::notify(const CUpdateRecord* record) {
    const std::int64_t key = record ? record->key : 0;
    CMutexGuard lock(&mMutex);
    CListenerMap::Node* node = mListeners.find(key);
    if (!node) return;
    for (CListenerSet::Node* entry = node->value.first(); entry; entry = CListenerSet::next(entry))
        entry->key->update(record);
}

void CUpdateNotifier::detachAll() {
    {
        CNotifierStripe& stripe = stripes()[stripeIndexOf(this)];
        CMutexGuard lock(&stripe.mutex);
        const auto* node = stripe.live.find(this);
        if (node && node->value == mSerial) stripe.live.erase(this);
    }
    // From here on no listener touches this notifier; the lock only waits
    // for a notify() that is still running.
    CMutexGuard lock(&mMutex);
    mListeners.destroy();
}

std::int32_t CUpdateNotifier::getListenerCount(std::int64_t key) const {
    CMutexGuard lock(&mMutex);
    const CListenerMap::Node* node = mListeners.find(key);
    return node ? node->value.count() : 0;
}

std::int32_t CUpdateNotifier::getKeyCount() const {
    CMutexGuard lock(&mMutex);
    return mListeners.count();
}

bool CUpdateNotifier::isAlive(const CUpdateNotifier* notifier) {
    if (!notifier) return false;
    CMutexGuard lock(stripeLockOf(notifier));
    return liveSerialOf(notifier) != 0;
}

bool CUpdateNotifier::isAlive(const CUpdateNotifier* notifier, std::uint64_t serial) {
    if (!notifier || serial == 0) return false;
    CMutexGuard lock(stripeLockOf(notifier));
    return liveSerialOf(notifier) == serial;
}

pthread_mutex_t* CUpdateNotifier::stripeLockOf(const CUpdateNotifier* notifier) {
    return &stripes()[stripeIndexOf(notifier)].mutex;
}

std::uint64_t CUpdateNotifier::liveSerialOf(const CUpdateNotifier* notifier) {
    const auto* node = stripes()[stripeIndexOf(notifier)].live.find(notifier);
    return node ? node->value : 0;
}

void CUpdateNotifier::addListener(CUpdateListener* listener, std::int64_t key) {
    CMutexGuard lock(&mMutex);
    mListeners.findOrInsert(key)->value.findOrInsert(listener);
}

void CUpdateNotifier::removeListener(CUpdateListener* listener, std::int64_t key) {
    CMutexGuard lock(&mMutex);
    CListenerMap::Node* node = mListeners.find(key);
    if (!node) return;
    node->value.erase(listener);
    if (node->value.isEmpty()) mListeners.erase(node);
}

}  // namespace qor

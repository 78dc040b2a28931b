/*
 * Checks how update listeners are filed under integer keys in a notifier, told of records, and
 * unhooked when either side goes away, also when a dead object's address is used again or several
 * threads do all this at once. A listener joins through attach(), whose value the notifier's
 * makeKey() turns into a key; notify() then calls the set filed under the record's key. The tests
 * read the outcome from call counts, an optional journal, and the notifier's key and listener
 * counts. The listener classes defined here call detach() in their own destructors, because an
 * update may still be running on another thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

#include "Core/COwnedUpdateListener.h"
#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"

namespace qor {
namespace {

// Remembers, in order, who was told what.
struct Journal {
    // There is no lock around it, so listeners may share a journal only where a single thread
    // notifies.
    std::vector<std::pair<const void*, std::int64_t>> calls;  // (listener, key)
};

class RecordingListener : public CUpdateListener {
public:
    explicit RecordingListener(Journal* journal = nullptr) : mJournal(journal) {}
    // Detaching must happen here and not wait for the base destructor: detach() waits for a
    // running update(), which still needs the counters below and this class's override.
    ~RecordingListener() override { detach(); }
    void update(const CUpdateRecord* record) override {
        ++updates;
        lastRecord = record;
        // A null record is written down as key 0, the key under which notify() delivers it.
        if (mJournal) mJournal->calls.emplace_back(this, record ? record->key : 0);
    }
    // Atomic because the concurrent test lets two threads notify the same listener.
    std::atomic<int> updates{0};
    // Keeps only the address. The record belongs to the notifying code and may be gone later, so
    // compare it but don't read through it.
    std::atomic<const CUpdateRecord*> lastRecord{nullptr};

private:
    Journal* mJournal;
};

// Packs a number into the pointer attach() expects; it points at nothing and must not be read
// through. The plain notifier turns it back into the same number, but NamedNotifier must not get
// one, since it reads its value as text.
const void* keyValue(std::int64_t key) { return reinterpret_cast<const void*>(static_cast<std::intptr_t>(key)); }

CUpdateRecord recordFor(std::int64_t key) {
    CUpdateRecord r;
    r.key = key;
    return r;
}

TEST(CUpdateNotifier, NotifyReachesOnlyTheListenersOfTheKey) {
    CUpdateNotifier notifier;
    RecordingListener zero, five, alsoFive;
    zero.attach(&notifier, keyValue(0));
    five.attach(&notifier, keyValue(5));
    alsoFive.attach(&notifier, keyValue(5));

    struct Case {
        const CUpdateRecord* record;
        int zero, five;
    };
    const CUpdateRecord r5 = recordFor(5), r7 = recordFor(7), r0 = recordFor(0);
    // The counts are running totals, since the listeners live through all the rows: the null
    // record brings zero to 1, r5 brings five to 1, and r0 brings zero to 2. Rows can't be
    // reordered without recounting.
    const Case cases[] = {
        {&r7, 0, 0},       // nobody listens to 7
        {nullptr, 1, 0},   // a null record is key 0
        {&r5, 1, 1},
        {&r0, 2, 1},
    };
    for (const Case& c : cases) {
        // -1 marks the null record in a failure message, where 0 would look like r0.
        SCOPED_TRACE(c.record ? c.record->key : -1);
        notifier.notify(c.record);
        EXPECT_EQ(zero.updates, c.zero);
        EXPECT_EQ(five.updates, c.five);
        EXPECT_EQ(alsoFive.updates, c.five);
    }
    EXPECT_EQ(five.lastRecord, &r5);  // passed on unchanged
}

TEST(CUpdateNotifier, ListenersOfAKeyAreCalledOnceEachInAddressOrder) {
    Journal journal;
    CUpdateNotifier notifier;
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < 6; ++i) {
        // Each listener is allocated on its own, so its address need not follow the order of
        // creation. That is why the expected order is sorted below instead of taken from this
        // loop.
        listeners.push_back(std::make_unique<RecordingListener>(&journal));
        listeners.back()->attach(&notifier, keyValue(3));
    }
    // Attaching again under the same key changes nothing.
    listeners[2]->attach(&notifier, keyValue(3));
    EXPECT_EQ(notifier.getListenerCount(3), 6);

    const CUpdateRecord r = recordFor(3);
    notifier.notify(&r);
    // Stops the test on a wrong count, because the loop at the end indexes calls by position.
    ASSERT_EQ(journal.calls.size(), 6u);
    std::vector<const void*> expected;
    for (auto& l : listeners) expected.push_back(l.get());
    // Compares the addresses as integers, since < on pointers to unrelated objects has no
    // specified result.
    std::sort(expected.begin(), expected.end(), [](const void* a, const void* b) {
        return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    });
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(journal.calls[i].first, expected[i]) << i;
}

TEST(CUpdateNotifier, ReattachingMovesTheListenerAndDropsAnEmptyKey) {
    CUpdateNotifier notifier;
    RecordingListener listener;
    listener.attach(&notifier, keyValue(1));
    EXPECT_EQ(notifier.getKeyCount(), 1);
    // Moving from key 1 to key 2 has to empty and drop the set of key 1. If the empty set stayed
    // behind, the key count would be 2.
    listener.attach(&notifier, keyValue(2));
    EXPECT_EQ(notifier.getListenerCount(1), 0);
    EXPECT_EQ(notifier.getListenerCount(2), 1);
    EXPECT_EQ(notifier.getKeyCount(), 1);
    EXPECT_EQ(listener.getKey(), 2);

    CUpdateNotifier other;
    // The key is the same but the notifier is not, so an equal key alone must not count as being
    // attached already.
    listener.attach(&other, keyValue(2));
    EXPECT_EQ(notifier.getKeyCount(), 0);
    EXPECT_EQ(other.getListenerCount(2), 1);
    EXPECT_EQ(listener.getNotifier(), &other);

    listener.attach(nullptr, keyValue(9));  // null only leaves
    EXPECT_EQ(listener.getNotifier(), nullptr);
    EXPECT_EQ(other.getKeyCount(), 0);
    const CUpdateRecord r = recordFor(2);
    other.notify(&r);
    EXPECT_EQ(listener.updates, 0);
}

// Items named by text, numbered in order of first use.
class NamedNotifier : public CUpdateNotifier {
public:
    // Retires the notifier while mNames and this makeKey() still exist. Left to the base
    // destructor, a listener attaching late could find the names already destroyed.
    ~NamedNotifier() override { detachAll(); }
    // The value must point to zero-terminated text, which is compared by content. Numbers start at
    // 1: "palette" gets 1, "scale" gets 2, and a second "palette" finds the first entry and gets 1
    // again. Key 0, where null records go, is never handed out.
    std::int64_t makeKey(const void* value) override {
        const std::string name = static_cast<const char*>(value);
        for (std::size_t i = 0; i < mNames.size(); ++i)
            if (mNames[i] == name) return static_cast<std::int64_t>(i + 1);
        mNames.push_back(name);
        return static_cast<std::int64_t>(mNames.size());
    }

private:
    std::vector<std::string> mNames;
};

TEST(CUpdateNotifier, TheNotifierMakesTheKey) {
    NamedNotifier notifier;
    RecordingListener palette, scale, palette2;
    palette.attach(&notifier, "palette");
    scale.attach(&notifier, "scale");
    palette2.attach(&notifier, "palette");
    EXPECT_EQ(palette.getKey(), 1);
    EXPECT_EQ(scale.getKey(), 2);
    EXPECT_EQ(notifier.getListenerCount(1), 2);
}

TEST(CUpdateNotifier, NotifierDestroyedFirstLeavesItsListenersDetached) {
    RecordingListener listener;
    {
        CUpdateNotifier notifier;
        listener.attach(&notifier, keyValue(4));
        EXPECT_EQ(listener.getNotifier(), &notifier);
        EXPECT_TRUE(CUpdateNotifier::isAlive(&notifier));
    }
    // The listener reports null and not the old address, so a caller can't be led to a notifier
    // that has ended.
    EXPECT_EQ(listener.getNotifier(), nullptr);
    listener.detach();  // finds nothing to leave
    // (the listener's own end follows and must not touch the dead notifier)
}

TEST(CUpdateNotifier, ListenerDestroyedFirstLeavesTheNotifier) {
    CUpdateNotifier notifier;
    RecordingListener staying;
    staying.attach(&notifier, keyValue(4));
    {
        // The two short-lived listeners cover both ways to leave: one shares key 4 with a listener
        // that stays, so its set only shrinks from 2 to 1, while the other is alone under key 8
        // and takes the key with it.
        RecordingListener leaving;
        leaving.attach(&notifier, keyValue(4));
        RecordingListener alone;
        alone.attach(&notifier, keyValue(8));
        EXPECT_EQ(notifier.getKeyCount(), 2);
    }
    EXPECT_EQ(notifier.getListenerCount(4), 1);
    EXPECT_EQ(notifier.getKeyCount(), 1);
    const CUpdateRecord r = recordFor(4);
    notifier.notify(&r);
    EXPECT_EQ(staying.updates, 1);
}

// Storage in which objects are built, torn down and built again, so that a
// later object really lives at the address of an earlier one.
template <class T>
struct Slot {
    // Raw storage aligned for T. Nothing lives here until make(), and the slot has no destructor
    // of its own, so each make() needs its matching destroy().
    alignas(T) unsigned char bytes[sizeof(T)];
    template <class... A>
    T* make(A... args) {
        // Placement new builds in the given bytes and allocates nothing, which is what fixes the
        // address. The previous object must have been destroyed first.
        return ::new (bytes) T(args...);
    }
    // Runs the destructor only; the bytes stay, ready for the next make().
    void destroy() { reinterpret_cast<T*>(bytes)->~T(); }
};

TEST(CUpdateNotifier, ANewNotifierAtADeadOnesAddressIsNotMistakenForIt) {
    Slot<CUpdateNotifier> slot;
    RecordingListener listener;
    CUpdateNotifier* first = slot.make();
    listener.attach(first, keyValue(6));
    slot.destroy();

    CUpdateNotifier* second = slot.make();
    // Without equal addresses the rest would prove nothing, so the test stops here if they differ.
    ASSERT_EQ(second, first);
    // The address matches, but the listener joined the earlier notifier, so it must not count as
    // attached to this one.
    EXPECT_EQ(listener.getNotifier(), nullptr);
    RecordingListener newcomer;
    newcomer.attach(second, keyValue(6));
    const CUpdateRecord r = recordFor(6);
    second->notify(&r);
    EXPECT_EQ(listener.updates, 0);
    EXPECT_EQ(newcomer.updates, 1);
    // Both listeners used key 6 at this address, so a detach that went by address and key alone
    // could disturb the newcomer's set.
    listener.detach();  // must leave the newcomer's listeners alone
    EXPECT_EQ(second->getListenerCount(6), 1);
    newcomer.detach();
    slot.destroy();
}

TEST(CUpdateNotifier, AttachingToARetiredNotifierLeavesTheListenerDetached) {
    Slot<CUpdateNotifier> slot;
    RecordingListener listener;
    CUpdateNotifier* retired = slot.make();
    // Puts the notifier in the state between the start and the end of its destruction, while its
    // memory is still valid and can be examined.
    retired->detachAll();  // as its destructor's first step does
    EXPECT_FALSE(CUpdateNotifier::isAlive(retired));
    // Attaching here is refused without an error: the listener stays detached and no set is made
    // for key 3.
    listener.attach(retired, keyValue(3));
    EXPECT_EQ(listener.getNotifier(), nullptr);
    EXPECT_EQ(retired->getKeyCount(), 0);
    slot.destroy();

    // A notifier later built at that address has no set for key 3: leaving
    // must neither look for one nor disturb anything.
    CUpdateNotifier* next = slot.make();
    RecordingListener other;
    other.attach(next, keyValue(5));
    listener.detach();
    EXPECT_EQ(next->getListenerCount(5), 1);
    other.detach();
    slot.destroy();
}

TEST(CUpdateNotifier, AListenerAddressReusedLaterNeverGetsAnotherNotifiersUpdate) {
    CUpdateNotifier dying;
    CUpdateNotifier living;
    Slot<RecordingListener> slot;
    RecordingListener* listener = slot.make(nullptr);
    listener->attach(&dying, keyValue(1));
    // The old notifier has begun to go when the listener moves on.
    dying.detachAll();
    // The move comes from a notifier that is already retired, under the same key, so the listener
    // must now remember `living` and nothing of `dying`.
    listener->attach(&living, keyValue(1));
    EXPECT_EQ(living.getListenerCount(1), 1);
    slot.destroy();  // must leave `living`
    EXPECT_EQ(living.getListenerCount(1), 0);

    // This object sits at the dead listener's address. An entry left behind in `living` would
    // therefore call it, although it never attached to anything.
    RecordingListener* stranger = slot.make(nullptr);
    ASSERT_EQ(static_cast<void*>(stranger), static_cast<void*>(listener));
    const CUpdateRecord r = recordFor(1);
    living.notify(&r);
    EXPECT_EQ(stranger->updates, 0);
    slot.destroy();
}

// update() runs on the notifying thread while the owner's thread destroys
// the listener: the destruction has to wait until update() is done, and the
// listener's members must still be whole while it runs.
class SlowOwner {
public:
    // Holds update() open until the other thread is about to delete the listener, then sleeps 30
    // ms. A delete that did not wait would clear listenerAlive during the sleep, and the value
    // read afterwards would be false.
    void changed(const CUpdateRecord*) {
        entered = true;
        while (!destroying) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        sawWholeListener = listenerAlive.load();
    }
    std::atomic<bool> entered{false};
    std::atomic<bool> destroying{false};
    std::atomic<bool> listenerAlive{true};
    std::atomic<bool> sawWholeListener{false};
};

class GuardedListener : public COwnedUpdateListener<SlowOwner> {
public:
    explicit GuardedListener(SlowOwner* owner) : COwnedUpdateListener(owner, &SlowOwner::changed) {}
    ~GuardedListener() override {
        // Has to come before the flag is cleared, because detach() returns only once the running
        // update() is over. The other way round, changed() could read false although the listener
        // had waited properly.
        detach();
        mOwner->listenerAlive = false;
    }
};

TEST(CUpdateNotifier, DestroyingAListenerWaitsForItsRunningUpdate) {
    SlowOwner owner;
    CUpdateNotifier notifier;
    auto* listener = new GuardedListener(&owner);
    listener->attach(&notifier, keyValue(1));
    std::thread notifying([&] {
        const CUpdateRecord r = recordFor(1);
        notifier.notify(&r);
    });
    while (!owner.entered) std::this_thread::yield();
    // Must be set before the delete: changed() spins until it sees this flag, and the delete waits
    // for changed(), so swapping the two lines would hang both threads.
    owner.destroying = true;
    delete listener;
    notifying.join();
    EXPECT_TRUE(owner.sawWholeListener);
    EXPECT_EQ(notifier.getKeyCount(), 0);
}

TEST(CUpdateNotifier, OwnedListenerForwardsToItsOwnersMethod) {
    struct Owner {
        void onChange(const CUpdateRecord* r) { seen.push_back(r->key); }
        std::vector<std::int64_t> seen;
    } owner;
    CUpdateNotifier notifier;
    {
        // Lives in its own scope, so that its destructor has run before the key count is checked.
        COwnedUpdateListener<Owner> listener(&owner, &Owner::onChange);
        EXPECT_EQ(listener.getOwner(), &owner);
        listener.attach(&notifier, keyValue(9));
        const CUpdateRecord r = recordFor(9);
        notifier.notify(&r);
    }
    EXPECT_EQ(owner.seen, std::vector<std::int64_t>{9});
    EXPECT_EQ(notifier.getKeyCount(), 0);  // it detached itself
}

// Many threads notify, attach, detach, and make and end both sides in
// either order. Nothing may crash, deadlock or touch freed memory (the
// sanitizer build checks the last).
TEST(CUpdateNotifier, ConcurrentNotifyAttachDetachAndLifetimes) {
    constexpr int kNotifiers = 4;
    constexpr int kListeners = 16;
    std::vector<std::unique_ptr<CUpdateNotifier>> notifiers;
    for (int i = 0; i < kNotifiers; ++i) notifiers.push_back(std::make_unique<CUpdateNotifier>());
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (int i = 0; i < kListeners; ++i) listeners.push_back(std::make_unique<RecordingListener>());

    // Setting the variable to anything, even an empty string, selects the long run. The thread
    // with the short-lived pairs does a tenth of this, 2000 or 20000 rounds.
    const int rounds = std::getenv("QOR_LONG_TESTS") ? 200000 : 20000;
    std::atomic<bool> stop{false};
    std::atomic<long> notifications{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value because the loop changes it while the thread is already running.
        threads.emplace_back([&, t] {
            // Fixed seeds make each thread draw the same sequence in every run; only the
            // interleaving differs.
            std::mt19937 random(100 + t);
            const CUpdateRecord records[3] = {recordFor(0), recordFor(1), recordFor(2)};
            while (!stop) {
                notifiers[random() % kNotifiers]->notify(&records[random() % 3]);
                ++notifications;
            }
        });
    }
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(200 + t);
            for (int i = 0; i < rounds; ++i) {
                // Two threads draw from the same sixteen listeners, so attach() and detach() also
                // meet on one and the same listener.
                RecordingListener& l = *listeners[random() % kListeners];
                if (random() % 4 == 0)
                    l.detach();
                else
                    l.attach(notifiers[random() % kNotifiers].get(), keyValue(random() % 3));
            }
        });
    }
    // Short-lived pairs, ended in both orders, on their own and next to the
    // shared ones.
    threads.emplace_back([&] {
        std::mt19937 random(300);
        for (int i = 0; i < rounds / 10; ++i) {
            auto notifier = std::make_unique<CUpdateNotifier>();
            auto listener = std::make_unique<RecordingListener>();
            auto guest = std::make_unique<RecordingListener>();
            listener->attach(notifier.get(), keyValue(1));
            // The guest joins a shared notifier, so the notifying threads may be calling it just
            // when it leaves or is destroyed.
            guest->attach(notifiers[random() % kNotifiers].get(), keyValue(1));
            const CUpdateRecord r = recordFor(1);
            notifier->notify(&r);
            if (i % 2) {
                // In odd rounds the notifier ends first; its listener then moves to a shared
                // notifier and is destroyed while attached there.
                notifier.reset();
                listener->attach(notifiers[random() % kNotifiers].get(), keyValue(2));
                listener.reset();
            } else {
                listener.reset();
                notifier.reset();
            }
            // Both branches have reset the notifier, so get() yields null here.
            guest->attach(notifier.get(), keyValue(1));  // null: leave
        }
    });
    // Threads 2 to 4 end after a fixed number of rounds, while 0 and 1 run until `stop` is set.
    // Joining the bounded ones first keeps notifications going for as long as anything attaches or
    // detaches.
    for (std::size_t i = 2; i < threads.size(); ++i) threads[i].join();
    stop = true;
    threads[0].join();
    threads[1].join();
    EXPECT_GT(notifications.load(), 0);

    // Every shared listener is in at most one set, and each set entry names
    // a listener that says it is attached there.
    int attached = 0;
    for (auto& l : listeners)
        if (l->getNotifier()) ++attached;
    int filed = 0;
    for (auto& n : notifiers)
        for (int k = 0; k < 3; ++k) filed += n->getListenerCount(k);
    // A stale entry left in a set would make `filed` larger; a listener that believes it is
    // attached but is in no set would make `attached` larger. Keys 0 to 2 cover every key used on
    // the shared notifiers.
    EXPECT_EQ(filed, attached);
    // The listeners go first, while the notifiers still exist, so their destructors must empty
    // every set.
    listeners.clear();
    for (auto& n : notifiers) EXPECT_EQ(n->getKeyCount(), 0);
}

}  // namespace
}  // namespace qor

/*
 * Tests the application data stores, which keep named, tagged items as files and fall back to
 * embedded defaults. The fixture points the preferences folder at a scratch folder and clears the
 * module folder, so each test starts without stored files; a derived fixture adds a module folder
 * for the portable layout. Tests save, load or modify items through a store, then check the result
 * three ways: the file on disk, a second store with an empty cache, and a Watcher that counts
 * announcements. Other groups break files or folders on purpose and check what is kept, reported
 * and announced.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataListener.h"
#include "Core/CAppDataLocal.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "ServicesTestSupport.h"

namespace qor {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using testing::ScratchFolder;

constexpr std::uint32_t kAdat = streamTag("adat");
constexpr std::uint32_t kAlst = streamTag("alst");
constexpr std::uint32_t kAprs = streamTag("aprs");
// The tag of string items: saveString writes under it and loadString looks for it, so hand-made
// string files must use it.
constexpr std::uint32_t kDstr = streamTag("dstr");

const char* const kMaker = "Quorbel";
const char* const kCategory = "Audio Plug-Ins";
const char* const kProduct = "Corvel Didoravovo";
// Has to equal the three names above, each followed by a slash. The final slash lets item names be
// appended directly.
const char* const kLocalPath = "Quorbel/Audio Plug-Ins/Corvel Didoravovo/";

CByteBuffer bufferOf(const Bytes& bytes) {
    CByteBuffer buffer;
    buffer.assign(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    return buffer;
}

Bytes bytesOf(const CByteBuffer& buffer) { return Bytes(buffer.data(), buffer.data() + buffer.size()); }

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Incompressible, so sizes on disk follow the payload.
Bytes randomBytes(std::size_t count, unsigned seed) {
    // The same count and seed always give the same bytes, so a test can build a payload again
    // instead of keeping it, as the damage test does with randomBytes(87, 3).
    std::mt19937 random(seed);
    Bytes out(count);
    for (unsigned char& b : out) b = static_cast<unsigned char>(random());
    return out;
}

// What an item file or an embedded default holds: one block.
Bytes blockOf(const Bytes& payload, std::uint32_t tag) {
    // Goes through the same sequence writer for each tag: write one compressed block, then copy it
    // out at its final size. The error is destroyed even after a passed check, as destroy is also
    // called with null throughout these tests.
    CWriteSeqBuffer sequence;
    CError* err = sequence.writeCompressedData(payload.data(), static_cast<std::int32_t>(payload.size()), tag);
    EXPECT_EQ(err, nullptr);
    CError::destroy(err);
    Bytes out(static_cast<std::size_t>(sequence.getSize()));
    sequence.copyTo(out.data());
    return out;
}

// The encoded string alone, without the block around it. A string item's file is this payload
// wrapped by blockOf with kDstr; wrapping it with another tag gives a file that loadString must
// not accept.
Bytes stringPayload(const CString& text) {
    CWriteSeqBuffer sequence;
    CError* err = sequence.writeString(text);
    EXPECT_EQ(err, nullptr);
    CError::destroy(err);
    Bytes out(static_cast<std::size_t>(sequence.getSize()));
    sequence.copyTo(out.data());
    return out;
}

// A file that is missing or cannot be opened reads as empty, not as an error. Tests that compare
// two reads therefore need to know that one of them is not empty.
Bytes readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates missing parent folders, so a test can place a file before any store has saved there. The
// stream is closed on return, so the bytes are visible to whatever reads the file next.
void writeFile(const std::string& path, const Bytes& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The payload of an item file, or nothing when it is no block with `tag`.
Bytes payloadOfFile(const std::string& path, std::uint32_t tag) {
    const Bytes file = readFile(path);
    CMemoryReader reader(file.data(), static_cast<std::int32_t>(file.size()));
    CByteBuffer out;
    // A failed read and an empty payload both come back as empty bytes, so the tests compare this
    // result with payloads that are not empty.
    if (CError* err = reader.readCompressedData(out, tag)) {
        CError::destroy(err);
        return {};
    }
    return bytesOf(out);
}

// Names in a folder; scratch files left behind by a save show up here.
std::vector<std::string> entriesOf(const std::string& folder) {
    std::vector<std::string> names;
    // With an error code the iterator does not throw: a missing folder gives an empty list. The
    // sort is needed because the order of a directory listing is unspecified.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

std::string text(const CString& s) {
    CByteBuffer utf8;
    s.toUTF8(utf8);
    // Trailing zero bytes are stripped below, so texts compare equal whether or not the conversion
    // ends them with a terminator.
    std::string out(reinterpret_cast<const char*>(utf8.data()), static_cast<std::size_t>(utf8.size()));
    while (!out.empty() && out.back() == 0) out.pop_back();
    return out;
}

// Takes the text out of the error and clears the caller's pointer, so a caller does not destroy
// the error afterwards. In a check such as EXPECT_EQ(err, nullptr) << messageOf(err), the
// right-hand side is evaluated only when the check fails.
std::string messageOf(CError*& error) {
    CString all;
    CError::takeText(error, all, true);
    error = nullptr;
    return text(all);
}

// Registered bytes must outlive the resource map, which lives as long as the
// process: they are kept here for good.
const Bytes& keepForever(Bytes bytes) {
    // Held through unique_ptr so that the returned reference stays valid when the vector grows and
    // moves its elements.
    static std::vector<std::unique_ptr<Bytes>> kept;
    kept.push_back(std::make_unique<Bytes>(std::move(bytes)));
    return *kept.back();
}

// The name is the store's resource prefix followed by the item name, such as AppDataLocal_ and
// only-local. A registration lasts for the rest of the process, so item names used here should not
// be reused by tests that expect a missing item.
void registerDefault(const std::string& name, const Bytes& payload, std::uint32_t tag) {
    const Bytes& block = keepForever(blockOf(payload, tag));
    CResourceReader::registerResource(CString(name.c_str()), block.data(), static_cast<std::int32_t>(block.size()));
}

// Counts saves and remembers the last record's fields.
class Watcher {
public:
    Watcher() : listener(this, &Watcher::onUpdate) {}
    // The listener is declared first and so destroyed last. Without this detach, an update
    // arriving during destruction could still call onUpdate after onSave is gone.
    ~Watcher() { listener.detach(); }

    void onUpdate(const CUpdateRecord* record) {
        lastSender = CAppDataListener<Watcher>::senderOf(record);
        lastItemId = CAppDataListener<Watcher>::itemIdOf(record);
        // Runs inside the update, before the count is raised. The function object is not guarded,
        // so it must be set or cleared only while no save is under way.
        if (onSave) onSave();
        ++updates;
    }

    CAppDataListener<Watcher> listener;
    // Atomic, like the two fields after it, because updates arrive on the thread that saves, and
    // some tests save from two threads at once.
    std::atomic<int> updates{0};
    std::atomic<const void*> lastSender{nullptr};
    std::atomic<std::int64_t> lastItemId{0};
    std::function<void()> onSave;
};

// A private preferences folder and no module folder, restored afterwards.
class CAppDataStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(scratch.path().empty());
        prefs = scratch / "prefs";
        fs::create_directories(prefs);
        // The value is copied before setenv, which may invalidate the pointer from getenv.
        // hadPrefs tells a variable that was unset from one that was empty, so that TearDown can
        // restore either.
        if (const char* old = std::getenv("QOR_PREFERENCES_DIR")) {
            hadPrefs = true;
            oldPrefs = old;
        }
        ::setenv("QOR_PREFERENCES_DIR", prefs.c_str(), 1);
        oldModuleFolder = CSystem::getModuleFolder();
        // With no module folder there is nothing to search beside it, so getFolder(1) and
        // getFolder(2) are empty in this fixture.
        CSystem::setModuleFolder(CString());
    }
    void TearDown() override {
        CSystem::setModuleFolder(oldModuleFolder);
        if (hadPrefs)
            ::setenv("QOR_PREFERENCES_DIR", oldPrefs.c_str(), 1);
        else
            ::unsetenv("QOR_PREFERENCES_DIR");
    }

    // Each call gives an instance with an empty cache on the same folder. Tests use a second one
    // to see what is really on disk, or to act as another instance of the program.
    std::unique_ptr<CAppData> makeLocal() { return std::make_unique<CAppDataLocal>(kMaker, kCategory, kProduct); }
    std::string localFolder() const { return prefs + "/" + kLocalPath; }
    std::string localFile(const std::string& item) const { return localFolder() + item; }

    // Returns only the bytes, so a missing item and an empty one look the same here.
    static Bytes load(CAppData& store, const char* item, std::uint32_t tag, bool reload = false) {
        CByteBuffer out;
        out.assign("stale", 5);  // must be replaced whatever the outcome
        store.loadItem(item, out, tag, reload);
        return bytesOf(out);
    }
    // For saves that must succeed. Tests that expect a failure call saveItem directly and handle
    // the error themselves.
    static void save(CAppData& store, const char* item, const Bytes& payload, std::uint32_t tag,
                     const void* sender = nullptr) {
        CError* err = store.saveItem(item, bufferOf(payload), sender, tag);
        EXPECT_EQ(err, nullptr) << messageOf(err);
    }

    ScratchFolder scratch{"appdata"};
    std::string prefs;
    bool hadPrefs = false;
    std::string oldPrefs;
    CString oldModuleFolder;
};

TEST_F(CAppDataStore, StoresLiveInTheirOwnFolderUnderThePreferencesFolder) {
    struct Case {
        std::unique_ptr<CAppData> store;
        const char* storePath;
        const char* prefix;
    };
    Case cases[] = {
        {std::make_unique<CAppDataGlobal>(kMaker, kCategory), "Quorbel/", "AppDataGlobal_"},
        {std::make_unique<CAppDataGroup>(kMaker, kCategory), "Quorbel/Audio Plug-Ins/", "AppDataGroup_"},
        {std::make_unique<CAppDataLocal>(kMaker, kCategory, kProduct), kLocalPath, "AppDataLocal_"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.storePath);
        EXPECT_EQ(text(c.store->getStorePath()), c.storePath);
        EXPECT_EQ(text(c.store->getResourcePrefix()), c.prefix);
        EXPECT_EQ(text(c.store->getFolder(0)), prefs + "/" + c.storePath);
        // Index 0 is the folder that saves go to, as the probe file below shows; the other two are
        // further places to read from and are empty without a module folder.
        EXPECT_EQ(text(c.store->getFolder(1)), "");
        EXPECT_EQ(text(c.store->getFolder(2)), "");

        save(*c.store, "probe", bytesOf("x"), kAdat);
        EXPECT_EQ(payloadOfFile(prefs + "/" + c.storePath + "probe", kAdat), bytesOf("x"));
    }
}

TEST_F(CAppDataStore, SavedItemsReadBackThroughAFreshStoreWithTheirTag) {
    struct Case {
        const char* item;
        std::uint32_t tag;
        Bytes payload;
    };
    // The payloads of 64 and 65 bytes sit on either side of the limit their names speak of. The
    // tags vary too, so a store that ignored the tag would not pass.
    const Case cases[] = {
        {"small", kAdat, bytesOf("window scale 1.5")},
        {"inline-limit", kAlst, randomBytes(64, 1)},
        {"just-past-inline", kAprs, randomBytes(65, 2)},
        {"large", kAdat, randomBytes(20000, 3)},
    };
    {
        // The writer is gone before the reader is created, so the reader can get the payloads only
        // from the files.
        auto writer = makeLocal();
        for (const Case& c : cases) save(*writer, c.item, c.payload, c.tag);
    }
    auto reader = makeLocal();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        EXPECT_EQ(payloadOfFile(localFile(c.item), c.tag), c.payload);
        EXPECT_EQ(load(*reader, c.item, c.tag), c.payload);
        // The file holds a block with the saving tag only.
        EXPECT_TRUE(load(*reader, c.item, kDstr, true).empty());
    }
    // Replacing left no scratch files behind.
    EXPECT_EQ(entriesOf(localFolder()),
              (std::vector<std::string>{"inline-limit", "just-past-inline", "large", "small"}));
}

TEST_F(CAppDataStore, EachStoreFallsBackToItsOwnEmbeddedDefaults) {
    registerDefault("AppDataGlobal_fallback-item", bytesOf("global default"), kAlst);
    registerDefault("AppDataGroup_fallback-item", bytesOf("group default"), kAlst);
    registerDefault("AppDataLocal_fallback-item", bytesOf("local default"), kAlst);
    registerDefault("AppDataLocal_only-local", bytesOf("only local"), kAlst);

    CAppDataGlobal global(kMaker, kCategory);
    CAppDataGroup group(kMaker, kCategory);
    CAppDataLocal local(kMaker, kCategory, kProduct);
    struct Case {
        CAppData* store;
        const char* item;
        const char* expected;
    };
    // A store looks only under its own prefix: only-local is registered for the local store, so
    // the global and group stores find nothing, even though all three share the item name.
    const Case cases[] = {
        {&global, "fallback-item", "global default"}, {&group, "fallback-item", "group default"},
        {&local, "fallback-item", "local default"},   {&global, "only-local", ""},
        {&group, "only-local", ""},                   {&local, "only-local", "only local"},
        {&local, "nowhere", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.store->getResourcePrefix()) + c.item);
        EXPECT_EQ(load(*c.store, c.item, kAlst), bytesOf(c.expected));
    }
}

TEST_F(CAppDataStore, UserFileWinsOverTheDefaultOnceSaved) {
    registerDefault("AppDataLocal_palette-default-test", bytesOf("factory palette"), kAdat);
    auto store = makeLocal();
    Watcher watcher;
    const CString item("palette-default-test");
    watcher.listener.attachItem(store.get(), item);

    EXPECT_EQ(load(*store, "palette-default-test", kAdat), bytesOf("factory palette"));
    EXPECT_EQ(watcher.updates, 0);  // loading announces nothing

    // Only its address matters: it is passed as the sender and must come back unchanged in the
    // update record. The value is not read.
    int sender = 0;
    save(*store, "palette-default-test", bytesOf("user palette"), kAdat, &sender);
    EXPECT_EQ(watcher.updates, 1);
    EXPECT_EQ(watcher.lastSender.load(), &sender);
    EXPECT_EQ(payloadOfFile(localFile("palette-default-test"), kAdat), bytesOf("user palette"));
    EXPECT_EQ(load(*store, "palette-default-test", kAdat), bytesOf("user palette"));
    // A fresh store has nothing cached, so this shows that the file itself comes before the
    // embedded default.
    EXPECT_EQ(load(*makeLocal(), "palette-default-test", kAdat), bytesOf("user palette"));
}

TEST_F(CAppDataStore, CachedItemsIgnoreTheDiskUntilReloaded) {
    auto store = makeLocal();
    save(*store, "cached", bytesOf("first"), kAdat);

    // Another instance (a fresh store on the same folder) replaces the file.
    save(*makeLocal(), "cached", bytesOf("second"), kAdat);
    // Nothing tells the first store about the other instance's save, so it keeps answering from
    // its cache until a reload is asked for.
    EXPECT_EQ(load(*store, "cached", kAdat), bytesOf("first"));
    EXPECT_EQ(load(*store, "cached", kAdat, true), bytesOf("second"));
    EXPECT_EQ(load(*store, "cached", kAdat), bytesOf("second"));

    // A tag other than the cached one is answered without the disk: the file
    // now holds that tag, yet only a reload finds it.
    writeFile(localFile("cached"), blockOf(bytesOf("as a list"), kAlst));
    EXPECT_TRUE(load(*store, "cached", kAlst).empty());
    EXPECT_EQ(load(*store, "cached", kAlst, true), bytesOf("as a list"));
    // The reload replaced the cached entry together with its tag. The store now holds the item
    // under kAlst, so asking for kAdat without a reload finds nothing.
    EXPECT_TRUE(load(*store, "cached", kAdat).empty());
}

TEST_F(CAppDataStore, ReloadKeepsTheCachedBytesWhenTheSourceFails) {
    // Each case spoils the file after a good save and then reloads. The reload tag decides the
    // answer: with the cached tag the old bytes are returned, with another tag the result is
    // empty.
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> damage;
        std::uint32_t reloadTag;
        const char* expected;
    };
    const Case cases[] = {
        {"file removed", [](const std::string& path) { fs::remove(path); }, kAdat, "kept"},
        {"file corrupt", [](const std::string& path) { writeFile(path, bytesOf("not a block at all")); }, kAdat,
         "kept"},
        {"file truncated",
         [](const std::string& path) {
             Bytes block = readFile(path);
             block.resize(block.size() / 2);
             writeFile(path, block);
         },
         kAdat, "kept"},
        // The cache holds another tag's bytes: they are not what was asked for.
        {"file removed, other tag", [](const std::string& path) { fs::remove(path); }, kAlst, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = makeLocal();
        save(*store, "fragile", randomBytes(300, 7), kAdat);
        save(*store, "fragile", bytesOf("kept"), kAdat);
        c.damage(localFile("fragile"));
        EXPECT_EQ(load(*store, "fragile", c.reloadTag, true), bytesOf(c.expected));
        // Also holds after the reload with the other tag: a failed reload must not drop or retag
        // the cached entry.
        EXPECT_EQ(load(*store, "fragile", kAdat), bytesOf("kept"));
    }
}

TEST_F(CAppDataStore, StringItemsRoundTripAndFallBack) {
    auto store = makeLocal();
    // The three added characters need 2, 3 and 4 bytes in UTF-8, and the last lies beyond 16 bits,
    // so a store that cut characters to 8 or 16 bits would not return the same text.
    CString wide("Skala ");
    wide.appendCodePoint(0x00E9);
    wide.appendCodePoint(0x4E2D);
    wide.appendCodePoint(0x1F3B5);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* item;
        CString expected;
    };
    // The last three cases draw the line between a bad string and no string. A block with the
    // right tag whose contents are no valid string gives an empty text, while a block with another
    // tag gives the fallback. The short item claims 9 bytes in its first four bytes but has only
    // 2.
    const Case cases[] = {
        {"missing item gives the default", [] {}, "missing", "fallback"},
        {"saved text",
         [&] {
             CError* err = CAppData::saveString(store.get(), "scale", "1.25", nullptr);
             EXPECT_EQ(err, nullptr) << messageOf(err);
         },
         "scale", "1.25"},
        {"saved empty text is not the default",
         [&] {
             CError* err = CAppData::saveString(store.get(), "blank", "", nullptr);
             EXPECT_EQ(err, nullptr) << messageOf(err);
         },
         "blank", ""},
        {"text beyond 8 bits",
         [&] {
             CError* err = CAppData::saveString(store.get(), "wide", wide, nullptr);
             EXPECT_EQ(err, nullptr) << messageOf(err);
         },
         "wide", wide},
        {"block without a valid string",
         [&] { writeFile(localFile("broken"), blockOf(bytesOf("\x05\x00"), kDstr)); }, "broken", ""},
        {"string claiming more bytes than it has",
         [&] { writeFile(localFile("short"), blockOf(Bytes{9, 0, 0, 0, 'a', 'b'}, kDstr)); }, "short", ""},
        {"item with another tag",
         [&] { writeFile(localFile("not-text"), blockOf(stringPayload("hidden"), kAdat)); }, "not-text",
         "fallback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        EXPECT_EQ(text(CAppData::loadString(store.get(), c.item, "fallback")), text(c.expected));
        // Asks a fresh store as well, so the answer must follow from what is on disk and not only
        // from the cache of the store that saved.
        EXPECT_EQ(text(CAppData::loadString(makeLocal().get(), c.item, "fallback")), text(c.expected));
    }
    // Without a store, loading quietly gives the fallback, but saving returns an error that the
    // caller has to destroy.
    EXPECT_EQ(text(CAppData::loadString(nullptr, "scale", "no store")), "no store");
    CError* err = CAppData::saveString(nullptr, "scale", "2", nullptr);
    EXPECT_NE(err, nullptr);
    CError::destroy(err);
}

TEST_F(CAppDataStore, SaveNotifiesOnlyTheItemsListenersAfterReleasingTheLock) {
    auto store = makeLocal();
    Watcher scale, palette, detached;
    const CString scaleName("ui-scale"), paletteName("palette");
    scale.listener.attachItem(store.get(), scaleName);
    palette.listener.attachItem(store.get(), paletteName);
    detached.listener.attachItem(store.get(), scaleName);
    // Attaching to a null store detaches the listener, so this watcher must see nothing although
    // it was attached to the saved item.
    detached.listener.attachItem(nullptr, scaleName);

    // Listeners that hand the change to another thread must find the store
    // free: that thread takes the store's lock to reload.
    std::atomic<bool> otherThreadLoaded{false};
    bool loadedDuringUpdate = false;
    std::thread other;
    Bytes seenInUpdate;
    // First reads on the saving thread, to record what the cache holds during the update, then
    // lets a second thread reload. If the store still held its lock here, that second thread would
    // be stuck until the save returned.
    scale.onSave = [&] {
        seenInUpdate = load(*store, "ui-scale", kDstr);
        other = std::thread([&] {
            (void)load(*store, "ui-scale", kDstr, true);
            otherThreadLoaded = true;
        });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Waits with a time limit instead of joining: if the lock were held, a join here would
        // hang the test, while this loop gives up after 5 seconds and the check below fails.
        while (!otherThreadLoaded && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        loadedDuringUpdate = otherThreadLoaded;
    };

    int sender = 0;
    CError* err = CAppData::saveString(store.get(), "ui-scale", "2", &sender);
    // Joined ahead of the ASSERT, because leaving the test with a joinable std::thread would
    // terminate the process.
    if (other.joinable()) other.join();  // a lock still held is free by now
    ASSERT_EQ(err, nullptr) << messageOf(err);
    EXPECT_TRUE(loadedDuringUpdate);
    EXPECT_EQ(seenInUpdate, stringPayload("2"));  // the cache was current before anyone was told
    EXPECT_EQ(scale.updates, 1);
    EXPECT_EQ(scale.lastSender.load(), &sender);
    EXPECT_EQ(scale.lastItemId.load(), store->getItemId("ui-scale"));
    EXPECT_EQ(scale.listener.getKey(), store->getItemId("ui-scale"));
    EXPECT_EQ(palette.updates, 0);
    EXPECT_EQ(detached.updates, 0);

    scale.onSave = nullptr;
    save(*store, "palette", bytesOf("p"), kAdat);
    EXPECT_EQ(scale.updates, 1);
    EXPECT_EQ(palette.updates, 1);
}

TEST_F(CAppDataStore, ItemIdsStartAtOneAndStayWithTheName) {
    auto store = makeLocal();
    const CString first("first"), second("second");
    EXPECT_EQ(store->getItemId(first), 1);
    EXPECT_EQ(store->getItemId(second), 2);
    EXPECT_EQ(store->getItemId(first), 1);
    // makeKey takes a pointer to the name and gives the same number as getItemId. A null name maps
    // to 0, which no item gets because ids start at 1.
    EXPECT_EQ(store->makeKey(&second), 2);
    EXPECT_EQ(store->makeKey(nullptr), 0);
    // Loading a name gives it an id as well.
    EXPECT_TRUE(load(*store, "third", kAdat).empty());
    EXPECT_EQ(store->getItemId("third"), 3);
}

TEST_F(CAppDataStore, ListenerOutlivingItsStoreIsLeftDetached) {
    Watcher watcher;
    {
        auto store = makeLocal();
        const CString item("item");
        watcher.listener.attachItem(store.get(), item);
        EXPECT_EQ(watcher.listener.getNotifier(), store.get());
    }
    // Destroying the store must clear the listener's pointer to it. The Watcher's own destructor
    // detaches later, when the store is long gone, and would otherwise reach into freed memory.
    EXPECT_EQ(watcher.listener.getNotifier(), nullptr);
    // A new store at the same address does not reach it.
    auto other = makeLocal();
    save(*other, "item", bytesOf("x"), kAdat);
    EXPECT_EQ(watcher.updates, 0);
}

// How a save can fail, and what must be left as it was.
TEST_F(CAppDataStore, FailedSaveIsReportedAndChangesNothing) {
    struct Case {
        const char* name;
        // Sets up the failure after the item "victim" was saved as "before";
        // returns how to undo it.
        std::function<std::function<void()>()> breakIt;
    };
    const Case cases[] = {
        {"a folder stands where the item file goes",
         [this]() -> std::function<void()> {
             const std::string path = localFile("victim");
             fs::remove(path);
             // The folder gets a subfolder so that it is not empty: neither a rename nor a plain
             // remove can put a file in its place.
             fs::create_directories(path + "/occupied");
             // Captures the path by value, since the returned function runs after this lambda's
             // local variables are gone.
             return [path] { fs::remove_all(path); };
         }},
        {"a file stands where the store folder goes",
         [this]() -> std::function<void()> {
             const std::string folder = prefs + "/Quorbel/Audio Plug-Ins";
             // Removes the whole category folder and puts a file of that name there, so the
             // product folder below it cannot be created.
             fs::remove_all(folder);
             writeFile(folder, bytesOf("in the way"));
             return [folder] { fs::remove(folder); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, so the final folder listing shows only this case's
        // files.
        fs::remove_all(prefs + "/Quorbel");
        auto store = makeLocal();
        Watcher watcher;
        const CString item("victim");
        watcher.listener.attachItem(store.get(), item);
        save(*store, "victim", bytesOf("before"), kAdat);
        ASSERT_EQ(watcher.updates, 1);
        const std::function<void()> repair = c.breakIt();

        CError* err = store->saveItem("victim", bufferOf(bytesOf("after")), nullptr, kAdat);
        ASSERT_NE(err, nullptr);
        EXPECT_NE(messageOf(err).find("Unable to save application data item 'victim'"), std::string::npos);
        EXPECT_EQ(watcher.updates, 1);
        // Answered from the cache, as the item's file is gone in both cases. A store that updated
        // its cache before the write succeeded would return the new value here.
        EXPECT_EQ(load(*store, "victim", kAdat), bytesOf("before"));

        // Once the way is clear the same store saves again.
        repair();
        save(*store, "victim", bytesOf("after"), kAdat);
        EXPECT_EQ(watcher.updates, 2);
        EXPECT_EQ(payloadOfFile(localFile("victim"), kAdat), bytesOf("after"));
        // No scratch file may remain, from the failed attempt or from the good one.
        EXPECT_EQ(entriesOf(localFolder()), std::vector<std::string>{"victim"});
    }
}

TEST_F(CAppDataStore, WriteFailingMidwayKeepsThePreviousFile) {
    auto store = makeLocal();
    save(*store, "big", bytesOf("small old value"), kAdat);
    const Bytes oldFile = readFile(localFile("big"));

    // Files may not grow past 256 bytes for a moment; the new value cannot
    // be squeezed below that.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tight = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    tight.rlim_cur = 256;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead, and that is what the store has to handle.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    // 4096 random bytes do not compress to 256, so the write is certain to hit the limit.
    CError* err = store->saveItem("big", bufferOf(randomBytes(4096, 9)), nullptr, kAdat);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_NE(err, nullptr);
    CError::destroy(err);
    // The old file must be the same byte for byte, so a save may not write into it directly: a
    // write that stopped halfway would already have destroyed it.
    EXPECT_EQ(readFile(localFile("big")), oldFile);
    EXPECT_EQ(load(*store, "big", kAdat), bytesOf("small old value"));
    EXPECT_EQ(load(*makeLocal(), "big", kAdat), bytesOf("small old value"));
    EXPECT_EQ(entriesOf(localFolder()), std::vector<std::string>{"big"});
}

TEST_F(CAppDataStore, ConcurrentSavesAreSerialisedAndEachAnnounced) {
    constexpr int kSavesPerThread = 20;
    struct Case {
        const char* name;
        bool twoStores;  // two instances of one store, as two plug-ins in a host
    };
    const Case cases[] = {{"one store", false}, {"two stores on one folder", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(prefs + "/Quorbel");
        auto first = makeLocal();
        auto second = c.twoStores ? makeLocal() : nullptr;
        // In the first case both threads use one instance and compete for its lock. In the second
        // each has its own instance, and only the file is shared.
        CAppData* stores[2] = {first.get(), c.twoStores ? second.get() : first.get()};
        Watcher watchers[2];
        const CString item("contested");
        watchers[0].listener.attachItem(stores[0], item);
        watchers[1].listener.attachItem(stores[1], item);

        // Sizes run from 40 to 40 + 97 * 19 = 1883 bytes, and the seeds t * 1000 + i are all
        // different, so the payload found at the end can be traced to the thread and save it came
        // from.
        std::vector<Bytes> payloads[2];
        for (int t = 0; t < 2; ++t)
            for (int i = 0; i < kSavesPerThread; ++i)
                payloads[t].push_back(randomBytes(static_cast<std::size_t>(40 + 97 * i), static_cast<unsigned>(t * 1000 + i)));

        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                for (const Bytes& payload : payloads[t]) {
                    CError* err = stores[t]->saveItem("contested", bufferOf(payload), &payloads[t], kAdat);
                    if (err) ++failures;
                    CError::destroy(err);
                }
            });
        for (std::thread& thread : threads) thread.join();

        EXPECT_EQ(failures, 0);
        // Announcements stay within one instance. With a shared store both watchers see all 40
        // saves; with two stores each sees only the 20 of its own thread.
        const int expectedPerWatcher = c.twoStores ? kSavesPerThread : 2 * kSavesPerThread;
        EXPECT_EQ(watchers[0].updates, expectedPerWatcher);
        EXPECT_EQ(watchers[1].updates, expectedPerWatcher);

        // The file is one whole save, and the last one to finish.
        const Bytes onDisk = payloadOfFile(localFile("contested"), kAdat);
        // Each thread saves its payloads in order, so the last save overall is the last payload of
        // one of them. Bytes mixed from two saves would match neither.
        EXPECT_TRUE(onDisk == payloads[0].back() || onDisk == payloads[1].back());
        // Not checked for two stores, because the cache of the one that finished first may rightly
        // be older than the file.
        if (!c.twoStores) {
            EXPECT_EQ(load(*first, "contested", kAdat), onDisk);
        }
        EXPECT_EQ(load(*makeLocal(), "contested", kAdat), onDisk);
        EXPECT_EQ(entriesOf(localFolder()), std::vector<std::string>{"contested"});
    }
}

// A counter item that every modification raises by one.
std::int32_t counterOf(const Bytes& payload) {
    // -1 marks a payload that is no counter, so it cannot be mistaken for a count.
    if (payload.size() != 4) return -1;
    return static_cast<std::int32_t>(payload[0] | payload[1] << 8 | payload[2] << 16 | payload[3] << 24);
}

// Has the form modifyItem expects: it edits the bytes in place, sets changed to have them stored
// and returns null for success. A missing item arrives empty and counts as 0, so the first call
// stores 1.
CError* raiseCounter(CByteBuffer& bytes, bool& changed) {
    std::int32_t n = bytes.size() == 4 ? counterOf(bytesOf(bytes)) : 0;
    ++n;
    // Lowest byte first, the order in which counterOf reads it: 300 becomes 44, 1, 0, 0, and 44 +
    // 1 * 256 gives 300 again.
    const unsigned char next[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                   static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    bytes.assign(next, 4);
    changed = true;
    return nullptr;
}

TEST_F(CAppDataStore, ConcurrentModificationsLoseNoUpdate) {
    constexpr int kPerThread = 15;
    auto store = makeLocal();
    Watcher watcher;
    watcher.listener.attachItem(store.get(), CString("counter"));
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kPerThread; ++i) {
                auto change = [](CByteBuffer& bytes, bool& changed) { return raiseCounter(bytes, changed); };
                // The read, the change and the write have to form one step under the store's lock.
                // If two threads could both read 7, both would store 8 and the total would fall
                // short of 30.
                CError* err = store->modifyItem("counter", kAdat, nullptr, change);
                if (err) ++failures;
                CError::destroy(err);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(counterOf(payloadOfFile(localFile("counter"), kAdat)), 2 * kPerThread)
        << "each step read the step before it";
    EXPECT_EQ(watcher.updates, 2 * kPerThread);
}

TEST_F(CAppDataStore, AModificationThatChangesNothingOrFailsStoresNothing) {
    auto store = makeLocal();
    save(*store, "item", bytesOf("before"), kAdat);
    // Attached after the first save, so the count starts at 0 and any update seen later comes from
    // a modification.
    Watcher watcher;
    watcher.listener.attachItem(store.get(), CString("item"));
    // Written behind the store's back: a modification starts from the disk.
    writeFile(localFile("item"), blockOf(bytesOf("on disk"), kAdat));

    std::string seen;
    // Alters the bytes yet reports no change. The flag alone decides, so the altered bytes must be
    // dropped without a save or an announcement.
    auto keep = [&](CByteBuffer& bytes, bool& changed) -> CError* {
        seen.assign(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
        bytes.assign("other", 5);
        changed = false;
        return nullptr;
    };
    CError* err = store->modifyItem("item", kAdat, nullptr, keep);
    EXPECT_EQ(err, nullptr) << messageOf(err);
    EXPECT_EQ(seen, "on disk");
    // The opposite mix: it reports a change but also returns an error. The error wins, nothing is
    // stored, and its text must still reach the caller of modifyItem.
    auto refuse = [](CByteBuffer& bytes, bool& changed) -> CError* {
        bytes.assign("other", 5);
        changed = true;
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty, "@test_refuse Refused.");
    };
    err = store->modifyItem("item", kAdat, nullptr, refuse);
    EXPECT_NE(messageOf(err).find("Refused."), std::string::npos);
    EXPECT_EQ(payloadOfFile(localFile("item"), kAdat), bytesOf("on disk"));
    EXPECT_EQ(watcher.updates, 0);

    int calls = 0;
    auto fresh = [&](CByteBuffer& bytes, bool& changed) -> CError* {
        // Counted to make sure the change function runs exactly once for a single modification.
        ++calls;
        EXPECT_EQ(bytes.size(), 0) << "a missing item starts empty";
        bytes.assign("new", 3);
        changed = true;
        return nullptr;
    };
    err = store->modifyItem("missing", kAdat, this, fresh);
    EXPECT_EQ(err, nullptr) << messageOf(err);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(load(*store, "missing", kAdat), bytesOf("new"));
}

// A file that opens but does not decode must not read as "empty, so write
// over it": it is moved aside whole and the next change is refused once.
// A whole block of another tag under the item's name is no other kind of
// item either: the tag is outside the block's checks, so one flipped bit
// makes one, and so does a file of another version.
TEST_F(CAppDataStore, ADamagedItemFileIsKeptAsideAndTheNextSaveRefusedOnce) {
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
    };
    // Each function edits the stored bytes in place. The last one swaps in a complete block with
    // the same payload under another tag, so everything decodes and only the tag is wrong.
    const Case cases[] = {
        {"6 bytes cut", [](Bytes& file) { file.resize(file.size() - 6); }},
        {"one byte flipped", [](Bytes& file) { file[file.size() - 8] ^= 0x10; }},
        {"size field flipped", [](Bytes& file) { file[5] ^= 0x01; }},
        {"tag byte flipped", [](Bytes& file) { file[0] ^= 0x01; }},
        {"a valid block of another tag", [](Bytes& file) { file = blockOf(randomBytes(87, 3), kAprs); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(prefs + "/Quorbel");
        // Saved through a temporary store, so the one under test has no cached copy. With a cached
        // copy, the load below could answer with the old bytes instead of empty ones.
        save(*makeLocal(), "banks", randomBytes(87, 3), kAlst);
        Bytes damaged = readFile(localFile("banks"));
        c.damage(damaged);
        writeFile(localFile("banks"), damaged);

        auto store = makeLocal();
        Watcher watcher;
        watcher.listener.attachItem(store.get(), CString("banks"));
        EXPECT_EQ(load(*store, "banks", kAlst), Bytes{}) << "reads as empty";
        const std::vector<std::string> names = entriesOf(localFolder());
        ASSERT_EQ(names.size(), 1u);
        // rfind with position 0 matches only at the start, so this checks the prefix. The rest of
        // the name is chosen when the file is moved and is left open.
        EXPECT_EQ(names[0].rfind("banks.damaged-", 0), 0u) << names[0];
        const std::string aside = localFolder() + names[0];
        EXPECT_EQ(readFile(aside), damaged);

        // A change made from the empty reading (a bank-add) is refused once.
        auto add = [](CByteBuffer& bytes, bool& changed) -> CError* {
            bytes.assign("new bank", 8);
            changed = true;
            return nullptr;
        };
        // The load above met the damage, but only this change reports it. The message must name
        // the original path and the kept file, so that the user can find the data.
        CError* err = store->modifyItem("banks", kAlst, nullptr, add);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(messageOf(err).rfind("Nothing was saved: the stored file '" + localFile("banks") +
                                           "' was damaged and has been kept as '" + aside + "'.",
                                       0),
                  0u);
        EXPECT_EQ(watcher.updates, 0);
        EXPECT_EQ(entriesOf(localFolder()), names) << "nothing written";

        // The same change goes through the second time, because the refusal has been delivered
        // once. The new file stands beside the kept one, which must not be touched.
        err = store->modifyItem("banks", kAlst, nullptr, add);
        EXPECT_EQ(err, nullptr) << messageOf(err);
        EXPECT_EQ(payloadOfFile(localFile("banks"), kAlst), bytesOf("new bank"));
        EXPECT_EQ(readFile(aside), damaged) << "the damaged bytes survive";
    }
}

// Only where this store holds the item as another kind itself is a block
// of that kind no damage: asked for with a new tag, the file stays put.
TEST_F(CAppDataStore, AnItemThisStoreHoldsAsAnotherKindIsLeftAlone) {
    auto store = makeLocal();
    save(*store, "kinds", bytesOf("data"), kAdat);
    const Bytes file = readFile(localFile("kinds"));
    // The store itself saved this item under kAdat, so a block of that kind is expected. It
    // answers empty for kAlst but neither moves the file nor records damage, as describeDamage
    // confirms below.
    EXPECT_EQ(load(*store, "kinds", kAlst, true), Bytes{});
    EXPECT_EQ(entriesOf(localFolder()), std::vector<std::string>{"kinds"});
    EXPECT_EQ(readFile(localFile("kinds")), file);
    EXPECT_EQ(load(*store, "kinds", kAdat, true), bytesOf("data"));
    CError* err = store->describeDamage("kinds");
    EXPECT_EQ(err, nullptr) << messageOf(err);
}

// Why an item's stored content is not in use is told on request, from the
// damage this store met or a file kept aside by an earlier run, until a
// new file of the item takes its place; asking changes nothing.
TEST_F(CAppDataStore, DamageIsToldUntilANewFileTakesItsPlace) {
    // The names differ only in the digits after the dash, and the second one sorts last. When
    // several kept files exist, describeDamage has to name that one.
    const std::string aside2025 = "banks.damaged-20250101-000000";
    const std::string aside2026 = "banks.damaged-20260101-000000";
    struct Case {
        const char* name;
        std::function<void(CAppData&)> before;  // the files, then what the store met
        // An empty string means that a file is kept but its name is not known in advance; the test
        // then takes it from the folder listing.
        const char* keptAs;                     // the kept file named; null: nothing told
    };
    const Case cases[] = {
        {"no file", [](CAppData&) {}, nullptr},
        {"a good file", [](CAppData& store) { save(store, "banks", bytesOf("good"), kAlst); }, nullptr},
        {"damaged in this run",
         [this](CAppData& store) {
             writeFile(localFile("banks"), bytesOf("not a block"));
             // The load is what makes the store meet the damage and move the file aside, before
             // describeDamage is asked.
             EXPECT_EQ(load(store, "banks", kAlst), Bytes{});
         },
         ""},
        {"kept by earlier runs",
         [&](CAppData&) {
             writeFile(localFile(aside2025), bytesOf("older"));
             writeFile(localFile(aside2026), bytesOf("newer"));
         },
         aside2026.c_str()},
        {"a kept file beside a good one",
         [&](CAppData& store) {
             writeFile(localFile(aside2026), bytesOf("newer"));
             save(store, "banks", bytesOf("good"), kAlst);
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(prefs + "/Quorbel");
        fs::create_directories(localFolder());
        auto store = makeLocal();
        c.before(*store);
        const std::vector<std::string> files = entriesOf(localFolder());
        std::string keptAs = c.keptAs ? c.keptAs : "";
        // In the case damaged in this run, the original has been moved away, so the kept file is
        // the only entry and the last one.
        if (c.keptAs && keptAs.empty() && !files.empty()) keptAs = files.back();

        CError* err = store->describeDamage("banks");
        if (!c.keptAs) {
            EXPECT_EQ(err, nullptr) << messageOf(err);
        } else {
            ASSERT_NE(err, nullptr);
            EXPECT_EQ(messageOf(err).rfind("The stored file '" + localFile("banks") + "' was damaged and has been " +
                                               "kept as '" + localFile(keptAs) + "'; what it held is not in use.\n",
                                           0),
                      0u);
        }
        EXPECT_EQ(entriesOf(localFolder()), files) << "asking changes nothing";
        if (!c.keptAs) continue;
        const Bytes kept = readFile(localFile(keptAs));
        // readFile gives empty bytes for a missing file, so without this check the comparison at
        // the end could pass with no kept file at all.
        ASSERT_FALSE(kept.empty());

        // Told again while no new file stands, the refused change included;
        // the change repeated ends it.
        auto add = [](CByteBuffer& bytes, bool& changed) -> CError* {
            bytes.assign("new bank", 8);
            changed = true;
            return nullptr;
        };
        err = store->modifyItem("banks", kAlst, nullptr, add);
        // Only damage met by this store leads to a refused change. Files kept by earlier runs are
        // still told about, but the first change goes through at once.
        if (*c.keptAs == 0) {
            ASSERT_NE(err, nullptr) << "the change met the damage";
            CError::destroy(err);
            err = store->describeDamage("banks");
            EXPECT_NE(err, nullptr);
            CError::destroy(err);
            err = store->modifyItem("banks", kAlst, nullptr, add);
        }
        EXPECT_EQ(err, nullptr) << messageOf(err);
        // The kept file is still in the folder, but the item now has a file of its own, so there
        // is nothing left to tell.
        err = store->describeDamage("banks");
        EXPECT_EQ(err, nullptr) << messageOf(err);
        EXPECT_EQ(payloadOfFile(localFile("banks"), kAlst), bytesOf("new bank"));
        EXPECT_EQ(readFile(localFile(keptAs)), kept) << "the kept bytes survive";
    }
}

// A "<maker> Settings" folder beside the module makes the stores portable.
class CAppDataPortable : public CAppDataStore {
protected:
    void SetUp() override {
        // The base must run first: it remembers the old module folder and then clears the setting,
        // so the folder set below would be lost in the other order. The inherited TearDown
        // restores it.
        CAppDataStore::SetUp();
        module = scratch / "module";
        fs::create_directories(module);
        CSystem::setModuleFolder(CString((module + "/").c_str()));
    }
    std::string module;
};

TEST_F(CAppDataPortable, FoldersFollowWhatExistsBesideTheModule) {
    struct Case {
        bool settingsFolder;
        bool productFolder;
        const char* folder1;  // relative to the scratch folder
        const char* folder2;
        const char* folder3;
    };
    // The settings folder takes over index 0, with the maker's name replaced by Quorbel Settings,
    // and moves the preferences folder to index 1. The product folder beside the module is at
    // index 2 whether or not settings exist.
    const Case cases[] = {
        {false, false, "prefs/Quorbel/Audio Plug-Ins/Corvel Didoravovo/", "", ""},
        {false, true, "prefs/Quorbel/Audio Plug-Ins/Corvel Didoravovo/", "", "module/Corvel Didoravovo/"},
        {true, false, "module/Quorbel Settings/Audio Plug-Ins/Corvel Didoravovo/",
         "prefs/Quorbel/Audio Plug-Ins/Corvel Didoravovo/", ""},
        {true, true, "module/Quorbel Settings/Audio Plug-Ins/Corvel Didoravovo/",
         "prefs/Quorbel/Audio Plug-Ins/Corvel Didoravovo/", "module/Corvel Didoravovo/"},
    };
    // An empty entry means no folder and must stay empty instead of turning into the scratch
    // folder itself.
    const auto full = [&](const char* relative) {
        return relative[0] ? scratch.path() + "/" + relative : std::string();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("settings ") + (c.settingsFolder ? "yes" : "no") + ", product " +
                     (c.productFolder ? "yes" : "no"));
        fs::remove_all(module);
        fs::create_directories(module);
        if (c.settingsFolder) fs::create_directories(module + "/Quorbel Settings");
        if (c.productFolder) fs::create_directories(module + "/Corvel Didoravovo");
        // Created after the folders, so that it finds this case's layout.
        auto store = makeLocal();
        EXPECT_EQ(text(store->getFolder(0)), full(c.folder1));
        EXPECT_EQ(text(store->getFolder(1)), full(c.folder2));
        EXPECT_EQ(text(store->getFolder(2)), full(c.folder3));
    }
    // Only the local store has a product folder to look into.
    CAppDataGlobal global(kMaker, kCategory);
    // Uses what the last case left, where both folders exist. The global path has only the maker
    // part, so its portable folder is Quorbel Settings itself.
    EXPECT_EQ(text(global.getFolder(0)), module + "/Quorbel Settings/");
    EXPECT_EQ(text(global.getFolder(1)), prefs + "/Quorbel/");
    EXPECT_EQ(text(global.getFolder(2)), "");
}

TEST_F(CAppDataPortable, ReadsInFolderOrderAndWritesOnlyTheSettingsFolder) {
    const std::string settings = module + "/Quorbel Settings/Audio Plug-Ins/Corvel Didoravovo/";
    const std::string user = localFolder();
    const std::string beside = module + "/Corvel Didoravovo/";
    fs::create_directories(settings);
    fs::create_directories(beside);
    registerDefault("AppDataLocal_portable-order", bytesOf("embedded"), kAdat);

    struct Case {
        bool inSettings, inUser, inBeside;
        const char* expected;
    };
    // The order is settings, user, beside the module and finally the embedded default. Each row
    // leaves out the places before the expected one, and the last shows that settings win with the
    // user file missing.
    const Case cases[] = {
        {true, true, true, "settings"}, {false, true, true, "user"},     {false, false, true, "beside"},
        {false, false, false, "embedded"}, {true, false, true, "settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        fs::remove(settings + "portable-order");
        fs::remove(user + "portable-order");
        fs::remove(beside + "portable-order");
        if (c.inSettings) writeFile(settings + "portable-order", blockOf(bytesOf("settings"), kAdat));
        if (c.inUser) writeFile(user + "portable-order", blockOf(bytesOf("user"), kAdat));
        if (c.inBeside) writeFile(beside + "portable-order", blockOf(bytesOf("beside"), kAdat));
        // Needs a new store each time, as a store that had loaded the item would answer from its
        // cache.
        EXPECT_EQ(load(*makeLocal(), "portable-order", kAdat), bytesOf(c.expected));
    }

    fs::remove(settings + "portable-order");
    writeFile(user + "portable-order", blockOf(bytesOf("user"), kAdat));
    auto store = makeLocal();
    // The item is found only in the user folder, but the save goes to the settings folder. The
    // user's file stays as it was, and a fresh store then finds the settings file first.
    save(*store, "portable-order", bytesOf("saved"), kAdat);
    EXPECT_EQ(payloadOfFile(settings + "portable-order", kAdat), bytesOf("saved"));
    EXPECT_EQ(payloadOfFile(user + "portable-order", kAdat), bytesOf("user"));
    EXPECT_EQ(load(*makeLocal(), "portable-order", kAdat), bytesOf("saved"));
}

}  // namespace
}  // namespace qor

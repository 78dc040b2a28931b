/*
 * Lets a test run a parameter registry against private stores and a private object tree. SetUp
 * redirects the preferences folder, installs the stores, then builds definitions and a first
 * instance; the test calls makeMaster or makeRegistry next. Edits go through write, edit or
 * setText and reach the audio copies when drain runs, so both sides can be compared. Presets
 * travel as bytes: block and textBlock make the entries, preset gathers them, and activate or
 * embedBank serialises the result. The log, watcher and watchdog classes work without the fixture.
 */
#pragma once
// Fixture of the registry tests: an instance tree (environment, collector,
// undo history) under a private root, definitions under a shared root,
// application-data stores over a scratch folder, and helpers that build
// preset blocks, banks and embedded factory banks.
#include <cstdint>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/ParamTestSupport.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataLocal.h"
#include "Core/CConsole.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CStringList.h"
#include "Core/CUpdateListener.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {
namespace test {

using Values = std::vector<double>;
using ByteVec = std::vector<unsigned char>;

// Counts the history notifications.
class CRegistryTestUndo : public CAudioParamUndo {
public:
    // Registered under "test:param-undo", so makeInstance gets this subclass from the object
    // factory and can cast the result back to it.
    static CObject* create() { return new CRegistryTestUndo; }
    void onHistoryChanged() override { ++notified; }
    std::int32_t notified = 0;
};

// Keeps every log line while it lives.
class CLogCapture : public CConsole {
public:
    // Remembers the console it replaces, and the destructor puts that one back. Nested captures
    // must therefore end in reverse order of their creation. Text goes only into mText and is not
    // passed on to the previous console.
    CLogCapture() : mPrevious(CConsole::installed()) { CConsole::install(this); }
    ~CLogCapture() override { CConsole::install(mPrevious); }
    void clear() override {
        std::lock_guard<std::mutex> guard(mLock);
        mText.clear();
    }
    void write(const char* text) override {
        std::lock_guard<std::mutex> guard(mLock);
        mText += text;
    }
    std::string text() {
        // Returns a copy made under the lock, so other threads may go on logging while the test
        // examines the text.
        std::lock_guard<std::mutex> guard(mLock);
        return mText;
    }

private:
    CConsole* mPrevious;
    std::mutex mLock;
    std::string mText;
};

// Counts a registry's notifications and keeps the last source.
class CRegistryWatcher : public CUpdateListener {
public:
    void update(const CUpdateRecord* record) override {
        ++count;
        // A null record counts as a notification too and resets the source to null. The pointer
        // serves for comparison only and is never dereferenced here.
        lastSource = record ? record->source : nullptr;
    }
    std::int32_t count = 0;
    const void* lastSource = nullptr;
};

// Ends the test program when the scope is not left within `seconds`: a
// deadlock fails the run instead of hanging it.
class CWatchdog {
public:
    // The thread starts in the constructor body, when the mutex, condition variable and flag it
    // uses already exist. The text behind `what` is not copied and must outlive the watchdog.
    CWatchdog(const char* what, int seconds) : mWhat(what) {
        mThread = std::thread([this, seconds] {
            std::unique_lock<std::mutex> lock(mMutex);
            // The predicate covers spurious wake-ups and a scope left before this thread begins to
            // wait: mLeft is then already true and the wait returns at once. The result is false
            // only when the time has run out with mLeft still unset.
            if (!mDone.wait_for(lock, std::chrono::seconds(seconds), [this] { return mLeft; })) {
                std::fprintf(stderr, "deadlock: %s did not finish within %d s\n", mWhat, seconds);
                // Leaves without running destructors or exit handlers, which could block on the
                // very locks that are stuck.
                std::_Exit(3);
            }
        });
    }
    ~CWatchdog() {
        {
            // Setting the flag under the mutex keeps the notification from falling between the
            // waiter's check and its sleep. The inner block must end before join, because the
            // waiter has to take the mutex again to return.
            std::lock_guard<std::mutex> lock(mMutex);
            mLeft = true;
        }
        mDone.notify_all();
        mThread.join();
    }

private:
    const char* mWhat;
    std::mutex mMutex;
    std::condition_variable mDone;
    bool mLeft = false;
    std::thread mThread;
};

// Every test's SetUp calls this, but the creators are registered once per process.
inline void registerRegistryCreators() {
    static std::once_flag once;
    std::call_once(once, [] {
        registerParamCreators();
        const std::pair<const char*, CCreateFn> creators[] = {
            {"audio:param-collector", &CAudioParamCollector::create},
            {"audio:audio-env", &CAudioEnv::create},
            {"audio:param-registry", &CAudioParamRegistry::create},
            {"test:param-undo", &CRegistryTestUndo::create},
        };
        for (const auto& [tag, create] : creators) {
            test::registerCreator(tag, create);
        }
    });
}

inline ByteVec bytesOf(CWriteSeqBuffer& out) {
    CByteBuffer buffer;
    out.moveToBuffer(buffer);
    return ByteVec(buffer.data(), buffer.data() + buffer.size());
}

// A failed save marks the test as failed without stopping it; the bytes written up to then are
// still returned. The same holds for bankBytes.
inline ByteVec presetBytes(const CAudioPreset& preset) {
    CWriteSeqBuffer out;
    CError* error = preset.save(out);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return bytesOf(out);
}

inline ByteVec bankBytes(const CAudioPresetBank& bank) {
    CWriteSeqBuffer out;
    CError* error = bank.save(out);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return bytesOf(out);
}

// Embeds the bytes under a fresh name (kept for the process's life).
inline std::string embed(const ByteVec& bytes, const char* stem) {
    // The registration receives a raw pointer into these copies, so none is ever removed. Each
    // vector sits behind its own unique_ptr, so growing the list leaves the registered bytes where
    // they are.
    static std::mutex lock;
    static std::vector<std::unique_ptr<ByteVec>> kept;
    static int serial = 0;
    std::lock_guard<std::mutex> guard(lock);
    kept.push_back(std::make_unique<ByteVec>(bytes));
    // The serial is shared by all stems: embedding "bank" and then "x" in a new process gives
    // "RegistryTest/bank1" and "RegistryTest/x2".
    const std::string name = std::string("RegistryTest/") + stem + std::to_string(++serial);
    CResourceReader::registerResource(CString(name.c_str()), kept.back()->data(),
                                      static_cast<std::int32_t>(kept.back()->size()));
    return name;
}

// A bank as the compressed block of a bank file, embedded.
inline std::string embedBank(const CAudioPresetBank& bank) {
    // Two layers: the bank's plain record is serialised first, then wrapped as a compressed block
    // carrying the bank's ID.
    const ByteVec record = bankBytes(bank);
    CWriteSeqBuffer out;
    CError* error = out.writeCompressedData(record.data(), static_cast<std::int32_t>(record.size()),
                                            CAudioPresetBank::kBlockId);
    EXPECT_EQ(error, nullptr) << takeMessage(error);
    return embed(bytesOf(out), "bank");
}

class CRegistryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        registerRegistryCreators();
        std::string base = "/tmp";
        // An empty QOR_TEST_TMP counts as unset and leaves the base at /tmp.
        if (const char* env = std::getenv("QOR_TEST_TMP"); env && env[0]) {
            std::filesystem::create_directories(env);
            base = env;
        }
        std::string pattern = base + "/qor-registry-XXXXXX";
        // mkdtemp replaces the X characters inside the string itself, so `pattern` holds the real
        // path afterwards. If this fails, SetUp ends early and TearDown still runs, which is why
        // TearDown tests `root` before releasing it.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // A null oldPrefs means the variable was not set, as distinct from set to an empty text;
        // TearDown uses this to choose between restoring and unsetting it.
        if (const char* old = std::getenv("QOR_PREFERENCES_DIR")) oldPrefs = std::make_unique<std::string>(old);
        ::setenv("QOR_PREFERENCES_DIR", folder.c_str(), 1);
        // Created after QOR_PREFERENCES_DIR points at the scratch folder, so nothing the stores do
        // on construction can see the user's own setting.
        global = new CAppDataGlobal("Quorbel", "Registry Tests");
        local = new CAppDataLocal("Quorbel", "Registry Tests", "Registry Test");
        CAudioParamRegistry::setStores(global, local);

        // Definitions hang under the scope's root, not the instance's, so the info pointers below
        // stay valid when makeInstance replaces the instance.
        ASSERT_EQ(buildObject(scope.root, "test:plain", "defs", {}, defs), nullptr);
        // The numeric definitions have different defaults (1, 5, 7 and 9), so a value read back
        // shows which one it came from. gain and mix are storable, keep and name persistent, plain
        // and instance neither.
        gainDef = def("gain", {{"def-values", "1"}, {"is-storable", "true"}});
        mixDef = def("mix", {{"def-values", "5"}, {"is-storable", "true"}});
        keepDef = def("keep", {{"def-values", "7"}, {"is-persistent", "true"}});
        plainDef = def("plain", {{"def-values", "9"}});
        nameDef = def("name", {{"data-type", "string"}, {"def-values", "Init"}, {"is-persistent", "true"}});
        instanceDef = def("instance", {{"data-type", "string"}, {"def-values", "Instance"}});
        makeInstance();
    }

    // The instance's tree: environment, collector and undo history under a
    // new root; an earlier instance is released first.
    void makeInstance() {
        // Only `registry` is cleared here. The parameter pointers gain to name still refer to the
        // old tree and must not be used until makeMaster binds them again.
        if (root) root->release();
        registry = nullptr;
        root = new CObject;
        root->attachEventRouter(nullptr);
        CObject* object = nullptr;
        // The environment comes first because the collector's "env" attribute refers to it by
        // name. A failed ASSERT leaves only this function, so a test calling it directly carries
        // on with whatever was built.
        ASSERT_EQ(buildObject(root, "audio:audio-env", "env", {}, object), nullptr);
        env = dynamic_cast<CAudioEnv*>(object);
        CError* error = buildObject(root, "audio:param-collector", "collector", {{"env", "env"}}, object);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        collector = dynamic_cast<CAudioParamCollector*>(object);
        error = buildObject(root, "test:param-undo", "undo", {{"undo-count-max", "50"}}, object);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
        undo = dynamic_cast<CRegistryTestUndo*>(object);
        ASSERT_NE(undo, nullptr);
        undo->setCollector(collector);
    }

    void TearDown() override {
        // The order matters: the tree goes while the stores are still installed, the stores are
        // uninstalled before they are deleted, and the folder is removed last.
        if (root) root->release();
        CAudioParamRegistry::setStores(nullptr, nullptr);
        delete local;
        delete global;
        // With an error code, remove_all reports failure instead of throwing, so a leftover file
        // cannot keep the environment variable from being restored below.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        if (oldPrefs) {
            ::setenv("QOR_PREFERENCES_DIR", oldPrefs->c_str(), 1);
        } else {
            ::unsetenv("QOR_PREFERENCES_DIR");
        }
    }

    const CAudioParamInfo* def(const char* name, CAttrList attrs) {
        bool isFloat = true;
        // A definition that names a data type gets no numeric range. "gain" has no such attribute
        // and receives -1000 to 1000, while "name" is a string and receives only the element size
        // and converter.
        for (const auto& a : attrs) isFloat = isFloat && std::string(a.first) != "data-type";
        attrs.push_back({"element-size", "1"});
        attrs.push_back({"converter", "cvt.lin"});
        if (isFloat) {
            attrs.push_back({"min-values", "-1000"});
            attrs.push_back({"max-values", "1000"});
        }
        CObject* object = nullptr;
        CError* error = buildObject(defs, "audio:param", name, attrs, object);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        auto* d = dynamic_cast<CAudioParamDef*>(object);
        // The pointer leads into the definition object, so it lives as long as the `defs` tree. It
        // is null when the build failed.
        return d ? &d->getInfo() : nullptr;
    }

    // A parameter bound to `info`, its audio copy in step.
    CAudioParam* bound(const char* name, const CAudioParamInfo* info) {
        CAudioParam* p = collector->getParam(name);
        CAudioParamChangeContext now;
        now.applyNow = true;
        p->setInfo(info, nullptr, &now);
        return p;
    }

    // Without `error`, a failed build fails the test. A test that expects a refusal passes `error`
    // and receives the CError to examine itself; the returned pointer is null if no registry
    // object came out.
    CAudioParamRegistry* makeRegistry(const char* name, const CAttrList& attrs, CError** error = nullptr) {
        CObject* object = nullptr;
        CError* result = buildObject(root, "audio:param-registry", name, attrs, object);
        if (error) {
            *error = result;
        } else {
            EXPECT_EQ(result, nullptr) << takeMessage(result);
        }
        return dynamic_cast<CAudioParamRegistry*>(object);
    }

    // The master registry of hierarchy "plugin" (id "Comp", undo, preset
    // name "plugin.name") over plugin.gain, .mix, .keep and .plain, after
    // the collector's binding pass.
    void makeMaster(const char* file = nullptr, CAttrList extra = {}) {
        // Parameters are bound to their definitions before the registry is built, so they already
        // have type and default when bindRegistries runs.
        gain = bound("plugin.gain", gainDef);
        mix = bound("plugin.mix", mixDef);
        keep = bound("plugin.keep", keepDef);
        plain = bound("plugin.plain", plainDef);
        name = bound("plugin.name", nameDef);
        CAttrList attrs = {{"hierarchy", "plugin"},  {"is-master", "true"},       {"id", "Comp"},
                           {"param-collector", "collector"}, {"param-undo", "undo"}, {"preset-name-param", "plugin.name"},
                           {"preset-naming", "Preset"}};
        if (file) attrs.push_back({"file", file});
        // Extra attributes are appended, not merged: a key already listed above would occur twice.
        for (const auto& a : extra) attrs.push_back(a);
        registry = makeRegistry("registry", attrs);
        ASSERT_NE(registry, nullptr);
        collector->bindRegistries();
        // Clears what binding left pending, so the test's next drain() counts only its own
        // changes.
        drain();
    }

    static double value(CAudioParam* p, std::int32_t group = 0, std::int32_t element = 0) {
        CAudioParamLock lock(p);
        return p->getValues().getValue(group, element);
    }
    static std::string text(CAudioParam* p, std::int32_t group = 0, std::int32_t element = 0) {
        CAudioParamLock lock(p);
        return str(p->getString(group, element));
    }
    // The text of an element of the audio copy.
    static std::string audioText(CAudioParam* p, std::int32_t group = 0, std::int32_t element = 0) {
        // Takes no CAudioParamLock, unlike text(), so nothing may be applying changes to the audio
        // copy meanwhile.
        const CAudioParamStorage& s = p->getAudioCopy();
        if (group >= s.getGroupCount() || element >= s.getElementCount(group)) return "";
        // A string element is stored as a double that encodes an index; indexOf recovers it and
        // getString looks the text up in the storage's data. A missing element yields "" just as
        // an empty text does.
        const double v = s.getGroupValues(group)[element];
        return str(s.getData().getString(CAudioParamData::indexOf(v)));
    }
    static Values groupOf(CAudioParam* p, std::int32_t group) {
        CAudioParamLock lock(p);
        const CAudioParamStorage& s = p->getValues();
        Values out;
        // A missing group and a group without elements both come back as an empty list; tell them
        // apart by the group count.
        if (group >= s.getGroupCount()) return out;
        const double* v = s.getGroupValues(group);
        for (std::int32_t i = 0; i < s.getElementCount(group); ++i) out.push_back(v[i]);
        return out;
    }
    static Values audioGroupOf(CAudioParam* p, std::int32_t group) {
        const CAudioParamStorage& s = p->getAudioCopy();
        Values out;
        if (group >= s.getGroupCount()) return out;
        const double* v = s.getGroupValues(group);
        for (std::int32_t i = 0; i < s.getElementCount(group); ++i) out.push_back(v[i]);
        return out;
    }

    // Writes `values` as the whole group, recording into `undoData`.
    static void write(CAudioParam* p, std::int32_t group, const Values& values,
                      CAudioParamUndoData* undoData = nullptr) {
        // The change only borrows the caller's values, which must live until setValues returns. An
        // empty list becomes count 0 with a null pointer, and with truncate set that describes a
        // group of no elements.
        CAudioParamChange change;
        change.group = group;
        change.count = static_cast<std::int32_t>(values.size());
        change.truncate = true;
        change.elementSize = 1;
        change.dataType = CAudioParamChange::kFloat;
        change.values = values.empty() ? nullptr : values.data();
        // applyNow is not set here, unlike in bound(), so call drain() before looking at the audio
        // copy.
        CAudioParamChangeContext context;
        context.undoData = undoData;
        EXPECT_TRUE(p->setValues(change, nullptr, &context));
    }
    // A user edit: one undo step of its own.
    void edit(CAudioParam* p, double v, const char* title = "Edit") {
        // write records into the step before it is handed to the history. Nothing here deletes it
        // afterwards: it belongs to the history from addUndoData on.
        auto* step = new CAudioParamUndoData(title, false, -1);
        write(p, 0, {v}, step);
        undo->addUndoData(step);
    }
    void setText(CAudioParam* p, const char* t, const void* source = nullptr) {
        CAudioParamChangeContext context;
        // The const_cast merely fits setString's parameter type; callers can pass the address of a
        // const object as the source.
        p->setString(0, 0, t, const_cast<void*>(source), nullptr, &context);
    }

    // Applies the pending changes to the audio copies; how many there were.
    std::int32_t drain() { return test::drainPending(collector); }

    // The data block a parameter bound to `info` saves with `groups`.
    CByteBuffer block(const CAudioParamInfo* info, const std::vector<Values>& groups) {
        // Each call binds a new parameter, such as "scratch.p1" and then "scratch.p2", so no
        // groups from an earlier block remain in the saved data. The names lie outside "plugin.",
        // and the parameters stay with the collector.
        static int serial = 0;
        const std::string scratchName = "scratch.p" + std::to_string(++serial);
        CAudioParam* p = bound(scratchName.c_str(), info);
        for (std::size_t g = 0; g < groups.size(); ++g) write(p, static_cast<std::int32_t>(g), groups[g]);
        CByteBuffer out;
        p->save(out, nullptr, -1);
        // Keeps the scratch writes out of the test's next drain() count. It also applies whatever
        // the test itself had pending, so build blocks before making changes whose count matters.
        drain();
        return out;
    }

    // The data block of a string parameter bound to `info` holding `t`.
    CByteBuffer textBlock(const CAudioParamInfo* info, const char* t) {
        static int serial = 0;
        // This serial is separate from the one in block(); the "t" instead of "p" keeps the two
        // sets of names apart.
        const std::string scratchName = "scratch.t" + std::to_string(++serial);
        CAudioParam* p = bound(scratchName.c_str(), info);
        setText(p, t);
        CByteBuffer out;
        p->save(out, nullptr, -1);
        drain();
        return out;
    }

    // Keys leave out the hierarchy: the entry for "plugin.gain" is "gain".
    CAudioPreset preset(const char* presetName, const std::vector<std::pair<const char*, CByteBuffer>>& entries) {
        CAudioPreset p(presetName);
        for (const auto& [key, bytes] : entries) p.setEntry(key) = bytes;
        return p;
    }

    // An embedded factory bank of `count` programs "Comp:Pi": program i sets
    // gain to 100 + i, mix to 200 + i and, with `names`, the name to "Pi".
    std::string embedPrograms(int count, bool names = true) {
        CAudioPresetBank bank("Shipped");
        for (int i = 0; i < count; ++i) {
            const std::string presetName = "Comp:P" + std::to_string(i);
            const std::string shown = "P" + std::to_string(i);
            // The blocks come from definitions and scratch parameters, not from gain or mix, so a
            // bank can be embedded before makeMaster is called.
            CAudioPreset p = preset(presetName.c_str(), {{"gain", block(gainDef, {{100.0 + i}})},
                                                         {"mix", block(mixDef, {{200.0 + i}})}});
            if (names) p.setEntry("name") = textBlock(nameDef, shown.c_str());
            bank.appendCopy(p);
        }
        return embedBank(bank);
    }

    // Needs `registry`, so makeMaster must have run. The error is handed back unchecked, and the
    // caller has to test it.
    CError* activate(const CAudioPreset& p, bool includePersistent = false, std::int32_t group = -1) {
        const ByteVec bytes = presetBytes(p);
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        return registry->activatePreset(reader, includePersistent, group);
    }

    // The preset acquirePreset writes.
    CAudioPreset acquire(bool fromFactory = false, std::int32_t index = -1, std::int32_t group = -1,
                         CAudioParamRegistry* from = nullptr) {
        // The registry writes a serialised preset, which is loaded back into an object so that
        // tests can look at single entries. `from` selects a registry other than the fixture's
        // own.
        CWriteSeqBuffer out;
        CError* error = (from ? from : registry)->acquirePreset(fromFactory, index, group, out);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        const ByteVec bytes = bytesOf(out);
        CMemoryReader reader(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        CAudioPreset p;
        error = p.load(reader);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return p;
    }

    // Drops the current index that getPresetNames also reports; a test that needs it must ask the
    // registry directly.
    std::vector<std::string> sessionNames() {
        CStringList names;
        std::int32_t current = 0;
        registry->getPresetNames(false, names, current);
        std::vector<std::string> out;
        for (const CString* s : names) out.push_back(str(*s));
        return out;
    }
    std::vector<std::string> undoTitles() {
        CStringList titles;
        std::int32_t position = 0;
        undo->getHistory(titles, position);
        std::vector<std::string> out;
        for (const CString* s : titles) out.push_back(str(*s));
        return out;
    }

    // A stored item of the test's stores.
    void storeItem(CAppData* store, const char* item, const ByteVec& bytes, std::uint32_t tag) {
        CByteBuffer buffer;
        buffer.alloc(static_cast<std::int32_t>(bytes.size()));
        // An empty item skips the copy, since either data pointer may then be null.
        if (!bytes.empty()) std::memcpy(buffer.data(), bytes.data(), bytes.size());
        CError* error = store->saveItem(item, buffer, nullptr, tag);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }

    std::string folder;
    std::unique_ptr<std::string> oldPrefs;
    // Both stores are owned here and must stay alive as long as setStores has them installed.
    CAppDataGlobal* global = nullptr;
    CAppDataLocal* local = nullptr;
    // As a member it is destroyed after TearDown has finished, so the definitions outlast the
    // instance that uses them.
    CConverterRootScope scope;
    CObject* defs = nullptr;
    const CAudioParamInfo* gainDef = nullptr;
    const CAudioParamInfo* mixDef = nullptr;
    const CAudioParamInfo* keepDef = nullptr;
    const CAudioParamInfo* plainDef = nullptr;
    const CAudioParamInfo* nameDef = nullptr;
    const CAudioParamInfo* instanceDef = nullptr;
    // The one reference the fixture holds on the instance, given up by makeInstance or TearDown.
    // The pointers below are borrowed from the tree and end with it.
    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    CRegistryTestUndo* undo = nullptr;
    CAudioParamRegistry* registry = nullptr;
    CAudioParam* gain = nullptr;
    CAudioParam* mix = nullptr;
    CAudioParam* keep = nullptr;
    CAudioParam* plain = nullptr;
    CAudioParam* name = nullptr;
};

}  // namespace test
}  // namespace qor

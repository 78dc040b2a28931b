/*
 * Tests attributes that mirror one item of an application data store into an object tree. A mirror
 * reads its configuration and loads its value in init. After that, storeValue on one mirror saves
 * to the store and posts an update to the bridge of each root that holds a mirror of the same
 * item. Nothing changes in a tree until its bridge is pumped, so the tests check the pending
 * counts, pump, and then compare values. The stores, the environment variable and the module
 * folder are process-wide, so the fixture replaces them before the roots are built and puts them
 * back afterwards.
 */
#include "Core/CSharedAttribute.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Application.h"
#include "Core/CAppData.h"
#include "Core/CAppDataGlobal.h"
#include "Core/CAppDataGroup.h"
#include "Core/CAppDataLocal.h"
#include "Core/CObjectTestSupport.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "ServicesTestSupport.h"

namespace qor {
namespace {

using test::str;
using test::takeLines;
using test::takeMessage;

// Creators are registered per process, so this runs once however many tests call it. The
// hasCreator check covers the case that other code in the same program has registered the type
// already. The handler table has to be filled before it is passed on with the creator.
void registerSharedAttributeCreator() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (CObject::hasCreator("core:shared-attribute")) return;
        CHandlerTable* table = CHandlerTable::create();
        CSharedAttribute::initHandlerTable(table);
        CError* error = CObject::registerCreator("core:shared-attribute", &CSharedAttribute::create, table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    });
}

// An embedded default "AppDataLocal_<item>" holding `text` as a string item.
void registerLocalDefault(const char* item, const char* text) {
    // The data is built in two layers: the text is first serialised as a string, and those bytes
    // are then written as a compressed block carrying the string tag.
    CWriteSeqBuffer payload;
    CError* error = payload.writeString(text);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(payload.getSize()));
    payload.copyTo(bytes.data());
    CWriteSeqBuffer block;
    error = block.writeCompressedData(bytes.data(), static_cast<std::int32_t>(bytes.size()), CAppData::kStringTag);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    // The resource map keeps the pointer for the life of the process.
    static std::vector<std::unique_ptr<std::vector<unsigned char>>> kept;
    // Each block gets its own heap vector, so the bytes already registered stay where they are
    // when this list grows. The vector is sized first because copyTo writes into existing storage.
    kept.push_back(std::make_unique<std::vector<unsigned char>>(static_cast<std::size_t>(block.getSize())));
    block.copyTo(kept.back()->data());
    CResourceReader::registerResource(CString("AppDataLocal_", CString(item)), kept.back()->data(),
                                      static_cast<std::int32_t>(kept.back()->size()));
}

using Attrs = std::vector<std::pair<const char*, const char*>>;

// Process-wide stores over a private preferences folder, and two roots that
// each own this thread through their own queued bridge and notify server.
class CSharedAttributeTest : public ::testing::Test {
protected:
    // The order matters: the preferences folder and module folder are redirected before the stores
    // are created, and the stores exist before any mirror looks for them in its init.
    void SetUp() override {
        registerSharedAttributeCreator();
        ASSERT_FALSE(scratch.path().empty());
        // The old value is copied because setenv may invalidate the pointer that getenv returned.
        // A null oldPrefs later means that the variable was not set at all, which differs from its
        // being empty.
        if (const char* old = std::getenv("QOR_PREFERENCES_DIR")) oldPrefs = std::make_unique<std::string>(old);
        ::setenv("QOR_PREFERENCES_DIR", scratch.path().c_str(), 1);
        oldModuleFolder = CSystem::getModuleFolder();
        CSystem::setModuleFolder(CString());
        // Remembers whether stores existed before this test, so that TearDown can create them
        // again only in that case.
        hadStores = getAppDataLocal() != nullptr;
        initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");

        root1 = test::makeOwnerRoot(true);
        root2 = test::makeOwnerRoot(true);
        ui1 = test::addTest(root1, "ui");
        ui2 = test::addTest(root2, "ui");
    }
    void TearDown() override {
        // The roots go first, so that mirrors still in the trees can detach from stores that are
        // still there.
        root1->release();
        root2->release();
        releaseAppDataStores();
        if (hadStores) initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
        CSystem::setModuleFolder(oldModuleFolder);
        if (oldPrefs)
            ::setenv("QOR_PREFERENCES_DIR", oldPrefs->c_str(), 1);
        else
            ::unsetenv("QOR_PREFERENCES_DIR");
    }

    // A shared attribute below `parent` with `attrs`, initialised; its init
    // error (if any) goes to `error`, else must not happen.
    static CSharedAttribute* make(CObject* parent, const char* name, const Attrs& attrs, CError** error = nullptr) {
        // addChild sets this through a reference. The attributes have to be in place before init,
        // because init reads the configuration from them and loads the value straight away.
        CObject* child = nullptr;
        CError* addError = parent->addChild(child, "core:shared-attribute", name);
        EXPECT_EQ(addError, nullptr) << takeMessage(addError);
        auto* shared = dynamic_cast<CSharedAttribute*>(child);
        for (const auto& [key, value] : attrs) {
            CError* setError = shared->setAttribute(key, value, true);
            EXPECT_EQ(setError, nullptr) << takeMessage(setError);
        }
        CError* initError = shared->init();
        // A caller that passes `error` receives the result of init, even when it is null, and has
        // to deal with it. Otherwise an error fails the test here. The object is returned in both
        // cases, so a mirror whose init failed can still be released.
        if (error) {
            *error = initError;
        } else {
            EXPECT_EQ(initError, nullptr) << takeMessage(initError);
        }
        return shared;
    }
    // The usual configuration: the mirrored attribute is "scale" and its default is "1", so a test
    // that sees "1" knows that no stored value has arrived. Store and item name can be varied to
    // make mirrors that must not follow each other.
    static Attrs scale(const char* storage = "local", const char* dataName = "ui-scale") {
        return {{"storage-type", storage}, {"attribute", "scale"}, {"data-name", dataName}, {"def-value", "1"}};
    }
    static std::string scaleOf(CObject* o) { return str(o->getAttrString("scale")); }
    // Runs the queued updates of both trees on the calling thread, which is the owner of both
    // roots.
    void pumpBoth() {
        test::bridgeOf(root1)->pumpAll();
        test::bridgeOf(root2)->pumpAll();
    }

    // Constructed with the fixture and therefore before SetUp, which needs its path. Each test
    // gets its own fixture object, hence its own folder object.
    testing::ScratchFolder scratch{"shared-attr"};
    std::unique_ptr<std::string> oldPrefs;
    CString oldModuleFolder;
    bool hadStores = false;
    // Two independent trees, so that a save made in one can be seen to reach the other. TearDown
    // releases them, and the ui objects below them are plain pointers that are not released
    // separately.
    CObjectEventBridgeHandler* root1 = nullptr;
    CObjectEventBridgeHandler* root2 = nullptr;
    test::CTestObject* ui1 = nullptr;
    test::CTestObject* ui2 = nullptr;
};

TEST_F(CSharedAttributeTest, InitReadsTheConfigurationAndLoadsTheDefault) {
    CSharedAttribute* shared = make(ui1, "scale", scale());
    EXPECT_EQ(shared->getStore(), static_cast<CAppData*>(getAppDataLocal()));
    EXPECT_EQ(str(shared->getAttributeName()), "scale");
    EXPECT_EQ(str(shared->getDataName()), "ui-scale");
    EXPECT_EQ(str(shared->getDefaultValue()), "1");
    // Nothing has been saved for this item, so the value comes from def-value.
    EXPECT_EQ(scaleOf(shared), "1");
}

TEST_F(CSharedAttributeTest, StorageTypePicksTheStore) {
    struct Case {
        const char* type;
        CAppData* store;
    };
    const Case cases[] = {
        {"local", getAppDataLocal()},
        {"group", getAppDataGroup()},
        {"global", getAppDataGlobal()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CSharedAttribute* shared = make(ui1, "s", scale(c.type));
        // Comparing the store pointer, not just the value, is what tells the cases apart, since
        // all three would load the same default "1".
        EXPECT_EQ(shared->getStore(), c.store);
        shared->release();
    }
}

TEST_F(CSharedAttributeTest, ItemNameDefaultsToTheShortNameAndValueToTheEmptyText) {
    // Neither data-name nor def-value is given: the item takes the object's own name,
    // "window-size", and the value is empty text, not an error.
    CSharedAttribute* shared = make(ui1, "window-size", {{"storage-type", "local"}, {"attribute", "size"}});
    EXPECT_EQ(str(shared->getDataName()), "window-size");
    EXPECT_EQ(str(shared->getAttrString("size")), "");
}

TEST_F(CSharedAttributeTest, EmbeddedDefaultWinsOverTheDefValue) {
    // The default has to be registered before the mirror is made, because init loads the value.
    // The item name is used by this test alone, as the entry stays in the process-wide map and
    // would change the start value of other mirrors of that item.
    registerLocalDefault("shared-attr-test-embedded", "from the module");
    CSharedAttribute* shared = make(ui1, "e", scale("local", "shared-attr-test-embedded"));
    EXPECT_EQ(scaleOf(shared), "from the module");
}

TEST_F(CSharedAttributeTest, BadConfigurationFailsInit) {
    struct Case {
        const char* what;
        Attrs attrs;
        const char* message;
    };
    // The comparison of storage types is exact, so "Local" is as invalid as "user". An absent type
    // is reported as empty text, and an absent attribute name gets the same message as an empty
    // one.
    const Case cases[] = {
        {"storage type absent", {{"attribute", "scale"}}, "Invalid storage type \"\" specified."},
        {"storage type in other case", {{"storage-type", "Local"}, {"attribute", "scale"}},
         "Invalid storage type \"Local\" specified."},
        {"storage type unknown", {{"storage-type", "user"}, {"attribute", "scale"}},
         "Invalid storage type \"user\" specified."},
        {"attribute absent", {{"storage-type", "local"}}, "No attached attribute name specified."},
        {"attribute empty", {{"storage-type", "global"}, {"attribute", ""}}, "No attached attribute name specified."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CError* error = nullptr;
        CSharedAttribute* shared = make(ui1, "bad", c.attrs, &error);
        const std::vector<std::string> lines = takeLines(error);
        // One message line and one location line. The location ends with the path of the object,
        // "ui.bad", which comes from the parent's name and the name passed to make.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.message);
        EXPECT_NE(lines[1].find("Core/CSharedAttribute.cpp( "), std::string::npos) << lines[1];
        EXPECT_NE(lines[1].find(" ) // ui.bad"), std::string::npos) << lines[1];
        shared->release();
    }
}

TEST_F(CSharedAttributeTest, StoredValueReachesEveryRootThroughItsOwnBridge) {
    CSharedAttribute* a = make(ui1, "scale", scale());
    CSharedAttribute* b = make(ui2, "scale", scale());
    // The mirror that stores gets no shortcut: its own attribute also changes only when its root's
    // bridge is pumped.
    EXPECT_EQ(a->storeValue("2"), nullptr);
    // Posted, not run: each tree changes on its own thread.
    EXPECT_EQ(test::bridgeOf(root1)->pendingCount(), 1);
    EXPECT_EQ(test::bridgeOf(root2)->pendingCount(), 1);
    EXPECT_EQ(scaleOf(a), "1");
    EXPECT_EQ(scaleOf(b), "1");
    pumpBoth();
    EXPECT_EQ(scaleOf(a), "2");
    EXPECT_EQ(scaleOf(b), "2");
}

TEST_F(CSharedAttributeTest, OnlyMirrorsOfTheSameStoreAndItemFollow) {
    CSharedAttribute* a = make(ui1, "scale", scale());
    CSharedAttribute* otherStore = make(ui2, "global-scale", scale("global"));
    CSharedAttribute* otherItem = make(ui2, "other-item", scale("local", "ui-other"));
    ASSERT_EQ(a->storeValue("3"), nullptr);
    // The second root holds two mirrors, one of the same item name in another store and one of
    // another item in the same store. Neither may cause a post, so its queue stays empty even
    // before pumping.
    EXPECT_EQ(test::bridgeOf(root2)->pendingCount(), 0);
    pumpBoth();
    EXPECT_EQ(scaleOf(otherStore), "1");
    EXPECT_EQ(scaleOf(otherItem), "1");
}

TEST_F(CSharedAttributeTest, SettingTheMirroredAttributeStoresNothing) {
    CSharedAttribute* a = make(ui1, "scale", scale());
    // Only storeValue writes to the store. A plain setAttribute changes this object alone, so
    // nothing is posted, and a mirror made afterwards still loads the default "1" and not "9".
    ASSERT_EQ(a->setAttribute("scale", "9", true), nullptr);
    EXPECT_EQ(test::bridgeOf(root1)->pendingCount(), 0);
    CSharedAttribute* later = make(ui2, "scale", scale());
    EXPECT_EQ(scaleOf(later), "1");
}

TEST_F(CSharedAttributeTest, StoredValueOutlivesTheStores) {
    CSharedAttribute* a = make(ui1, "scale", scale());
    ASSERT_EQ(a->storeValue("1.25"), nullptr);
    pumpBoth();
    // The first mirror leaves before its stores are replaced. The new one can therefore get "1.25"
    // only from what was saved to the preferences folder.
    a->release();
    // A new process sees the file through fresh stores.
    initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
    CSharedAttribute* again = make(ui2, "scale", scale());
    EXPECT_EQ(scaleOf(again), "1.25");
}

TEST_F(CSharedAttributeTest, ValueStoredOnAnotherThreadArrivesWhenTheOwnersPump) {
    CSharedAttribute* a = make(ui1, "scale", scale());
    CSharedAttribute* b = make(ui2, "scale", scale());
    // The saving thread owns neither root, so it may only post. It is joined before the checks,
    // which makes the old value in `a` proof that the update waits for the pump and not a matter
    // of timing.
    std::thread saver([&] { EXPECT_EQ(b->storeValue("4"), nullptr); });
    saver.join();
    EXPECT_EQ(scaleOf(a), "1");
    pumpBoth();
    EXPECT_EQ(scaleOf(a), "4");
    EXPECT_EQ(scaleOf(b), "4");
}

TEST_F(CSharedAttributeTest, ReleasedOrUnboundMirrorHearsNoMoreSaves) {
    CSharedAttribute* a = make(ui1, "scale", scale());
    CSharedAttribute* released = make(ui2, "released", scale());
    CSharedAttribute* unbound = make(ui2, "unbound", scale());
    // Two ways to stop listening: releasing the object, or unbinding it while it stays in the
    // tree. With both mirrors of the second root gone as listeners, the save is posted to the
    // first root only.
    released->release();
    EXPECT_EQ(unbound->unbindAll(), nullptr);
    ASSERT_EQ(a->storeValue("5"), nullptr);
    EXPECT_EQ(test::bridgeOf(root1)->pendingCount(), 1);
    EXPECT_EQ(test::bridgeOf(root2)->pendingCount(), 0);
    pumpBoth();
    EXPECT_EQ(scaleOf(unbound), "1");
}

TEST_F(CSharedAttributeTest, MirrorWithoutEventThreadLoadsButMissesUpdates) {
    CObject* plain = test::makePlainRoot(true);
    test::CRootGuard guard(plain);
    // Loading happens directly in init and needs no bridge, so this mirror starts with "1" as
    // usual. Later saves have no queue to reach it through, and it keeps that value without an
    // error.
    CSharedAttribute* lonely = make(plain, "scale", scale());
    CSharedAttribute* a = make(ui1, "scale", scale());
    EXPECT_EQ(scaleOf(lonely), "1");
    ASSERT_EQ(a->storeValue("6"), nullptr);
    pumpBoth();
    EXPECT_EQ(scaleOf(a), "6");
    EXPECT_EQ(scaleOf(lonely), "1");
}

TEST_F(CSharedAttributeTest, MirrorsFollowEverySaveInOrder) {
    CSharedAttribute* a = make(ui1, "scale", scale());
    CSharedAttribute* b = make(ui2, "scale", scale());
    // The values rise and then fall, so a mirror has to take the latest save and not, say, the
    // largest. Saving through `b` and checking `a` as well covers the way from the second root to
    // the first.
    for (const char* v : {"1.5", "2.5", "0.75"}) {
        SCOPED_TRACE(v);
        ASSERT_EQ(b->storeValue(v), nullptr);
        pumpBoth();
        EXPECT_EQ(scaleOf(a), v);
        EXPECT_EQ(scaleOf(b), v);
    }
}

TEST_F(CSharedAttributeTest, MirrorOutlivingItsStoreIsReleasedSafely) {
    CSharedAttribute* a = make(ui1, "scale", scale());
    // The store drops its listeners when it goes; the mirror's own detach
    // must then find nothing to leave.
    releaseAppDataStores();
    a->release();
    // Fresh stores are needed for the second mirror. Nothing was saved in this test, so it loads
    // the default.
    initAppDataStores("Quorbel", "Audio Plug-Ins", "Corvel Didoravovo");
    CSharedAttribute* b = make(ui2, "scale", scale());
    EXPECT_EQ(scaleOf(b), "1");
}

}  // namespace
}  // namespace qor

/*
 * Checks that a parameter tied to a named item of an app-data store loads its value from the item,
 * saves its changes there and picks up changes made by another plug-in instance. The fixture
 * points the preferences folder at a temporary directory before it makes the store, then builds
 * the definitions that tests bind to parameters. The two instances have separate collectors and
 * environments and meet at the item, so a value set in one and seen in the other has travelled
 * through the store.
 */
#include "Audio/CAudioParamCollectorSharedParam.h"

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/ParamTestSupport.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CAppData.h"
#include "Core/CAppDataListener.h"
#include "Core/CAppDataLocal.h"
#include "Core/CByteBuffer.h"

namespace qor {
namespace {

using test::str;

// Counts the saves of one item.
class CSaveCounter : public CUpdateListener {
public:
    ~CSaveCounter() override { detach(); }
    void update(const CUpdateRecord* /*record*/) override { ++saves; }
    int saves = 0;
};

// One plug-in instance: a collector with its environment.
struct CInstance {
    CInstance() {
        env = new CAudioEnv;
        env->attachEventRouter(nullptr);
        collector = new CAudioParamCollector;
        collector->attachEventRouter(nullptr);
        collector->setEnvironment(env);
    }
    ~CInstance() {
        collector->release();
        env->release();
    }
    CInstance(const CInstance&) = delete;
    CInstance& operator=(const CInstance&) = delete;

    // The parameter bound to `info`, then shared with the item.
    CAudioParam* shared(const char* name, const CAudioParamInfo* info, CAppData* store, const char* item) {
        // Binding comes before sharing: a parameter without an info is neither loaded from the
        // item nor saved to it, as the last test shows.
        CAudioParam* p = collector->getParam(name);
        CAudioParamChangeContext now;
        now.applyNow = true;
        p->setInfo(info, nullptr, &now);
        collector->addSharedParam(name, store, item);
        return p;
    }

    CAudioEnv* env;
    CAudioParamCollector* collector;
};

// A store in a scratch preferences folder and float, string and raw
// definitions.
class CAudioParamCollectorSharedParamTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string base = "/tmp";
        if (const char* dir = std::getenv("QOR_TEST_TMP"); dir && dir[0]) {
            std::filesystem::create_directories(dir);
            base = dir;
        }
        std::string pattern = base + "/qor-shared-param-XXXXXX";
        // mkdtemp() replaces the six X characters in place, so pattern holds the real path
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // The old value is copied, because the setenv() that follows may invalidate the pointer
        // from getenv(). A null oldPrefs means the variable was unset, which TearDown() must tell
        // apart from set but empty.
        if (const char* old = std::getenv("QOR_PREFERENCES_DIR")) oldPrefs = std::make_unique<std::string>(old);
        ::setenv("QOR_PREFERENCES_DIR", folder.c_str(), 1);
        store = new CAppDataLocal("Quorbel", "Audio Plug-Ins", "Shared Param Test");

        ASSERT_EQ(test::buildObject(scope.root, "test:plain", "defs", {}, defs), nullptr);
        level = def("level", {{"element-size", "1"}, {"converter", "cvt.lin"}, {"min-values", "0"},
                              {"max-values", "10"}, {"def-values", "3"}});
        label = def("label", {{"element-size", "1"}, {"data-type", "string"}, {"converter", "cvt.lin"},
                              {"def-values", "hello"}});
        blob = def("blob", {{"element-size", "1"}, {"data-type", "raw"}, {"converter", "cvt.lin"},
                            {"def-values", "0"}});
    }
    void TearDown() override {
        // Both instances go first, while the store their parameters are tied to still exists.
        first.reset();
        second.reset();
        delete store;
        if (oldPrefs) {
            ::setenv("QOR_PREFERENCES_DIR", oldPrefs->c_str(), 1);
        } else {
            ::unsetenv("QOR_PREFERENCES_DIR");
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Builds a definition under defs and returns a pointer to the info it refers to, so the result
    // must not outlive the definition. A failed build or an object of another type gives null.
    const CAudioParamInfo* def(const char* name, const test::CAttrList& attrs) {
        CObject* object = nullptr;
        CError* error = test::buildObject(defs, "audio:param", name, attrs, object);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        auto* d = dynamic_cast<CAudioParamDef*>(object);
        return d ? &d->getInfo() : nullptr;
    }

    std::string item(const char* name) { return str(CAppData::loadString(store, name, "<none>")); }

    test::CConverterRootScope scope;
    CObject* defs = nullptr;
    const CAudioParamInfo* level = nullptr;
    const CAudioParamInfo* label = nullptr;
    const CAudioParamInfo* blob = nullptr;
    std::string folder;
    std::unique_ptr<std::string> oldPrefs;
    CAppData* store = nullptr;
    std::unique_ptr<CInstance> first = std::make_unique<CInstance>();
    std::unique_ptr<CInstance> second;
};

TEST_F(CAudioParamCollectorSharedParamTest, FloatValueLivesInTheItemAcrossInstances) {
    CAudioParam* p = first->shared("p", level, store, "level-item");
    EXPECT_EQ(first->collector->getSharedParamCount(), 1);
    EXPECT_EQ(p->getValues().getValue(0, 0), 3.0);
    EXPECT_EQ(item("level-item"), "<none>");  // loading writes nothing

    int user = 0;
    // The number is saved as text with two decimals, so 7.5 becomes "7.50". The new instance reads
    // it back as one element of 7.5 in place of the default 3.
    p->setValue(0, &user, nullptr, 7.5);
    EXPECT_EQ(item("level-item"), "7.50");

    second = std::make_unique<CInstance>();
    CAudioParam* q = second->shared("p", level, store, "level-item");
    EXPECT_EQ(q->getValues().getValue(0, 0), 7.5);
    EXPECT_EQ(q->getValues().getElementCount(0), 1);
}

TEST_F(CAudioParamCollectorSharedParamTest, FloatTextThatDoesNotConvertLeavesTheValue) {
    ASSERT_EQ(CAppData::saveString(store, "level-item", "loud", nullptr), nullptr);
    CAudioParam* p = first->shared("p", level, store, "level-item");
    EXPECT_EQ(p->getValues().getValue(0, 0), 3.0);
}

TEST_F(CAudioParamCollectorSharedParamTest, ItemChangesFromAnotherInstanceAreLoadedNotWrittenBack) {
    CAudioParam* p = first->shared("p", level, store, "level-item");
    second = std::make_unique<CInstance>();
    CAudioParam* q = second->shared("p", level, store, "level-item");
    // Attached only after both parameters are shared, so the count covers just the change below.
    // The save by q makes p load 4.25; if p wrote the loaded value back, the count would exceed 1.
    CSaveCounter saves;
    const CString name("level-item");
    saves.attach(store, &name);

    int user = 0;
    q->setValue(0, &user, nullptr, 4.25);
    EXPECT_EQ(p->getValues().getValue(0, 0), 4.25);
    EXPECT_EQ(saves.saves, 1);
    EXPECT_EQ(item("level-item"), "4.25");
}

// Each instance's thread changes its own parameter; the item carries every
// change to the other instance.
TEST_F(CAudioParamCollectorSharedParamTest, TwoInstancesChangingAtOnceDoNotDeadlock) {
    // Saving a change of p makes q load it, and the other way round, so each thread reaches into
    // the other's instance. If both held their own lock while waiting for the other's, neither
    // would finish.
    CAudioParam* p = first->shared("p", level, store, "level-item");
    second = std::make_unique<CInstance>();
    CAudioParam* q = second->shared("p", level, store, "level-item");
    constexpr int kChanges = 12;  // every save writes a file
    // Each thread counts itself in and spins until both have arrived, so that their changes
    // overlap.
    std::atomic<int> ready{0};
    std::atomic<int> finished{0};
    auto hammer = [&](CAudioParam* param, double base) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        for (int i = 0; i < kChanges; ++i) param->setValue(0, nullptr, nullptr, base + i * 0.01);
        ++finished;
    };
    std::thread one(hammer, p, 1.0);
    std::thread two(hammer, q, 2.0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls with a time limit, because join() on a deadlocked thread would never return.
    while (finished.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A plain test failure is not enough here: leaving the test would destroy joinable threads and
    // the locals they still use.
    if (finished.load() < 2) {
        std::fprintf(stderr, "shared parameters of two instances deadlocked\n");
        std::abort();
    }
    one.join();
    two.join();
    // The item holds a value one of them wrote, and a change made once both
    // are done still reaches the other instance.
    bool ok = false;
    const double value = CAudioParamConverter::parseNumber(CString(item("level-item").c_str()), &ok);
    ASSERT_TRUE(ok) << item("level-item");
    // Which thread saved last is open, so only the limits are checked: 1.0 is the lowest value
    // written and 2.0 + 11 * 0.01 = 2.11 the highest, with 1e-9 for rounding.
    EXPECT_GE(value, 1.0);
    EXPECT_LE(value, 2.0 + (kChanges - 1) * 0.01 + 1e-9);
    p->setValue(0, nullptr, nullptr, 5.0);
    EXPECT_EQ(item("level-item"), "5.00");
    EXPECT_EQ(q->getValues().getValue(0, 0), 5.0);
}

TEST_F(CAudioParamCollectorSharedParamTest, StringItemsLoadAndSaveTheText) {
    ASSERT_EQ(CAppData::saveString(store, "label-item", "stored", nullptr), nullptr);
    CAudioParam* p = first->shared("t", label, store, "label-item");
    EXPECT_EQ(str(p->getString(0, 0)), "stored");
    p->setString(0, 0, "typed", nullptr, nullptr, nullptr);
    EXPECT_EQ(item("label-item"), "typed");

    // Without an item the default text is loaded.
    CAudioParam* q = first->shared("u", label, store, "other-item");
    EXPECT_EQ(str(q->getString(0, 0)), "hello");
}

// The bytes must be in place before the parameter is shared, so this test binds by hand and does
// not use shared(). Unlike the string parameter above, a raw one does not fall back to its default
// when the item is missing.
TEST_F(CAudioParamCollectorSharedParamTest, RawParameterWithoutItemKeepsItsValue) {
    CAudioParam* p = first->collector->getParam("r");
    CAudioParamChangeContext now;
    now.applyNow = true;
    p->setInfo(blob, nullptr, &now);
    CByteBuffer bytes;
    bytes.assign("abc", 3);
    p->setRaw(0, 0, bytes, nullptr, nullptr, nullptr);
    // The value of a raw element is a number from which indexOf() gets the place of its bytes. The
    // same number and a size of 3 show that sharing left the bytes in place.
    const double before = p->getValues().getValue(0, 0);

    first->collector->addSharedParam("r", store, "raw-item");
    EXPECT_EQ(p->getValues().getValue(0, 0), before);
    EXPECT_EQ(p->getValues().getData().getRaw(CAudioParamData::indexOf(before)).size(), 3);

    // A change of the parameter stores its bytes; a new instance loads them.
    CByteBuffer more;
    more.assign("wxyz", 4);
    p->setRaw(0, 0, more, nullptr, nullptr, nullptr);
    second = std::make_unique<CInstance>();
    CAudioParam* q = second->shared("r", blob, store, "raw-item");
    const CByteBuffer& loaded = q->getValues().getData().getRaw(CAudioParamData::indexOf(q->getValues().getValue(0, 0)));
    ASSERT_EQ(loaded.size(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(loaded.data()), 4), "wxyz");
}

// The parameter has no info and so no layout to take the "5". The item must keep its text too,
// since there is no value to save.
TEST_F(CAudioParamCollectorSharedParamTest, UnboundParameterIsNeitherLoadedNorSaved) {
    ASSERT_EQ(CAppData::saveString(store, "level-item", "5", nullptr), nullptr);
    first->collector->addSharedParam("nobody", store, "level-item");
    CAudioParam* p = first->collector->getParam("nobody");
    EXPECT_FALSE(p->getValues().isLayoutSet());
    EXPECT_EQ(item("level-item"), "5");
}

}  // namespace
}  // namespace qor

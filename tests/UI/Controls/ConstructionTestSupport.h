#pragma once
// Checks shared by the controls' construction tests: a control made by its
// tag under a plain root, its handler table against its base's, and every
// adapter of the table run in a given order on a subclass whose handler
// operations record their names and fail.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/ParamTestSupport.h"
#include "Core/CAttrMap.h"
#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"

namespace qor::test {

enum class CHandlerKind { kAttr, kEvent, kEventArgs };

// Short names for the tables of handler cases.
inline constexpr CHandlerKind kAttr = CHandlerKind::kAttr;
inline constexpr CHandlerKind kEvent = CHandlerKind::kEvent;
inline constexpr CHandlerKind kArgs = CHandlerKind::kEventArgs;

struct CHandlerCase {
    const char* name;
    CHandlerKind kind;
};

using CHandlerCases = std::vector<CHandlerCase>;

// Second base of a test subclass whose handler operations write their names
// down, in call order, and each return a fresh one-line error.
struct CHandlerCalls {
    virtual ~CHandlerCalls() = default;
    std::vector<std::string> names;
    const CError* last = nullptr;
    CError* fail(const char* name) {
        names.emplace_back(name);
        CError* error = CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                    "@qorstr_Test_handler_Fail Handler %1 failed.", CString(name));
        last = error;
        return error;
    }
};

// A plain root for controls made by tag and never initialised.
class CConstructionRoot {
public:
    CConstructionRoot() : mRoot(new CObject) { mRoot->attachEventRouter(nullptr); }
    ~CConstructionRoot() { mRoot->release(); }
    CConstructionRoot(const CConstructionRoot&) = delete;
    CConstructionRoot& operator=(const CConstructionRoot&) = delete;

    template <class T>
    T* make(const char* tag) {
        CObject* child = nullptr;
        CError* error = mRoot->addChild(child, tag, "made");
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        T* typed = dynamic_cast<T*>(child);
        EXPECT_NE(typed, nullptr) << tag << " made no object of the class";
        return typed;
    }

private:
    CObject* mRoot;
};

// A link as construction leaves it: no owner, nothing listened to.
inline bool isUnbound(const CTargetBase& link) {
    return link.getOwner() == nullptr && link.getListeners().count() == 0;
}

inline bool sameEntry(const CEventHandlerEntry& a, const CEventHandlerEntry& b) {
    return a.takesArgs == b.takesArgs && a.handler == b.handler && a.handlerArgs == b.handlerArgs;
}

inline bool isOwnName(const CHandlerCases& own, const CString& name) {
    for (const CHandlerCase& c : own)
        if (name.equals(c.name)) return true;
    return false;
}

// `table` holds its base's names first and the class's own on top: every
// base name is there, with the base's adapter unless the class registers
// it again, and nothing else is.
inline void expectBaseThenOwn(const CHandlerTable* table, void (*initBase)(CHandlerTable*), const CHandlerCases& own) {
    // Not through the process-wide store: nothing would free it in a
    // program that never starts the application.
    CHandlerTable baseTable;
    CHandlerTable* base = &baseTable;
    initBase(base);
    std::int32_t added = 0;
    for (const CHandlerCase& c : own) {
        const bool inBase = c.kind == CHandlerKind::kAttr ? base->findAttrHandler(c.name) != nullptr
                                                          : base->findEventHandler(c.name) != nullptr;
        if (!inBase) ++added;
    }
    for (const auto& e : base->attrHandlers) {
        SCOPED_TRACE(str(e.key));
        ASSERT_NE(table->findAttrHandler(e.key), nullptr);
        EXPECT_EQ(table->findAttrHandler(e.key) != e.value, isOwnName(own, e.key));
    }
    for (const auto& e : base->eventHandlers) {
        SCOPED_TRACE(str(e.key));
        ASSERT_NE(table->findEventHandler(e.key), nullptr);
        EXPECT_EQ(!sameEntry(*table->findEventHandler(e.key), e.value), isOwnName(own, e.key));
    }
    EXPECT_EQ(table->attrHandlers.count() + table->eventHandlers.count(),
              base->attrHandlers.count() + base->eventHandlers.count() + added);
}

// Runs the adapter of each case on `object`, in order. With `failing` (the
// object's operations fail through it) each error comes back as the same
// record with one more line, which names `source` (the class's file path
// without its extension); else each adapter returns null.
inline void runAdapters(CObject* object, const CHandlerCases& cases, const char* source,
                        const CHandlerCalls* failing = nullptr) {
    const CHandlerTable* table = object->getHandlerTable();
    for (const CHandlerCase& c : cases) {
        SCOPED_TRACE(c.name);
        CError* error = nullptr;
        if (c.kind == CHandlerKind::kAttr) {
            CAttrHandlerThunk thunk = table->findAttrHandler(c.name);
            ASSERT_NE(thunk, nullptr);
            CAttrValue value;
            error = thunk(object, value);
        } else {
            const CEventHandlerEntry* entry = table->findEventHandler(c.name);
            ASSERT_NE(entry, nullptr);
            ASSERT_EQ(entry->takesArgs != 0, c.kind == CHandlerKind::kEventArgs);
            CAttrMap args;
            error = entry->takesArgs ? entry->handlerArgs(object, args) : entry->handler(object);
        }
        if (!failing) {
            EXPECT_EQ(error, nullptr) << takeMessage(error);
            continue;
        }
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error, failing->last) << "the handler's own record";
        std::vector<std::string> lines;
        for (std::int32_t i = 0; i < error->lineCount(); ++i) lines.push_back(str(error->line(i)));
        CError::destroy(error);
        ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
        EXPECT_EQ(lines[0], std::string("Handler ") + c.name + " failed.");
        EXPECT_EQ(lines[2].rfind(std::string(source) + ".", 0), 0u) << lines[2];
    }
}

// The names of `cases`, in order.
inline std::vector<std::string> namesOf(const CHandlerCases& cases) {
    std::vector<std::string> out;
    for (const CHandlerCase& c : cases) out.emplace_back(c.name);
    return out;
}

// One class's table: its tag, the tag of its failing test subclass (with
// CHandlerCalls), its base's registration, its own names in registration
// order and its source path without extension.
struct CTableCase {
    const char* tag;
    const char* failingTag;
    void (*initBase)(CHandlerTable*);
    const CHandlerCases* own;
    const char* source;
};

// The class made by its tag has its base's table with its own names on top,
// and its adapters return null; on the failing subclass each name reaches
// its own operation, in order, and its error gets one line.
inline void expectHandlerTable(CConstructionRoot& root, const CTableCase& c) {
    SCOPED_TRACE(c.tag);
    CObject* made = root.make<CObject>(c.tag);
    ASSERT_NE(made, nullptr);
    expectBaseThenOwn(made->getHandlerTable(), c.initBase, *c.own);
    runAdapters(made, *c.own, c.source);

    CObject* failing = root.make<CObject>(c.failingTag);
    auto* calls = dynamic_cast<CHandlerCalls*>(failing);
    ASSERT_NE(calls, nullptr);
    runAdapters(failing, *c.own, c.source, calls);
    EXPECT_EQ(calls->names, namesOf(*c.own)) << "each name reaches its own operation";
}

}  // namespace qor::test

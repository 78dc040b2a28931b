/*
 * Tests CTarget, a link that an owner object binds to a path and that looks its target up again at
 * each find. The fixture builds a small object tree, and the test classes write every handler call
 * to a shared journal, while a capturing console collects what is logged; tests compare both with
 * exact lists. Most of the behaviour depends on order: bind runs the change event, find runs it
 * when the target's identity differs, and listen may come before or after bind. Listening is
 * registered by path on the owner, separately from the lookup, so the two can point at different
 * objects.
 */
#include "Core/CTarget.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Core/CObjectTestSupport.h"

namespace qor {
namespace {

using test::addChecked;
using test::addTest;
using test::journal;
using test::note;
using test::str;

// What an interface target looks like: implemented by some tree classes.
class ILinkSource : public CCheckedObject {
public:
    virtual ~ILinkSource() = default;
    virtual int sourceValue() = 0;
};

// A view stand-in: answers "request-view-area-updates".
class CLinkView : public CObject {
public:
    static CObject* create() { return new CLinkView; }
    static void initHandlerTable(CHandlerTable* table) {
        // The base handlers go in first and the class adds its own to the same table.
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "request-view-area-updates", CLinkView, onRequestAreaUpdates);
    }
    CError* onRequestAreaUpdates() {
        note(str(getShortName()) + ":request");
        return nullptr;
    }
};

// Has two bases, so a link can find it through the interface while the tree holds it as a CObject.
// It adds no handlers, which is why its registration uses CObject::initHandlerTable.
class CLinkSourceObject : public CObject, public ILinkSource {
public:
    static CObject* create() { return new CLinkSourceObject; }
    int sourceValue() override { return 7; }
};

// Holds links the way framework classes do, bound to itself.
class CLinkHolder : public CObject {
public:
    static CObject* create() { return new CLinkHolder; }
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "changed", CLinkHolder, onChanged);
        // This handler takes the event's arguments, unlike "changed", because it reports the
        // sender and the event name.
        QOR_EVENT_HANDLER_ARGS(table, "heard", CLinkHolder, onHeard);
    }
    CError* onChanged() {
        // The entry is written before the hook runs, so when a hook causes a nested run, the outer
        // entry comes first.
        note(str(getShortName()) + ":changed");
        if (onChangedHook) onChangedHook();
        return nullptr;
    }
    CError* onHeard(CAttrMap& args) {
        // Gives entries such as "holder:heard:plugin.a:ping": the listening object, the handler,
        // the sender's path and the event.
        note(str(getShortName()) + ":heard:" + str(args.getString("sender")) + ":" + str(args.getString("event-name")));
        return nullptr;
    }

    CTarget<CObject*> any;
    CTarget<test::CTestObject*> typed;
    CTarget<CLinkView*> view;
    CTarget<ILinkSource*> source;
    // Set by tests that need to act in the middle of a change event; when empty, the handler only
    // writes its journal entry.
    std::function<void()> onChangedHook;
};

void registerLinkCreators() {
    static std::once_flag once;
    // SetUp calls this before every test, but the creators need registering just once per process.
    std::call_once(once, [] {
        struct Row {
            const char* tag;
            CCreateFn create;
            CInitHandlerTableFn init;
        };
        const Row rows[] = {
            {"test:link-holder", &CLinkHolder::create, &CLinkHolder::initHandlerTable},
            {"test:link-view", &CLinkView::create, &CLinkView::initHandlerTable},
            {"test:link-source", &CLinkSourceObject::create, &CObject::initHandlerTable},
        };
        for (const Row& r : rows) {
            CHandlerTable* table = CHandlerTable::create();
            // The table is filled before it is handed over together with the creator.
            r.init(table);
            CError* error = CObject::registerCreator(r.tag, r.create, table);
            EXPECT_EQ(error, nullptr) << test::takeMessage(error);
        }
    });
}

// root (owns this thread, queued bridge, server) ─ plugin ─ holder, a, b
class CTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the tree is built, because addChecked creates the holder by its
        // registered tag.
        registerLinkCreators();
        journal().clear();
        root = test::makeOwnerRoot(true);
        plugin = addTest(root, "plugin");
        holder = static_cast<CLinkHolder*>(addChecked(plugin, "test:link-holder", "holder"));
        a = addTest(plugin, "a");
        b = addTest(plugin, "b");
    }
    void TearDown() override {
        // Releasing the root takes the tree down with it. Test objects note their destruction, so
        // the journal is cleared after this and not before.
        root->release();
        journal().clear();
    }

    // Emits `event` from the object at `path` (when it exists).
    void emitFrom(const char* path, const char* event) {
        CObject* sender = root->findObject(path);
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_NE(sender, nullptr) << path;
        CError* error = sender->emitEvent(event, false);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    }
    void setAttr(CObject* object, const char* name, const char* text) {
        CError* error = object->setAttribute(name, text, true);
        EXPECT_EQ(error, nullptr) << test::takeMessage(error);
    }

    // The fixture releases only the root. The pointers below refer into its tree and go stale when
    // a test releases the object itself.
    CObjectEventBridgeHandler* root = nullptr;
    test::CTestObject* plugin = nullptr;
    CLinkHolder* holder = nullptr;
    test::CTestObject* a = nullptr;
    test::CTestObject* b = nullptr;
    // Each test gets a new fixture object, so captured lines do not carry over from one test to
    // the next.
    test::CCapturingConsole console;
};

TEST_F(CTargetTest, NewLinkFindsNothingAndLogsOnlyWhenRequired) {
    CTarget<CObject*> link;
    EXPECT_EQ(link.find(), nullptr);
    EXPECT_TRUE(console.lines().empty());
    link.setRequired(true);
    EXPECT_EQ(link.find(), nullptr);
    // The two spaces after the colon surround an empty path: an unbound link has neither a path
    // nor an attribute name to report.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Target object not found:  (attr: )"}));
}

TEST_F(CTargetTest, BindWithoutOwnerStaysQuiet) {
    CTarget<CObject*> link;
    link.listen("ping", "heard");
    link.bind(nullptr, "plugin.a", "changed");
    EXPECT_EQ(link.find(), nullptr);
    EXPECT_TRUE(link.getFullPath().isEmpty());
    EXPECT_TRUE(journal().empty());
}

TEST_F(CTargetTest, AttributePathIsReadAgainAtEveryFind) {
    // Both the fixed path and the change event are empty; the link takes its path from the
    // attribute named last.
    holder->any.bind(holder, CString::empty, CString::empty, nullptr, "target-path");
    setAttr(holder, "target-path", "plugin.a");
    EXPECT_EQ(holder->any.find(), a);
    // The path starts at the owner: '^' climbs from plugin.holder to plugin, and ".b" goes down to
    // its child b.
    setAttr(holder, "target-path", "^.b");
    EXPECT_EQ(holder->any.find(), b);
    EXPECT_EQ(str(holder->any.getPath()), "^.b");
}

TEST_F(CTargetTest, FixedPathIsUsedWithoutAttributeName) {
    CLinkView* view = static_cast<CLinkView*>(addChecked(holder, "test:link-view", "panel"));
    // A decoy: the attribute names a valid object, but the bind below gives no attribute name, so
    // it must have no effect.
    setAttr(holder, "target-path", "plugin.a");
    holder->view.bind(holder, ".panel");
    EXPECT_EQ(holder->view.find(), view);
    EXPECT_EQ(str(holder->view.getFullPath()), "plugin.holder.panel");
}

TEST_F(CTargetTest, UnresolvedTargetsAreNullAndLoggedOnlyWhenRequired) {
    addChecked(plugin, "test:other", "other");
    struct Case {
        const char* what;
        const char* attrText;  // null: attribute absent
        const char* loggedPath;
    };
    // The last row climbs from plugin.h to plugin, then to the root, and the third '^' has nowhere
    // left to go. The path is logged as written in the attribute, not resolved.
    const Case cases[] = {
        {"attribute absent", nullptr, ""},
        {"attribute empty", "", ""},
        {"object missing", "plugin.missing", "plugin.missing"},
        {"object of another class", "plugin.other", "plugin.other"},
        {"path past the root", "^^^.a", "^^^.a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row gets a new holder, so a "link" attribute from an earlier row cannot reach one
        // that expects it to be absent. Releasing it at the end frees the name "h".
        CLinkHolder* h = static_cast<CLinkHolder*>(addChecked(plugin, "test:link-holder", "h"));
        if (c.attrText) setAttr(h, "link", c.attrText);
        h->typed.bind(h, CString::empty, CString::empty, nullptr, "link");
        // Drops whatever creating and binding may have logged, so that the checks below see lines
        // from find alone.
        console.clear();
        EXPECT_EQ(h->typed.find(), nullptr);
        EXPECT_TRUE(console.lines().empty());
        h->typed.setRequired(true);
        EXPECT_EQ(h->typed.find(), nullptr);
        EXPECT_EQ(console.lines(), (std::vector<std::string>{std::string("Target object not found: ") + c.loggedPath +
                                                                  " (attr: link)",
                                                              "Owner: " + str(h->getFullName())}));
        h->release();
    }
}

TEST_F(CTargetTest, GetComplainsAboutANullResult) {
    // Without owner: no owner line; a required link adds find's line first.
    CTarget<CObject*> loose;
    EXPECT_EQ(loose.get(), nullptr);
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"NULL pointer usage detected!", "ObjectName: "}));

    console.clear();
    holder->any.bind(holder, "plugin.nowhere");
    holder->any.setRequired(true);
    EXPECT_EQ(holder->any.get(), nullptr);
    // get goes through find, so a required link first logs find's two lines and then the three
    // lines of get itself.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{"Target object not found: plugin.nowhere (attr: )",
                                                         "Owner: plugin.holder", "NULL pointer usage detected!",
                                                         "Owner: plugin.holder", "ObjectName: plugin.nowhere"}));

    console.clear();
    holder->any.bind(holder, "plugin.a");
    EXPECT_EQ(holder->any.get(), a);
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(CTargetTest, BindClearsRequired) {
    holder->any.bind(holder, "plugin.nowhere");
    holder->any.setRequired(true);
    // The same path is bound again, so the cleared flag can only come from bind and not from a
    // different target.
    holder->any.bind(holder, "plugin.nowhere");
    EXPECT_FALSE(holder->any.isRequired());
    EXPECT_EQ(holder->any.find(), nullptr);
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(CTargetTest, ChangeEventRunsAtBindAndAtEveryChangeOfIdentity) {
    // The attribute is not set yet, so nothing can be found, and still the event runs once.
    holder->typed.bind(holder, CString::empty, "changed", nullptr, "link");
    EXPECT_EQ(journal(), (std::vector<std::string>{"holder:changed"}));

    struct Step {
        const char* what;
        std::function<void()> act;
        bool found;
        bool changes;
    };
    // The steps build on each other and must stay in this order: each starts from the target the
    // previous find left behind. "Found" tells whether find returns an object, "changes" whether
    // the event runs. Losing a target counts as a change too, but finding nothing twice does not.
    const Step steps[] = {
        {"nothing named yet", [] {}, false, false},
        {"path set", [&] { setAttr(holder, "link", "plugin.a"); }, true, true},
        {"same object again", [] {}, true, false},
        {"target removed", [&] { a->release(); }, false, true},
        {"still gone", [] {}, false, false},
        {"re-created under the same name", [&] { a = addTest(plugin, "a"); }, true, true},
        {"re-pointed at another object", [&] { setAttr(holder, "link", "plugin.b"); }, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        // Cleared after the action and not before it, because releasing a test object writes its
        // own journal entry, which would be counted as a change.
        journal().clear();
        test::CTestObject* found = holder->typed.find();
        EXPECT_EQ(found != nullptr, s.found);
        EXPECT_EQ(journal().size(), s.changes ? 1u : 0u);
    }
    EXPECT_EQ(holder->typed.find(), b);
}

TEST_F(CTargetTest, ChangeHandlerThatResolvesDuringBindRunsNested) {
    setAttr(holder, "link", "plugin.a");
    std::vector<test::CTestObject*> seen;
    // Trace: bind runs the event, and the hook calls find, which meets a for the first time and
    // runs the event again. The inner hook's find gets the same object and stops there. This ends
    // only because the link remembers the new target before it runs the event.
    holder->onChangedHook = [&] { seen.push_back(holder->typed.find()); };
    holder->typed.bind(holder, CString::empty, "changed", nullptr, "link");
    // bind's own run (which finds a and runs the event again, nested).
    EXPECT_EQ(journal(), (std::vector<std::string>{"holder:changed", "holder:changed"}));
    // The inner call stores its result first, then the outer one; both see a.
    EXPECT_EQ(seen, (std::vector<test::CTestObject*>{a, a}));
}

TEST_F(CTargetTest, ChangeEventRunsOnTheReceiverAndItsErrorIsOnlyLogged) {
    CLinkHolder* receiver = static_cast<CLinkHolder*>(addChecked(plugin, "test:link-holder", "receiver"));
    holder->any.bind(holder, "plugin.a", "changed", receiver);
    // With a separate receiver, the owner's own "changed" handler is not run.
    EXPECT_EQ(journal(), (std::vector<std::string>{"receiver:changed"}));

    // A handler the receiver lacks: printed, and the link still works.
    journal().clear();
    holder->any.bind(holder, "plugin.a", "no-such-handler");
    // Without an explicit receiver, the owner takes that role.
    EXPECT_EQ(holder->any.getReceiver(), holder);
    bool logged = false;
    for (const std::string& line : console.lines()) logged = logged || line.find("no-such-handler") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_EQ(holder->any.find(), a);
}

TEST_F(CTargetTest, ListenBeforeBindRegistersOnlyAtBind) {
    // There is no owner yet to register on, so the link only stores the pair of event and handler.
    holder->any.listen("ping", "heard");
    emitFrom("plugin.a", "ping");
    EXPECT_TRUE(journal().empty());
    holder->any.bind(holder, "plugin.a");
    emitFrom("plugin.a", "ping");
    EXPECT_EQ(journal(), (std::vector<std::string>{"holder:heard:plugin.a:ping"}));
}

TEST_F(CTargetTest, ListenAfterBindRegistersAtOnce) {
    holder->any.bind(holder, "plugin.a");
    holder->any.listen("ping", "heard");
    emitFrom("plugin.a", "ping");
    EXPECT_EQ(journal(), (std::vector<std::string>{"holder:heard:plugin.a:ping"}));
    // The listeners map an event name to the name of the handler on the owner.
    EXPECT_EQ(str(holder->any.getListeners().find("ping")->value), "heard");
}

TEST_F(CTargetTest, ListeningWorksBeforeTheTargetExistsAndAfterItIsReplaced) {
    // Nothing exists at this path yet. The registration is tied to the path and not to an object,
    // so it also covers objects that are created there later.
    holder->any.bind(holder, "plugin.later");
    holder->any.listen("ping", "heard");
    EXPECT_EQ(str(holder->any.getFullPath()), "plugin.later");
    test::CTestObject* later = addTest(plugin, "later");
    emitFrom("plugin.later", "ping");
    later->release();
    addTest(plugin, "later");
    emitFrom("plugin.later", "ping");
    // The middle entry comes from the destructor of the first object; the second one is heard
    // without a new bind or listen.
    EXPECT_EQ(journal(), (std::vector<std::string>{"holder:heard:plugin.later:ping", "~later",
                                                   "holder:heard:plugin.later:ping"}));
}

TEST_F(CTargetTest, RebindMovesRegistrationsToTheNewPath) {
    holder->any.listen("ping", "heard");
    holder->any.listen("pong", "heard");
    holder->any.bind(holder, "plugin.a");
    // The second bind has to withdraw both registrations for plugin.a before it makes those for
    // plugin.b; otherwise events from a would still arrive.
    holder->any.bind(holder, "plugin.b");
    EXPECT_EQ(str(holder->any.getListenedPath()), "plugin.b");
    emitFrom("plugin.a", "ping");
    emitFrom("plugin.a", "pong");
    EXPECT_TRUE(journal().empty());
    emitFrom("plugin.b", "ping");
    emitFrom("plugin.b", "pong");
    EXPECT_EQ(journal(),
              (std::vector<std::string>{"holder:heard:plugin.b:ping", "holder:heard:plugin.b:pong"}));
}

TEST_F(CTargetTest, ChangedAttributeIsFollowedAtOnceButListeningOnlyAfterTheNextBind) {
    setAttr(holder, "link", "plugin.a");
    holder->any.bind(holder, CString::empty, CString::empty, nullptr, "link");
    holder->any.listen("ping", "heard");
    // From here on, lookup and listening differ: find reads the attribute anew and gets b, while
    // the registration stays with plugin.a, the path that was current when listen was called.
    setAttr(holder, "link", "plugin.b");
    EXPECT_EQ(holder->any.find(), b);
    emitFrom("plugin.a", "ping");
    emitFrom("plugin.b", "ping");
    EXPECT_EQ(journal(), (std::vector<std::string>{"holder:heard:plugin.a:ping"}));

    journal().clear();
    // Binding with unchanged arguments is enough to read the attribute again and move the
    // registration to plugin.b.
    holder->any.bind(holder, CString::empty, CString::empty, nullptr, "link");
    emitFrom("plugin.a", "ping");
    emitFrom("plugin.b", "ping");
    EXPECT_EQ(journal(), (std::vector<std::string>{"holder:heard:plugin.b:ping"}));
}

TEST_F(CTargetTest, RebindWithAnotherOwnerLeavesTheOldOwnersRegistrations) {
    CLinkHolder* other = static_cast<CLinkHolder*>(addChecked(plugin, "test:link-holder", "other"));
    CTarget<CObject*> link;
    link.listen("ping", "heard");
    link.bind(holder, "plugin.a");
    // Registrations live on the owner. This bind adds them to the new owner, and those on holder
    // remain, so a single event is heard twice.
    link.bind(other, "plugin.a");
    emitFrom("plugin.a", "ping");
    std::vector<std::string> heard = journal();
    // Sorting keeps the check independent of the order in which the two owners are served.
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(heard, (std::vector<std::string>{"holder:heard:plugin.a:ping", "other:heard:plugin.a:ping"}));
}

TEST_F(CTargetTest, DestroyingTheLinkStopsTheOwnersListening) {
    {
        CTarget<CObject*> local;
        local.bind(holder, "plugin.a");
        local.listen("ping", "heard");
        emitFrom("plugin.a", "ping");
        EXPECT_EQ(journal().size(), 1u);
    }
    // The link's destructor has run at the closing brace above, while the owner lives on, so a
    // leftover registration would show up as an entry here.
    journal().clear();
    emitFrom("plugin.a", "ping");
    EXPECT_TRUE(journal().empty());
}

TEST_F(CTargetTest, UnbindForgetsAllButTheListenedPath) {
    holder->any.listen("ping", "heard");
    holder->any.bind(holder, "plugin.a", "changed");
    holder->any.setRequired(true);
    ASSERT_EQ(holder->any.find(), a);
    holder->any.unbind();
    EXPECT_EQ(holder->any.getOwner(), nullptr);
    EXPECT_EQ(holder->any.getReceiver(), nullptr);
    EXPECT_FALSE(holder->any.isRequired());
    EXPECT_TRUE(holder->any.getFullPath().isEmpty());
    EXPECT_TRUE(holder->any.getDefaultPath().isEmpty());
    EXPECT_TRUE(holder->any.getChangeEvent().isEmpty());
    EXPECT_TRUE(holder->any.getListeners().isEmpty());
    // The listened path survives as a record only: the event below is no longer heard.
    EXPECT_EQ(str(holder->any.getListenedPath()), "plugin.a");
    journal().clear();
    emitFrom("plugin.a", "ping");
    EXPECT_TRUE(journal().empty());
    EXPECT_EQ(holder->any.find(), nullptr);
}

TEST_F(CTargetTest, ReleasedHolderNoLongerListens) {
    holder->any.bind(holder, "plugin.a");
    holder->any.listen("ping", "heard");
    // The links are members of the holder and go away with it. The holder pointer must not be used
    // after this line.
    holder->release();
    journal().clear();
    emitFrom("plugin.a", "ping");
    EXPECT_TRUE(journal().empty());
}

TEST_F(CTargetTest, TypedLinkTakesOnlyItsClassAndCObjectLinkTakesAny) {
    CObject* other = addChecked(plugin, "test:other", "other");
    holder->typed.bind(holder, "plugin.other");
    holder->any.bind(holder, "plugin.other");
    // The object exists, but it is not a CTestObject; the class mismatch gives null, just like a
    // missing object.
    EXPECT_EQ(holder->typed.find(), nullptr);
    EXPECT_EQ(holder->any.find(), other);
    holder->typed.bind(holder, "plugin.a");
    EXPECT_EQ(holder->typed.find(), a);
}

TEST_F(CTargetTest, InterfaceLinkFindsObjectsImplementingIt) {
    CObject* impl = addChecked(plugin, "test:link-source", "impl");
    holder->source.bind(holder, "plugin.impl");
    ILinkSource* found = holder->source.find();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->sourceValue(), 7);
    // The interface pointer may have a different address from the CObject it belongs to, so it is
    // cast back before the two are compared.
    EXPECT_EQ(dynamic_cast<CObject*>(found), impl);
    holder->source.bind(holder, "plugin.a");
    EXPECT_EQ(holder->source.find(), nullptr);
}

TEST_F(CTargetTest, SharedPathsResolveInTheSharedRoot) {
    // Declared first so that the shared root exists before the palette is added and stays until
    // the test ends.
    test::CSharedRootScope shared;
    test::CTestObject* palette = addTest(shared.root, "palette");
    holder->typed.bind(holder, "shared::palette");
    EXPECT_EQ(holder->typed.find(), palette);
}

TEST_F(CTargetTest, NewlyFoundViewIsAskedForAreaUpdates) {
    // Listening to this particular event is what makes the link send a request to each newly found
    // view.
    holder->view.listen("view-area-update", "heard");
    EXPECT_TRUE(holder->view.listensToViewAreaUpdates());
    holder->view.bind(holder, CString::empty, CString::empty, nullptr, "view-path");
    EXPECT_TRUE(journal().empty());  // nothing found at bind: no request

    addChecked(plugin, "test:link-view", "v1");
    addChecked(plugin, "test:link-view", "v2");
    setAttr(holder, "view-path", "plugin.v1");
    ASSERT_NE(holder->view.find(), nullptr);
    ASSERT_NE(holder->view.find(), nullptr);  // the same view: asked once
    setAttr(holder, "view-path", "plugin.v2");
    ASSERT_NE(holder->view.find(), nullptr);
    // Three finds give two requests, one for each change of identity.
    EXPECT_EQ(journal(), (std::vector<std::string>{"v1:request", "v2:request"}));
}

TEST_F(CTargetTest, AreaUpdateEventIsRecognisedInEitherCharacterWidth) {
    CString wide("view-area-update");
    // Same characters in wide storage, so the event name must be compared by content and not by
    // its bytes.
    wide.widen(wide.length());
    ASSERT_TRUE(wide.isWide());
    holder->view.listen(wide, "heard");
    EXPECT_TRUE(holder->view.listensToViewAreaUpdates());
    // One letter longer than the real event name, so a comparison by prefix would fail here.
    holder->any.listen("view-area-updates", "heard");
    EXPECT_FALSE(holder->any.listensToViewAreaUpdates());
}

TEST_F(CTargetTest, TargetWithoutAreaUpdatesIsLoggedAndStillFound) {
    // The target a is not a view and cannot answer the request; the resulting error must be logged
    // without spoiling the lookup.
    holder->any.listen("view-area-update", "heard");
    holder->any.bind(holder, "plugin.a");
    EXPECT_EQ(holder->any.find(), a);
    bool logged = false;
    for (const std::string& line : console.lines()) {
        logged = logged || line.find("request-view-area-updates") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    EXPECT_EQ(holder->any.find(), a);
}

TEST_F(CTargetTest, ChangeHandlerThatMovesTheLinkSkipsTheAreaRequestForTheOldTarget) {
    addChecked(plugin, "test:link-view", "v1");
    setAttr(holder, "view-path", "plugin.v1");
    holder->view.listen("view-area-update", "heard");
    holder->view.bind(holder, CString::empty, "changed", nullptr, "view-path");
    // Set after bind, because bind runs the change event itself and would otherwise release v1
    // before the find under test.
    holder->onChangedHook = [&] {
        CError::printAndDestroy(holder->setAttribute("view-path", "plugin.gone", true));
        // The leading dot makes the lookup start at plugin. The null check covers a run in which
        // v1 is already gone.
        CObject* v1 = plugin->findObject(".v1");
        if (v1) v1->release();
    };
    journal().clear();
    // The hook releases v1 during this call, so the result is compared with null and never
    // dereferenced.
    EXPECT_NE(holder->view.find(), nullptr);
    // No "v1:request" entry follows: after the event, the link must notice that its target has
    // moved on before it sends the request.
    EXPECT_EQ(journal(), (std::vector<std::string>{"holder:changed"}));
}

}  // namespace
}  // namespace qor

/*
 * Follows a request to open a window from the call to the announcement. The opener tries a request
 * at once; if the object it waits for still exists, the request stays pending and a timer's ticks
 * try it again until it opens or its wait runs out. A new window is created below the requesting
 * view, then announced to the renderer if it is a popup, and last to the view. The fixture
 * supplies a renderer and a view that note what they hear, and emits ticks by hand.
 */
#include "UI/CWindowOpener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowOpenerTestSupport.h"
#include "UI/CView.h"

namespace qor {
namespace {

using test::CRendererTree;
using test::errorText;
using test::narrow;
using test::rendererXml;

// "test:popup-renderer": notes "popup-changed" and fails it when its
// "fail-popup-changed" is set.
class CPopupRenderer : public CWindowRenderer {
public:
    static CObject* create() { return new CPopupRenderer(); }
    CError* onPopupChanged(CAttrMap& args) override {
        // Noted before the failure below, so a failed call counts as heard too.
        changes.push_back(narrow(args.getString("opener")) + " " + narrow(args.getString("popup")));
        if (getAttrBool("fail-popup-changed")) return test::testFailure(this);
        return CWindowRenderer::onPopupChanged(args);
    }
    std::vector<std::string> changes;
};

// "test:requesting-view": notes "popup-created" and the error popups asked
// of it.
class CRequestingView : public CView {
public:
    static CObject* create() { return new CRequestingView(); }
    CError* onPopupCreated(CAttrMap& args) override {
        // The default 9 would show a missing "is-local-popup", which 0 could not.
        created.push_back(std::to_string(args.getInt("is-local-popup", 9)) + " " + narrow(args.getString("window")) +
                          " " + narrow(args.getString("window-tag")));
        return nullptr;
    }
    CError* onPopupToggle(CAttrMap& args) override {
        // An error shown to the user arrives as a popup request to the view, with the message in
        // this attribute.
        errorMessages.push_back(narrow(args.getString("title-message")));
        return nullptr;
    }
    std::vector<std::string> created;
    std::vector<std::string> errorMessages;
};

// "test:broken": a window whose init always fails; counts the attempts.
class CBrokenWindow : public CObject {
public:
    static CObject* create() { return new CBrokenWindow(); }
    CError* init() override {
        // Counted before the failure, so the number covers each attempt. It lives as long as the
        // process, which is why tests compare it with a value taken beforehand.
        ++attempts();
        // The first word is an identifier; the message shown to the user is just "Window broken".
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), "@qorstr_Test_init_Broken Window broken");
    }
    static std::int32_t& attempts() {
        static std::int32_t n = 0;
        return n;
    }
};

void registerOpenerCreators() {
    static bool done = false;
    if (done) return;
    done = true;
    // The base class's handler table is enough, because the handlers overridden here are virtual.
    test::registerCreator("test:popup-renderer", &CPopupRenderer::create, &CWindowRenderer::initHandlerTable);
    test::registerCreator("test:requesting-view", &CRequestingView::create, &CView::initHandlerTable);
    test::registerCreator("test:broken", &CBrokenWindow::create);
}

// The window "main" with the requesting view "owner", an object "blocker"
// requests can wait for, and an opener whose requests wait `waitTimeout`.
struct COpenerFixture {
    // As the tree loads its XML on construction, the comma expression registers the creators
    // first.
    explicit COpenerFixture(double waitTimeout = 60.0, const std::string& windowAttrs = "")
        : tree((registerOpenerCreators(),
                test::openerTemplatesXml() + "<qor:template name=\"test-broken\" base=\"test:broken\"/>"
                "<test:group name=\"blocker\"/>" +
                    rendererXml("main", "", "<test:requesting-view name=\"owner\"/>", windowAttrs,
                                "test:popup-renderer"))) {
        opener = test::addWindowOpener(tree.sharedData(), waitTimeout);
        owner = dynamic_cast<CRequestingView*>(tree.object("main.owner"));
        renderer = dynamic_cast<CPopupRenderer*>(tree.window("main"));
        // ASSERT cannot be used in a constructor, as it returns from the function, so the tests
        // check the opener again before using it.
        EXPECT_TRUE(opener && owner && renderer);
    }
    CError* request(const char* tag, const char* name, const CAttrMap& params, const char* waitFor = "",
                    bool showErrors = false) {
        // Requests come from the same view throughout. The tag picks the template, and the name
        // becomes the new window's name below the view. An empty `waitFor` means that nothing
        // blocks the request.
        return opener->requestOpen(CString("ui.main.owner"), CString(tag), CString(name), params, CString(waitFor),
                                   showErrors);
    }
    // Needs a pending request: the timer exists only while one waits, and updateTimer() is null
    // otherwise.
    CError* tick() { return opener->updateTimer()->emitEvent("tick", false); }

    CRendererTree tree;
    CWindowOpener* opener = nullptr;
    CRequestingView* owner = nullptr;
    CPopupRenderer* renderer = nullptr;
};

TEST(CWindowOpenerTest, ARepeatedRequestReplacesTheWaitingOneAndOpensOnceTheBlockerIsGone) {
    COpenerFixture f;
    ASSERT_TRUE(f.opener);
    CAttrMap first;
    first.setInt("first", 1);
    CAttrMap second;
    second.setInt("second", 2);
    ASSERT_EQ(errorText(f.request("test-window", "popup-1", first, "ui.blocker")), "");
    ASSERT_EQ(errorText(f.request("test-window", "popup-2", second, "ui.blocker")), "");
    // View and tag match, so the second request takes the first one's place even though the names
    // differ. Its parameters replace the old ones and are not merged with them.
    ASSERT_EQ(f.opener->pendingCount(), 1);
    const CWindowOpenRequest& pending = *f.opener->pending(0);
    EXPECT_EQ(narrow(pending.name), "popup-2");
    CAttrMap params = pending.params;
    EXPECT_EQ(params.getInt("second"), 2);
    EXPECT_FALSE(params.find("first"));
    EXPECT_EQ(pending.waitTimeout, 60.0);
    ASSERT_TRUE(f.opener->updateTimer());
    EXPECT_EQ(f.opener->updateTimer()->getAttrInt("interval"), 2);

    // Still blocked: the tick keeps it.
    ASSERT_EQ(errorText(f.tick()), "");
    EXPECT_EQ(f.opener->pendingCount(), 1);
    f.tree.object("blocker")->release();
    ASSERT_EQ(errorText(f.tick()), "");
    EXPECT_EQ(f.opener->pendingCount(), 0);
    EXPECT_FALSE(f.opener->updateTimer());
    EXPECT_FALSE(f.tree.object("main.owner.popup-1"));
    CObject* window = f.tree.object("main.owner.popup-2");
    ASSERT_TRUE(window);
    // The request's parameters end up as attributes of the new window.
    EXPECT_EQ(window->getAttrInt("second"), 2);
}

TEST(CWindowOpenerTest, WaitTimeoutZeroDropsABlockedRequestOnceAnyTimePassed) {
    // Zero does not mean waiting for ever. At the moment of the request no time has passed, which
    // is not yet more than 0, so it stays pending; after advance(1) the next tick drops it without
    // an error.
    COpenerFixture f(0.0);
    ASSERT_TRUE(f.opener);
    CAttrMap params;
    // The desktop's clock is virtual: no time passes inside the call.
    ASSERT_EQ(errorText(f.request("test-window", "popup-1", params, "ui.blocker")), "");
    EXPECT_EQ(f.opener->pendingCount(), 1);
    f.tree.system.advance(1);
    ASSERT_EQ(errorText(f.tick()), "");
    EXPECT_EQ(f.opener->pendingCount(), 0);
    EXPECT_FALSE(f.opener->updateTimer());
    EXPECT_FALSE(f.tree.object("main.owner.popup-1"));
    // Nothing to wait for: made during the call, without a timer.
    ASSERT_EQ(errorText(f.request("test-window", "popup-2", params)), "");
    EXPECT_TRUE(f.tree.object("main.owner.popup-2"));
    EXPECT_FALSE(f.opener->updateTimer());
}

TEST(CWindowOpenerTest, PopupWindowsAreAnnouncedToTheWindowAndAsLocalToTheView) {
    struct Case {
        bool popup;
        bool local;
        const char* created;
        std::size_t changes;
    };
    // A popup of either kind reaches the view with is-local-popup 1, but only "is-popup-window" is
    // announced to the renderer. The "window" parameter comes back to the view unchanged.
    const Case cases[] = {
        {true, false, "1 ui.elsewhere test-window", 1},
        {false, true, "1 ui.elsewhere test-window", 0},
        {false, false, "0 ui.elsewhere test-window", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "popup " << c.popup << " local " << c.local);
        COpenerFixture f;
        ASSERT_TRUE(f.opener);
        CAttrMap params;
        params.setBool("is-popup-window", c.popup);
        params.setBool("is-local-popup", c.local);
        params.setString("window", CString("ui.elsewhere"));
        ASSERT_EQ(errorText(f.request("test-window", "popup-1", params)), "");
        EXPECT_EQ(f.owner->created, std::vector<std::string>{c.created});
        // Must stop the test on a mismatch, since the first entry is read below.
        ASSERT_EQ(f.renderer->changes.size(), c.changes);
        if (c.changes) {
            EXPECT_EQ(f.renderer->changes[0], "ui.main.owner ui.main.owner.popup-1");
        }
    }
}

TEST(CWindowOpenerTest, AFailedCreationIsReportedOnceAndItsRequestDropped) {
    COpenerFixture f;
    ASSERT_TRUE(f.opener);
    CAttrMap params;
    // A blocked request of another tag waits through the failure.
    ASSERT_EQ(errorText(f.request("test-window", "popup-1", params, "ui.blocker")), "");
    const std::int32_t before = CBrokenWindow::attempts();
    EXPECT_NE(errorText(f.request("test-broken", "popup-2", params)).find("Window broken"), std::string::npos);
    EXPECT_EQ(CBrokenWindow::attempts(), before + 1);
    ASSERT_EQ(f.opener->pendingCount(), 1);
    EXPECT_EQ(narrow(f.opener->pending(0)->name), "popup-1");
    EXPECT_FALSE(f.tree.object("main.owner.popup-2"));
    // The tick finds only the blocked request; the failed one is not tried again.
    ASSERT_EQ(errorText(f.tick()), "");
    EXPECT_EQ(CBrokenWindow::attempts(), before + 1);

    // Shown to the user instead: no error, the message goes to the view.
    EXPECT_EQ(errorText(f.request("test-broken", "popup-3", params, "", true)), "");
    EXPECT_EQ(f.owner->errorMessages, std::vector<std::string>{"Window broken"});
    // Still just "popup-1": a failure shown to the user drops its request too.
    EXPECT_EQ(f.opener->pendingCount(), 1);
}

TEST(CWindowOpenerTest, AFailedPopupChangedSendsNoPopupCreated) {
    COpenerFixture f(60.0, "fail-popup-changed=\"true\"");
    ASSERT_TRUE(f.opener);
    CAttrMap params;
    params.setBool("is-popup-window", true);
    EXPECT_NE(errorText(f.request("test-window", "popup-1", params)), "");
    EXPECT_EQ(f.renderer->changes.size(), 1u);
    EXPECT_TRUE(f.owner->created.empty());
    // The window is made before it is announced, and a failed announcement does not take it back.
    // The request is finished all the same, so no tick repeats it.
    EXPECT_TRUE(f.tree.object("main.owner.popup-1"));
    EXPECT_EQ(f.opener->pendingCount(), 0);
    EXPECT_FALSE(f.opener->updateTimer());
}

TEST(CWindowOpenerTest, SharedDataHandsPopupRequestsToItsOpener) {
    COpenerFixture f;
    ASSERT_TRUE(f.opener);
    CAttrMap params;
    ASSERT_EQ(errorText(f.tree.sharedData()->requestPopup(CString("ui.main.owner"), CString("test-window"),
                                                          CString("popup-9"), params, CString::empty, false)),
              "");
    EXPECT_TRUE(f.tree.object("main.owner.popup-9"));
    // `f.opener` must not be used after this. The shared data then has no opener to hand the
    // request to and answers with an error.
    f.opener->release();
    EXPECT_NE(errorText(f.tree.sharedData()->requestPopup(CString("ui.main.owner"), CString("test-window"),
                                                          CString("popup-10"), params, CString::empty, false)),
              "");
}

}  // namespace
}  // namespace qor

/*
 * Drives window closing from request to result: a queue collects the views that must agree,
 * starting it asks them, and their answers come back under the queue's id until the last
 * confirmation closes the window. The tests mostly watch two things: the journal of "ask:" and
 * "perform:" entries in the order they happened, and whether the queue still exists. The exact
 * journal comparisons depend on a new CServicesTree beginning with an empty journal.
 */
#include "UI/CWindowCloser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WindowServicesTestSupport.h"

namespace qor {
namespace {

using test::CCloseView;
using test::CServicesTree;
using test::errorText;
using test::serviceJournal;
using test::windowViewXml;

using Journal = std::vector<std::string>;

// A queue for "main.window" over the given root views, started.
std::int32_t startQueue(CServicesTree& tree, const std::vector<const char*>& views, std::string* error = nullptr) {
    CWindowCloser* closer = tree.closer();
    const std::int32_t id = closer->newCloseQueue("ui.main.window");
    // Views are given without the root, so "main" is queued as "ui.main". They must be queued
    // before the start, which asks the views collected so far.
    for (const char* view : views) closer->addWindowToQueue(id, CString(("ui." + std::string(view)).c_str()));
    // A caller that passes no `error` pointer learns nothing of a failed start.
    const std::string text = errorText(closer->startClose(id));
    if (error) *error = text;
    return id;
}

TEST(CWindowCloser, AWindowThatConfirmsAtOnceClosesDuringStart) {
    CServicesTree tree(windowViewXml("main", "answer=\"confirm\""));
    std::string error;
    const std::int32_t id = startQueue(tree, {"main"}, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(id, 1);
    // The answer arrives inside startClose, so the queue is asked, performed and removed before
    // the id is returned.
    EXPECT_FALSE(tree.closer()->hasQueue(id));
    EXPECT_EQ(serviceJournal(), (Journal{"ask:main", "perform:main.window"}));
}

TEST(CWindowCloser, APlainViewConfirmsAtOnce) {
    CServicesTree tree("<test:view name=\"main\" is-root-view=\"true\" window=\".window\">"
                       "<test:closing-window name=\"window\"/></test:view>");
    const std::int32_t id = startQueue(tree, {"main"});
    EXPECT_FALSE(tree.closer()->hasQueue(id));
    // No "ask:" entry here: a plain test view keeps no journal of being asked, and its consent
    // shows only in the close.
    EXPECT_EQ(serviceJournal(), Journal{"perform:main.window"});
}

TEST(CWindowCloser, EveryWindowMustConfirmAndAnyDenialCancelsAtOnce) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, bool>> answers;  // view, confirm
        bool performed;
        bool queueLeft;
    };
    // Confirmations count by view, not by number. In the last row "other" and "main" both confirm
    // a queue of two, but "dialog" has not answered, so nothing is performed and the queue stays.
    const Case cases[] = {
        {"both confirm", {{"dialog", true}, {"main", true}}, true, false},
        {"one confirmed so far", {{"main", true}}, false, true},
        {"the later window denies first", {{"dialog", false}, {"main", true}}, false, false},
        {"a denial after a confirmation", {{"main", true}, {"dialog", false}}, false, false},
        {"an answer from outside the queue", {{"other", true}, {"main", true}}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CServicesTree tree(windowViewXml("main") + windowViewXml("dialog") + windowViewXml("other"));
        const std::int32_t id = startQueue(tree, {"main", "dialog"});
        EXPECT_EQ(serviceJournal(), (Journal{"ask:main", "ask:dialog"}));
        EXPECT_TRUE(tree.closer()->hasQueue(id));
        for (const auto& [view, confirm] : c.answers) {
            CCloseView* answering = tree.find<CCloseView>(view);
            // "other" was not queued and so not asked; it gets the queue id and the closer's name
            // by hand to be able to answer at all.
            answering->queueId = id;
            answering->closer = tree.closer()->getFullName();
            // In the third row "dialog" has already cancelled the queue when "main" confirms. An
            // answer to a queue that is gone must not be an error.
            EXPECT_EQ(errorText(answering->answer(confirm)), "");
        }
        EXPECT_EQ(serviceJournal().back() == "perform:main.window", c.performed);
        EXPECT_EQ(tree.closer()->hasQueue(id), c.queueLeft);
    }
}

TEST(CWindowCloser, AViewThatFailsToAnswerCancelsSilently) {
    CServicesTree tree(windowViewXml("main", "answer=\"fail\"") + windowViewXml("dialog", "answer=\"confirm\""));
    std::string error;
    const std::int32_t id = startQueue(tree, {"main", "dialog"}, &error);
    EXPECT_EQ(error, "");
    EXPECT_FALSE(tree.closer()->hasQueue(id));
    // "dialog" would confirm, but the failure of "main" ends the queue before it is asked.
    EXPECT_EQ(serviceJournal(), Journal{"ask:main"});
}

TEST(CWindowCloser, AMissingViewOrWindowFailsAndKeepsTheQueue) {
    {
        CServicesTree tree(windowViewXml("main", "answer=\"confirm\""));
        std::string error;
        const std::int32_t id = startQueue(tree, {"main", "gone"}, &error);
        EXPECT_NE(error.find("gone"), std::string::npos) << error;
        EXPECT_TRUE(tree.closer()->hasQueue(id));
    }
    {
        CServicesTree tree(windowViewXml("solo"));
        const std::int32_t id = tree.closer()->newCloseQueue("ui.main.window");
        tree.closer()->addWindowToQueue(id, "ui.solo");
        // Nothing named "ui.main.window" exists in this tree. The start still succeeds, because
        // the window is needed only when the last confirmation closes it.
        EXPECT_EQ(errorText(tree.closer()->startClose(id)), "");
        EXPECT_NE(errorText(tree.find<CCloseView>("solo")->answer(true)), "") << "no window to close";
        EXPECT_TRUE(tree.closer()->hasQueue(id));
    }
}

TEST(CWindowCloser, AFailedCloseIsReportedAfterItsQueueWent) {
    CServicesTree tree("<test:close-view name=\"main\" is-root-view=\"true\" window=\".window\">"
                       "<test:closing-window name=\"window\" fail-close=\"true\"/></test:close-view>");
    const std::int32_t id = startQueue(tree, {"main"});
    EXPECT_NE(errorText(tree.find<CCloseView>("main")->answer(true)), "");
    // The close was attempted, and its failure comes back through the answer that triggered it;
    // the queue is not kept for another try.
    EXPECT_EQ(serviceJournal(), (Journal{"ask:main", "perform:main.window"}));
    EXPECT_FALSE(tree.closer()->hasQueue(id));
}

TEST(CWindowCloser, RequestsForOneWindowAreIndependentQueues) {
    CServicesTree tree(windowViewXml("main"));
    CWindowCloser* closer = tree.closer();
    const std::int32_t first = startQueue(tree, {"main"});
    const std::int32_t second = startQueue(tree, {"main"});
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(closer->queueCount(), 2);
    CAttrMap args;
    args.setInt("queue-id", second);
    // "window" names the view that answers, not the window to close.
    args.setString("window", "ui.main");
    EXPECT_EQ(errorText(closer->runEvent("confirm-close-window", args)), "");
    EXPECT_TRUE(closer->hasQueue(first));
    EXPECT_FALSE(closer->hasQueue(second));
    // Arguments that do not convert name no queue.
    CAttrMap junk;
    junk.setText("queue-id", "first");
    EXPECT_EQ(errorText(closer->runEvent("deny-close-window", junk)), "");
    EXPECT_EQ(closer->queueCount(), 1);
}

}  // namespace
}  // namespace qor

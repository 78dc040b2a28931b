/*
 * Tests the state that the windows of one tree share: the registration list, the input blocking
 * worked out from it, the records of main window, popup and last pressed window, and the modal
 * event pump. A test builds a tree from view XML, registers windows by their paths and then drives
 * the shared object directly. Order of registration is part of the input, because modal blocking,
 * close questions and lookups by unique name all depend on it. What a close asked, and in which
 * order, is read back from the service journal.
 */
#include "UI/CWindowSharedData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Headless/HeadlessWindowSystem.h"
#include "WindowServicesTestSupport.h"

namespace qor {
namespace {

using platform::HeadlessWindowSystem;
using test::blocking;
using test::CServicesTree;
using test::errorText;
using test::serviceJournal;
using test::windowViewXml;

using Journal = std::vector<std::string>;

// Registers in the order given, so the last path counts as the newest window. A path listed twice
// is registered twice. A refused registration is reported as a failed expectation and the loop
// goes on.
void registerAll(CServicesTree& tree, const std::vector<const char*>& views) {
    for (const char* view : views) EXPECT_EQ(errorText(tree.sharedData()->registerWindow(tree.window(view))), "");
}

TEST(CWindowSharedData, StartsWithNoButtonHeldAndTheClockRunning) {
    HeadlessWindowSystem system;
    CServicesTree tree("");
    CWindowSharedData* shared = tree.sharedData();
    EXPECT_EQ(shared->heldButton, 63);
    EXPECT_EQ(shared->windowList.count(), 0);
    const double start = shared->uiTime;
    system.advance(250);
    // The clock is advanced in milliseconds while UI time counts seconds, so 250 must show up as
    // 0.25.
    EXPECT_NEAR(shared->updateUiTime() - start, 0.25, 1e-9);
    // With the clock standing still, another update must return exactly what the last one stored,
    // hence the exact comparison.
    EXPECT_EQ(shared->uiTime - start, shared->updateUiTime() - start);
}

TEST(CWindowSharedData, OnlyTheLastModalWindowAndWhatLiesInsideItTakeInput) {
    CServicesTree tree(windowViewXml("main") + windowViewXml("dlg1", "is-modal-window=\"true\"") +
                       windowViewXml("dlg2", "is-modal-window=\"true\"", windowViewXml("pop")));
    CWindowSharedData* shared = tree.sharedData();
    const std::vector<const char*> all = {"main", "dlg1", "dlg2", "dlg2.pop"};
    registerAll(tree, all);
    // One pair per window, in the order asked. dlg2 is the last modal window registered, so main
    // and dlg1 are blocked, and being modal itself does not help dlg1. dlg2.pop is not modal but
    // lies inside dlg2, so it still takes input.
    EXPECT_EQ(blocking(tree, all), "1/1 1/1 0/0 0/0");

    EXPECT_EQ(errorText(shared->unregisterWindow(tree.window("dlg2"))), "");
    // With dlg2 off the list dlg1 is the last modal window. dlg2.pop is still registered but lies
    // outside dlg1, so it turns from free to blocked.
    EXPECT_EQ(blocking(tree, {"main", "dlg1", "dlg2.pop"}), "1/1 0/0 1/1");

    EXPECT_EQ(errorText(shared->unregisterWindow(tree.window("dlg1"))), "");
    // No modal window is left on the list, so nothing is blocked any more.
    EXPECT_EQ(blocking(tree, {"main", "dlg2.pop"}), "0/0 0/0");
}

TEST(CWindowSharedData, TheRegistryKeepsEveryRegistrationAndRefusesLostWindows) {
    CServicesTree tree(windowViewXml("main") + windowViewXml("gone"));
    CWindowSharedData* shared = tree.sharedData();
    registerAll(tree, {"main", "main"});
    EXPECT_EQ(shared->windowList.count(), 2);
    EXPECT_EQ(errorText(shared->unregisterWindow(tree.window("main"))), "");
    // Unregistering takes away one entry per call: two registrations of main less one leaves one.
    EXPECT_EQ(shared->windowList.count(), 1);

    // A window released without leaving the list: blocking fails and the
    // main-window record stays as it was.
    registerAll(tree, {"gone"});
    shared->setMainWindow(tree.window("main"));
    tree.object("gone")->release();
    // main still has one registration here, so the error does not come from main being absent from
    // the list.
    EXPECT_NE(errorText(shared->unregisterWindow(tree.window("main"))), "");
    EXPECT_EQ(shared->findMainWindow(), tree.window("main"));
}

TEST(CWindowSharedData, ClosingTheMainWindowOnlyEndsItsRecord) {
    CServicesTree tree(windowViewXml("main") + windowViewXml("help"));
    CWindowSharedData* shared = tree.sharedData();
    registerAll(tree, {"main", "help"});
    shared->setMainWindow(tree.window("main"));
    EXPECT_EQ(errorText(shared->unregisterWindow(tree.window("help"))), "");
    // Unregistering some other window must leave the main-window record alone.
    EXPECT_EQ(shared->findMainWindow(), tree.window("main"));
    EXPECT_EQ(errorText(shared->unregisterWindow(tree.window("main"))), "");
    EXPECT_TRUE(shared->mainWindowPath.isEmpty());
    EXPECT_EQ(shared->findMainWindow(), nullptr);
}

TEST(CWindowSharedData, ACloseAsksModalWindowsFirstNewestFirst) {
    CServicesTree tree(windowViewXml("main", "",
                                     windowViewXml("settings", "is-modal-window=\"true\"") + windowViewXml("help") +
                                         windowViewXml("confirm", "is-modal-window=\"true\"")) +
                       windowViewXml("other", "is-modal-window=\"true\""));
    registerAll(tree, {"main", "main.settings", "main.help", "main.confirm", "other"});
    EXPECT_EQ(errorText(tree.sharedData()->closeWindow(tree.window("main"))), "");
    // Inside main the modal windows are asked first, confirm before settings because it was
    // registered later. The plain window help follows, and main itself comes last. other is modal
    // too but lies outside main, so it is not asked.
    EXPECT_EQ(serviceJournal(), (Journal{"ask:main.confirm", "ask:main.settings", "ask:main.help", "ask:main"}));
    const CWindowCloseQueue* queue = tree.closer()->findQueue(1);
    ASSERT_NE(queue, nullptr);
    // The queue carries the name of the window whose close was requested, not of those asked
    // before it.
    EXPECT_EQ(test::local(queue->windowName), "main.window");
}

TEST(CWindowSharedData, RecordsResolveOnlyWhileTheirObjectsLive) {
    CServicesTree tree(windowViewXml("main", "unique-name=\"editor\"") +
                       windowViewXml("pop", "unique-name=\"picker\"") + windowViewXml("twin", "unique-name=\"picker\""));
    CWindowSharedData* shared = tree.sharedData();
    registerAll(tree, {"main", "pop", "twin"});
    // The opener is passed as an object and the popup as a window; the opener is kept as a path,
    // as the next check shows.
    shared->setPopup(tree.object("main"), tree.window("pop"));
    shared->setLastPressedWindow(tree.window("main"));
    EXPECT_EQ(test::narrow(shared->popupOpenerPath), "ui.main");
    EXPECT_EQ(shared->findPopupWindow(), tree.window("pop"));
    EXPECT_EQ(shared->findPopupRootView(), tree.object("pop"));
    EXPECT_EQ(shared->findLastPressedWindow(), tree.window("main"));
    // pop and twin share the unique name, and the one registered first wins.
    EXPECT_EQ(shared->findWindowByUniqueName("picker"), tree.window("pop"));
    EXPECT_EQ(shared->findWindowByUniqueName("nobody"), nullptr);

    tree.object("pop")->release();
    // The lookup resolves the record anew, so a released popup gives null rather than a dangling
    // pointer.
    EXPECT_EQ(shared->findPopupWindow(), nullptr);
    EXPECT_EQ(shared->findPopupRootView(), nullptr);
    EXPECT_EQ(shared->findWindowByUniqueName("picker"), tree.window("twin")) << "names that no longer resolve are skipped";
    // Passing null for both clears the popup record.
    shared->setPopup(nullptr, nullptr);
    EXPECT_TRUE(shared->popupWindowPath.isEmpty());
}

// Posted calls that note themselves and what the pump's flag said.
struct CPumpProbe {
    // Must be set before the first posted call runs, since run uses it without a check.
    CWindowSharedData* shared = nullptr;
    std::vector<std::string> ran;
    // Value 0 also tries to pump from inside the pump. Its line is stored only after that attempt,
    // so had the nested pump run event 1, "1:modal" would stand before the line of event 0.
    static void run(void* context, std::int64_t value) {
        auto* probe = static_cast<CPumpProbe*>(context);
        std::string line = std::to_string(value) + (probe->shared->isModalDispatching ? ":modal" : "");
        // A nested pump returns at once, running nothing.
        if (value == 0) line += probe->shared->runModalEvents(true, 5) ? ":nested-true" : ":nested-false";
        probe->ran.push_back(line);
    }
};

TEST(CWindowSharedData, TheModalPumpRunsAtMostNEventsAndWaitsABoundedTime) {
    HeadlessWindowSystem system;
    CServicesTree tree(windowViewXml("main"));
    tree.attach(&system);
    CWindowSharedData* shared = tree.sharedData();
    CPumpProbe probe;
    probe.shared = shared;
    for (std::int64_t i = 0; i < 3; ++i) system.post({&CPumpProbe::run, &probe, i});

    // Two of the three posted events run and the third stays queued. The result is false although
    // events ran, because it tells whether a window is registered.
    EXPECT_FALSE(shared->runModalEvents(false, 2)) << "no window registered";
    EXPECT_EQ(probe.ran, (std::vector<std::string>{"0:modal:nested-true", "1:modal"}));
    EXPECT_FALSE(shared->isModalDispatching);

    registerAll(tree, {"main"});
    EXPECT_TRUE(shared->runModalEvents(true, 5));
    EXPECT_EQ(probe.ran.size(), 3u);

    const std::uint64_t before = system.nanos();
    EXPECT_FALSE(shared->runModalEvents(true, 1)) << "nothing came within the wait";
    // The empty wait must move the clock by exactly the wait constant, neither less nor more.
    EXPECT_EQ(system.nanos() - before, static_cast<std::uint64_t>(CWindowSharedData::kModalWaitSeconds * 1e9));
    EXPECT_TRUE(shared->runModalEvents(false, 1)) << "without waiting, the windows decide";
    // Same difference as before: the call without waiting took no time.
    EXPECT_EQ(system.nanos() - before, static_cast<std::uint64_t>(CWindowSharedData::kModalWaitSeconds * 1e9));
}

// A posted call that asks for the close of "main" three times.
void askCloseThrice(void* context, std::int64_t) {
    auto* tree = static_cast<CServicesTree*>(context);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(errorText(tree->sharedData()->closeWindow(tree->window("main"))), "");
    // Noted after the three requests, so "asked" standing ahead of "ask:main" proves that no
    // question ran inside the posted call.
    serviceJournal().push_back("asked");
}

TEST(CWindowSharedData, ACloseAskedDuringTheModalPumpRunsOnceAfterIt) {
    HeadlessWindowSystem system;
    CServicesTree tree(windowViewXml("main"));
    tree.attach(&system);
    registerAll(tree, {"main"});
    system.post({&askCloseThrice, &tree, 0});
    EXPECT_TRUE(tree.sharedData()->runModalEvents(false, 1));
    // Three requests for the same window end in a single question, put before runModalEvents
    // returns.
    EXPECT_EQ(serviceJournal(), (Journal{"asked", "ask:main"}));
    EXPECT_EQ(tree.closer()->queueCount(), 1);
    EXPECT_EQ(tree.sharedData()->putOffCloses.count(), 0);
}

}  // namespace
}  // namespace qor

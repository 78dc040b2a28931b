// The progress window opened from a headless editor's template: its bar
// widths, and the event pump it runs, fed by calls posted to the desktop as
// the user's clicks would arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Other/CWaveFileBase.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "UI/CSpectrumAnalysis.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Headless/CHeadlessRenderDriver.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ControlSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"

namespace qor {
namespace {

using test::CViewScene;
using test::errorText;

// The narrow copy is a temporary, so its characters go into a std::string before the expression
// ends. Comparisons with literals are then by content.
std::string narrow(const CString& text) { return text.narrowCopy().c_str(); }

// Both fills start at width 0 and are reached by the relative paths ".current" and ".overall". The
// names "current", "overall" and "window-renderer" are looked up again by the tests below, so
// renaming one here breaks those lookups.
const char* const kTemplate =
    R"(<qor:template name="ui:progress-bar" base="ui:progress-bar-base" is-root-view="true" window-alignment="center"
                     width="200" height="60" image-set="ui.frames" has-borders="true" has-center="true" color="Teal"
                     path-current-bar-fill=".current" path-overall-bar-fill=".overall">
         <ui:window-renderer name="window-renderer"><ui:update-timer name="render-timer" fps="60"/>
           <ui:interval-timer name="update-actual-pos-timer" interval="0.25"/></ui:window-renderer>
         <test:draw-view name="current" placement="overlay" outer-border="L10 T14" width="0" height="8" color="White" fill="255"/>
         <test:draw-view name="overall" placement="overlay" outer-border="L10 T34" width="0" height="8" color="Gold" fill="255"/>
       </qor:template>)";

// The editor's window "win" with the view "opener"; with `withTemplate`
// its document holds the progress window's template.
class ProgressScene {
public:
    // The creators must be registered before the scene parses a document that uses their tags. The
    // first render, at scale 1 with no workers, lays the editor window out before a test opens the
    // progress window on top of it.
    explicit ProgressScene(bool withTemplate = true) {
        test::registerControlCreators();
        test::registerSceneCreator("ui:progress-bar-base", &CProgressBar::create, &CProgressBar::initHandlerTable);
        std::string xml =
            test::controlDocument(R"(<test:draw-view name="opener" placement="overlay" width="10" height="10"/>)", 300, 200);
        // The template goes in directly in front of the "win" element, as its sibling. If that tag
        // text ever changes, find gives npos and insert throws std::out_of_range instead of
        // testing a wrong document.
        if (withTemplate) xml.insert(xml.find("<test:draw-view name=\"win\""), kTemplate);
        scene = std::make_unique<CViewScene>(xml, 300, 200);
        EXPECT_EQ(scene->loadError, "");
        EXPECT_EQ(scene->render(1.0, 0), "");
    }

    CView* opener() const { return scene->view("win.opener"); }
    CWindowSharedData* shared() const { return opener()->getWindowSharedData(); }
    // openWindow hands the new window back through `bar`. When opening fails the error text is
    // returned and `bar` stays null.
    std::string open(bool pause = true, bool overall = true) {
        return errorText(CProgressBar::openWindow(opener(), bar, CString("Export"), pause, overall));
    }
    // Reads the attribute's text, not the laid-out size, so the exact number of decimals can be
    // checked. A missing view gives "no view", which fails a comparison readably instead of
    // dereferencing null.
    std::string width(const char* fill) const {
        CObject* view = bar->findObject(CString((std::string(".") + fill).c_str()));
        return view ? narrow(view->getAttrString("width")) : "no view";
    }
    // `run` inside the next event pump, as the desktop would deliver it.
    template <class F>
    void post(F* run) {
        // Only the address of `run` is queued, not a copy, so the callable must live until the
        // pump has run it. That is why the tests keep their lambdas in named locals. The wrapper
        // captures nothing and gets the callable back from its context argument.
        scene->system().post({[](void* context, std::int64_t) { (*static_cast<F*>(context))(); }, run, 0});
    }

    std::unique_ptr<CViewScene> scene;
    // A plain pointer that does not keep the window alive. Once a window's release may have run,
    // tests ask the CProgressState instead.
    CProgressBar* bar = nullptr;
};

// Pause is on and overall progress off, so the two flags would show if they were swapped on the
// way to the attributes. The window count of 2 is the editor's window plus the new one.
TEST(CProgressBar, OpensFromTheDocumentsTemplateWithItsParameters) {
    ProgressScene s;
    ASSERT_EQ(s.open(true, false), "");
    ASSERT_NE(s.bar, nullptr);
    EXPECT_EQ(s.bar->getParent(), s.opener());
    EXPECT_EQ(narrow(s.bar->getFullName()), "ui.win.opener.progress-bar");
    EXPECT_EQ(narrow(s.bar->getAttrString("title")), "Export");
    EXPECT_EQ(narrow(s.bar->getAttrString("opener")), "ui.win.opener");
    EXPECT_EQ(s.bar->getAttrInt("do-show-pause-button"), 1);
    EXPECT_EQ(s.bar->getAttrInt("do-show-overall-progress"), 0);
    EXPECT_EQ(s.shared()->windowList.count(), 2) << "a window of its own";
    EXPECT_FALSE(s.bar->isClosed());

    ASSERT_EQ(errorText(s.bar->setCurrentCaption(CString("Rendering"))), "");
    EXPECT_EQ(narrow(s.bar->getAttrString("current-caption")), "Rendering");
}

// The failure must come back as an error that names the template, with no half-made window left in
// `bar`.
TEST(CProgressBar, ADocumentWithoutTheTemplateOpensNothing) {
    ProgressScene bare(false);
    const std::string error = bare.open();
    EXPECT_NE(error.find("Run-time template 'ui:progress-bar' does not exist."), std::string::npos) << error;
    EXPECT_EQ(bare.bar, nullptr);
}

// The text is the fraction times 100 with four decimals: 0.123456 gives "12.3456%". 0.99995 gives
// "99.9950%" and is not rounded up to 100, and -0.001 gives "-0.1000%", so a value below zero is
// passed on as it is.
TEST(CProgressBar, BarWidthsAreFourDecimalPercentagesUnclamped) {
    struct Case {
        double fraction;
        const char* text;
    };
    const Case cases[] = {
        {0.0, "0.0000%"},       {0.5, "50.0000%"},      {0.123456, "12.3456%"},
        {0.99995, "99.9950%"}, {1.0, "100.0000%"},    {-0.001, "-0.1000%"},
    };
    ProgressScene s;
    ASSERT_EQ(s.open(), "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        ASSERT_EQ(errorText(s.bar->setCurrentProgress(c.fraction)), "");
        EXPECT_EQ(s.width("current"), c.text);
        ASSERT_EQ(errorText(s.bar->setOverallProgress(c.fraction)), "");
        EXPECT_EQ(s.width("overall"), c.text);
    }
    // The loop has passed 1.0 to both bars, so reaching the end does not close the window by
    // itself.
    EXPECT_FALSE(s.bar->isClosed());

    // Two different fractions, so the image would show it if the bars were swapped.
    ASSERT_EQ(errorText(s.bar->setCurrentProgress(0.5)), "");
    ASSERT_EQ(errorText(s.bar->setOverallProgress(0.25)), "");
    auto* renderer = dynamic_cast<CWindowRenderer*>(s.bar->findObject(".window-renderer"));
    ASSERT_NE(renderer, nullptr);
    auto* surface = dynamic_cast<platform::HeadlessSurface*>(renderer->contentSurface);
    ASSERT_NE(surface, nullptr) << "the progress window shows";
    // The progress window is a view tree of its own with its own surface, so it is drawn by a
    // separate driver and not by the scene's render.
    CHeadlessRenderDriver driver(*surface);
    ASSERT_EQ(errorText(driver.renderViewTree(s.bar, 1.0, 0)), "");
    test::expectMatchesGolden(*surface, "controls-progress-100");
}

// Updating the progress runs the event pump, so calls are posted first and the update then
// delivers them. The first half pauses and resumes within one pump; the second enters the update
// already paused, where it waits until no window is left.
TEST(CProgressBar, PauseTogglesArriveThroughThePumpAndAPauseWaitsForTheWindowsToClose) {
    ProgressScene s;
    ASSERT_EQ(s.open(), "");
    CProgressBar* bar = s.bar;
    auto twoToggles = [bar] {
        EXPECT_EQ(errorText(bar->runEvent("pause-toggle")), "");
        EXPECT_EQ(errorText(bar->runEvent("pause-toggle")), "");
    };
    s.post(&twoToggles);
    ASSERT_EQ(errorText(bar->setCurrentProgress(0.25)), "");
    EXPECT_FALSE(bar->isPaused()) << "two toggles keep it running";
    EXPECT_FALSE(bar->isClosed());

    // Paused directly, before the update. closeAll has to be queued ahead of the update as well,
    // since nothing else in this test would end the wait.
    ASSERT_EQ(errorText(bar->runEvent("pause-toggle")), "");
    CWindowSharedData* shared = s.shared();
    auto closeAll = [shared] {
        // Unregistering shrinks the list, so index 0 is the next window each time round. The break
        // keeps a name that resolves to no window from looping forever.
        while (shared->windowList.count() > 0) {
            auto* window = dynamic_cast<CWindowRenderer*>(shared->findObject(*shared->windowList[0]));
            if (!window) break;
            EXPECT_EQ(errorText(shared->unregisterWindow(window)), "");
        }
    };
    s.post(&closeAll);
    ASSERT_EQ(errorText(bar->setCurrentProgress(0.5)), "");
    EXPECT_TRUE(bar->isClosed()) << "no window is open any more";
    // Closing also ends the pause.
    EXPECT_FALSE(bar->isPaused());
}

// The outer update is paused and pumping when the posted call makes a second update. The inner one
// still sets its width, 75%, but returns without waiting; had it waited for the pause to end, the
// toggle after it would never be reached.
TEST(CProgressBar, ANestedUpdateFromInsideThePumpReturnsAtOnce) {
    ProgressScene s;
    ASSERT_EQ(s.open(), "");
    CProgressBar* bar = s.bar;
    std::vector<std::string> seen;
    auto nested = [&] {
        seen.push_back(errorText(bar->setCurrentProgress(0.75)));
        seen.push_back(s.width("current"));
        EXPECT_EQ(errorText(bar->runEvent("pause-toggle")), "") << "resumes the outer update";
    };
    ASSERT_EQ(errorText(bar->runEvent("pause-toggle")), "");
    s.post(&nested);
    ASSERT_EQ(errorText(bar->setCurrentProgress(0.5)), "");
    // The comparison also fails if the posted call never ran, because `seen` would then be empty.
    EXPECT_EQ(seen, (std::vector<std::string>{"", "75.0000%"})) << "the paused nested call neither waited nor pumped";
    EXPECT_FALSE(bar->isPaused());
    EXPECT_FALSE(bar->isClosed());
}

TEST(CProgressBar, AWindowReleasedInsideThePumpIsNeverTouchedAfterwards) {
    ProgressScene s;
    ASSERT_EQ(s.open(), "");
    CProgressBar* bar = s.bar;
    // The shared state is taken while the window still exists. It is a reference of the test's
    // own, which outlives the window and is given back with release().
    CProgressState* state = bar->shareState();
    ASSERT_NE(state, nullptr);
    // What the window's close does once it is through.
    auto release = [bar] { bar->postReleaseChild(); };
    s.post(&release);
    // The pump runs the posted call, then the release it posts.
    for (int i = 1; i <= 5 && !state->isTornDown; ++i) {
        ASSERT_EQ(errorText(bar->setCurrentProgress(0.1 * i)), "");
    }
    EXPECT_TRUE(state->isTornDown);
    EXPECT_TRUE(state->isClosed) << "the operation learns that it must stop";
    EXPECT_EQ(s.opener()->findObject(".progress-bar"), nullptr);
    state->release();
}

// A mono file of silence, read block by block.
class CSilence : public CWaveFileBase {
public:
    // Only the format is filled in; no file is opened, and the length is whatever the test asks
    // for.
    explicit CSilence(std::int64_t frames) {
        mFormat.sampleRate = 48000.0;
        mFormat.channels = 1;
        mFormat.frameCount = frames;
    }
    // Hands out at most what is left, then reports the end with -1 and no error. With 2500 frames
    // and requests for 1024 the calls give 1024, 1024, 452 and then -1.
    CError* readSamples(double* const* buffers, std::int32_t frames, std::int32_t& framesRead) override {
        ++reads;
        const std::int64_t left = mFormat.frameCount - mPosition;
        if (left <= 0) {
            framesRead = -1;
            return nullptr;
        }
        // The minimum is taken in 64 bits, so narrowing is done on a value no larger than
        // `frames`, however long the file is.
        framesRead = static_cast<std::int32_t>(std::min<std::int64_t>(left, frames));
        std::fill_n(buffers[0], framesRead, 0.0);
        mPosition += framesRead;
        return nullptr;
    }
    // Counts calls, including one that only reports the end.
    int reads = 0;

private:
    std::int64_t mPosition = 0;
};

// The release is queued before the analysis starts, so it arrives in a pump the analysis itself
// runs through `bar`. Stopping early is not an error, hence the empty text.
TEST(CProgressBar, ASpectrumAnalysisStopsWhenItsWindowIsReleasedAndNeverTouchesItAgain) {
    ProgressScene s;
    ASSERT_EQ(s.open(), "");
    CProgressBar* bar = s.bar;
    CProgressState* state = bar->shareState();
    ASSERT_NE(state, nullptr);
    auto release = [bar] { bar->postReleaseChild(); };
    s.post(&release);
    // Read in blocks of kBlockFrames, the whole file would take 100 reads, which is what the count
    // below is compared with.
    CSilence file(100 * CSpectrumAnalysis::kBlockFrames);
    // A stopped analysis stores nothing, so it needs no parameter.
    EXPECT_EQ(errorText(CSpectrum::analyzeSampleFile(s.opener(), file, bar, 2, 1024, 0, 0.5, nullptr, 0, nullptr)),
              "");
    EXPECT_TRUE(state->isTornDown);
    EXPECT_LT(file.reads, 100) << "stopped long before the end of the file";
    EXPECT_EQ(s.opener()->findObject(".progress-bar"), nullptr);
    state->release();
}

// The operation's end: it closes the window itself, outside any pump, or
// from an event the pump runs (a close button), while running or paused.
// Afterwards only the shared state may be asked; the window's release
// comes through the event queue.
TEST(CProgressBar, CloseWindowClosesTheWindowAndTheSharedStateOutlivesIt) {
    // kOperation calls closeWindow directly; the other two post it, so it runs inside
    // setCurrentProgress, the last one with the update already waiting in a pause.
    enum class From { kOperation, kPump, kPumpWhilePaused };
    struct Case {
        const char* name;
        From from;
    };
    const Case cases[] = {
        {"by the operation", From::kOperation},
        {"inside the pump", From::kPump},
        {"inside the pump while paused", From::kPumpWhilePaused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgressScene s;
        ASSERT_EQ(s.open(), "");
        CProgressBar* bar = s.bar;
        CProgressState* state = bar->shareState();
        ASSERT_NE(state, nullptr);
        CWindowSharedData* shared = s.shared();
        ASSERT_EQ(shared->windowList.count(), 2);
        auto* renderer = dynamic_cast<CWindowRenderer*>(bar->findObject(".window-renderer"));
        ASSERT_NE(renderer, nullptr);
        ASSERT_TRUE(renderer->isShown);

        // A marker that is not an empty string, so a posted close that never runs fails the check
        // of closeError.
        std::string closeError = "not run";
        auto close = [bar, &closeError] { closeError = errorText(bar->closeWindow()); };
        if (c.from == From::kOperation) {
            close();
            // The renderer may still be read here because the window's release is only queued.
            // Draining the posts carries it out, so these two steps cannot change places.
            EXPECT_FALSE(renderer->isShown) << "the window goes at once";
            s.scene->system().drainPosts();
        } else {
            if (c.from == From::kPumpWhilePaused) {
                ASSERT_EQ(errorText(bar->runEvent("pause-toggle")), "");
            }
            s.post(&close);
            // The operation goes on until the state tells it to stop.
            for (int i = 1; i <= 5 && !state->isClosed; ++i) {
                ASSERT_EQ(errorText(bar->setCurrentProgress(0.1 * i)), "");
            }
        }
        EXPECT_EQ(closeError, "");
        EXPECT_TRUE(state->isTornDown);
        EXPECT_TRUE(state->isClosed) << "the operation learns that it must stop";
        EXPECT_FALSE(state->isPaused);
        EXPECT_EQ(s.opener()->findObject(".progress-bar"), nullptr);
        ASSERT_EQ(shared->windowList.count(), 1);
        EXPECT_EQ(narrow(*shared->windowList[0]), narrow(s.scene->window()->getFullName())) << "the editor's own stays";
        EXPECT_TRUE(s.scene->window()->isShown);
        // The editor must still draw after the other window has left the shared list.
        EXPECT_EQ(s.scene->render(1.0, 0), "");
        // Gives back the reference from shareState; the state must not be read after this.
        state->release();
    }
}

}  // namespace
}  // namespace qor

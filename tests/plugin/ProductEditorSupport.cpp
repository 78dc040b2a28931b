/*
 * Builds the product's audio instance and editor view inside a test process, and gives tests the
 * means to find, click and inspect what the editor shows. makeEditor creates the instance and the
 * view, attach puts the view into a host window, and the open helpers combine the two with a
 * chosen setup. Views and bridges are looked up by path at each use, and events are run on them
 * directly, with an empty string standing for success. Changes made through a bridge are followed
 * by wait, which a derived fixture can replace with virtual time. TearDown undoes the setup in
 * reverse, the view before the instance.
 */
#include "ProductEditorSupport.h"

#include <chrono>
#include <memory>
#include <mutex>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/Application.h"
#include "Core/CApplication.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CResourceTable.h"
#include "Audio/ParamTestSupport.h"
#include "ProductCreators.h"
#include "UI/CParamBridge.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/CUIParamValues.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/PointerEventSupport.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CTextView.h"

// The editor document, image sets, fonts and application-data defaults,
// under the names the module embeds them with.
extern const qor::CResourceTableEntry kProductEditorResources[];

namespace qor::test {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Creator tables and resources are registered for the whole process, while SetUp runs for every
// test, hence the once_flag.
void registerProduct() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Before the fixtures' own tags, which then leave these alone.
        for (const CCreatorTableEntry* table : kProductCreatorTables) {
            // A table that fails is reported, and the remaining ones are still registered.
            CError* error = CApplication::registerCreatorTable(table);
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        }
        CApplication::registerResources(kProductEditorResources);
    });
}

}  // namespace

void CProductEditorFixture::SetUp() {
    registerProduct();
    CWrapperFixture::SetUp();
}

// The editor is detached and released before the instance it came from is terminated, and the host
// window closes only after the view has left it. The null checks cover tests that failed before
// makeEditor got that far. The pointers stay set, so a derived TearDown that goes on afterwards
// has to clear them itself.
void CProductEditorFixture::TearDown() {
    if (editor) {
        editor->removed();
        editor->release();
    }
    if (wrapper) {
        // The handler belongs to the fixture, so the instance lets go of it before it is
        // terminated.
        wrapper->setComponentHandler(nullptr);
        wrapper->terminate();
        wrapper->release();
    }
    hostWindow.close();
    CWrapperFixture::TearDown();
}

// Leaves `wrapper` initialized and `editor` created but not attached. The scale and the document
// are stored before the instance exists, so that it finds them when it starts. `beforeView` runs
// on the initialized instance, for state that must be in place when the view is made.
void CProductEditorFixture::makeEditor(const char* scale, const std::function<void()>& beforeView) {
    ASSERT_EQ(CAppData::saveString(getAppDataLocal(), "ui-scale", scale, nullptr), nullptr);
    ASSERT_TRUE(loadShared(productDocument({})));
    FUnknown* made = CAudioWrapperVST3::createInstance(nullptr);
    ASSERT_NE(made, nullptr);
    // Goes through IAudioProcessor because the class inherits FUnknown along several interfaces,
    // and a direct cast from FUnknown would be ambiguous.
    wrapper = static_cast<CAudioWrapperVST3*>(static_cast<IAudioProcessor*>(made));
    ASSERT_EQ(wrapper->initialize(&hostApp), kResultOk);
    wrapper->setComponentHandler(&handler);
    if (beforeView) {
        beforeView();
        // An ASSERT that fails in the callback ends only the callback, so it is checked here
        // before a view is made.
        if (::testing::Test::HasFatalFailure()) return;
    }
    IPlugView* view = wrapper->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    editor = static_cast<CAudioWrapperVST3Editor*>(view);
    ASSERT_EQ(editor->setFrame(&hostFrame), kResultOk);
}

// The two halves can also be called on their own, for a test that needs the host window open
// before the view goes in.
tresult CProductEditorFixture::attach() {
    if (!openHostWindow()) return kResultFalse;
    return attachToHostWindow();
}

bool CProductEditorFixture::openHostWindow() {
    // As hosts do: at the size the view asks for.
    ViewRect size;
    std::string error;
    // If getSize fails, no window is opened and the failure is reported with an empty text.
    if (editor->getSize(&size) != kResultOk ||
        !hostWindow.openTopLevel(size.getWidth(), size.getHeight(), "host", error)) {
        ADD_FAILURE() << error;
        return false;
    }
    return true;
}

tresult CProductEditorFixture::attachToHostWindow() {
    // On X11 the parent is passed as the window id itself, widened to pointer size, and not as a
    // pointer to the id.
    const auto parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(hostWindow.id()));
    return editor->attached(parent, kPlatformTypeX11EmbedWindowID);
}

// Paths start below "ui": "main-window.top" is looked up as "ui.main-window.top". Null when there
// is no editor, no root or no such object.
CObject* CProductEditorFixture::ui(const std::string& path) const {
    CObject* root = editor ? editor->getUIRoot() : nullptr;
    return root ? root->findObject(CString(("ui." + path).c_str())) : nullptr;
}

// Also null when the object exists but is not a view, so a null here does not prove that the path
// is missing.
CView* CProductEditorFixture::view(const std::string& path) const { return dynamic_cast<CView*>(ui(path)); }

// The change is bracketed by beginUndo and submitUndo, so that it is recorded as a single step;
// the wait then lets it travel on from the bridge.
void CProductEditorFixture::setThreshAsOneUndoStep(double normalized) {
    auto* bridge = dynamic_cast<CParamBridge*>(ui("thresh-bridge"));
    ASSERT_NE(bridge, nullptr);
    bridge->beginUndo(0, false, 0, nullptr, false);
    CUIParamValues v;
    v[0] = normalized;
    bridge->setNormalizedValue(0, 0, v);
    bridge->submitUndo();
    wait(std::chrono::milliseconds(150));
}

void CProductEditorFixture::openAtScaleOne() {
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
    run(std::chrono::milliseconds(300));
}

// Rate, channel counts and formats are set before startProcessing, and the view is attached to an
// instance that is already running.
void CProductEditorFixture::openProcessing(double rate) {
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    wrapper->setSampleRate(rate);
    wrapper->setChannelCounts(2, 0, 2);
    wrapper->setInputFormat(true, false);
    wrapper->setOutputFormat(true, false);
    wrapper->startProcessing();
    ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
    run(std::chrono::milliseconds(300));
}

void CProductEditorFixture::openWithInputs(std::int32_t inputs) {
    makeEditor("1.0");
    ASSERT_FALSE(HasFatalFailure());
    // Arranged as a host would, so that the channels have names.
    Steinberg::Vst::SpeakerArrangement arrangement = (Steinberg::Vst::SpeakerArrangement{1} << inputs) - 1;
    // One speaker bit per input, used for both directions: 6 inputs give (1 << 6) - 1 = 63.
    wrapper->setBusArrangements(&arrangement, 1, &arrangement, 1);
    wrapper->setChannelCounts(inputs, 0, inputs);
    ASSERT_EQ(attach(), Steinberg::kResultOk) << faults();
    run(std::chrono::milliseconds(300));
}

namespace {

// A window's renderer is a child of the view it draws, so the parent is what gets collected. The
// walk goes on below a match, which also finds windows opened from other windows. The result is in
// tree order, and callers that take back() rely on that.
void collectWindows(CObject* o, std::vector<CView*>& roots) {
    // Covers a main window that does not exist, which then yields an empty list.
    if (!o) return;
    if (dynamic_cast<CWindowRenderer*>(o) && !o->getAttrBool("is-main-window")) {
        if (auto* root = dynamic_cast<CView*>(o->getParent())) roots.push_back(root);
    }
    for (std::int32_t i = 0; i < o->getChildCount(); ++i) collectWindows(o->getChild(i), roots);
}

}  // namespace

std::vector<CView*> CProductEditorFixture::openWindows() const {
    std::vector<CView*> roots;
    collectWindows(ui("main-window"), roots);
    return roots;
}

// Reads the value on the audio side, not the one the editor's bridge holds, so a test can tell
// whether a change has arrived. The result is -12345.0 both for an unknown id and for a value that
// cannot be read.
double CProductEditorFixture::audio(const char* id) const {
    CAudioParam* p = wrapper->getParamCollector()->getParam(CString((std::string("plugin.modMain.") + id).c_str()));
    if (!p) return -12345.0;
    // Held until the return, so the value is read under the parameter's lock.
    CAudioParamLock lock(p);
    return p->getValues().readValue(0, 0, 0, -12345.0);
}

// Returns "" on success, "missing" for a null object and the error's text otherwise. The null case
// lets callers pass the result of a lookup straight in.
std::string CProductEditorFixture::send(CObject* o, const char* event, CAttrMap args) {
    if (!o) return "missing";
    CError* error = o->runEvent(event, args);
    const std::string text = CError::getText(error).c_str();
    // runEvent hands over its error, so it is destroyed here, after the text has been copied.
    CError::destroy(error);
    return text;
}

// Converts the plain values through the bridge's own range and sets them all in one call, value i
// at position i. The wait at the end gives the change time to pass on before the caller looks at
// its effect.
void CProductEditorFixture::setPlain(const std::string& bridge, const std::vector<double>& values) {
    auto* b = dynamic_cast<CParamBridge*>(ui(bridge));
    ASSERT_NE(b, nullptr) << bridge;
    std::vector<CUIParamValues> normalized(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) normalized[i][0] = b->plainToNormalized(0, values[i]);
    b->setNormalizedValues(0, 0, static_cast<std::int32_t>(values.size()), normalized.data(), true);
    wait(std::chrono::milliseconds(200));
}

// Gives the first `groups` channels an input and a group each, and puts the rest into the next
// group. For 2 groups the routing is 1, 2, 0, 0, 0, 0, 0, 0 and the grouping 0, 1, 2, 2, 2, 2, 2,
// 2. More than 8 groups fill the 8 channels and stop.
void CProductEditorFixture::splitGroups(std::int32_t groups) {
    constexpr std::int32_t kChannels = 8;
    std::vector<double> inRouting(kChannels, 0.0);
    std::vector<double> grouping(kChannels, groups);
    for (std::int32_t i = 0; i < groups && i < kChannels; ++i) {
        inRouting[static_cast<std::size_t>(i)] = i + 1;
        grouping[static_cast<std::size_t>(i)] = i;
    }
    ASSERT_NO_FATAL_FAILURE(setPlain("in-routing-bridge", inRouting));
    ASSERT_NO_FATAL_FAILURE(setPlain("grouping-bridge", grouping));
}

// Sends no coordinates, so it suits views that react to the press itself. A failed press is
// returned at once and no release follows.
std::string CProductEditorFixture::click(const std::string& path) {
    CView* v = view(path);
    if (!v) return "missing " + path;
    std::string error = send(v, "mouse-press");
    if (error.empty()) error = send(v, "mouse-release");
    return error;
}

// `p` counts paragraphs from 0, and each paragraph is one item of the list.
std::string CProductEditorFixture::clickItem(CTextView* list, std::int32_t p) {
    if (!list || p >= list->getWrapper()->paragraphs.count) return "no item";
    const CTextWrapper::Paragraph* paragraph = list->getWrapper()->paragraphs[p];
    CAttrMap at;
    at.setDouble("x", 10);
    // Half way down the row, clear of its neighbours: top 40 and height 20 give y = 50.
    at.setDouble("y", paragraph->top + paragraph->height * 0.5);
    std::string error = send(list, "mouse-press", at);
    if (error.empty()) error = send(list, "mouse-release", at);
    return error;
}

// Sends the event to the window's renderer, which has to find the view by position, unlike
// viewPointer. `x` and `y` are pixels from the view's corner; `down` is 1 for a press, 0 for a
// release and negative for a move.
void CProductEditorFixture::windowPointer(CView* in, const char* name, double x, double y, int down) {
    ASSERT_NE(in, nullptr);
    CWindowRenderer* renderer = in->getWindow();
    ASSERT_NE(renderer, nullptr);
    const double scale = renderer->getPixelScale() > 0.0 ? renderer->getPixelScale() : 1.0;
    const double* origin = renderer->getActualPos();
    ASSERT_NE(origin, nullptr);
    const CViewRect& box = in->getArea()->totalRect;
    CAttrMap args;
    // From view pixels to desktop points: with the window at 100, the view at 30, x = 10 and scale
    // 2 this is 100 + (30 + 10) / 2 = 120.
    args.setDouble("x", origin[0] + (box.x + x) / scale);
    args.setDouble("y", origin[1] + (box.y + y) / scale);
    if (down >= 0) {
        args.setInt("button", 'L');
        args.setInt("is-button-down", down);
    }
    // A move reports the left button as held if the last press has not been released; a release
    // does not report it. pointerButtonDown carries that from one call to the next.
    if (down == 1 || (down < 0 && pointerButtonDown)) args.setInt("is-button-l", 1);
    if (down >= 0) pointerButtonDown = down == 1;
    CError* error = renderer->runEvent(CString(name), args);
    EXPECT_EQ(error, nullptr) << name << " " << takeMessage(error);
}

// Runs the event on the view itself, past the window's search by position. The shared pointer
// state is therefore filled in here, since handlers may read it besides the arguments.
void CProductEditorFixture::viewPointer(CView* in, const char* event, double x, double y, const std::string& params) {
    ASSERT_NE(in, nullptr);
    auto* shared = dynamic_cast<CWindowSharedData*>(ui("window-shared-data"));
    ASSERT_NE(shared, nullptr);
    const CViewArea* area = in->getArea();
    CWindowRenderer* window = in->getWindow();
    ASSERT_TRUE(area && window);
    const double scale = window->getPixelScale() > 0.0 ? window->getPixelScale() : 1.0;
    const double* origin = window->getActualPos();
    ASSERT_NE(origin, nullptr);
    // The shared state holds desktop points, while the arguments below keep `x` and `y` relative
    // to the view.
    shared->hidInfo.pointer = shared->hidInfo.currentPointer = {origin[0] + (area->totalRect.x + x) / scale,
                                                                origin[1] + (area->totalRect.y + y) / scale};
    CAttrMap args = pointerArgs(x, y, params);
    // Button and shift are taken from the same arguments, so the shared state and the event agree.
    shared->hidInfo.isButtonL = args.getBool("is-button-l");
    shared->hidInfo.isShift = args.getBool("is-shift");
    CError* error = in->runEvent(CString(event), args);
    EXPECT_EQ(error, nullptr) << event << " " << takeMessage(error);
}

// A move comes first, so the view has seen the pointer before the press. With dx = 30 and 3 moves
// the offsets are 10, 20 and 30, and the release is at the last one. The release leaves out
// is-button-l because the button is up by then.
void CProductEditorFixture::viewDrag(CView* in, double x, double y, double dx, double dy, std::int32_t moves) {
    ASSERT_NO_FATAL_FAILURE(viewPointer(in, "mouse-move", x, y));
    ASSERT_NO_FATAL_FAILURE(viewPointer(in, "mouse-press", x, y, "button=76 is-button-l"));
    for (std::int32_t step = 1; step <= moves; ++step) {
        ASSERT_NO_FATAL_FAILURE(
            viewPointer(in, "mouse-move", x + dx * step / moves, y + dy * step / moves, "button=76 is-button-l"));
    }
    ASSERT_NO_FATAL_FAILURE(viewPointer(in, "mouse-release", x + dx, y + dy, "button=76"));
}

const CControlSurfaceStructs::CDrawnPointRecord* CProductEditorFixture::drawnPoint(const CControlSurface* cs,
                                                                                 std::int32_t layer,
                                                                                 std::int32_t point) {
    const CControlSurfaceStructs::CDrawnPointRecord* found = nullptr;
    for (const auto& d : cs->drawnPoints) {
        // No early exit: if a point has several records, the last one is returned. The pointer
        // refers into the surface's own list and is good only until that list changes.
        if (d.layer == layer && d.point == point) found = &d;
    }
    return found;
}

// The opener knows its popup by name; that object's parent is the root view of the popup's window,
// below which the list is searched. Null at any missing link, for instance when the popup is not
// open.
CTextView* CProductEditorFixture::popupList(const std::string& path, const char* list) const {
    CView* opener = view(path);
    const CString* name = opener ? opener->getLocalPopupName() : nullptr;
    CObject* window = name ? opener->findObject(*name) : nullptr;
    CObject* root = window ? window->getParent() : nullptr;
    return root ? dynamic_cast<CTextView*>(root->findObject(CString(list))) : nullptr;
}

// Each row pairs an action that opens something with one that closes it again, and names an object
// to be found in between. The actions run when they are called and look up their views then, not
// when the table is built. They hold `this`, so they must not outlive the fixture.
std::vector<CProductEditorFixture::WindowStep> CProductEditorFixture::windowSteps() {
    using namespace std::chrono_literals;
    const char* const bankField = ".manager.banks.list.temp-editbox.readout";
    const auto toggle = [this](const char* path) { return send(view(path), "popup-toggle"); };
    // Takes over the error: the text is copied and the error destroyed. A null error gives the
    // text of success.
    const auto errorText = [](CError* error) {
        std::string text = CError::getText(error).c_str();
        CError::destroy(error);
        return text;
    };
    // The manager's window, then a button of the manager.
    const auto managerButton = [this](const char* button) {
        std::string error = click("main-window.top.presets");
        if (!error.empty()) return error;
        // The manager needs time to open before its window can be found and its button released.
        wait(300ms);
        const std::vector<CView*> open = openWindows();
        return open.empty() ? std::string("no manager") : send(open.back()->findObject(button), "mouse-release");
    };
    const auto escape = [] {
        CAttrMap key;
        key.setInt("keycode", 0xE001);
        key.setInt("is-special-key", 1);
        return key;
    };
    // The opening action writes the bar's pointer and the closing one reads it. A shared cell is
    // needed because each lambda keeps its own copy of what it captures.
    auto bar = std::make_shared<CProgressBar*>(nullptr);
    return {
        {"Mode list", [=, this] { return click("main-window.comp.mode.choice.object0"); }, 1, ".list",
         [=] { return toggle("main-window.comp.mode.choice.object0"); }},
        {"Oversmp list", [=, this] { return click("main-window.sidechain.oversmp.choice.object0"); }, 1, ".list",
         [=] { return toggle("main-window.sidechain.oversmp.choice.object0"); }},
        {"scale list", [=, this] { return click("main-window.top.scale-button"); }, 1, ".list",
         [=] { return toggle("main-window.top.scale-button"); }},
        {"quick menu", [=, this] { return click("main-window.top.preset.quick"); }, 1, ".banks",
         [=] { return toggle("main-window.top.preset.quick"); }},
        {"a bank's presets",
         [=, this] {
             std::string error = click("main-window.top.preset.quick");
             // Item 1 is the second row, counting from 0. Its list opens in addition to the quick
             // menu, which is why this row says 2 where the quick menu's says 1.
             if (error.empty()) error = clickItem(popupList("main-window.top.preset.quick", ".banks"), 1);
             return error;
         },
         2, ".list", [=] { return toggle("main-window.top.preset.quick"); }},
        {"preset manager", [=, this] { return click("main-window.top.presets"); }, 1, ".manager",
         [=, this] { return click("main-window.top.presets"); }},
        {"preset manager asking before a delete", [=] { return managerButton(".manager.banks.buttons.delete"); }, 1,
         ".manager", [=, this] { return click("main-window.top.presets"); }},
        {"bank name edit box in the preset manager", [=] { return managerButton(".manager.banks.buttons.add"); }, 1,
         bankField,
         [=, this] {
             const std::vector<CView*> open = openWindows();
             if (open.empty()) return std::string("no manager");
             std::string error = send(open.back()->findObject(bankField), "key-press", escape());
             // The box is looked up again after the wait; only once it is gone is the manager
             // closed, so a key press without effect shows up as an error.
             wait(300ms);
             if (open.back()->findObject(bankField)) return std::string("edit box stays");
             return error.empty() ? click("main-window.top.presets") : error;
         }},
        {"settings", [=, this] { return click("main-window.top.settings"); }, 1, ".general.fps",
         [=, this] { return click("main-window.top.settings"); }},
        {"confirm",
         [=, this] {
             // These attributes supply the popup's title and the event to run on confirming; the
             // row closes it through ".no" instead.
             CAttrMap ask;
             ask.setString("popup-tag", CString("confirm-window"));
             ask.setString("title-message", CString("Really?"));
             ask.setString("confirm-event", CString("on-reset"));
             ask.setString("confirm-target", CString("ui.plugin-control"));
             return send(view("main-window.top"), "popup-toggle", ask);
         },
         1, ".no",
         [=, this] {
             const std::vector<CView*> open = openWindows();
             return open.empty() ? std::string("gone") : send(open.back()->findObject(".no"), "mouse-release");
         }},
        {"progress bar",
         [=, this] {
             // On success the bar's pointer is in the shared cell, and the calls below go through
             // it; on failure the cell is not used here.
             if (CError* e = CProgressBar::openWindow(view("main-window.top"), *bar, CString("Exporting"), true, true)) {
                 return errorText(e);
             }
             // Part-way, so the bars and the caption have something to show.
             if (CError* e = (*bar)->setCurrentProgress(0.5)) return errorText(e);
             if (CError* e = (*bar)->setOverallProgress(0.25)) return errorText(e);
             return errorText((*bar)->setCurrentCaption(CString("preset 3 of 12")));
         },
         1, ".current-track", [=] { return errorText(*bar ? (*bar)->closeWindow() : nullptr); }},
        {"name edit box",
         [=, this] {
             auto* name = dynamic_cast<CTextView*>(view("main-window.top.preset.name"));
             if (!name) return std::string("missing name");
             CAttrMap dbl;
             dbl.setDouble("x", 10);
             // Just inside the first line of text, so the double click lands on the name. The edit
             // box is part of the main window, hence a window count of 0 and no object to look
             // for.
             dbl.setDouble("y", name->getWrapper()->paragraphs[0]->top + 2);
             dbl.setInt("is-double-click", 1);
             return send(name, "mouse-press", dbl);
         },
         0, nullptr, [=, this] { return send(ui(kPresetNameField), "key-press", escape()); }},
    };
}

namespace {

// A printed error ends in its source locations, "Sources/...( line )"; the
// editor's other lines are timing reports.
bool isErrorLocation(const std::string& line) {
    // Accepts a line that begins with "Sources/" and has digits between "( " and " )" somewhere
    // after it, as in "Sources/UI/View.cpp( 42 )".
    if (line.rfind("Sources/", 0) != 0) return false;
    // Tries each "( " in turn, since a path or message may contain brackets without a line number:
    // in "Sources/a( b )( 7 )" the first fails and the second matches.
    for (std::size_t open = line.find("( "); open != std::string::npos; open = line.find("( ", open + 1)) {
        std::size_t i = open + 2;
        const std::size_t digits = i;
        while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
        // At least one digit is required, so empty brackets do not count.
        if (i > digits && line.compare(i, 2, " )") == 0) return true;
    }
    return false;
}

}  // namespace

// One error location is enough to return the whole log, so the lines around the error come with
// it. A log without any gives "", whatever else was printed.
std::string CProductEditorFixture::faults() const {
    std::string all;
    bool fault = false;
    for (const std::string& line : log.lines) {
        all += line + "\n";
        fault = fault || isErrorLocation(line);
    }
    return fault ? all : std::string();
}

}  // namespace qor::test

// Two edit fields on a real X server, used as a user would: a click, typing
// and the Control shortcuts through XTest, the copy crossing the display's
// CLIPBOARD. The window must then show the headless frame of the same input;
// and a paste takes what another program put on the CLIPBOARD.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "Platform/WindowSystem.h"
#include "Platform/X11/X11Clipboard.h"
#include "Platform/X11/XClientTestSupport.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "UI/Controls/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"
#include "X11ProbeSupport.h"
#include "X11SceneSupport.h"

namespace qor {
namespace {

// Both fields span 10 to 150 across, and the lower one ends at 48 + 16 = 64, so both fit. The
// headless render and the window comparison use this same size.
constexpr std::int32_t kTextEditSceneWidth = 160;
constexpr std::int32_t kTextEditSceneHeight = 80;
constexpr std::uint32_t kControlL = 0xFFE3;

// The field covers the rows from top to top + 16. With 12 and 48 that is 12 to 28 and 48 to 64, so
// the script's clicks at y 20 and y 56 land on the middle of each. The name goes into the XML as
// it is, without escaping.
std::string field(const char* name, int top) {
    return std::string("<ui:textview name=\"") + name + "\" placement=\"overlay\" outer-border=\"L10 T" +
           std::to_string(top) + "\" width=\"140\" height=\"16\" is-focusable=\"true\" text-alignment=\"left\" " +
           "text-color=\"/White\"/>";
}

std::string textEditSceneDocument() {
    test::registerSceneCreator("ui:textview", &CTextView::create, &CTextView::initHandlerTable);
    return test::asMainWindow(test::sceneDocument(field("a", 12) + field("b", 48), kTextEditSceneWidth, kTextEditSceneHeight));
}

// The test font lives under the scene's shared root, made with the scene.
void useTestFontInEdit(test::CViewScene& scene) {
    // ASSERT needs a function returning void and leaves only this helper, not the test that called
    // it.
    ASSERT_EQ(test::loadTextResources(), "");
    for (const char* path : {"win.a", "win.b"}) {
        CError* error = scene.view(path)->setAttribute("font-name", "shared::text-font", true);
        ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
    }
}

// The paragraphs as UTF-8, joined by "|".
std::string textOf(test::CViewScene& scene, const char* path) {
    // A missing view gives a text of its own instead of a crash, so a comparison fails with a
    // readable message and a waiting loop can go on asking.
    auto* view = dynamic_cast<CTextView*>(scene.view(path));
    if (!view) return "(no text view)";
    std::string out;
    for (const CTextWrapper::Paragraph* p : view->getWrapper()->paragraphs) {
        // The bar goes in only once something has been written: "x" and an empty paragraph give
        // "x|", while an empty paragraph before "x" leaves just "x".
        if (!out.empty()) out += "|";
        CByteBuffer utf8;
        p->text.toUTF8(utf8);
        // The buffer's size counts a closing zero byte, so "mix" comes as 4 bytes and 3 are
        // appended. A size of 1 is an empty paragraph.
        if (utf8.size() > 1) out.append(reinterpret_cast<const char*>(utf8.data()), utf8.size() - 1);
    }
    return out;
}

// One step of input in a form both passes can replay. For a key step x and y are unused, and
// control is read for key steps only.
struct Input {
    double x, y;     // a left click there (window points) when `key` is 0
    char32_t key;    // else a key typing this ASCII character
    bool control;
};

// Eleven steps: click the upper field, type six characters, select all, copy, click the lower
// field, paste. The expected "mix 24" in the test is the text typed here, so the two must change
// together.
std::vector<Input> script() {
    std::vector<Input> steps{{60, 20, 0, false}};
    for (const char c : std::string("mix 24")) steps.push_back({0, 0, static_cast<char32_t>(c), false});
    steps.push_back({0, 0, 'a', true});
    steps.push_back({0, 0, 'c', true});
    steps.push_back({100, 56, 0, false});
    steps.push_back({0, 0, 'v', true});
    return steps;
}

// Control goes down first and comes up last, so the key is struck while it is held. Were it left
// down, the characters typed next would arrive as shortcuts.
void pressControl(test::CX11Probe& probe, std::uint32_t keysym) {
    probe.key(kControlL, true);
    probe.key(keysym, true);
    probe.key(keysym, false);
    probe.key(kControlL, false);
}

TEST(X11TextEditSmokeTest, TypingCopyingAndPastingLeaveTheHeadlessFrameWhileAReaderThreadSeesTheCopy) {
    QOR_REQUIRE_X_DISPLAY();
    const std::string xml = textEditSceneDocument();
    const std::vector<Input> steps = script();

    std::vector<std::uint8_t> expected;
    {
        test::CViewScene headless(xml, kTextEditSceneWidth, kTextEditSceneHeight);
        ASSERT_EQ(headless.loadError, "");
        useTestFontInEdit(headless);
        platform::HeadlessWindowSystem& desktop = headless.system();
        for (const Input& in : steps) {
            if (in.key == 0) {
                desktop.sendMouseMove(headless.surface(), in.x, in.y);
                desktop.sendMouseButton(headless.surface(), in.x, in.y, platform::kButtonLeft, true);
                desktop.sendMouseButton(headless.surface(), in.x, in.y, platform::kButtonLeft, false);
            } else {
                // The headless desktop is told the modifiers with each key. On the real server
                // they follow from the Control key being held, which is why the second pass
                // presses it instead.
                std::uint32_t mods = 0;
                if (in.control) mods |= platform::kModControl;
                desktop.sendKey(headless.surface(), platform::Key::kNone, in.key, true, mods);
                desktop.sendKey(headless.surface(), platform::Key::kNone, in.key, false, mods);
            }
            // Whatever a step posted runs before the next step, much as the real loop turns
            // between a user's actions.
            desktop.drainPosts();
        }
        headless.system().advance(100);
        // A reference frame in which the paste had failed would be useless, so the text is checked
        // before the pixels are taken.
        ASSERT_EQ(textOf(headless, "win.b"), "mix 24") << "the paste on the headless desktop";
        ASSERT_EQ(headless.render(1.0, 0), "");
        expected = test::rgb(headless.pixels());
    }

    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    test::onRealDesktop(probe, xml, kTextEditSceneWidth, kTextEditSceneHeight, [&](test::RealScene& real) {
        useTestFontInEdit(real.scene);
        ASSERT_TRUE(test::waitShown(probe, real));
        const test::RootPoint origin = test::originOf(probe, real);
        // The copy shows itself as a change of owner, so the owner from before the typing has to
        // be known. It may be no window at all.
        const xcb_window_t before = probe.selectionOwner("CLIPBOARD");
        for (const Input& in : steps) {
            if (in.key == 0) {
                probe.moveTo(origin.x + static_cast<std::int32_t>(in.x), origin.y + static_cast<std::int32_t>(in.y));
                probe.click(1);
                // The field takes the keyboard before the keys follow.
                real.loop.runFor(0.03);
                // Keys sent through XTest go to whichever window holds the keyboard, so typing too
                // early would lose the first characters.
                ASSERT_TRUE(test::waitKeyFocus(probe, real));
            } else if (in.control) {
                pressControl(probe, in.key);
            } else {
                probe.tap(in.key);
            }
            if (in.control && in.key == 'c') {
                // Pressing the keys only queues them: the copy happens when the loop reads them.
                // Reading the clipboard before the owner changed would ask the previous one.
                EXPECT_TRUE(test::runUntil(real.loop, [&] { return probe.selectionOwner("CLIPBOARD") != before; }));
                EXPECT_EQ(test::clipboardReadElsewhere(real.loop), "mix 24") << "the copy is on the display";
            }
        }
        EXPECT_TRUE(test::runUntil(real.loop, [&] { return textOf(real.scene, "win.b") == "mix 24"; }))
            << "pasted: " << textOf(real.scene, "win.b");
        // Select all followed by copy and paste must leave the source field as it was.
        EXPECT_EQ(textOf(real.scene, "win.a"), "mix 24");
        EXPECT_TRUE(test::showsWithin(real.loop, probe, real.surface, kTextEditSceneWidth, kTextEditSceneHeight, expected))
            << "the window differs from the headless frame of the same input";
    });
}

TEST(X11TextEditSmokeTest, APasteTakesTheTextAnotherProgramsThreadServes) {
    QOR_REQUIRE_X_DISPLAY();
    const std::string xml = textEditSceneDocument();
    test::CX11Probe probe;
    ASSERT_TRUE(probe.ok());
    // Beyond the Basic Multilingual Plane, and a private-use character.
    const std::string text = "caf\xC3\xA9 \xF0\x9D\x84\x9E \xEE\x80\x81";
    test::onRealDesktop(
        probe, xml, kTextEditSceneWidth, kTextEditSceneHeight,
        [&](test::RealScene& real) {
            useTestFontInEdit(real.scene);
            ASSERT_TRUE(test::waitShown(probe, real));
            test::XClient other;
            ASSERT_TRUE(other.ok());
            platform::X11Clipboard owner(other.connection(), other.window());
            // The text is put up before the serving thread starts. From then on only that thread
            // touches this clipboard object, so no lock is needed.
            owner.putFlavour(1, platform::kFlavourUTF8Text, {text.begin(), text.end()}, true);
            // Declared after the client and the clipboard its callback uses, so it is destroyed
            // before either of them.
            const test::EventPumpThread serve(other, [&](const xcb_generic_event_t& event) { owner.handleEvent(&event); });
            const test::RootPoint origin = test::originOf(probe, real);
            probe.moveTo(origin.x + 60, origin.y + 20);
            probe.click(1);
            real.loop.runFor(0.03);
            pressControl(probe, 'v');
            EXPECT_TRUE(test::runUntil(real.loop, [&] { return textOf(real.scene, "win.a") == text; }))
                << textOf(real.scene, "win.a");
        },
        test::Placement::kOwnWindowOnly);
}

}  // namespace
}  // namespace qor

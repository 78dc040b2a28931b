/*
 * Draws the real text view control in several states (plain labels, a list with hover and
 * selection, an edit selection, a scrolled list) and compares the frames with golden images and
 * between thread counts. Each scene pairs markup with an optional setUp function for state that is
 * set through calls. The render helper draws twice: the first pass gets the view laid out, setUp
 * then changes it, and the second pass produces the frame the tests look at.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Core/CApplication.h"
#include "Platform/Headless/HeadlessSurface.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CWindowRenderer.h"
#include "UI/Controls/CTextView.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

using test::CViewScene;

void registerTags() {
    test::registerSceneCreator("ui:textview", &CTextView::create, &CTextView::initHandlerTable);
    test::registerSceneCreator("ui:textview-p", &CApplication::createPlainObject, &CObject::initHandlerTable);
    test::registerSceneCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
}

// Other than in the plain text scenes, the paragraphs can be child elements passed in body.
// Attributes and body are inserted unescaped, so they must already be valid markup.
std::string uiTextView(const char* name, int x, int y, int w, int h, const std::string& attrs,
                       const std::string& body = "") {
    return "<ui:textview name=\"" + std::string(name) + "\" placement=\"overlay\" outer-border=\"L" +
           std::to_string(x) + " T" + std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\" text-color=\"/White\" text-color1=\"/Gold\" text-color2=\"/Teal\" " + attrs + ">" +
           body + "</ui:textview>";
}

std::string items(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) out += "<ui:textview-p content=\"" + t + "\"/>";
    return out;
}

struct TextViewScene {
    const char* name;
    double width, height;
    std::string body;
    // Run after the fonts are in, before the frame.
    void (*setUp)(CViewScene&);
};

// Gives null if the path leads to something other than a text view.
CTextView* textAt(CViewScene& scene, const char* path) { return dynamic_cast<CTextView*>(scene.view(path)); }

std::vector<TextViewScene> textViewScenes() {
    // The hover and selection colours differ from each other and from the text's, so the golden
    // shows which state a paragraph was drawn in.
    const std::string list = R"(is-paragraph-selectable="true" is-paragraph-hoverable="true" text-alignment="left"
        paragraph-hover-color="/Teal" paragraph-select-color="/Blue" paragraph-select-text-color="/Gold"
        disabled-paragraph-opacity="0.5")";
    return {
        {"textview-labels", 200, 90,
         uiTextView("left", 10, 10, 180, 20, R"(title="Left [C1]one[/C1]" text-alignment="left")") +
             uiTextView("centre", 10, 35, 180, 20, R"(title="Centre [C2]two" text-alignment="centre")") +
             uiTextView("right", 10, 60, 180, 20, R"(title="Right" text-alignment="right" is-read-only="true")"),
         nullptr},
        {"textview-list", 120, 100,
         uiTextView("list", 10, 10, 100, 80, list,
                    items({"alpha", "[N/A]beta", "[IMG=is.button#HR:Action]", "gamma", "delta"})),
         [](CViewScene& s) {
             // Selection and hover go to different paragraphs, 3 and 0, so neither hides the
             // other. The hover is written straight into the wrapper, which is why the sub-areas
             // are updated by hand afterwards.
             CTextView* list = textAt(s, "win.list");
             list->selectParagraph(3);
             list->getWrapper()->hoverParagraph = 0;
             list->updateSubAreas();
         }},
        {"textview-edit", 140, 60,
         uiTextView("edit", 10, 10, 120, 40, R"(text-alignment="left")", items({"first line", "second", "third one"})),
         [](CViewScene& s) {
             CTextWrapper& w = *textAt(s, "win.edit")->getWrapper();
             // The sequence matters: the wrapper is laid out before carets are placed in it, and
             // the selection is collapsed at the caret before its end is set. The result runs from
             // the first item into the third and so covers the middle one.
             w.layout();
             w.startCaret(false, false);
             w.placeCaretAt(0, 2, w.caret, false, true, false);
             w.collapseSelection(false);
             CTextWrapper::Caret end;
             w.placeCaretAt(2, 5, end, false, true, false);
             w.setSelectionEnd(end);
             textAt(s, "win.edit")->updateSubAreas();
         }},
        {"textview-scrolled", 120, 60,
         uiTextView("scroll", 10, 10, 100, 40, R"(is-scrollable="true" text-alignment="left" is-paragraph-selectable="true"
                                                 paragraph-select-color="/Blue" selected-paragraph="7")",
                    items({"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11"})),
         [](CViewScene& s) {
             // Twelve paragraphs don't fit the 40 unit box, so paragraph 7 has to be scrolled to.
             // It is also the one selected in the markup, which makes it easy to find in the
             // golden.
             CTextView* v = textAt(s, "win.scroll");
             v->setScrollTargetParagraph(7);
             EXPECT_EQ(v->scrollToParagraph(0), nullptr);
         }},
    };
}

std::unique_ptr<CViewScene> render(const TextViewScene& s, double scale, std::int32_t workers) {
    registerTags();
    auto scene = std::make_unique<CViewScene>(test::sceneDocument(s.body, s.width, s.height), s.width, s.height);
    EXPECT_EQ(scene->loadError, "");
    EXPECT_EQ(test::loadTextResources(), "");
    // The fonts live under the scene's shared root, made with it.
    for (std::int32_t i = 0; i < scene->root()->getChildCount(); ++i) {
        // Only direct children of the root are visited, so a text view nested deeper would be left
        // without its font.
        if (auto* text = dynamic_cast<CTextView*>(scene->root()->getChild(i))) {
            CError* error = text->setAttribute("font-name", "shared::text-font", true);
            // The message is evaluated only when the expectation fails, so getText is not called
            // on the null of the normal path.
            EXPECT_EQ(error, nullptr) << CError::getText(error).c_str();
            CError::destroy(error);
        }
    }
    // This frame is not looked at. It prepares the views with their fonts, so that setUp works on
    // a view that has been laid out.
    EXPECT_EQ(scene->render(scale, workers), "");
    if (s.setUp) s.setUp(*scene);
    // Marks the whole scene for redrawing, so the second render does not depend on setUp having
    // invalidated everything it changed.
    scene->invalidateAll();
    EXPECT_EQ(scene->render(scale, workers), "");
    return scene;
}

TEST(TextViewGolden, ScenesMatchTheirGoldensAtScalesOneAndTwo) {
    for (const TextViewScene& s : textViewScenes()) {
        for (const double scale : {1.0, 2.0}) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(scale));
            auto scene = render(s, scale, 0);
            // The scale becomes part of the golden's name, as in "textview-list-200".
            test::expectMatchesGolden(scene->surface(), std::string(s.name) + "-" + std::to_string(int(scale * 100)),
                                      scale != 1.0 ? 1 : 0);
        }
    }
}

TEST(TextViewGolden, RenderThreadsAfterOnePrepareDrawTheSameFrame) {
    // Several render threads read the records one prepare built.
    for (const TextViewScene& s : textViewScenes()) {
        SCOPED_TRACE(s.name);
        std::vector<std::uint8_t> one;
        {
            // The inner block ends this scene before the threaded one is created; the copied
            // pixels are what remains of it.
            auto scene = render(s, 2.0, 0);
            one = scene->pixels();
        }
        // Same scene and scale with six workers in place of none, so a difference can only come
        // from how the drawing was divided.
        auto threaded = render(s, 2.0, 6);
        EXPECT_TRUE(one == threaded->pixels()) << "six render threads give another frame";
    }
}

}  // namespace
}  // namespace qor

/*
 * Draws small text scenes through the headless pass and checks them in two ways: whole frames
 * against golden images, and the position of ink measured in pixels. textScenes supplies the
 * markup, render loads and draws it, and the ink helpers reduce a rectangle of the frame to a list
 * of booleans that the tests count or search. The measuring tests pick scenes by their index in
 * textScenes and take their rectangles from the boxes written there, so scenes and tests have to
 * change together.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Headless/HeadlessSurface.h"
#include "UI/Headless/CHeadlessRenderDriver.h"
#include "UI/Headless/GoldenTestSupport.h"
#include "UI/Headless/TextSceneSupport.h"
#include "UI/Headless/ViewSceneSupport.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

using test::CViewScene;

// The name is the stem of the golden's name, and the name "caption" also makes the golden test
// draw the scene at scale 2.
struct TextScene {
    const char* name;
    double width, height;
    std::string body;
};

// The attrs come after the defaults, so a text-alignment given there is the second one in the
// element; the alignment scenes count on the later one taking effect. The text is inserted without
// escaping and must not contain quotes or other markup characters.
std::string textView(const char* name, int x, int y, int w, int h, const std::string& text,
                     const std::string& attrs = "") {
    return "<test:text-view name=\"" + std::string(name) + "\" placement=\"overlay\" outer-border=\"L" +
           std::to_string(x) + " T" + std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\" font=\"text-font\" text-color=\"White\" c1-color=\"Gold\" c2-color=\"Teal\" " +
           "text-alignment=\"left\" text-alignment-v=\"top\" text=\"" + text + "\" " + attrs + "/>";
}

std::string captionView(const char* name, int x, int y, int w, int h, const std::string& text,
                        const std::string& attrs = "") {
    return "<test:caption-view name=\"" + std::string(name) + "\" placement=\"overlay\" outer-border=\"L" +
           std::to_string(x) + " T" + std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\" font=\"text-font\" text-color=\"White\" text=\"" + text + "\" " + attrs + "/>";
}

const char* const kPangram = "the quick brown fox jumps over the lazy dog";

// The order is part of the contract: tests below use entries 0 to 3 by index, so new scenes belong
// at the end.
std::vector<TextScene> textScenes() {
    return {
        {"text-markup", 300, 140,
         textView("xyz", 10, 10, 120, 20, "[XYZ]") +
             textView("runs", 10, 35, 280, 20, "A[B]BOLD[/B]C [C1]hi[/C1] [C2]yo[C1]both[/C2] x[SUP]2") +
             textView("break", 10, 60, 120, 40, "one[BR]two") +
             textView("images", 140, 60, 150, 40, "dot [IMG=icons#Dot:Green] tall [IMG=icons#Tall] end") +
             textView("masked", 10, 110, 120, 20, "a[B]bcd", "is-password=\"true\"")},
        {"text-align", 320, 200,
         textView("left", 10, 10, 140, 80, kPangram, "is-text-wrapped=\"true\"") +
             textView("centre", 170, 10, 140, 80, kPangram, "is-text-wrapped=\"true\" text-alignment=\"centre\"") +
             textView("right", 10, 100, 140, 80, kPangram,
                      "is-text-wrapped=\"true\" text-alignment=\"right\" inset=\"4\"") +
             textView("justify", 170, 100, 140, 80, kPangram, "is-text-wrapped=\"true\" text-alignment=\"justify\"")},
        {"text-line-height", 200, 100,
         textView("plain", 10, 10, 80, 80, "abc|def|ghi") +
             textView("taller", 110, 10, 80, 80, "abc|def|ghi", "line-height-modifier=\"3\"")},
        {"caption", 240, 120,
         captionView("shadow", 10, 10, 200, 30, "Shadow [IMG=icons#Dot:Green] caption", "shadow-color=\"Red\"") +
             captionView("plain", 10, 50, 200, 20, "Plain caption", "align-h=\"1\" align-v=\"0\"") +
             captionView("narrow", 10, 80, 30, 20, "wider than its box", "align-h=\"0\"")},
    };
}

// The order matters. The tags must be registered before the document is parsed, and the fonts must
// be in place before the render, whose prepare step looks them up.
std::unique_ptr<CViewScene> render(const TextScene& s, double scale, std::int32_t workers) {
    test::registerTextSceneCreators();
    auto scene = std::make_unique<CViewScene>(test::sceneDocument(s.body, s.width, s.height), s.width, s.height);
    EXPECT_EQ(scene->loadError, "");
    EXPECT_EQ(test::loadTextResources(), "");
    EXPECT_EQ(scene->render(scale, workers), "");
    return scene;
}

using Pixel = std::array<std::uint8_t, 3>;

// Which columns (or rows) of [x0, x1) × [y0, y1) hold ink, in order.
std::vector<bool> ink(const CViewScene& scene, int x0, int x1, int y0, int y1, bool columns) {
    // The result is relative to the start of the range: entry 0 stands for x0 or y0, so callers
    // add that origin back to get a position in the frame.
    std::vector<bool> out;
    const int outer0 = columns ? x0 : y0, outer1 = columns ? x1 : y1;
    const int inner0 = columns ? y0 : x0, inner1 = columns ? y1 : x1;
    for (int a = outer0; a < outer1; ++a) {
        bool found = false;
        // Stops at the first pixel that differs from the background, as one is enough to mark the
        // column or row.
        for (int b = inner0; b < inner1 && !found; ++b) {
            found = (columns ? scene.pixelAt(a, b) : scene.pixelAt(b, a)) != test::kBackPixel;
        }
        out.push_back(found);
    }
    return out;
}

std::vector<bool> inkColumns(const CViewScene& scene, int x0, int x1, int y0, int y1) {
    return ink(scene, x0, x1, y0, y1, true);
}

std::vector<bool> inkRows(const CViewScene& scene, int x0, int x1, int y0, int y1) {
    return ink(scene, x0, x1, y0, y1, false);
}

// Counts the places where ink begins, meaning an inked entry that is first or follows a blank one.
// For blank, ink, ink, blank, ink the result is 2.
int groups(const std::vector<bool>& ink) {
    int n = 0;
    for (std::size_t i = 0; i < ink.size(); ++i) n += ink[i] && (i == 0 || !ink[i - 1]) ? 1 : 0;
    return n;
}

int first(const std::vector<bool>& ink) {
    for (std::size_t i = 0; i < ink.size(); ++i) {
        if (ink[i]) return static_cast<int>(i);
    }
    return -1;
}

// The index is tested before it is decremented, so the loop reaches entry 0 and ends without the
// unsigned counter wrapping. A list without ink gives -1, as in first.
int last(const std::vector<bool>& ink) {
    for (std::size_t i = ink.size(); i-- > 0;) {
        if (ink[i]) return static_cast<int>(i);
    }
    return -1;
}

TEST(TextGolden, ScenesMatchTheirGoldensAndEightThreadsDrawTheSameFrame) {
    for (const TextScene& s : textScenes()) {
        const bool caption = std::string(s.name) == "caption";
        for (const double scale : caption ? std::vector<double>{1.0, 2.0} : std::vector<double>{1.0}) {
            SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(scale));
            // One headless desktop at a time.
            std::vector<std::uint8_t> frame;
            {
                auto one = render(s, scale, 0);
                test::expectMatchesGolden(one->surface(),
                                          std::string(s.name) + "-" + std::to_string(int(scale * 100)),
                                          scale != 1.0 ? 1 : 0);
                // The pixels are copied out because the scene is destroyed at the end of this
                // block, before the next one is made.
                frame = one->pixels();
            }
            // Seven workers, with the calling thread as the eighth.
            auto eight = render(s, scale, 7);
            EXPECT_TRUE(frame == eight->pixels()) << "eight drawing threads give another frame than one";
        }
    }
}

TEST(TextGolden, UnknownTagShowsFiveGlyphs) {
    auto scene = render(textScenes()[0], 1.0, 0);
    // The unknown tag is shown as typed: two brackets and three letters, with a blank column
    // between neighbours. The rectangle is the box of the "xyz" view, which holds nothing else.
    EXPECT_EQ(groups(inkColumns(*scene, 10, 130, 10, 30)), 5);
}

TEST(TextGolden, RightAlignmentLeavesTwoPixelsAndTheInset) {
    auto scene = render(textScenes()[1], 1.0, 0);
    // Every line ends 2 + 4 pixels inside the box; its last glyph's ink
    // stops 2 pixels before its advance does.
    const int lineEnd = 10 + 140 - 2 - 4;
    // The line ends at 10 + 140 - 2 - 4 = 144. Ink stops two pixels earlier, and one more is taken
    // off because last returns the inked column itself, not the one after it: 141. The 10 turns
    // the index back into a frame position.
    EXPECT_EQ(10 + last(inkColumns(*scene, 10, 150, 100, 180)), lineEnd - 2 - 1);
}

TEST(TextGolden, LineHeightModifierThreeAddsFourPixelsPerLine) {
    auto scene = render(textScenes()[2], 1.0, 0);
    // Collects the rows where ink begins within one 80 by 80 box. Each of "abc", "def" and "ghi"
    // has a tall letter, so the distance between two starts is the line pitch and not a difference
    // in letter shape.
    auto lineStarts = [&](int x0) {
        const std::vector<bool> rows = inkRows(*scene, x0, x0 + 80, 10, 90);
        std::vector<int> starts;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] && (i == 0 || !rows[i - 1])) starts.push_back(static_cast<int>(i));
        }
        return starts;
    };
    const std::vector<int> plain = lineStarts(10), taller = lineStarts(110);
    // Fatal, because the lines below index the lists up to entry 2.
    ASSERT_EQ(plain.size(), 3u);
    ASSERT_EQ(taller.size(), 3u);
    EXPECT_EQ(plain[1] - plain[0], 9);
    EXPECT_EQ(taller[1] - taller[0], 13);
    EXPECT_EQ(taller[2] - taller[1], 13);
}

TEST(TextGolden, CentredCaptionNeverStartsLeftOfItsBox) {
    auto scene = render(textScenes()[3], 1.0, 0);
    // The text is wider than its 30 pixel box, so centring it plainly would start it left of x =
    // 10. The scan begins at column 0 to catch such ink, which also makes the index a frame
    // position.
    EXPECT_EQ(first(inkColumns(*scene, 0, 60, 80, 100)), 10);
}

}  // namespace
}  // namespace qor

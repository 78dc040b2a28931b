// The scale a hovered knob shows around itself stays inside the editor's
// window and clear of the knob's title, for every knob of the compressor and
// sidechain rows, down to the smallest window.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CAttrMap.h"
#include "Platform/X11/XvfbTestSupport.h"
#include "ProductEditorSupport.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CKnob.h"

namespace qor {
namespace {

using namespace std::chrono_literals;

// Opens the editor at scale one, shrinks it to 860 by 560 and walks the children of two rows,
// hovering over each knob it finds. The hover makes the knob provide a labels view, whose boxes
// are compared with the window's rectangle and the title's box. The pointer leaves before the next
// slot is tried, so one knob's scale is handled at a time.
class KnobScales : public test::CProductEditorFixture {};

TEST_F(KnobScales, EveryKnobsScaleStaysInsideTheSmallestWindowAndClearOfItsTitle) {
    QOR_REQUIRE_X_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(openAtScaleOne());
    Steinberg::ViewRect smallest(0, 0, 860, 560);
    ASSERT_EQ(editor->onSize(&smallest), Steinberg::kResultTrue);
    run(200ms);
    CView* window = view("main-window");
    ASSERT_NE(window, nullptr);
    const CViewRect& frame = window->getArea()->totalRect;
    ASSERT_EQ(frame.w, 860);
    // The comparisons are strict, so boxes that only share an edge do not overlap: with a at x 0,
    // width 10, and b at x 10, the test 10 < 10 fails.
    const auto overlap = [](const CViewRect& a, const CViewRect& b) {
        return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
    };
    std::int32_t knobs = 0;
    for (const char* row : {"comp", "sidechain"}) {
        CObject* r = ui(std::string("main-window.") + row);
        ASSERT_NE(r, nullptr);
        for (std::int32_t i = 0; i < r->getChildCount(); ++i) {
            const std::string slot = std::string("main-window.") + row + "." + r->getChild(i)->getShortName().c_str();
            auto* k = dynamic_cast<CKnob*>(ui(slot + ".knob-base"));
            // A slot without a knob is passed over here, which is why the total is checked after
            // the loops.
            if (!k) continue;
            SCOPED_TRACE(slot);
            ++knobs;
            auto* title = dynamic_cast<CView*>(ui(slot + ".title"));
            ASSERT_NE(title, nullptr);
            ASSERT_NE(title->getArea(), nullptr);
            const CViewRect& titleBox = title->getArea()->totalRect;
            // Half the width serves for both coordinates, without adding the knob's own position
            // in the window.
            const double centre = k->getArea()->totalRect.w / 2;
            CAttrMap at;
            at.setDouble("x", centre);
            at.setDouble("y", centre);
            ASSERT_EQ(send(k, "mouse-move", at), "");
            run(50ms);
            CView* labels = k->getLabelsView();
            ASSERT_NE(labels, nullptr) << "shown while hovered";
            std::int32_t texts = 0;
            for (std::int32_t j = 0; j < labels->getChildCount(); ++j) {
                auto* label = dynamic_cast<CView*>(labels->getChild(j));
                if (!label || !label->getArea()) continue;
                ++texts;
                const CViewRect& box = label->getArea()->totalRect;
                SCOPED_TRACE(label->getAttrString("title").c_str());
                EXPECT_GE(box.x, frame.x);
                EXPECT_LE(box.x + box.w, frame.x + frame.w);
                EXPECT_GE(box.y, frame.y);
                EXPECT_LE(box.y + box.h, frame.y + frame.h);
                EXPECT_FALSE(overlap(box, titleBox))
                    << "label " << box.x << "," << box.y << " " << box.w << "x" << box.h << " title " << titleBox.x
                    << "," << titleBox.y << " " << titleBox.w << "x" << titleBox.h;
            }
            // An empty labels view would pass every box check above, so a minimum number of labels
            // is required.
            EXPECT_GE(texts, 3) << "the scale's labels";
            ASSERT_EQ(send(k, "mouse-exit"), "");
            run(50ms);
        }
    }
    // Eight knobs in the compressor row and five in the sidechain row; a renamed or lost slot
    // would otherwise be skipped unnoticed.
    EXPECT_EQ(knobs, 13);
    EXPECT_EQ(faults(), "");
}

}  // namespace
}  // namespace qor

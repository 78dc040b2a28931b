/*
 * Checks the embedded image sets against a table of expected ranges, counts and sizes, and then
 * against the rules for frames, knobs and lookup by name. The fixture loads the sets once for the
 * whole suite into a static map, and the tests share and only read them. A set that fails to load
 * is missing from the map, so lookups by name are checked for null before use. The last test goes
 * through the product's own lookup and compares its images with the directly loaded ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "ProductInstance.h"
#include "UI/Headless/EditorImageSetsSupport.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/TextTestSupport.h"

namespace qor {
namespace {

using test::editorImageSetNames;
using test::loadEditorImageSet;

// Logical size of an image at scale 1: its first layer's block and extra size.
struct Size {
    std::int32_t w, h;
    bool operator==(const Size&) const = default;
};
// A missing image or one without layers gives {-1, -1}, which matches no size in the table, so the
// comparison fails instead of dereferencing null.
Size logicalSize(const CImage* image) {
    if (!image || image->layerCount() == 0) return {-1, -1};
    const CImageLayer* l = image->layer(0);
    // invScale turns stored pixels into logical ones: 112 stored pixels at 0.5 are 56. The layer's
    // extra size is added before scaling.
    return {static_cast<std::int32_t>(std::lround((l->width + l->extraWidth) * l->invScale)),
            static_cast<std::int32_t>(std::lround((l->height + l->extraHeight) * l->invScale))};
}

struct RangeCase {
    const char* set;
    const char* range;
    // A count of 9 also marks the range as a frame: the frame test picks its cases by this number
    // alone.
    std::int32_t count;
    Size first;  // the range's first image (a frame's bottom edge: edge × corner)
};

// Every range of every set. Frames (count 9) start with their bottom edge.
const RangeCase kRanges[] = {
    {"button", "Normal", 9, {4, 6}}, {"button", "Hover", 9, {4, 6}}, {"button", "Pushed", 9, {4, 6}},
    {"button", "Active", 9, {4, 6}}, {"button", "ActiveHover", 9, {4, 6}}, {"button", "Color", 1, {10, 10}},
    {"button", "Swatch", 1, {10, 10}},
    {"button", "IconCMD", 1, {16, 16}}, {"button", "HR", 1, {64, 5}}, {"button", "DynListArrow", 1, {8, 8}},
    {"button", "DynListCircle", 1, {8, 8}}, {"button", "Icons", 16, {16, 16}},
    {"buttonab", "Normal", 9, {4, 5}}, {"buttonab", "Hover", 9, {4, 5}}, {"buttonab", "Pushed", 9, {4, 5}},
    {"buttonab", "CopyAB", 1, {24, 16}}, {"buttonab", "CopyBA", 1, {24, 16}},
    {"checkbox", "Check", 2, {14, 14}}, {"checkbox", "CheckHover", 2, {14, 14}},
    {"checkbox", "Switch", 2, {28, 14}}, {"checkbox", "SwitchHover", 2, {28, 14}},
    {"colorpicker", "Field", 1, {256, 256}}, {"colorpicker", "Hue", 1, {16, 256}},
    {"colorpicker", "FieldMark", 1, {31, 31}}, {"colorpicker", "HueMark", 1, {22, 7}},
    {"csurface", "Surface", 421, {14, 14}}, {"csurface", "Point", 1, {14, 14}},
    {"csurface", "PointMarked", 1, {22, 22}}, {"csurface", "PointCurrent", 1, {22, 22}},
    {"csurface", "Anchor", 1, {14, 14}}, {"csurface", "AnchorMarked", 1, {22, 22}},
    {"csurface", "AnchorCurrent", 1, {22, 22}}, {"csurface", "BandEdgeH", 1, {8, 1}},
    {"csurface", "BandEdgeV", 1, {1, 8}}, {"csurface", "SliderV", 6, {18, 10}}, {"csurface", "SliderH", 6, {10, 18}},
    {"csurface", "PointHidden", 1, {14, 14}}, {"csurface", "PointMarkedHidden", 1, {22, 22}},
    {"csurface", "PointCurrentHidden", 1, {22, 22}}, {"csurface", "PointEnd", 1, {14, 14}},
    {"csurface", "PointMarkedEnd", 1, {22, 22}}, {"csurface", "PointCurrentEnd", 1, {22, 22}},
    {"csurfacebg2", "GraphFrame", 9, {4, 6}}, {"csurfacebg2", "Grid", 2, {32, 32}},
    {"csurfacebg2b", "GraphFrame", 9, {4, 6}}, {"csurfacebg2b", "Grid", 2, {32, 32}},
    {"editbox", "Normal", 9, {4, 5}}, {"editbox", "Focus", 9, {4, 5}},
    {"instancename", "Normal", 9, {4, 5}}, {"instancename", "Hover", 9, {4, 5}}, {"instancename", "Edit", 9, {4, 5}},
    {"framedecor", "Title", 9, {8, 8}}, {"framex1", "Panel", 9, {8, 8}}, {"framex2", "Inset", 9, {4, 6}},
    {"groupcaption", "Caption", 9, {4, 8}}, {"statusbar", "Status", 9, {4, 4}}, {"multichange", "Tooltip", 9, {4, 10}},
    {"knob1", "Knob", 128, {48, 48}}, {"knob1", "Shadow", 1, {48, 48}},
    {"knob3", "BG", 1, {56, 56}}, {"knob3", "Base", 10, {56, 56}}, {"knob3", "LED", 136, {56, 56}},
    {"knob3", "Indicator", 136, {56, 56}}, {"knob3", "Color", 1, {56, 56}}, {"knob3", "ColorHover", 1, {56, 56}},
    {"knob3", "Hairlines", 1, {56, 56}}, {"knob3", "HairlineZero", 1, {56, 56}},
    {"knob4", "KnobStatic", 1, {36, 36}}, {"knob4", "KnobStaticColor", 1, {36, 36}},
    {"knob4", "KnobPointer", 100, {36, 36}}, {"knob4", "KnobTeeth", 8, {36, 36}}, {"knob4", "KnobLight", 100, {36, 36}},
    {"knoblabels", "Big", 1, {80, 80}}, {"knoblabels", "Small", 1, {48, 48}},
    {"popup", "Window", 9, {4, 16}}, {"popup2", "Menu", 9, {4, 6}}, {"popup2", "Highlight", 9, {4, 4}},
    {"ruler", "Label", 9, {4, 4}}, {"ruler", "Marker", 1, {9, 6}},
    {"scroller", "H", 5, {8, 8}}, {"scroller", "V", 5, {8, 8}}, {"scroller", "Slider", 6, {12, 12}},
    {"shadow", "Soft", 9, {4, 16}}, {"shadowhard", "Hard", 9, {4, 6}},
    {"shadowknob", "Knob56", 1, {56, 56}}, {"shadowknob", "Knob36", 1, {36, 36}},
    {"texture", "Window", 1, {128, 128}}, {"texture", "Panel", 1, {128, 128}}, {"quorbel", "Logo", 1, {112, 32}},
};

// Sparse by design: the surface addresses its images at fixed offsets.
bool isSparse(const std::string& set, const std::string& range) { return set == "csurface" && range == "Surface"; }

// Holds the loaded sets for all tests of the suite. The map's raw pointers own the sets, and the
// suite's tear-down deletes them.
class EditorImageSets : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const std::string& name : editorImageSetNames()) {
            auto* set = new CImageSet;
            if (!loadEditorImageSet(name, *set)) continue;
            sets()[name] = set;
        }
    }
    static void TearDownTestSuite() {
        for (auto& [name, set] : sets()) delete set;
        // Emptied so that a repeated run of the suite in the same process finds no pointers to
        // deleted sets.
        sets().clear();
    }
    // A function-local static gives the static set-up and tear-down and every test the same map,
    // built on first use.
    static std::map<std::string, CImageSet*>& sets() {
        static std::map<std::string, CImageSet*> loaded;
        return loaded;
    }
    // Searches without inserting. Indexing the map would add a null entry for an unknown name and
    // upset the count of loaded sets.
    static const CImageSet* find(const std::string& name) {
        auto it = sets().find(name);
        return it == sets().end() ? nullptr : it->second;
    }
};

// Ties three lists together: the embedded names, the sets that loaded and the sets named in
// kRanges. Adding an embedded set means changing the count here and listing its ranges in the
// table.
TEST_F(EditorImageSets, AllTwentyEightLoadByTheirEmbeddedNames) {
    EXPECT_EQ(editorImageSetNames().size(), 28u);
    EXPECT_EQ(sets().size(), editorImageSetNames().size()) << "every embedded set loads through CDataSet::load";
    std::set<std::string> named;
    for (const RangeCase& c : kRanges) named.insert(c.set);
    for (const std::string& name : editorImageSetNames()) EXPECT_TRUE(named.count(name)) << name << " has no ranges listed";
}

// Checks in both directions: each table row must exist in its set with the given count and first
// size, and at the end no set may have a range that the table lacks.
TEST_F(EditorImageSets, EveryRangeHasItsCountSizeAndImages) {
    // Table rows per set; "knob1" reaches 2 with Knob and Shadow.
    std::map<std::string, std::int32_t> listed;
    for (const RangeCase& c : kRanges) {
        SCOPED_TRACE(std::string(c.set) + " " + c.range);
        ++listed[c.set];
        const CImageSet* set = find(c.set);
        ASSERT_NE(set, nullptr);
        const auto* node = set->ranges.find(c.range);
        ASSERT_NE(node, nullptr) << "range missing";
        const CImageSet::Range range = node->value;
        EXPECT_EQ(range.imageCount, c.count);
        EXPECT_EQ(logicalSize(set->getImage(range.firstImage)), c.first);
        // Gaps are allowed in a sparse range, so only its count and its first image are checked.
        if (isSparse(c.set, c.range)) continue;
        for (std::int32_t id = range.firstImage; id < range.firstImage + range.imageCount; ++id) {
            const CImage* image = set->getImage(id);
            ASSERT_NE(image, nullptr) << "image " << id;
            EXPECT_GE(image->layerCount(), 1) << "image " << id;
        }
    }
    // A set without table rows reads as 0 here and fails as soon as it holds a range.
    for (const auto& [name, set] : sets()) EXPECT_EQ(set->ranges.count(), listed[name]) << name << ": unlisted ranges";
}

// Walks the images by id and not by range, so images that belong to no range are checked as well.
TEST_F(EditorImageSets, LayersAreRawAtDensityTwoAndOnlyHueAndLogoCarryColours) {
    for (const auto& [name, set] : sets()) {
        // Ids have a meaning only within one set, so the collection starts empty for each.
        std::set<std::int32_t> colourIds;
        for (const auto& node : set->ranges) {
            const std::string range = node.key.c_str();
            // The first id is enough, as both ranges hold a single image in the table.
            if (range == "Hue" || range == "Logo") colourIds.insert(node.value.firstImage);
        }
        for (std::int32_t id = 0; id < set->imageCount(); ++id) {
            const CImage* image = set->getImage(id);
            if (!image) continue;
            for (const CImageLayer* layer : image->layers) {
                SCOPED_TRACE(name + " image " + std::to_string(id));
                EXPECT_EQ(layer->scale, 2.0);
                EXPECT_EQ(layer->encoded, 0);
                // The error comes back as an object that the caller has to destroy. On success it
                // is null, and destroy is called with that too.
                CError* error = layer->checkPixels();
                EXPECT_EQ(error, nullptr);
                CError::destroy(error);
                if (colourIds.count(id)) {
                    EXPECT_EQ(layer->depth, 4);
                } else {
                    EXPECT_TRUE(layer->depth == 1 || layer->depth == 2) << "depth " << layer->depth;
                }
            }
        }
    }
}

// All sizes of a frame follow from its image 0, whose width is the edge length and whose height is
// the corner size. For the popup window, {4, 16} requires image 3 to be 4 by 16, images 1 and 2 to
// be 16 by 4, and images 4 to 7 to be 16 by 16. Image 8, the centre, may have another size.
TEST_F(EditorImageSets, FramesHaveMatchingPiecesAndImageFiveNamesTheBodyShade) {
    for (const RangeCase& c : kRanges) {
        if (c.count != 9) continue;
        SCOPED_TRACE(std::string(c.set) + " " + c.range);
        const CImageSet* set = find(c.set);
        ASSERT_NE(set, nullptr);
        const std::int32_t first = set->ranges.find(c.range)->value.firstImage;
        // Here n counts within the frame; adding first turns it into an id of the set.
        auto size = [&](std::int32_t n) { return logicalSize(set->getImage(first + n)); };
        const std::int32_t edge = size(0).w, corner = size(0).h;
        EXPECT_EQ(size(3), (Size{edge, corner}));
        EXPECT_EQ(size(1), (Size{corner, edge}));
        EXPECT_EQ(size(2), (Size{corner, edge}));
        for (std::int32_t n = 4; n <= 7; ++n) EXPECT_EQ(size(n), (Size{corner, corner})) << "corner " << n;
        // The frame's fill comes from image 5's first layer: a shaded layer, not a shadow.
        const CImageLayer* fill = set->getImage(first + 5)->layer(0);
        // Searching backwards from position 0 tests for a prefix, so "shadow" and "shadowhard"
        // expect depth 1 and the other frames depth 2. "shadowknob" has no range of nine images
        // and does not get here.
        EXPECT_EQ(fill->depth, std::string(c.set).rfind("shadow", 0) == 0 ? 1 : 2);
        EXPECT_GE(fill->representative, 0);
    }
    const CImageSet* panel = find("framex1");
    ASSERT_NE(panel, nullptr);
    // getImage takes an id of the set, so 8 is the centre only while the Panel range starts at
    // image 0.
    EXPECT_EQ(logicalSize(panel->getImage(8)), (Size{64, 64})) << "the panel's centre is a noise tile";
}

// Sorts the sets by two marker ranges: KnobTeeth stands for style 4 and BG for style 2. A set with
// either marker must have every range of that style, and a set with neither must not use their
// range names. The rest checks the plain strip and the teeth frames by their numbers.
TEST_F(EditorImageSets, KnobSetsCarryEveryRangeOfTheirStyle) {
    const std::vector<std::string> style2 = {"Base", "Indicator", "LED", "Color", "ColorHover", "Hairlines", "HairlineZero"};
    const std::vector<std::string> style4 = {"KnobPointer", "KnobLight", "KnobTeeth", "KnobStatic", "KnobStaticColor"};
    // Range names that give away a styled knob set. The plain strip's own names, Knob and Shadow,
    // are not among them, so knob1 passes without a marker.
    std::set<std::string> knobRanges(style2.begin(), style2.end());
    knobRanges.insert(style4.begin(), style4.end());
    knobRanges.erase("Color");  // the button set's swatch has that name too
    for (const auto& [name, set] : sets()) {
        SCOPED_TRACE(name);
        const bool teeth = set->ranges.find("KnobTeeth") != nullptr;
        const bool bg = set->ranges.find("BG") != nullptr;
        bool anyKnobRange = false;
        for (const auto& node : set->ranges) anyKnobRange = anyKnobRange || knobRanges.count(node.key.c_str());
        // A set with knob ranges but neither marker would be drawn as a plain strip.
        if (anyKnobRange) {
            EXPECT_TRUE(teeth || bg) << "a knob set of no known style";
        }
        if (!teeth && !bg) continue;
        // KnobTeeth decides first, so a set with both markers is held to style 4.
        for (const std::string& range : teeth ? style4 : style2) {
            const auto* node = set->ranges.find(range.c_str());
            ASSERT_NE(node, nullptr) << range;
            EXPECT_GT(node->value.imageCount, 0) << range;
        }
        if (bg) {
            EXPECT_EQ(set->findRange("BG"), 0) << "style-2 indices add the view's range start";
        }
    }
    // A plain strip draws two layers of every frame, a third of its first
    // image over them, and image 200 under them.
    const CImageSet* strip = find("knob1");
    ASSERT_NE(strip, nullptr);
    const auto frames = strip->ranges.find("Knob")->value;
    EXPECT_EQ(frames.firstImage, 0);
    // The frames take ids 0 to 127, so image 200 lies beyond them and is reached by its fixed id.
    EXPECT_GT(strip->imageCount(), 200);
    ASSERT_NE(strip->getImage(200), nullptr);
    for (std::int32_t id = frames.firstImage; id < frames.firstImage + frames.imageCount; ++id) {
        // Only the first frame carries the third layer; ids 1 to 127 must have exactly two.
        EXPECT_EQ(strip->getImage(id)->layerCount(), id == frames.firstImage ? 3 : 2) << "frame " << id;
    }
    // The teeth frame follows the pointer frame for every value the knob draws.
    const CImageSet* knob4 = find("knob4");
    ASSERT_NE(knob4, nullptr);
    const auto pointer = knob4->ranges.find("KnobPointer")->value;
    const auto teeth = knob4->ranges.find("KnobTeeth")->value;
    // Steps of 1/64 are exact in binary, so the loop ends on exactly 1.0 after 65 values.
    for (double value = 0; value <= 1.0; value += 1.0 / 64) {
        // Rounds to the nearest pointer frame: with 100 frames, value 0.5 gives floor(49.5 + 0.5)
        // = 50, and 50 % 8 = 2 picks the third teeth frame. Value 1 gives 99, the last pointer
        // frame, and teeth frame 3.
        const auto n = static_cast<std::int32_t>(std::floor((pointer.imageCount - 1) * value + 0.5));
        const std::int32_t id = n % teeth.imageCount + teeth.firstImage;
        EXPECT_NE(knob4->getImage(id), nullptr) << "value " << value;
    }
}

TEST_F(EditorImageSets, SharedDocumentResolvesEverySetByName) {
    product::registerTag("imageset", &CImageSetObject::create, &CImageSetObject::initHandlerTable);
    // The real sets first; only the fonts this program does not embed get
    // stand-ins, for when an earlier test registered the "font" tag.
    test::editorImageSetNames();
    test::registerProductResourceStandIns(product::productDocumentText());
    ASSERT_TRUE(product::setUpProduct());
    for (const std::string& name : editorImageSetNames()) {
        SCOPED_TRACE(name);
        const CImageSet* set = find(name);
        ASSERT_NE(set, nullptr);
        // Reading begin() requires at least one range in the set.
        const std::string firstRange = set->ranges.begin()->key.c_str();
        const std::int32_t first = set->ranges.begin()->value.firstImage;
        // For "knob3" these are "is.knob3" and "shared::is.knob3"; both spellings must lead to an
        // image.
        for (const std::string& path : {"is." + name, "shared::is." + name}) {
            CImage* image = CImageSetObject::findImage(CString(path.c_str()), CString(firstRange.c_str()), false);
            ASSERT_NE(image, nullptr) << path;
            // The fixture's sets are not handed to the product, so the images are matched by
            // logical size and not by address.
            EXPECT_EQ(logicalSize(image), logicalSize(set->getImage(first))) << path;
        }
    }
}

}  // namespace
}  // namespace qor

/*
 * Tests the ruler at several depths. CRulerScaleTest fills the scale of a bare ruler by hand and
 * calls value mapping, step parsing, mark building and number formatting directly. CRulerViewTest
 * and, on top of it, CRulerLabelTest load windows with rulers, typically beside a graph and over a
 * 0..10 range, and read back hairlines, readouts and captions. CRulerParamTest attaches a plugin
 * parameter and checks that labels show its display values. In the tree tests marks and labels are
 * read after layout() has run, since the pass rebuilds them.
 */
#include "UI/Controls/CRuler.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CHandlerTable.h"
#include "UI/CCaptionText.h"
#include "UI/CMinMax.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/CValueFormat.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/TextTestSupport.h"
#include "UI/UIParamTestSupport.h"
#include "UI/ViewTreeTestSupport.h"

namespace qor {
namespace {

// A ruler outside any tree: only its scale is used.
class CRulerScaleTest : public ::testing::Test {
protected:
    // create() hands over a reference that TearDown() gives back with release(). googletest builds
    // a new fixture for each test, so scale settings do not leak from one test into the next.
    void SetUp() override { ruler = static_cast<CRuler*>(CRuler::create()); }
    void TearDown() override { ruler->release(); }

    // A vertical ruler 101 pixels long (max at the top) over min..max.
    void vertical(double min, double max, double length = 100.0) {
        // start is the pixel of max and end the pixel of min, so over 0..10 with the default
        // length, 10 maps to 0 and 0 maps to 100. Log, power, waveform, label and line count
        // settings are left alone, which lets a test call this again midway to change just range
        // and length.
        s().start = 0.0;
        s().end = length;
        s().min = min;
        s().max = max;
        s().visibleStart = 0.0;
        s().visibleEnd = length;
    }
    void stepping(const char* text) { ASSERT_TRUE(CRuler::parseRulerStepping(text, s().stepping)) << text; }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (std::int32_t i = 0; i < ruler->getLabelCount(); ++i) out.push_back(ruler->getLabel(i).text.c_str());
        return out;
    }
    std::vector<double> marks(std::int32_t level, bool minor) const {
        std::vector<double> out;
        for (const CRuler::Mark& m : ruler->scale.marks[level])
            if (m.minor == minor) out.push_back(m.position);
        return out;
    }
    CRuler::Scale& s() { return ruler->scale; }
    static void expectNear(const std::vector<double>& got, const std::vector<double>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-9) << "at " << i;
    }

    CRuler* ruler = nullptr;
};

TEST_F(CRulerScaleTest, ValueToPixelMapsLinearLogAndPowerScales) {
    struct Case {
        const char* what;
        double start, end, min, max, power;
        bool log, waveform, inverted, absolute;
        double value, pixel;
    };
    // start is the pixel of max, end the pixel of min. Linear 2.5 of 0..10 is a quarter of the
    // way, so pixel 25; power 2 turns the halfway value 5 into 0.5 squared, also 25; the log row
    // takes log(2000/20) over log(20000/20), which is 2/3. A waveform half is 50 pixels long:
    // relative pixels run 0..50, absolute ones 50..100.
    const Case cases[] = {
        // A horizontal ruler 101 pixels wide: min at the left.
        {"linear min", 100, 0, 0, 10, 1, false, false, false, false, 0, 0},
        {"linear max", 100, 0, 0, 10, 1, false, false, false, false, 10, 100},
        {"linear quarter", 100, 0, 0, 10, 1, false, false, false, false, 2.5, 25},
        {"inverted min", 100, 0, 0, 10, 1, false, false, true, false, 0, 100},
        {"inverted max", 100, 0, 0, 10, 1, false, false, true, false, 10, 0},
        {"log 2000 of 20..20000", 100, 0, 20, 20000, 1, true, false, false, false, 2000, 100.0 * 2.0 / 3.0},
        {"power 2", 100, 0, 0, 10, 2, false, false, false, false, 5, 25},
        {"power 2, below min", 100, 0, 0, 10, 2, false, false, false, false, -5, 0},
        // A vertical ruler: max at the top.
        {"vertical max", 0, 100, 0, 10, 1, false, false, false, false, 10, 0},
        {"vertical min", 0, 100, 0, 10, 1, false, false, false, false, 0, 100},
        // A horizontal waveform ruler maps onto its half; only there do
        // absolute and relative pixels differ.
        {"waveform relative", 100, 0, 0, 10, 1, false, true, false, false, 10, 50},
        {"waveform absolute", 100, 0, 0, 10, 1, false, true, false, true, 10, 100},
        {"waveform absolute min", 100, 0, 0, 10, 1, false, true, false, true, 0, 50},
        // Values a log scale cannot place sit at the min end.
        {"log zero", 100, 0, 20, 20000, 1, true, false, false, false, 0, 0},
        {"log negative", 100, 0, 20, 20000, 1, true, false, false, false, -3, 0},
        {"log empty range", 100, 0, 20, 20, 1, true, false, false, false, 20, 0},
        {"empty range", 100, 0, 5, 5, 1, false, false, false, false, 7, 0},
    };
    // The scale fields are rewritten for every row, while inverted and absolute are arguments of
    // the call. A field left out here would carry over from the row before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s().start = c.start;
        s().end = c.end;
        s().min = c.min;
        s().max = c.max;
        s().power = c.power;
        s().isLog = c.log;
        s().isWaveform = c.waveform;
        EXPECT_NEAR(ruler->valueToPixel(c.value, c.inverted, c.absolute), c.pixel, 1e-9);
    }
}

TEST_F(CRulerScaleTest, ValueToPixelIsAlwaysFinite) {
    const double nan = std::nan("");
    const double inf = INFINITY;
    struct Case {
        double min, max, power, value;
        bool log;
    };
    // The rows push different steps of the mapping out of range: a NaN or infinite value, a
    // fraction of 0 raised to -1, a root of negative infinity, a log range from 1e-300 to 1e300,
    // and a max that makes the range infinitely wide.
    const Case cases[] = {
        {0, 10, 1, nan, false},   {0, 10, 1, inf, false},   {0, 10, -1, 0, false},
        {0, 10, 0.5, -inf, false}, {1e-300, 1e300, 1, 1e308, true}, {0, inf, 1, 1, false},
    };
    s().start = 100;
    s().end = 0;
    for (const Case& c : cases) {
        s().min = c.min;
        s().max = c.max;
        s().power = c.power;
        s().isLog = c.log;
        EXPECT_TRUE(std::isfinite(ruler->valueToPixel(c.value, false, false))) << c.value;
    }
}

TEST_F(CRulerScaleTest, SteppingTextsParseIntoFineMiddleCoarse) {
    struct Case {
        const char* text;
        bool ok;
        std::vector<std::vector<double>> items;  // per item: fine, middle, coarse
        bool percent;
    };
    // With two parts the first serves as both fine and middle, so "5/10" reads as 5, 5, 10.
    // Percentages are stored as fractions, 10% as 0.1. A part that is no number counts as 0
    // instead of failing the text, whereas an item with one or four parts fails it.
    const Case cases[] = {
        {"1/5/10", true, {{1, 5, 10}}, false},
        {"5/10", true, {{5, 5, 10}}, false},
        {"10%/50%", true, {{0.1, 0.1, 0.5}}, true},
        {"", true, {}, false},
        {"  1/2/10   5/10 ", true, {{1, 2, 10}, {5, 5, 10}}, false},
        {"x/2/3", true, {{0, 2, 3}}, false},
        {"1/2/3/4", false, {}, false},
        {"7", false, {}, false},
        {"1/2/10 7", false, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CPoolList<CRuler::SteppingItem> list;
        // The list starts with a leftover item, so the count check proves that parsing drops old
        // content on success and on failure alike. For "1/2/10 7" the good first item must not
        // survive the bad second one either.
        CRuler::SteppingItem stale;
        list.append(stale);
        EXPECT_EQ(CRuler::parseRulerStepping(c.text, list), c.ok);
        ASSERT_EQ(list.count, static_cast<std::int32_t>(c.items.size()));
        for (std::int32_t i = 0; i < list.count; ++i) {
            for (std::int32_t part = 0; part < 3; ++part) {
                EXPECT_EQ(list[i].isPercent[part], c.percent);
                const double got = c.percent ? list[i].percent[part] : list[i].step[part];
                EXPECT_NEAR(got, c.items[i][part], 1e-12) << "item " << i << " part " << part;
            }
        }
        list.array.release();
    }
}

TEST_F(CRulerScaleTest, LinearStepsMarkTheirLevelsAndLabelTheMiddlePass) {
    vertical(0, 10);
    s().labelSize = 10;
    s().labelSpacing = 16;
    ruler->setLabelFormat("%g");
    stepping("1/2/10");
    ruler->buildMarks(true);
    // Coarse (10) walks only the ends; the ends and zero come from the end marks.
    EXPECT_EQ(texts(), (std::vector<std::string>{"10", "0", "8", "6", "4", "2"}));
    // One unit is 10 pixels. The middle step 2 files 20, 40, 60 and 80 on level 1, while the fine
    // step 1 files 10 to 90 as minor marks, including the places that already hold a level-1 mark.
    // Level 3 has 100 twice, once for min and once for zero.
    expectNear(marks(3, false), {0, 100, 100});
    EXPECT_TRUE(marks(2, false).empty());
    expectNear(marks(1, false), {20, 40, 60, 80});
    expectNear(marks(0, true), {10, 20, 30, 40, 50, 60, 70, 80, 90});
    EXPECT_TRUE(marks(0, false).empty()) << "fine marks are all minor";
    // values runs parallel to the labels: indices 0 and 1 are the max and min ends, so the first
    // stepped value, 8, sits at index 2.
    ASSERT_EQ(s().values.count, 6);
    EXPECT_EQ(s().values[2], 8.0);

    // Reversed range: the same values, walked from the max end.
    vertical(10, 0);
    ruler->buildMarks(true);
    EXPECT_EQ(texts(), (std::vector<std::string>{"0", "10", "2", "4", "6", "8"}));
}

TEST_F(CRulerScaleTest, EmptyRangesAndZeroLengthGiveNoStepping) {
    // An equal min and max leaves the labels and every level empty, end marks included, although
    // the stepping itself is valid.
    vertical(0, 0);
    ruler->setLabelFormat("%g");
    stepping("1/2/10");
    ruler->buildMarks(true);
    EXPECT_EQ(ruler->getLabelCount(), 0);
    for (std::int32_t level = 0; level < CRuler::kLevelCount; ++level) EXPECT_EQ(s().marks[level].count, 0);

    vertical(0, 10, 0);
    // Both ends fall on pixel 7, so the max label is kept and the min label, which would land on
    // the same spot, is dropped.
    s().start = 7;
    s().end = 7;
    ruler->buildMarks(true);
    ASSERT_EQ(texts(), std::vector<std::string>{"10"});
    EXPECT_EQ(ruler->getLabel(0).position, 7);
}

// Steps that once hung the walk, or walked the wrong way.
TEST_F(CRulerScaleTest, UnusableStepsAreSkippedAndWalksAreBounded) {
    struct Case {
        const char* what;
        double min, max;
        const char* stepping;
        std::vector<double> middle;  // the level-1 marks
    };
    // Twenty percent of a range 10 wide is a step of 2, hence the same marks as with plain
    // numbers; the sign of a step or the direction of the range does not matter. A step of 1e300
    // has no multiple inside the range except 0, while 1e-300 would need about 1e301 steps to
    // cross it.
    const Case cases[] = {
        {"zero steps", 0, 10, "0/0/0", {}},
        {"negative steps walk like positive ones", 0, 10, "-1/-2/-10", {20, 40, 60, 80}},
        {"percent of an empty range", 5, 5, "10%/10%/10%", {}},
        {"percent of a reversed range", 10, 0, "10%/20%/100%", {20, 40, 60, 80}},
        {"tiny steps", 0, 10, "1e-300/1e-300/1e-300", {}},
        {"huge steps", 0, 10, "1e300/1e300/1e300", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vertical(c.min, c.max);
        ruler->setLabelFormat("%g");
        stepping(c.stepping);
        const auto before = std::chrono::steady_clock::now();
        ruler->buildMarks(true);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
        if (std::string(c.what) == "tiny steps") {
            // Walked, but never further than the cap.
            EXPECT_LE(s().marks[0].count + s().marks[1].count + s().marks[2].count, 3 * CRuler::kMaxStepCandidates);
        } else {
            expectNear(marks(1, false), c.middle);
        }
    }
}

TEST_F(CRulerScaleTest, LogScalesStepThroughDecadesAboveOne) {
    vertical(1, 20000, 1000);
    s().isLog = true;
    s().labelSize = 10;
    s().labelSpacing = 16;
    ruler->setLabelFormat("%.0f");
    stepping("1/1/1");
    ruler->buildMarks(true);
    const std::vector<std::string> t = texts();
    ASSERT_GE(t.size(), 2u);
    // The ends lead the list here too, max before min. With log on, thousands are shortened, so
    // 20000 prints as 20k.
    EXPECT_EQ(t[0], "20k");
    EXPECT_EQ(t[1], "1");
    EXPECT_NE(std::find(t.begin(), t.end(), "1k"), t.end()) << "1000 prints as 1k";
    EXPECT_NE(std::find(t.begin(), t.end(), "10k"), t.end());
    // A log scale files its stepped marks on level 1 alone and tells them apart by the minor flag,
    // unlike a linear one, which puts fine marks on level 0 and the ends on level 3.
    for (std::int32_t level : {0, 2, 3}) EXPECT_EQ(s().marks[level].count, 0) << "level " << level;
    EXPECT_GT(marks(1, true).size(), 0u) << "the fine pass files minor marks on level 1";
    for (std::int32_t i = 2; i < s().values.count; ++i) EXPECT_GE(s().values[i], 2.0);
}

TEST_F(CRulerScaleTest, NumbersFormatInTheCLocaleWithSafeFormats) {
    struct Case {
        const char* format;
        double value;
        bool log;
        const char* text;
    };
    // printf would give "-0" for -0.4, so the sign of a rounded zero has to go. The k shortening
    // looks at the value before rounding: 999.9 is below 1000 and prints as 1000, while 1000
    // itself becomes 1k, and that with log on only.
    const Case cases[] = {
        {"%.1f dB", 2.5, false, "2.5 dB"},
        {"%.1f%%", 2.5, false, "2.5%"},
        {"%.0f", -0.4, false, "0"},
        {"%.0f", 1000, true, "1k"},
        {"%.0f", 999.9, true, "1000"},
        {"%.0f", 1000, false, "1000"},
        {"", 3, false, ""},
        // Anything but one floating conversion prints as %g.
        {"%s", 2.5, false, "2.5"},
        {"%n", 2.5, false, "2.5"},
        {"%d", 2.5, false, "2.5"},
        {"%f %f", 2.5, false, "2.5"},
        {"%*f", 2.5, false, "2.5"},
        {"%999.1f", 2.5, false, "2.5"},
        {"plain", 2.5, false, "2.5"},
    };
    // Several of these formats do not match a single double argument: %s and %n expect pointers,
    // %d an int, and %* or a second %f reads one more argument than is passed. They have to be
    // recognised before printing, with %g taking their place.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        ruler->setLabelFormat(c.format);
        EXPECT_STREQ(ruler->formatNumber(c.value, c.log, s().format, nullptr, 0, 1).c_str(), c.text);
    }
    ruler->setLabelFormat("%.17e");
    EXPECT_LE(ruler->formatNumber(-1e300, false, s().format, nullptr, 0, 1).length(), 63);
}

TEST_F(CRulerScaleTest, TitlesReplaceNumbersByTheNearestItem) {
    auto* list = static_cast<CValueList*>(CValueList::create());
    for (const char* item : {"low", "mid", "high"}) list->texts.appendCString(item);
    struct Case {
        double value, min, max;
        const char* text;
    };
    // The place in the range picks the item, rounded to the nearest of three: 7.4 of 10 gives 0.74
    // * 2 = 1.48, item 1, and 7.5 gives 1.5, which rounds up to item 2. Values outside the range
    // stay at the end items; an empty range and NaN fall back to item 0.
    const Case cases[] = {
        {0, 0, 10, "low"},  {2.5, 0, 10, "mid"},   {7.4, 0, 10, "mid"}, {7.5, 0, 10, "high"},
        {-5, 0, 10, "low"}, {99, 0, 10, "high"},   {5, 10, 0, "mid"},   {3, 4, 4, "low"},
        {std::nan(""), 0, 10, "low"},
    };
    ruler->setLabelFormat("%g");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_STREQ(ruler->formatNumber(c.value, false, s().format, list, c.min, c.max).c_str(), c.text);
    }
    list->texts.clear();
    EXPECT_STREQ(ruler->formatNumber(5, false, s().format, list, 0, 10).c_str(), "") << "no item";
    list->release();
}

TEST_F(CRulerScaleTest, WholeNumberFormatsMergeDuplicateLabels) {
    // At 100 pixels per unit the step of 0.7 leaves 70 pixels between labels, so a label that
    // disappears does so because of its text, not for lack of room.
    vertical(0, 10, 1000);
    ruler->setLabelFormat("%.0f");
    stepping("0.7/0.7/100");
    ruler->buildMarks(true);
    // 9.8 prints as the max label's 10 and goes; of 8.4 and 7.7 (both "8")
    // the nearer to 8 stays, in the place of the first.
    const std::vector<std::string> t = texts();
    ASSERT_GE(t.size(), 6u);
    EXPECT_EQ((std::vector<std::string>(t.begin(), t.begin() + 6)),
              (std::vector<std::string>{"10", "0", "9", "8", "7", "6"}));
    // 7.7 is 0.3 away from 8 and 8.4 is 0.4 away, so 7.7 wins; likewise 6.3 beats 5.6 for the
    // label 6. The winner stands where the first candidate stood, which keeps the texts in walking
    // order.
    EXPECT_NEAR(ruler->getLabel(3).position, ruler->valueToPixel(7.7, false, false), 1e-9);
    EXPECT_NEAR(ruler->getLabel(5).position, ruler->valueToPixel(6.3, false, false), 1e-9);
    for (std::size_t i = 0; i < t.size(); ++i)
        for (std::size_t j = i + 1; j < t.size(); ++j) EXPECT_NE(t[i], t[j]) << "labels " << i << " and " << j;

    // A format with decimals keeps every label.
    ruler->setLabelFormat("%.1f");
    ruler->buildMarks(true);
    // The 14 multiples of 0.7 from 0.7 to 9.8 join the two ends.
    EXPECT_EQ(texts().size(), 2u + 14u);
}

TEST_F(CRulerScaleTest, LineCountKeepsAboutThatManyLinesInTheVisiblePart) {
    // The ruled view shows its upper half only.
    vertical(0, 1);
    s().visibleEnd = 50;
    // No stepping text is set, the line count alone drives the marks. Pixels 0 and 50 put two
    // lines into the visible half, one short of three, so the gap between them is halved at 25.
    s().lineCount = 3;
    ruler->buildMarks(true);
    EXPECT_EQ(marks(1, false), (std::vector<double>{50, 0}));
    EXPECT_EQ(marks(0, false), std::vector<double>{25}) << "a midpoint fills up to the line count";
    EXPECT_EQ(ruler->getLabelCount(), 3);

    // Nothing visible: the subdivision stops instead of recursing forever.
    s().visibleStart = 200;
    s().visibleEnd = 300;
    s().lineCount = 5;
    ruler->buildMarks(true);
    EXPECT_EQ(ruler->getLabelCount(), 0);

    // More lines than pixels.
    vertical(0, 1, 10);
    // vertical() has also made the whole ruler visible again, so the empty result here comes from
    // the count: a million lines cannot be kept apart on 10 pixels.
    s().lineCount = 1000000;
    ruler->buildMarks(true);
    EXPECT_EQ(ruler->getLabelCount(), 0);
}

TEST_F(CRulerScaleTest, WaveformRulersMirrorTheirStepsAroundTheCentre) {
    // Each half is 100 pixels long. The centre at 100 stands for 0, both outer ends stand for 10,
    // and the stepped value comes out twice, mirrored: 5 lies 50 pixels from the centre, at 50 and
    // at 150.
    vertical(0, 10, 200);
    s().isWaveform = true;
    ruler->setLabelFormat("%g");
    stepping("5/5/5");
    ruler->buildMarks(true);
    // Max at both ends, min in the middle, 5 halfway in each half.
    EXPECT_EQ(texts(), (std::vector<std::string>{"10", "10", "0", "5", "5"}));
    EXPECT_EQ(ruler->getLabel(3).position, 50);
    EXPECT_EQ(ruler->getLabel(4).position, 150);
}

}  // namespace
}  // namespace qor

// ---------------------------------------------------------------- the view

namespace qor {
namespace {

// "test:ruler-watcher": counts what a ruler announces.
class CRulerWatcher : public CObject {
public:
    static CObject* create() { return new CRulerWatcher(); }
    // "ready" and "hairlines" are the handler names that init() passes to listenObject(), so both
    // places have to change together. The base table is filled first so that inherited handlers
    // stay available.
    static void initHandlerTable(CHandlerTable* table) {
        CObject::initHandlerTable(table);
        QOR_EVENT_HANDLER(table, "ready", CRulerWatcher, onReady);
        QOR_EVENT_HANDLER(table, "hairlines", CRulerWatcher, onHairlines);
    }
    CError* init() override {
        if (CError* error = CObject::init()) return error;
        const CString& ruler = getAttrString("ruler");
        listenObject(makeFullName(ruler), "ruler-ready", "ready");
        listenObject(makeFullName(ruler), "hairlines-update", "hairlines");
        return nullptr;
    }
    CError* onReady() {
        ++ready;
        return nullptr;
    }
    CError* onHairlines() {
        ++hairlines;
        return nullptr;
    }
    std::int32_t ready = 0;
    std::int32_t hairlines = 0;
};

// Base for the tests that need a live tree. One tree is held at a time, so a pointer obtained
// through ruler() must not be used after another open() has replaced the tree it came from.
class CRulerViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::registerViewCreators();
        test::registerCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
        test::registerCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
        test::registerCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
        test::registerCreator("test:ruler-watcher", &CRulerWatcher::create, &CRulerWatcher::initHandlerTable);
    }

    // A 200 x 200 graph at (40, 30) in a 300 x `windowHeight` window, its
    // range 0..10, and `rulers` beside it.
    // `before` comes first in the window.
    void open(const std::string& rulers, double windowHeight = 260, const std::string& before = "") {
        tree.reset();  // one tree at a time: each installs its own shared root
        // The paths in rulerXml() rely on the names given here: ^.graph and ^.range are siblings
        // of each ruler in the window. The graph covers x 40..239 and y 30..229, numbers that
        // return in the expectations of the tests.
        tree = std::make_unique<test::CViewTree>(test::windowXml(
            before + R"(<ui:min-max name="range" min="0" max="10"/>
               <test:view name="graph" placement="overlay" outer-border="L40 T30" width="200" height="200"/>)" +
                rulers,
            "width=\"300\" height=\"" + std::to_string(static_cast<int>(windowHeight)) + "\""));
        // A failed ASSERT leaves only open(), hence the ASSERT_NO_FATAL_FAILURE around its calls:
        // without it a test would go on with a half-loaded tree.
        ASSERT_TRUE(tree->loadText().empty()) << tree->loadText();
        tree->layout();
    }
    CRuler* ruler(const char* name) { return dynamic_cast<CRuler*>(tree->root->findObject((std::string("win.") + name).c_str())); }

    std::unique_ptr<test::CViewTree> tree;
};

// The attributes every ruler of these tests shares.
std::string rulerXml(const char* name, const char* placement, const std::string& more = "",
                     const std::string& children = "") {
    // more is pasted in as finished attribute text and may not repeat an attribute listed here,
    // since XML allows each one only once per element. The hairline lengths 4 6 8 10 belong to
    // levels 0 to 3 in that order.
    return std::string("<ui:ruler name=\"") + name + "\" placement=\"" + placement +
           "\" ruled-view=\"^.graph\" min-max=\"^.range\" hairline-lengths=\"4 6 8 10\" ruler-size=\"20\" "
           "label-size=\"10\" label-format=\"%g\" ruler-stepping=\"1/2/10\" is-show-hairlines=\"true\" " +
           more + (children.empty() ? "/>" : ">" + children + "</ui:ruler>");
}

TEST_F(CRulerViewTest, HairlineLengthsNeedExactlyFourNumbers) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The text is read when the view loads, so every row builds a tree of its own. Extra blanks
    // are ignored, but three numbers, five or none at all fail the load. 4 + 2 * level gives back
    // 4, 6, 8 and 10.
    const Case cases[] = {{"4 6 8 10", true}, {"  4  6 8 10 ", true}, {"4 6 8", false}, {"4 6 8 10 12", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::CViewTree t(test::windowXml(std::string(R"(<ui:ruler name="r" placement="left" hairline-lengths=")") +
                                          c.text + "\"/>"));
        if (c.ok) {
            ASSERT_TRUE(t.loadText().empty()) << t.loadText();
            auto* r = dynamic_cast<CRuler*>(t.root->findObject("win.r"));
            ASSERT_NE(r, nullptr);
            for (std::int32_t level = 0; level < 4; ++level) EXPECT_EQ(r->getHairlineLength(level), 4 + 2 * level);
        } else {
            EXPECT_NE(t.loadText().find("Invalid 'hairline-lengths' value."), std::string::npos) << t.loadText();
        }
    }
}

TEST_F(CRulerViewTest, LayoutTakesOrientationSizeAndExtentFromThePlacement) {
    ASSERT_NO_FATAL_FAILURE(open(rulerXml("left", "left") + rulerXml("top", "top") +
                                 rulerXml("maxed", "right", "is-maxed=\"true\"")));
    CRuler* left = ruler("left");
    ASSERT_NE(left, nullptr);
    EXPECT_TRUE(left->isVertical());
    // A graph of 200 pixels has pixels 0 to 199. A vertical ruler has max at the top, so it starts
    // at 0 and ends at 199; a horizontal one has max at the right, so the two numbers are swapped.
    EXPECT_EQ(left->scale.start, 0);
    EXPECT_EQ(left->scale.end, 199);
    EXPECT_EQ(left->getArea()->totalRect.w, 20) << "ruler size across";
    CRuler* top = ruler("top");
    EXPECT_FALSE(top->isVertical());
    EXPECT_EQ(top->scale.start, 199);
    EXPECT_EQ(top->scale.end, 0);
    EXPECT_EQ(top->getArea()->totalRect.h, 20);
    EXPECT_EQ(ruler("maxed")->getArea()->totalRect.w, 0) << "a maxed ruler takes no room";

    // The left ruler's hairlines: ends, zero and the stepped marks, at the
    // graph's left edge, positions in window coordinates.
    EXPECT_EQ(left->getHairlinePoints(3).count, 3);
    // Index 0 on level 1 is the value 8, a fifth of the way down: 199 * 0.2 = 39.8, plus the
    // graph's top at 30. Positions keep the fraction, while points are snapped to whole pixels.
    ASSERT_EQ(left->getHairlinePositions(1).count, 4);
    EXPECT_NEAR(left->getHairlinePositions(1)[0], 30 + 199 * 0.2, 1e-9);
    EXPECT_EQ(left->getHairlinePoints(1)[0].x, 40);
    EXPECT_EQ(left->getHairlinePoints(1)[0].y, 70) << "30 + 39.8 snapped";
    EXPECT_EQ(left->getHairlinePoints(0).count, 9) << "minor marks are drawn";
    EXPECT_EQ(left->getHairlinePositions(0).count, 0) << "but never reported";
    CPoolList<double> collected;
    // The four marks of level 1 come before the three of level 3, so index 0 is 69.8 and index 6,
    // the last, is the bottom at 229. The minor marks of level 0 are left out, and level 2 has
    // none.
    EXPECT_EQ(left->collectHairlines(collected), 3 + 4);
    EXPECT_NEAR(collected[0], 30 + 199 * 0.2, 1e-9) << "levels ascending";
    EXPECT_NEAR(collected[6], 30 + 199, 1e-9);
    collected.array.release();

    // A driving view fixes the extent; the pass keeps it.
    left->setFixedExtent(10, 110);
    tree->layout();
    EXPECT_EQ(left->scale.start, 10);
    EXPECT_EQ(left->scale.end, 110);
    EXPECT_NEAR(left->getHairlinePositions(1)[0], 30 + 10 + 100 * 0.2, 1e-9);
}

TEST_F(CRulerViewTest, MarksOutsideTheClippedGraphGetNoHairline) {
    // The window cuts the graph at y = 130: only the upper half shows.
    ASSERT_NO_FATAL_FAILURE(open(rulerXml("left", "left"), 130));
    CRuler* left = ruler("left");
    const CViewRect clip = tree->view("win.graph")->getArea()->clipRect;
    // The value 6 lies at 30 + 79.6 = 109.6 and 4 at 149.4, so the cut at 130 runs between them.
    // The clip is asserted first because the counts further down depend on it.
    ASSERT_EQ(clip.y + clip.h, 130);
    for (std::int32_t level = 0; level < 4; ++level)
        for (const CRuler::Point& p : left->getHairlinePoints(level)) EXPECT_LE(p.y, 130) << "level " << level;
    EXPECT_EQ(left->getHairlinePositions(3).count, 1) << "max only; min and zero lie below";
    EXPECT_EQ(left->getHairlinePositions(1).count, 2) << "8 and 6";
}

TEST_F(CRulerViewTest, HairlinesRunOutwardFromTheGraphEdge) {
    ASSERT_NO_FATAL_FAILURE(open(rulerXml("right", "right") + rulerXml("rightIn", "right", "is-hairline-inward=\"true\"") +
                                 rulerXml("left", "left") + rulerXml("top", "top") + rulerXml("bottom", "bottom")));
    // Lengths count both end pixels, which explains the - 1: "right" on level 3 runs from 103 to
    // 112, ten pixels. Level 0 is 6 shorter than the longest and is pushed outward by that much,
    // to 109..112; inward it starts at 103 and ends at 106 instead.
    struct Case {
        const char* ruler;
        std::int32_t level;
        CRuler::Point p1, p2;
    };
    // Anchor (100, 50); T = 3; lengths 4 6 8 10: outward hairlines all end
    // where the level-3 ones end, inward ones all start at T.
    const Case cases[] = {
        {"right", 0, {100 + 3 + 6, 50}, {100 + 3 + 4 - 1 + 6, 50}},
        {"right", 3, {103, 50}, {112, 50}},
        {"rightIn", 0, {103, 50}, {106, 50}},
        {"rightIn", 2, {103, 50}, {110, 50}},
        {"left", 1, {100 - 3 - 1 - 4, 50}, {100 - 6 - 3 - 4, 50}},
        {"top", 3, {100, 47}, {100, 50 + 1 - 10 - 3}},
        {"bottom", 0, {100, 53 + 6}, {100, 50 + 4 + 3 - 1 + 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ruler) + " level " + std::to_string(c.level));
        CRuler::Point p1;
        CRuler::Point p2;
        ruler(c.ruler)->hairlineEnds(c.level, CRuler::Point{100, 50}, p1, p2);
        EXPECT_EQ(p1.x, c.p1.x);
        EXPECT_EQ(p1.y, c.p1.y);
        EXPECT_EQ(p2.x, c.p2.x);
        EXPECT_EQ(p2.y, c.p2.y);
    }
}

TEST_F(CRulerViewTest, AnnouncesReadinessAndEveryLayoutPass) {
    // The watcher is placed ahead of the rulers so that its init() has subscribed by the time
    // win.left announces itself; placed after them it could miss "ruler-ready".
    ASSERT_NO_FATAL_FAILURE(
        open(rulerXml("left", "left") + rulerXml("maxed", "right", "is-maxed=\"true\""), 260,
             R"(<test:ruler-watcher name="watch" ruler="win.left"/>)"));
    auto* watch = dynamic_cast<CRulerWatcher*>(tree->root->findObject("win.watch"));
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->ready, 1);
    // Loading and the first layout may take more than one pass, so the later counts are compared
    // with this baseline and not with fixed numbers.
    const std::int32_t passes = watch->hairlines;
    EXPECT_GE(passes, 1);

    // Mouse enter and exit each ask an unmaxed ruler for a pass.
    CRuler* left = ruler("left");
    // The hovered state changes at once, but the pass asked for runs in layout(), so the count is
    // read after that call.
    ASSERT_EQ(left->onMouseEnter(), nullptr);
    EXPECT_TRUE(left->isHovered());
    tree->layout();
    EXPECT_EQ(watch->hairlines, passes + 1);
    ASSERT_EQ(left->onMouseExit(), nullptr);
    EXPECT_FALSE(left->isHovered());
    tree->layout();
    EXPECT_EQ(watch->hairlines, passes + 2);
    // A range change too.
    EXPECT_EQ(tree->set("win.range", "max", "20"), "");
    tree->layout();
    EXPECT_EQ(watch->hairlines, passes + 3);
    EXPECT_EQ(left->scale.max, 20);

    CRuler* maxed = ruler("maxed");
    ASSERT_EQ(maxed->onMouseEnter(), nullptr);
    EXPECT_FALSE(maxed->isHovered()) << "a maxed ruler ignores the mouse over itself";
}

TEST_F(CRulerViewTest, SteppingParamWinsOverTheAttributeWhileItParses) {
    test::registerCreator("ui:ui-param", &CUIParam::create, &CUIParam::initHandlerTable);
    ASSERT_NO_FATAL_FAILURE(open(rulerXml("left", "left", "",
                                          R"(<ui:ui-param name="ui-param-ruler-stepping" is-simple-attr="1"/>)")));
    CRuler* left = ruler("left");
    CObject* param = tree->root->findObject("win.left.ui-param-ruler-stepping");
    ASSERT_NE(param, nullptr);
    struct Case {
        const char* paramText;
        const char* attribute;  // set first when not null
        double middle;          // of the only item; 0: the error
    };
    // The rows build on each other, since parameter and attribute keep their texts in between. The
    // attribute is 1/2/10 until the last row, so a middle step of 2 shows that it has taken over
    // from the parameter.
    const Case cases[] = {
        {"5/10", nullptr, 5},
        {"", nullptr, 2},               // no item: the attribute's 1/2/10
        {"1/2/3/4", nullptr, 2},        // unparsable: the attribute
        {"4/8", nullptr, 4},
        {"x/y/z/w", "bad/1/2/3", 0},  // neither parses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paramText);
        if (c.attribute) {
            // The broken attribute is reported right away, even though the parameter still holds
            // the usable "4/8" from the row before.
            EXPECT_NE(tree->set("win.left", "ruler-stepping", c.attribute), "");
        }
        const std::string error = tree->set("win.left.ui-param-ruler-stepping", "shared-attribute-value", c.paramText);
        if (c.middle == 0) {
            EXPECT_NE(error.find("Invalid ruler-stepping format."), std::string::npos) << error;
            EXPECT_EQ(left->scale.stepping.count, 0);
            continue;
        }
        EXPECT_EQ(error, "");
        ASSERT_EQ(left->scale.stepping.count, 1);
        EXPECT_EQ(left->scale.stepping[0].step[1], c.middle);
    }
}

TEST_F(CRulerViewTest, BadSteppingIsReportedAndLeavesOnlyTheEnds) {
    ASSERT_NO_FATAL_FAILURE(open(rulerXml("left", "left")));
    const std::string error = tree->set("win.left", "ruler-stepping", "1/2/3/4");
    EXPECT_NE(error.find("Invalid ruler-stepping format."), std::string::npos) << error;
    EXPECT_NE(error.find("Sources/UI/Controls/CRuler"), std::string::npos) << error;
    CRuler* left = ruler("left");
    EXPECT_EQ(left->scale.stepping.count, 0);
    // The pass is requested explicitly so that the hairlines are rebuilt from the emptied stepping
    // and do not simply remain from the last layout.
    left->requestLayout();
    tree->layout();
    EXPECT_EQ(left->getHairlinePoints(3).count, 3) << "the ends and zero stay";
    for (std::int32_t level = 0; level < 3; ++level) EXPECT_EQ(left->getHairlinePoints(level).count, 0);
    EXPECT_EQ(tree->set("win.left", "ruler-stepping", "5/10"), "");
    EXPECT_EQ(left->scale.stepping.count, 1);
}

}  // namespace
}  // namespace qor

// ---------------------------------------------------------------- labels

namespace qor {
namespace {

// Covers the two ways a ruler shows its labels: as readouts, one view for each label, and as
// captions inside a separate ruler area. A titles list, when attached, replaces the numbers by its
// items.
class CRulerLabelTest : public CRulerViewTest {
protected:
    void SetUp() override {
        CRulerViewTest::SetUp();
        test::registerCreator("ui:value-list-manual", &CValueList::create, &CValueList::initHandlerTable);
    }
    // A ruler with label readouts (plain test views) and its titles list.
    void openLabels(const std::string& more, double windowHeight = 260, const char* titles = "titles=\"^.titles\" ") {
        // An empty titles argument leaves the attribute out, and the ruler then labels its steps
        // with numbers although the list still exists in the window.
        tree.reset();
        tree = std::make_unique<test::CViewTree>(
            test::windowXml(std::string(R"(<ui:min-max name="range" min="0" max="10"/>
               <ui:value-list-manual name="titles"/>
               <test:view name="graph" placement="overlay" outer-border="L40 T30" width="200" height="200"/>)") +
                                rulerXml("left", "left",
                                         "is-show-labels=\"true\" is-label-readout=\"true\" label-readout-tag=\"test:view\" " +
                                             std::string(titles) + more),
                            "width=\"300\" height=\"" + std::to_string(static_cast<int>(windowHeight)) + "\""),
            nullptr, [] { ASSERT_EQ(test::loadTextResources(), ""); });
        ASSERT_TRUE(tree->loadText().empty()) << tree->loadText();
        tree->layout();
    }
    void setTitles(const std::vector<std::string>& items) {
        CStringList list;
        for (const std::string& item : items) list.appendCString(item.c_str());
        auto* titles = dynamic_cast<CValueList*>(tree->root->findObject("win.titles"));
        ASSERT_NE(titles, nullptr);
        // setItems() replaces the whole list. The layout after it brings the new titles into the
        // readouts that shown() looks at.
        CError* error = titles->setItems(list);
        ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
        tree->layout();
    }
    // Title and opacity of each label readout.
    std::vector<std::string> shown() {
        // A hidden readout stays in the result as "-", so an index there is also the index of the
        // label.
        std::vector<std::string> out;
        CRuler* r = ruler("left");
        for (std::int32_t i = 0; i < r->getLabelReadoutCount(); ++i) {
            CView* v = r->getLabelReadout(i);
            out.push_back(v->getOpacity() > 0.5 ? v->getAttrString("title").c_str() : "-");
        }
        return out;
    }
};

TEST_F(CRulerLabelTest, LongOrShortVariantsAreChosenForAllLabelsAtOnce) {
    struct Case {
        const char* attrs;
        std::vector<std::string> titles;
        std::vector<std::string> shown;
    };
    const char* inChannel = "is-labels-linear=\"true\" is-use-in-channel-labels=\"true\" font-name=\"shared::text-font\"";
    // A title holds its variants separated by a semicolon. With in-channel labels the first
    // variants are used as long as all of them fit; "Right" does not, so every title switches to
    // its second, which is why the third row shows "Left" beside "R". Without in-channel labels
    // the second variant is taken in any case, and a title with a single variant keeps it.
    const Case cases[] = {
        // A first variant of two characters does not fit beside a vertical scale.
        {inChannel, {"Left;L", "Right;R"}, {"L", "R"}},
        {inChannel, {"L;Left", "R;Right"}, {"L", "R"}},
        {inChannel, {"L;Left", "Right;R"}, {"Left", "R"}},
        {"is-labels-linear=\"true\"", {"Left;L", "Plain"}, {"L", "Plain"}},
        {"is-labels-linear=\"true\"", {"L;Left", "R;Right"}, {"Left", "Right"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attrs + (" " + c.titles[0]));
        ASSERT_NO_FATAL_FAILURE(openLabels(c.attrs));
        ASSERT_NO_FATAL_FAILURE(setTitles(c.titles));
        EXPECT_EQ(shown(), c.shown);
    }
}

TEST_F(CRulerLabelTest, ReadoutsAreMadeOnDemandAndHiddenWhenUnused) {
    ASSERT_NO_FATAL_FAILURE(openLabels("is-labels-linear=\"true\""));
    ASSERT_NO_FATAL_FAILURE(setTitles({"a", "b", "c"}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_NO_FATAL_FAILURE(setTitles({"a", "b", "c", "d", "e"}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    CRuler* r = ruler("left");
    for (std::int32_t i : {3, 4}) {
        // Children of one name are told apart by a number after '#'.
        EXPECT_TRUE(r->getLabelReadout(i)->getShortName().startsWith("label#")) << r->getLabelReadout(i)->getShortName().c_str();
        // element carries the label's index, which ties a readout made later to the label it
        // stands for.
        EXPECT_EQ(r->getLabelReadout(i)->getAttrInt("element"), i);
    }
    ASSERT_NO_FATAL_FAILURE(setTitles({"x", "y", "z"}));
    EXPECT_EQ(shown(), (std::vector<std::string>{"x", "y", "z", "-", "-"})) << "never destroyed, only transparent";
}

TEST_F(CRulerLabelTest, LabelsOutsideTheGraphOrStickingOutOfAMaxedOneAreHidden) {
    // Stepped labels of 0..10 by 2: 10, 0, 8, 6, 4, 2; the window cuts the
    // graph in the middle, so 0, 4 and 2 (and the zero mark) are outside.
    ASSERT_NO_FATAL_FAILURE(openLabels("", 130, ""));
    EXPECT_EQ(shown(), (std::vector<std::string>{"10", "-", "8", "6", "-", "-"}));

    // Inside a maxed ruler the box of the top label starts 5 pixels (half a
    // label) above the graph, beyond 30 % of its 10; the bottom one ends 4
    // pixels below it.
    ASSERT_NO_FATAL_FAILURE(openLabels("is-maxed=\"true\"", 260, ""));
    // The bottom label is centred on pixel 229 and half a label is 5, so its box ends at 234, 4
    // past the graph's end at 230. That is more than the 3 pixels that 30 % of a label size of 10
    // allows.
    EXPECT_EQ(shown(), (std::vector<std::string>{"-", "-", "8", "6", "4", "2"}));
    // The same two boxes stick out here as well, but the limit applies to maxed rulers only.
    ASSERT_NO_FATAL_FAILURE(openLabels("", 260, ""));
    EXPECT_EQ(shown(), (std::vector<std::string>{"10", "0", "8", "6", "4", "2"}));
    const CViewArea* box = ruler("left")->getLabelReadout(2)->getArea();
    EXPECT_EQ(box->totalRect.w, 20) << "ruler size across";
    EXPECT_EQ(box->totalRect.h, 10) << "label size along";
}

TEST_F(CRulerLabelTest, CaptionsFillTheLabelAreaAroundTheVisibleLabels) {
    test::registerCreator("ui:ruler-area", &CRulerArea::create, &CView::initHandlerTable);
    // The window cuts the graph at y = 130: 0, 4 and 2 lie below.
    tree.reset();
    tree = std::make_unique<test::CViewTree>(
        test::windowXml(std::string(R"(<ui:min-max name="range" min="0" max="10"/>
           <test:view name="graph" placement="overlay" outer-border="L40 T30" width="200" height="200"/>
           <ui:ruler-area name="labels" placement="overlay" text-color="White"/>)") +
                            rulerXml("left", "left",
                                     "is-show-labels=\"true\" label-area-path=\"^.labels\" font-name=\"shared::text-font\" "
                                     "label-text-align=\"right\""),
                        "width=\"300\" height=\"130\""),
        nullptr, [] { ASSERT_EQ(test::loadTextResources(), ""); });
    ASSERT_TRUE(tree->loadText().empty()) << tree->loadText();
    tree->layout();
    tree->layout();
    auto* area = dynamic_cast<CRulerArea*>(tree->root->findObject("win.labels"));
    ASSERT_NE(area, nullptr);
    std::vector<std::string> texts;
    for (std::int32_t i = 0; i < area->captionCount(); ++i) texts.push_back(area->getCaption(i)->text.c_str());
    // Labels outside the clip keep their caption with an empty text, so caption and label indices
    // stay equal and the later captions need not move up.
    EXPECT_EQ(texts, (std::vector<std::string>{"10", "", "8", "6", "", ""}));
    const CCaptionText* eight = area->getCaption(2);
    EXPECT_EQ(eight->boxX, 20) << "ruler size left of the graph";
    EXPECT_EQ(eight->boxY, 65) << "69.8 less half a label, rounded";
    EXPECT_EQ(eight->boxWidth, 20);
    EXPECT_EQ(eight->boxHeight, 10);
    EXPECT_EQ(eight->alignH, 1);
    EXPECT_EQ(eight->alignV, 0) << "centred across a vertical ruler";
    // The area spans the boxes of 10, 8 and 6 only.
    const CViewRect r = area->getArea()->totalRect;
    EXPECT_EQ(r.x, 20);
    EXPECT_EQ(r.y, 25);
    EXPECT_EQ(r.w, 20);
    EXPECT_EQ(r.h, 115 - 25);

    // Fewer labels remove captions.
    EXPECT_EQ(tree->set("win.left", "ruler-stepping", ""), "");
    tree->layout();
    EXPECT_EQ(area->captionCount(), 2);
}

TEST_F(CRulerLabelTest, EndReadoutsFollowTheEndLabelsWhileHovered) {
    // The paths .min and .max start at the ruler itself, so both readouts are its children and are
    // found as win.left.min and win.left.max.
    tree = std::make_unique<test::CViewTree>(test::windowXml(
        std::string(R"(<ui:min-max name="range" min="0" max="10"/>
           <test:view name="graph" placement="overlay" outer-border="L40 T30" width="200" height="200"/>)") +
        rulerXml("left", "left", "is-show-labels=\"true\" is-label-readout=\"true\" label-readout-tag=\"test:view\" "
                                 "readout-min=\".min\" readout-max=\".max\"",
                 R"(<test:view name="min" placement="overlay"/><test:view name="max" placement="overlay"/>)") ,
        "width=\"300\" height=\"260\""));
    ASSERT_TRUE(tree->loadText().empty()) << tree->loadText();
    tree->layout();
    CRuler* r = ruler("left");
    CView* min = tree->view("win.left.min");
    CView* max = tree->view("win.left.max");
    ASSERT_NE(min, nullptr);
    EXPECT_EQ(min->getOpacity(), 0.0);
    EXPECT_EQ(max->getOpacity(), 0.0);
    // Opacity is brought up to date by the layout pass that the mouse handlers ask for, so it is
    // read after layout() each time.
    ASSERT_EQ(r->onMouseEnter(), nullptr);
    tree->layout();
    EXPECT_EQ(min->getOpacity(), 1.0);
    EXPECT_EQ(max->getOpacity(), 1.0);
    EXPECT_EQ(max->getArea()->totalRect.w, 20);
    EXPECT_LT(max->getArea()->totalRect.y, min->getArea()->totalRect.y) << "max at the top";
    ASSERT_EQ(r->onMouseExit(), nullptr);
    tree->layout();
    EXPECT_EQ(min->getOpacity(), 0.0);
    // An open edit box keeps them.
    ASSERT_EQ(r->onReadoutEditboxShown(), nullptr);
    tree->layout();
    EXPECT_EQ(max->getOpacity(), 1.0);
}

TEST_F(CRulerLabelTest, HintListsTheRoutingLabels) {
    // The hint contains a closing parenthesis followed by a quote, which would end a plain raw
    // string early, hence the x delimiter on the second literal. The ruler has no ruled view and
    // no range, as the hint does not need them.
    tree = std::make_unique<test::CViewTree>(test::windowXml(
        std::string(R"(<ui:value-list-manual name="routing"/>)") +
        R"x(<ui:ruler name="left" placement="left" hairline-lengths="4 6 8 10" is-export-channels-to-hint="true"
                     hint="Channels: %s (%s)" audio-routing-labels="^.routing"/>)x",
        "width=\"300\" height=\"260\""));
    ASSERT_TRUE(tree->loadText().empty()) << tree->loadText();
    CObject* r = tree->root->findObject("win.left");
    EXPECT_STREQ(r->getAttrString("hint").c_str(), "Channels: N/A (N/A)");
    CStringList items;
    for (const char* item : {"L", "R", "S"}) items.appendCString(item);
    auto* routing = dynamic_cast<CValueList*>(tree->root->findObject("win.routing"));
    // No layout is run: the change of the list alone refreshes the hint. Both placeholders receive
    // the items joined with a comma and a blank, where the empty list gave N/A.
    ASSERT_EQ(routing->setItems(items), nullptr);
    EXPECT_STREQ(r->getAttrString("hint").c_str(), "Channels: L, R, S (L, R, S)");
}

}  // namespace
}  // namespace qor

// ---------------------------------------------------------------- scale parameter

namespace qor {
namespace {

// Takes open(), object() and bridge() from the parameter fixture and adds the ruler and range
// tags.
class CRulerParamTest : public test::CUIParamFixture {
protected:
    void SetUp() override {
        CUIParamFixture::SetUp();
        test::registerCreator("ui:ruler", &CRuler::create, &CRuler::initHandlerTable);
        test::registerCreator("ui:min-max", &CMinMax::create, &CMinMax::initHandlerTable);
    }
};

TEST_F(CRulerParamTest, AScaleParamTurnsLabelsIntoItsDisplayValues) {
    // The range and the bridge are siblings of win. The ruler reaches that level with ^.^, while
    // the parameter is a child of the ruler, one level deeper, and needs a third ^ in its bridge
    // path.
    ASSERT_NO_FATAL_FAILURE(open(
        R"(<test:group name="ui"><ui:window-shared-data name="window-shared-data"/><test:palette name="palette"/></test:group>
           <ui:param-bridge name="gain" interface-client="client" param="plugin.modMain.gain"/>
           <ui:min-max name="range" min="10" max="20"/>
           <test:view name="win" is-root-view="true" width="300" height="200">
             <test:view name="graph" placement="overlay" width="200" height="101"/>
             <ui:ruler name="ruler" placement="left" ruled-view="^.graph" min-max="^.^.range" hairline-lengths="4 6 8 10"
                       label-format="%.2f" ruler-stepping="0.5/1/2" ruler-size="20" label-size="10">
               <ui:ui-param name="ui-param-ruler-scale" bridge="^.^.^.gain" group-selector="0"/>
             </ui:ruler>
           </test:view>)"));
    auto* ruler = dynamic_cast<CRuler*>(object("win.ruler"));
    ASSERT_NE(ruler, nullptr);
    CError* error = dynamic_cast<CView*>(object("win"))->updateArea();
    ASSERT_EQ(error, nullptr) << CError::getText(error).c_str();
    ASSERT_NE(ruler->scale.scaleParam, nullptr);
    CParamBridge* gain = bridge("gain");
    ASSERT_NE(gain, nullptr);
    // The value's place in the ruler's range 10..20 is the gain's
    // normalized value.
    for (const double value : {10.0, 12.5, 17.5, 20.0}) {
        SCOPED_TRACE(value);
        char expected[64];
        // (value - 10) / 10 is the place in the range, so 12.5 gives 0.25. The format is the same
        // "%.2f" as in label-format, which lets the two texts be compared directly.
        std::snprintf(expected, sizeof expected, "%.2f", gain->normalizedToDisplay(0, (value - 10.0) / 10.0));
        EXPECT_STREQ(ruler->formatValue(value).c_str(), expected);
    }
    // A fixed text backs up the loop, where the expected text itself comes from the bridge: a
    // quarter of 0..4 is 1, printed with two decimals.
    EXPECT_STREQ(ruler->formatValue(12.5).c_str(), "1.00") << "gain 0..4 at a quarter";
}

}  // namespace
}  // namespace qor

/*
 * Checks how a control surface layer feeds the record that its surface keeps for it: attributes,
 * range links, bound parameters and the points the layer builds. Apart from the handler table test
 * and the one for a layer without a surface, the tests open a surface from markup, change the
 * layer through attributes, parameter values or direct calls, then compare the layer object, found
 * by name, with its record, found by index. Both are read because the layer holds its own point
 * template and count, while the record holds what the surface shows. Built point records belong to
 * whoever asked for them, so the fixture deletes them after describing them.
 */
#include "UI/Controls/CControlSurfaceLayer.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Core/CError.h"
#include "UI/CColorSwatch.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CControlSurfaceSelection.h"
#include "UI/Controls/ConstructionTestSupport.h"
#include "UI/Controls/ControlSurfaceTestSupport.h"

namespace qor {
namespace {

using test::CHandlerCases;
using test::CHandlerKind;
using CLayerRecord = CControlSurfaceStructs::CLayerRecord;
using CPointRecord = CControlSurfaceStructs::CPointRecord;

using test::kAttr;

// The names here must match the strings that the overrides in CFailingLayer pass to fail(), one
// for one. The "point-count" attribute, which later tests set and read, has no entry in this
// table.
const CHandlerCases kLayerHandlers = {
    {"base-point-num", kAttr},
    {"color", kAttr},
    {"color-swatch", kAttr},
    {"freeform-drawing-distance-threshold", kAttr},
    {"freeform-drawing-point-count", kAttr},
    {"is-balanced", kAttr},
    {"is-drag-segments", kAttr},
    {"is-editable", kAttr},
    {"is-fixed-x", kAttr},
    {"is-fixed-y", kAttr},
    {"is-sorted", kAttr},
    {"is-vertical", kAttr},
    {"is-hidden", kAttr},
    {"linked-layer", kAttr},
    {"kind", kAttr},
    {"min-distance", kAttr},
    {"min-max-x", kAttr},
    {"min-max-y", kAttr},
    {"min-max-y-alt", kAttr},
};

// Overrides each of the nineteen handlers to return an error that carries the attribute's own
// name. A table entry wired to the wrong handler then shows up as the wrong name, which a handler
// that succeeds silently could not reveal.
class CFailingLayer : public CControlSurfaceLayer, public test::CHandlerCalls {
public:
    static CObject* create() { return new CFailingLayer; }
    CError* attrBasePointNum(CAttrValue&) override { return fail("base-point-num"); }
    CError* attrColor(CAttrValue&) override { return fail("color"); }
    CError* attrColorSwatch(CAttrValue&) override { return fail("color-swatch"); }
    CError* attrFreeformDrawingDistanceThreshold(CAttrValue&) override {
        return fail("freeform-drawing-distance-threshold");
    }
    CError* attrFreeformDrawingPointCount(CAttrValue&) override { return fail("freeform-drawing-point-count"); }
    CError* attrIsBalanced(CAttrValue&) override { return fail("is-balanced"); }
    CError* attrIsDragSegments(CAttrValue&) override { return fail("is-drag-segments"); }
    CError* attrIsEditable(CAttrValue&) override { return fail("is-editable"); }
    CError* attrIsFixedX(CAttrValue&) override { return fail("is-fixed-x"); }
    CError* attrIsFixedY(CAttrValue&) override { return fail("is-fixed-y"); }
    CError* attrIsSorted(CAttrValue&) override { return fail("is-sorted"); }
    CError* attrIsVertical(CAttrValue&) override { return fail("is-vertical"); }
    CError* attrIsHidden(CAttrValue&) override { return fail("is-hidden"); }
    CError* attrLinkedLayer(CAttrValue&) override { return fail("linked-layer"); }
    CError* attrKind(CAttrValue&) override { return fail("kind"); }
    CError* attrMinDistance(CAttrValue&) override { return fail("min-distance"); }
    CError* attrMinMaxX(CAttrValue&) override { return fail("min-max-x"); }
    CError* attrMinMaxY(CAttrValue&) override { return fail("min-max-y"); }
    CError* attrMinMaxYAlt(CAttrValue&) override { return fail("min-max-y-alt"); }
};

TEST(CControlSurfaceLayerTable, ObjectTableWithTheNineteenAttributeHandlers) {
    test::registerCreator("ui:control-surface-layer", &CControlSurfaceLayer::create,
                          &CControlSurfaceLayer::initHandlerTable);
    // The failing type is registered with the real layer's table initialiser, not one of its own.
    // Both types therefore go through the same table, and only the created object, with its
    // overridden handlers, differs.
    test::registerCreator("test:failing-control-surface-layer", &CFailingLayer::create,
                          &CControlSurfaceLayer::initHandlerTable);
    test::CConstructionRoot root;
    const test::CTableCase table = {"ui:control-surface-layer", "test:failing-control-surface-layer",
                                    &CObject::initHandlerTable, &kLayerHandlers, "Sources/UI/Controls/CControlSurfaceLayer"};
    test::expectHandlerTable(root, table);
}

// "x,y colour kind", plus " fx"/" fy" for fixed axes.
std::string describe(const CPointRecord& p) {
    // %g drops trailing zeros, so 0.5 prints as "0.5" and 1.0 as "1"; the expected strings in the
    // build cases rely on that. snprintf cuts the text at the buffer size instead of writing past
    // it.
    char text[96];
    std::snprintf(text, sizeof text, "%g,%g c%d k%d%s%s", p.x, p.y, p.color, p.kind, p.isFixedX ? " fx" : "",
                  p.isFixedY ? " fy" : "");
    return text;
}

class CControlSurfaceLayerTest : public test::CControlSurfaceFixture {
protected:
    // What the layer "L" builds now.
    std::vector<std::string> built() {
        // Asks the layer for a fresh list, separate from the records the surface already holds, so
        // calling this does not disturb what is shown.
        std::vector<std::string> out;
        CControlSurfaceLayer* l = layer("L");
        EXPECT_NE(l, nullptr);
        // A gtest ASSERT returns without a value and so cannot be used in a function that returns
        // a vector; the check is an EXPECT followed by this explicit exit.
        if (!l) return out;
        CPoolList<CPointRecord*> points;
        l->buildPointList(points);
        for (CPointRecord* p : points) {
            // A newly built point has its lookup position equal to its drawn position. The two can
            // part later, when a parameter value lies outside the plot's range.
            EXPECT_EQ(p->lookupX, p->x);
            EXPECT_EQ(p->lookupY, p->y);
            out.push_back(describe(*p));
            // buildPointList hands ownership of the records to the caller, and the pool list holds
            // plain pointers, so each one is deleted here once described.
            delete p;
        }
        return out;
    }
};

// One row of the build test: the layer's attributes, its child markup, and the expected points in
// the notation of describe().
struct CBuildCase {
    const char* attrs;
    const char* children;
    std::vector<std::string> points;
};

// Lets gtest print a failing row as its markup rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const CBuildCase& c) { return out << c.attrs << " " << c.children; }

// The literals join into one string with three point children and one unrelated child between
// them. p0 sets nothing, p1 asks for the layer's colour with -1 and names a valid kind, and p2
// gives an explicit x, a fixed y axis and a kind spelled "Anchor", which matches no kind and so
// leaves the layer's kind in place.
const char* const kPointChildren =
    R"(<ui:cs-point name="p0"/><ui:cs-point name="p1" color="-1" kind="anchor"/>)"
    R"(<content name="other"/><ui:cs-point name="p2" x="0.7" color="2" kind="Anchor" is-fixed-y="1"/>)";

class CControlSurfaceLayerBuildTest : public CControlSurfaceLayerTest,
                                      public ::testing::WithParamInterface<CBuildCase> {};

TEST_P(CControlSurfaceLayerBuildTest, PointsFromCountOrPointChildren) {
    const CBuildCase& c = GetParam();
    openSurface("", bandLayer("L", c.attrs, "x y", c.children));
    EXPECT_EQ(built(), c.points);
    ASSERT_NE(surface(), nullptr);
    // The surface's own count must agree with the list built separately above, including for the
    // rows where no points result.
    EXPECT_EQ(record(0)->pointCount, static_cast<std::int32_t>(c.points.size()));
}

// Balanced points are spread as i / (n - 1): three points get 0, 0.5 and 1, on y by default or on
// x for a vertical layer, and a single point sits at 0.5. A positive count wins over point
// children, and a negative count gives no points even when children exist. In the vertical row
// with children, p2 would get x = 1 from the spread, but its explicit 0.7 replaces it.
INSTANTIATE_TEST_SUITE_P(
    Builds, CControlSurfaceLayerBuildTest,
    ::testing::Values(
        CBuildCase{R"(point-count="1" is-balanced="1")", "", {"0,0.5 c0 k0"}},
        CBuildCase{R"(point-count="3" is-balanced="1")", "", {"0,0 c0 k0", "0,0.5 c0 k0", "0,1 c0 k0"}},
        CBuildCase{R"(point-count="3" is-balanced="1" is-vertical="1")", "",
                   {"0,0 c0 k0", "0.5,0 c0 k0", "1,0 c0 k0"}},
        CBuildCase{R"(point-count="2" color="4" kind="anchor" is-fixed-x="1")", "", {"0,0 c4 k3 fx", "0,0 c4 k3 fx"}},
        CBuildCase{R"(point-count="-2" is-balanced="1")", kPointChildren, {}},
        CBuildCase{"", "", {}},
        // Only "ui:cs-point" children count and advance the spread; a child
        // without "color" does not take the layer's.
        CBuildCase{R"(color="5" is-balanced="1")", kPointChildren, {"0,0 c0 k0", "0,0.5 c5 k3", "0.7,1 c2 k0 fy"}},
        CBuildCase{R"(color="5" is-balanced="1" is-vertical="1" kind="anchor")", kPointChildren,
                   {"0,0 c0 k3", "0.5,0 c5 k3", "0.7,0 c2 k3 fy"}},
        CBuildCase{R"(point-count="2")", kPointChildren, {"0,0 c0 k0", "0,0 c0 k0"}}));

TEST_F(CControlSurfaceLayerTest, AttributesReachTheLayerRecord) {
    // The second layer is there to show that changes to "L" stay in L's record; its defaults are
    // read at the end.
    openSurface("", bandLayer("L", R"(point-count="2")", "x y") + bandLayer("other", "", "x"));
    CControlSurfaceLayer* l = layer("L");
    ASSERT_NE(l, nullptr);
    // Every later value of this layer's record is read through this one pointer, so the record has
    // to stay in place while attribute changes rebuild its points.
    CLayerRecord* r = record(0);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isVisible) << "a layer without is-hidden shows";

    set("win.cs.L", "is-hidden", "1");
    // The record stores the opposite sense of the attribute: is-hidden true means isVisible false.
    // An unreadable value counts as false, so the next step turns visibility back on instead of
    // keeping the earlier "1".
    EXPECT_FALSE(r->isVisible);
    set("win.cs.L", "is-hidden", "perhaps");
    EXPECT_TRUE(r->isVisible) << "a value that is no bool leaves the layer visible";

    set("win.cs.L", "base-point-num", "A");
    // 65 is the character code of "A": a letter given as the base is stored as its code.
    EXPECT_EQ(l->pointTemplate.labelBase, 65);
    EXPECT_EQ(r->pointTemplate.labelBase, 65) << "the rebuild copies the template";
    set("win.cs.L", "base-point-num", "");
    EXPECT_EQ(l->pointTemplate.labelBase, 65);

    set("win.cs.L", "kind", "anchor");
    EXPECT_EQ(l->pointTemplate.kind, 3);
    set("win.cs.L", "kind", "ANCHOR");
    // This step alone cannot tell a rejected spelling from a match that ignores case, since both
    // leave 3. The "Point" step can, because a match that ignores case would give 0 there.
    EXPECT_EQ(l->pointTemplate.kind, 3);
    set("win.cs.L", "kind", "Point");
    EXPECT_EQ(l->pointTemplate.kind, 3) << "kinds compare exactly";
    set("win.cs.L", "kind", "point");
    EXPECT_EQ(l->pointTemplate.kind, 0);

    set("win.cs.L", "is-editable", "1");
    set("win.cs.L", "is-drag-segments", "1");
    set("win.cs.L", "is-sorted", "1");
    set("win.cs.L", "is-vertical", "1");
    set("win.cs.L", "linked-layer", "other");
    set("win.cs.L", "min-distance", "0.05");
    set("win.cs.L", "freeform-drawing-distance-threshold", "0.2");
    set("win.cs.L", "freeform-drawing-point-count", "12");
    EXPECT_TRUE(r->isEditable);
    EXPECT_TRUE(r->isDragSegments);
    EXPECT_TRUE(r->isSorted);
    // The orientation is held twice, in the record for the surface and in the layer for building
    // points, and one attribute change has to update both.
    EXPECT_TRUE(r->isVertical);
    EXPECT_TRUE(l->isVertical);
    EXPECT_EQ(test::str(r->linkedLayerName), "other");
    EXPECT_EQ(r->minDistance, 0.05);
    EXPECT_EQ(r->freeformDistanceThreshold, 0.2);
    EXPECT_EQ(r->freeformPointCount, 12);
    EXPECT_EQ(record(1)->freeformPointCount, 60) << "the other layer keeps its defaults";
    EXPECT_EQ(record(1)->minDistance, -1.0);
}

TEST_F(CControlSurfaceLayerTest, PathAttributesLinkTheRecordAndKeepItOnFailure) {
    openSurface("", bandLayer("L", "", "x y"),
                R"(<ui:min-max name="alt-range" min="0" max="1"/><content name="plain"/>)");
    CLayerRecord* r = record(0);
    ASSERT_NE(r, nullptr);
    // bandLayer's markup already points the layer at these two ranges, so the links are in place
    // before the test sets anything.
    EXPECT_EQ(r->minMaxX.find(), object("freq-range"));
    EXPECT_EQ(r->minMaxY.find(), object("gain-range"));
    EXPECT_EQ(r->minMaxX.getOwner(), surface()) << "the surface owns the layer's links";
    EXPECT_EQ(r->minMaxX.getListeners().count(), 1) << "the surface hears the range change";
    EXPECT_EQ(r->minMaxY.getListeners().count(), 1);

    set("win.cs.L", "min-max-y-alt", "alt-range");
    EXPECT_EQ(r->minMaxYAlt.find(), object("alt-range"));
    // Unlike the x and y ranges, the alternative y range is linked without a listener, so the
    // surface is not told when it changes.
    EXPECT_EQ(r->minMaxYAlt.getListeners().count(), 0);
    set("win.cs.L", "color-swatch", "swatch");
    EXPECT_EQ(r->colorSwatch.find(), object("swatch"));

    // Two ways to fail: "missing" names no object, while "plain" and "gain-range" exist but are of
    // a type the attribute does not accept.
    const std::pair<const char*, const char*> failing[] = {
        {"min-max-y-alt", "missing"}, {"min-max-x", "plain"}, {"color-swatch", "gain-range"}};
    for (const auto& [name, path] : failing) {
        SCOPED_TRACE(std::string(name) + "=" + path);
        // setAttribute is called directly because the error is wanted here, to check its text.
        CError* error = layer("L")->setAttribute(name, path, true);
        EXPECT_NE(error, nullptr);
        EXPECT_NE(test::takeMessage(error).find("win.cs.L"), std::string::npos) << "names the layer";
    }
    // A failed lookup must not clear or half-replace a link, so all three still lead to their
    // earlier targets.
    EXPECT_EQ(r->minMaxYAlt.find(), object("alt-range"));
    EXPECT_EQ(r->minMaxX.find(), object("freq-range"));
    EXPECT_EQ(r->colorSwatch.find(), object("swatch"));

    set("win.cs.L", "min-max-x", "");
    EXPECT_EQ(r->minMaxX.find(), nullptr) << "an empty path leaves the link without a target";
}

TEST_F(CControlSurfaceLayerTest, ParametersBindByTheirNamesOnly) {
    const char* const kAll = "x y bw dyn filter-mode prev-filter-mode count sel hover";
    // These four parameters share one bridge and one group, so nothing but the name can decide
    // which slot each fills. The last has a name that no slot answers to.
    const std::string more = R"(<ui:ui-param name="ui-param-reset" bridge="csSel" group-selector="0"/>)"
                             R"(<ui:ui-param name="ui-param-freeform-drawing" bridge="csSel" group-selector="0"/>)"
                             R"(<ui:ui-param name="ui-param-hide-points" bridge="csSel" group-selector="0"/>)"
                             R"(<ui:ui-param name="ui-param-other" bridge="csSel" group-selector="0"/>)";
    openSurface("", bandLayer("L", "", kAll, more) + xyLayer("XY"));
    CLayerRecord* r = record(0);
    ASSERT_NE(r, nullptr);
    // Pairs each parameter name with a pointer to the record member it should fill, so that one
    // loop checks all twelve bindings.
    const std::pair<const char*, CUIParam* CLayerRecord::*> slots[] = {
        {"ui-param-x", &CLayerRecord::uiParamX},
        {"ui-param-y", &CLayerRecord::uiParamY},
        {"ui-param-bw", &CLayerRecord::uiParamBW},
        {"ui-param-dyn", &CLayerRecord::uiParamDyn},
        {"ui-param-filter-mode", &CLayerRecord::uiParamFilterMode},
        {"ui-param-prev-filter-mode", &CLayerRecord::uiParamPrevFilterMode},
        {"ui-param-count", &CLayerRecord::uiParamCount},
        {"ui-param-sel", &CLayerRecord::uiParamSel},
        {"ui-param-hover", &CLayerRecord::uiParamHover},
        {"ui-param-reset", &CLayerRecord::uiParamReset},
        {"ui-param-freeform-drawing", &CLayerRecord::uiParamFreeformDrawing},
        {"ui-param-hide-points", &CLayerRecord::uiParamHidePoints},
    };
    // Makes sure the parameter with the unknown name really exists; otherwise its absence from the
    // slots would prove nothing.
    CUIParam* other = param("win.cs.L.ui-param-other");
    ASSERT_NE(other, nullptr);
    for (const auto& [name, slot] : slots) {
        SCOPED_TRACE(name);
        CUIParam* expected = param((std::string("win.cs.L.") + name).c_str());
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(r->*slot, expected);
    }
    EXPECT_EQ(r->uiParamXY, nullptr);
    // The layer keeps its own pointer to the count parameter because it reads the count itself
    // when it builds points.
    EXPECT_EQ(layer("L")->countParam, r->uiParamCount);
    EXPECT_EQ(record(1)->uiParamXY, param("win.cs.XY.ui-param-xy"));
    EXPECT_EQ(record(1)->uiParamX, nullptr);
}

TEST_F(CControlSurfaceLayerTest, DeactivationMarksTheLayerAndActivationRecomputesFromValueParameters) {
    openSurface("", bandLayer("L", R"(point-count="2")"));
    drain();
    CControlSurfaceLayer* l = layer("L");
    CLayerRecord* r = record(0);
    ASSERT_TRUE(l && r);
    EXPECT_FALSE(r->isInactive);
    CUIParam* hover = param("win.cs.L.ui-param-hover");
    CUIParam* gain = param("win.cs.L.ui-param-y");
    ASSERT_TRUE(hover && gain);
    // Precondition for the activation check below: with y already inactive, the layer could not
    // become active again.
    ASSERT_TRUE(gain->checkActive());

    // The notifications are called by hand, so the flag can be tested without making the hover
    // parameter itself inactive.
    l->onUIParamDeactivated(hover);
    EXPECT_TRUE(r->isInactive) << "any parameter going inactive marks the layer";
    l->onUIParamActivated(hover);
    EXPECT_FALSE(r->isInactive) << "the seven value parameters are all active";

    // A value parameter without an element keeps the layer inactive.
    set("win.cs.L.ui-param-y", "element", "-1");
    // The same call cleared the flag a moment ago. It now leaves the layer inactive because
    // activation looks at the value parameters again rather than trusting the one that reported.
    l->onUIParamActivated(hover);
    EXPECT_TRUE(r->isInactive);
}

TEST_F(CControlSurfaceLayerTest, CountParameterRebuildsThePoints) {
    openSurface("", bandLayer("L", R"(is-balanced="1")", "x y count",
                              R"(<ui:cs-point name="p0"/><ui:cs-point name="p1"/>)"));
    drain();
    CControlSurfaceLayer* l = layer("L");
    ASSERT_NE(l, nullptr);
    // The count's default (3) arrived with the first values.
    EXPECT_EQ(l->getAttrDouble("point-count"), 3.0);
    EXPECT_EQ(record(0)->pointCount, 3);

    // The parameter runs from 0 to 8, so a normalised 5/8 stands for a count of 5.
    preset("win.cs.L.ui-param-count", 0, 5.0 / 8.0);
    EXPECT_EQ(l->getAttrDouble("point-count"), 5.0);
    EXPECT_EQ(record(0)->pointCount, 5);
    EXPECT_EQ(built().size(), 5u);

    // A count between two integers rounds half away from zero.
    preset("win.cs.L.ui-param-count", 0, 3.5 / 8.0);
    // The attribute keeps the fraction; rounding takes place when the points are built, where 3.5
    // becomes 4.
    EXPECT_EQ(l->getAttrDouble("point-count"), 3.5);
    EXPECT_EQ(built().size(), 4u);

    // The layer's own definitions go back to the point children; the
    // surface still follows the parameter's count.
    preset("win.cs.L.ui-param-count", 0, 0.0);
    EXPECT_EQ(l->getAttrDouble("point-count"), 0.0);
    // A count of 0 behaves like no count at all, so the two children are used again, and the
    // balanced spread puts them at 0 / 1 and 1 / 1 on y.
    EXPECT_EQ(built(), (std::vector<std::string>{"0,0 c0 k0", "0,1 c0 k0"}));
}

TEST_F(CControlSurfaceLayerTest, ReleasedLayerLeavesNoParameterInItsRecord) {
    openSurface("", bandLayer("L", R"(point-count="3")") + bandLayer("M", R"(point-count="3")", "x y sel"));
    CControlSurface* cs = surface();
    ASSERT_NE(cs, nullptr);
    drain();
    layer("L")->release();
    // Layers are addressed by index, so removing the record would shift "M" from 1 to 0 and make
    // stored point pairs name the wrong layer.
    ASSERT_EQ(cs->layerCount(), 2) << "the record stays";
    CLayerRecord* gone = record(0);
    const CUIParam* slots[] = {gone->uiParamCount, gone->uiParamX, gone->uiParamY, gone->uiParamBW,
                               gone->uiParamDyn, gone->uiParamFilterMode, gone->uiParamPrevFilterMode,
                               gone->uiParamSel, gone->uiParamHover};
    // The parameters went away with their layer, so each slot must be null; a leftover pointer
    // would be followed the next time the surface walks its records.
    for (const CUIParam* slot : slots) EXPECT_EQ(slot, nullptr);
    EXPECT_NE(record(1)->uiParamSel, nullptr);
    // A key switch walks every record's band-selection parameter.
    cs->selection->add({1, 1}, true);
    cs->requestedSelectionKey = "another";
    cs->switchSelectionRecord();
    // The selected pair is point 1 of layer 1, the layer still alive, and it survives the switch
    // even though record 0 has no parameter to read.
    ASSERT_EQ(cs->selection->selected.count, 1);
    EXPECT_EQ(cs->selection->selected[0], (CControlSurfaceStructs::CPointPair{1, 1}));
}

TEST_F(CControlSurfaceLayerTest, LayerOutsideASurfaceFailsToInitialise) {
    test::registerCreator("ui:control-surface-layer", &CControlSurfaceLayer::create,
                          &CControlSurfaceLayer::initHandlerTable);
    openWin("");
    CObject* win = object("win");
    ASSERT_NE(win, nullptr);
    CObject* made = nullptr;
    // Creation reports an error yet still hands back the object, so the caller can examine it
    // afterwards.
    CError* error = win->createChild(made, "ui:control-surface-layer", "stray");
    ASSERT_NE(error, nullptr);
    EXPECT_NE(test::takeMessage(error).find("win.stray"), std::string::npos);
    auto* stray = dynamic_cast<CControlSurfaceLayer*>(made);
    ASSERT_NE(stray, nullptr);
    // An index of -1 and a null surface mark a layer that never joined one; the attribute changes
    // below must succeed in that state.
    EXPECT_EQ(stray->layerIndex, -1);
    EXPECT_EQ(stray->surface, nullptr);
    // Later changes reach no surface.
    EXPECT_EQ(stray->setAttribute("is-hidden", "1", true), nullptr);
    EXPECT_EQ(stray->setAttribute("color", "3", true), nullptr);
}

TEST_F(CControlSurfaceLayerTest, PendingBandIsCommittedOnceByThePreparePass) {
    openSurface("", bandLayer("L", R"(point-count="3")"));
    CControlSurface* cs = surface();
    ASSERT_NE(cs, nullptr);
    drain();
    // The flag has to be down first, or finding it raised after prepare() would prove nothing.
    ASSERT_FALSE(cs->isExportedReadoutsUpdatePending);
    cs->selection->setCurrentBandPair({0, 2});
    // Choosing a band only notes it as pending. The work is left to prepare(), which consumes the
    // pair and raises the readout request.
    EXPECT_EQ(cs->pendingPoint, (CControlSurfaceStructs::CPointPair{0, 2}));
    cs->prepare();
    EXPECT_TRUE(cs->pendingPoint.isNone());
    EXPECT_TRUE(cs->isExportedReadoutsUpdatePending);
    drain();
    cs->prepare();
    EXPECT_FALSE(cs->isExportedReadoutsUpdatePending) << "nothing pending, nothing requested";
}

}  // namespace
}  // namespace qor

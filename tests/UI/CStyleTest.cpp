#include "UI/CStyle.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "UI/CDynamicColor.h"
#include "ViewTreeTestSupport.h"

namespace qor {
namespace {

// "test:switch-color": a palette colour whose switch state is its "on".
class CSwitchColor : public CDynamicColor {
public:
    static CObject* create() { return new CSwitchColor(); }
    CError* init() override {
        isBrightnessPositive = getAttrBool("on");
        return CObject::init();
    }
};

void registerStyleCreators() {
    test::registerViewCreators();
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerCreator("test:switch-color", &CSwitchColor::create, &CObject::initHandlerTable);
        test::registerCreator("ui:style", &CStyle::create, &CStyle::initHandlerTable);
    });
}

std::string switches(bool flat, bool larger, bool meter) {
    auto one = [](const char* name, bool on) {
        return std::string("<test:switch-color name=\"") + name + "\" on=\"" + (on ? "1" : "0") + "\"/>";
    };
    return one("FlatPanels", flat) + one("LargerPanelBorder", larger) + one("MeterInnerBorder", meter);
}

// The shared data (unless left out), a palette with `colors`, the style
// and a root view with its window.
std::string styleXml(const std::string& colors, const std::string& styleAttrs, bool withShared = true) {
    registerStyleCreators();
    return std::string("<document><test:group name=\"ui\">") +
           (withShared ? "<ui:window-shared-data name=\"window-shared-data\"/>" : "") +
           "<test:palette name=\"palette\">" + colors + "</test:palette>" +
           "<ui:style name=\"style\" " + styleAttrs + "/></test:group>" +
           (withShared ? "<test:view name=\"win\" is-root-view=\"true\" window=\".window\">"
                         "<test:window name=\"window\"/></test:view>"
                       : "") +
           "</document>";
}

struct Derived {
    const char* frameSpread;
    const char* captionBorder;
    const char* overlaySpread;
    const char* meterBorder;
    const char* meterSpread;
    const char* meterSpread2;
    int lightHidden;
    int shadowHidden;
    double gradientOpacity;
    double scrollerShadow;
    double textureOpacity;
    double textureOpacityBg;
    const char* panel;
    const char* panelGradient;
};

void expectDerived(CObject* style, const Derived& d) {
    EXPECT_STREQ(style->getAttrString("frame-spread").c_str(), d.frameSpread);
    EXPECT_STREQ(style->getAttrString("title-frame-caption-border").c_str(), d.captionBorder);
    EXPECT_STREQ(style->getAttrString("title-frame-overlay-spread").c_str(), d.overlaySpread);
    EXPECT_STREQ(style->getAttrString("meter-inner-border").c_str(), d.meterBorder);
    EXPECT_STREQ(style->getAttrString("meter-inner-border-spread").c_str(), d.meterSpread);
    EXPECT_STREQ(style->getAttrString("meter-inner-border-spread2").c_str(), d.meterSpread2);
    EXPECT_EQ(style->getAttrInt("is-global-light-hidden"), d.lightHidden);
    EXPECT_EQ(style->getAttrInt("is-shadow-hidden"), d.shadowHidden);
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-gradient-opacity"), d.gradientOpacity);
    EXPECT_DOUBLE_EQ(style->getAttrDouble("scroller-shadow-opacity"), d.scrollerShadow);
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-texture-opacity"), d.textureOpacity);
    EXPECT_DOUBLE_EQ(style->getAttrDouble("overlay-texture-opacity-bg"), d.textureOpacityBg);
    EXPECT_STREQ(style->getAttrString("panel-color").c_str(), d.panel);
    EXPECT_STREQ(style->getAttrString("panel-gradient-color").c_str(), d.panelGradient);
}

std::string updateText(CStyle* style) {
    CError* error = style->updateStyle();
    const std::string text = CError::getText(error).c_str();
    CError::destroy(error);
    return text;
}

TEST(CStyle, DefaultsWithNothingResolved) {
    test::CViewTree tree(styleXml("", ""));
    ASSERT_EQ(tree.loadText(), "");
    auto* style = dynamic_cast<CStyle*>(tree.root->findObject("ui.style"));
    ASSERT_NE(style, nullptr);
    EXPECT_STREQ(style->getAttrString("frame-spread").c_str(), "");
    // The palette's update reaches the style through its listen.
    ASSERT_EQ(tree.root->findObject("ui.palette")->emitEvent("dynamic-palette-updated", false), nullptr);
    // Flat panels count as on when their switch colour is missing.
    expectDerived(style, {"1", "B5.5", "-1", "0", "2", "4", 1, 1, 0.0, 0.0, 0.0, 0.0, "Panel", "RealisticPanelGradient"});
}

TEST(CStyle, SwitchesSelectTheDerivedValues) {
    struct Case {
        const char* what;
        bool flat, larger, meter;
        const char* attrs;
        Derived expected;
    };
    const Case cases[] = {
        {"all off", false, false, false, "",
         {"1", "B5.5", "-1", "0", "2", "4", 1, 1, 1.0, 0.0, 0.33, 0.0, "RealisticPanel", "RealisticPanelGradient"}},
        {"larger borders, meter border, spotlight", false, true, true, "ui-spotlight=\"1\"",
         {"0.25", "B4 R0.5", "-1.75", "1", "3", "5", 0, 1, 0.66, 0.0, 0.33, 0.0, "RealisticPanel",
          "RealisticPanelGradient"}},
        {"textures on, flat off: still the plain panel", false, false, false, "ui-textures=\"1\" ui-shadows=\"1\"",
         {"1", "B5.5", "-1", "0", "2", "4", 1, 0, 1.0, 0.33, 1.0, 1.0, "Panel", "PanelGradient"}},
        {"textures and flat panels", true, false, false, "ui-textures=\"1\" ui-spotlight=\"1\"",
         {"1", "B5.5", "-1", "0", "2", "4", 0, 1, 0.0, 0.0, 0.75, 1.0, "Panel", "PanelGradient"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::CViewTree tree(styleXml(switches(c.flat, c.larger, c.meter), c.attrs));
        ASSERT_EQ(tree.loadText(), "");
        auto* style = dynamic_cast<CStyle*>(tree.root->findObject("ui.style"));
        ASSERT_NE(style, nullptr);
        // A set switch attribute has updated already; a palette update does it again.
        if (c.attrs[0] == 0) {
            ASSERT_EQ(updateText(style), "");
        }
        expectDerived(style, c.expected);
    }
}

TEST(CStyle, AnUpdateRedrawsEveryWindowWhole) {
    test::CViewTree tree(styleXml("", ""));
    ASSERT_EQ(tree.loadText(), "");
    auto* shared = dynamic_cast<CWindowSharedData*>(tree.root->findObject("ui.window-shared-data"));
    auto* window = dynamic_cast<CWindowRenderer*>(tree.root->findObject("win.window"));
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(shared->registerWindow(window), nullptr);
    CView* root = tree.view("win");
    tree.layout();
    root->clearPending();
    ASSERT_FALSE(root->isWholeViewDirty());
    // The flat-panels attribute changes nothing itself but recomputes and redraws.
    EXPECT_EQ(tree.set("ui.style", "ui-flat-panels", "0"), "");
    EXPECT_TRUE(root->isWholeViewDirty());
    EXPECT_DOUBLE_EQ(tree.root->findObject("ui.style")->getAttrDouble("overlay-gradient-opacity"), 0.0);
}

TEST(CStyle, WithoutSharedWindowDataTheAttributesAreSetAndTheUpdateFails) {
    test::CViewTree tree(styleXml("", "", false));
    CError::destroy(tree.loadError);
    tree.loadError = nullptr;
    auto* style = dynamic_cast<CStyle*>(tree.root->findObject("ui.style"));
    ASSERT_NE(style, nullptr);
    ASSERT_EQ(style->setAttribute("frame-spread", "stale", false), nullptr);
    const std::string text = updateText(style);
    EXPECT_NE(text.find("Window shared data not found."), std::string::npos) << text;
    EXPECT_STREQ(style->getAttrString("frame-spread").c_str(), "1");
    EXPECT_STREQ(style->getAttrString("panel-gradient-color").c_str(), "RealisticPanelGradient");
}

}  // namespace
}  // namespace qor

/*
 * Two small views that put the text wrapper and the caption text on screen for tests. Each prepare
 * reads the attributes, looks up the font and colours and does the layout; each render then draws
 * from what prepare left behind, so prepare has to come first. The text view turns its wrapper's
 * runs into a list of positioned blits, while the caption view hands both layout and drawing to
 * its caption object.
 */
#include "UI/Headless/TextSceneSupport.h"

#include <iterator>
#include <mutex>

#include "Core/CError.h"
#include "Other/CImage.h"
#include "UI/CDynamicPalette.h"
#include "UI/CRenderJob.h"
#include "UI/CViewArea.h"
#include "UI/CViewColorSet.h"
#include "UI/LayoutMath.h"
#include "UI/Resources/CFontObject.h"
#include "UI/TextTestSupport.h"

namespace qor::test {
namespace {

// Gives null when the view has no colour set or palette, or when the attribute is empty. The set
// is resolved before its palette is read.
CColor* named(CView* view, const char* attr) {
    CViewColorSet* set = view->getColorSet();
    if (!set) return nullptr;
    set->resolve();
    const CString& name = view->getAttrString(attr);
    return set->palette && !name.isEmpty() ? set->palette->findColor(name, 0.0) : nullptr;
}

CFontObject* fontOf(CView* view) {
    CObject* root = CObject::getSharedRoot();
    return root ? dynamic_cast<CFontObject*>(root->findObject(view->getAttrString("font"))) : nullptr;
}

// Rounds before the cast, which alone would cut 9.7 down to 9.
std::int32_t whole(double v) { return static_cast<std::int32_t>(layout::roundHalfAway(v)); }

}  // namespace

bool CTextSceneView::prepare() {
    const CRect box = getSubArea(1)->raw;
    const double s = getArea()->windowScaleValue();
    wrapper.owner = this;
    CFontObject* font = fontOf(this);
    if (CError* error = wrapper.setFontObject(font)) {
        CError::printAndDestroy(error);
        return false;
    }
    wrapper.setTextWrapped(getAttrBool("is-text-wrapped"));
    wrapper.setTextAlignment(CTextWrapper::parseAlignment(getAttrString("text-alignment")));
    wrapper.setTextAlignmentV(CTextWrapper::parseAlignmentV(getAttrString("text-alignment-v")));
    wrapper.setLineHeightModifier(getAttrDouble("line-height-modifier"));
    wrapper.masked = getAttrBool("is-password") ? 1 : 0;
    // The inset is given in units and multiplied by the window scale: 4 becomes 8 at scale 2.
    wrapper.insets[0] = wrapper.insets[1] = getAttrDouble("inset") * s;
    wrapper.setAvailableWidth(box.w);
    wrapper.setAvailableHeight(box.h);
    // The paragraphs are added on the first prepare only, since adding them again would repeat the
    // text. A later change to "text" is therefore not picked up.
    if (!mFilled) {
        CStringList texts;
        getAttrString("text").split(texts, '|', false, true);
        for (std::int32_t i = 0; i < texts.count(); ++i) wrapper.addParagraph(*texts[i]);
        mFilled = true;
    }
    wrapper.layout();

    // Indexed by a run's colour number, so the order is fixed: text, c1, c2.
    CColor* colours[3] = {named(this, "text-color"), named(this, "c1-color"), named(this, "c2-color")};
    CViewColorSet* set = getColorSet();
    mGlyphs.clear();
    for (const CTextWrapper::Paragraph* p : wrapper.paragraphs) {
        for (const CTextWrapper::Line* line : p->lines) {
            double x = box.x + line->x;
            for (const CTextWrapper::Run& run : line->runs) {
                if (run.image && run.image->layerCount() > 0) {
                    CColor* colour = colours[run.colour];
                    // A run that does not take the text's colour looks up its own, by name, from
                    // the paragraph's list.
                    if (!run.textColoured && set && set->palette) {
                        colour = set->palette->findColor(*p->colourNames[run.colourName], 0.0);
                    }
                    // Only the drawn position is rounded; x itself keeps its fraction, so rounding
                    // errors don't build up along the line.
                    Glyph g{whole(x), whole(box.y + line->top + line->baselineShift + run.shiftY), nullptr};
                    getScaledLayer(&g.blit, run.image->layer(0), colour, run.isText, false, 1.0);
                    mGlyphs.push_back(g);
                }
                // Runs without an image still advance x, and blank ones also take their share of
                // the justification.
                x += run.width + (run.isBlank ? line->justifyExtra : 0.0);
            }
        }
    }
    return true;
}

void CTextSceneView::render(CRenderJob* job) {
    CRect clip;
    if (!clipSubAreaToTile(*getSubArea(0), *job, clip)) return;
    for (const Glyph& g : mGlyphs) {
        // Subtracting the job's origin turns window positions into positions in the tile being
        // drawn.
        if (g.blit) job->target->blitLayer(*g.blit, g.x - job->originX, g.y - job->originY, clip);
    }
}

bool CCaptionSceneView::prepare() {
    const CRect box = getSubArea(1)->raw;
    CViewColorSet* set = getColorSet();
    // Slots 0 and 1 filled here are the numbers given to textColour and shadowColour below; -1
    // stands for no shadow.
    set->setSlotName(0, CString("/", getAttrString("text-color")));
    const bool shadow = hasAttr("shadow-color");
    if (shadow) set->setSlotName(1, CString("/", getAttrString("shadow-color")));
    caption.owner = this;
    caption.fontObject = fontOf(this);
    caption.text = getAttrString("text");
    caption.scale = getArea()->windowScaleValue();
    caption.textColour = 0;
    caption.shadowColour = shadow ? 1 : -1;
    caption.alignH = hasAttr("align-h") ? getAttrInt("align-h") : -1;
    caption.alignV = hasAttr("align-v") ? getAttrInt("align-v") : -1;
    // Writes the text's size into the caption, ahead of the layout that follows.
    caption.measure(caption.textWidth, caption.textHeight, false);
    caption.boxX = box.x;
    caption.boxY = box.y;
    caption.boxWidth = box.w;
    caption.boxHeight = box.h;
    return caption.layout();
}

void CCaptionSceneView::render(CRenderJob* job) { caption.draw(job); }

void registerTextSceneCreators() {
    static std::once_flag once;
    // Scenes call this before each render, but the table is registered once per process.
    std::call_once(once, [] {
        const CCreatorTableEntry entries[] = {
            {"test:caption-view", &CCaptionSceneView::create, &CView::initHandlerTable},
            {"test:text-view", &CTextSceneView::create, &CView::initHandlerTable},
        };
        registerTextCreators(entries, static_cast<std::int32_t>(std::size(entries)));
    });
}

}  // namespace qor::test

/*
 * Measures, places and draws one line of characters mixed with inline image tags. measure() and
 * place() walk the text the same way through nextGlyph(), which turns each position into a layer
 * and moves the position to the end of a tag. layout() runs place() once per shadow or outline
 * copy and once for the text itself, filling `placements`, and draw() blits them in that order.
 * layout() aligns by textWidth and textHeight but does not compute them, so they must be set
 * before it runs.
 */
#include "UI/CCaptionText.h"

#include <algorithm>
#include <cmath>

#include "Core/CConsole.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CDynamicPalette.h"
#include "UI/CLayerBlit.h"
#include "UI/CRenderJob.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/LayoutMath.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/TextGlyphs.h"

namespace qor {

const CFont* CCaptionText::regularFont() const {
    return fontObject ? fontObject->getStyle(CFontObject::kRegular) : nullptr;
}

// An empty `colourName` tells the callers that the layer is a character, a filled one that it is
// an image. A character code outside the font, or one without a layer, falls back to the font's
// missing glyph. Only characters need `font`; an image tag is resolved without it.
CImageLayer* CCaptionText::nextGlyph(const CFont* font, std::int32_t& position, CString& colourName) const {
    colourName = CString::empty;
    const std::int32_t n = text.length();
    const std::int32_t i = position;
    const std::int32_t c = text[i];
    if (c != '[') {
        if (!font) return nullptr;
        CImageLayer* layer = c >= 0 && c < font->imageCount() ? firstLayer(font->getGlyph(c)) : nullptr;
        if (!layer) layer = firstLayer(missingGlyph(font));
        return layer;
    }
    const bool isImageTag = i + 4 < n && text[i + 1] == 'I' && text[i + 2] == 'M' && text[i + 3] == 'G' &&
                            text[i + 4] == '=';
    if (isImageTag) {
        const std::int32_t hash = text.find("#", i + 5);
        const std::int32_t colon = hash >= 0 ? text.find(":", hash + 1) : -1;
        const std::int32_t close = colon >= 0 ? text.find("]", colon + 1) : (hash >= 0 ? text.find("]", hash + 1) : -1);
        if (hash >= 0 && close >= 0) {
            // "[IMG=icons#gear:Red]" gives path "icons", name "gear" and colour "Red", and
            // `position` ends on the "]" at 19. "[IMG=icons#gear]" gets the colour "Text", the
            // text's own.
            colourName = colon >= 0 ? CString(text, colon + 1, close - colon - 1) : CString("Text");
            const CString path(text, i + 5, hash - i - 5);
            const std::int32_t nameEnd = colon >= 0 ? colon : close;
            const CString name(text, hash + 1, nameEnd - hash - 1);
            position = close;
            return firstLayer(CImageSetObject::findImage(path, name, true));
        }
    }
    CConsole::printLine("Errors in caption: %s", text.narrowCopy().c_str());
    const std::int32_t close = text.find("]", i + 1);
    // Without a "]" the rest of the text is dropped: the caller's step then reaches the end of its
    // loop.
    position = close >= 0 ? close : n - 1;
    return nullptr;
}

void CCaptionText::measure(double& width, double& height, bool fine) {
    width = 0;
    height = 0;
    const CFont* font = regularFont();
    if (!font || text.isEmpty()) return;
    const double k = fine ? 1000.0 : 1.0;
    height = (font->ascent + font->descent) * scale;
    const std::int32_t n = text.length();
    CString colourName;
    for (std::int32_t i = 0; i < n; ++i) {
        const CImageLayer* l = nextGlyph(font, i, colourName);
        if (!l) continue;
        if (!colourName.isEmpty()) {
            width += layout::roundHalfAway((l->width + l->extraWidth) * scale * l->invScale);
            height = std::max(height, (l->height + l->extraHeight) * scale * l->invScale);
        } else {
            const double advance = scale * l->advance * l->invScale;
            // Inner glyphs advance by whole pixels rounded down, as in place(), and only the last
            // one is rounded. Two glyphs of 6.6 measure 6 + 7 = 13, or 6 + 6.6 = 12.6 with `fine`.
            width += i == n - 1 ? layout::roundHalfAway(advance * k) / k : std::floor(advance);
        }
    }
}

bool CCaptionText::layout() {
    if (!fontObject) return false;
    placements.clear();
    if (text.isEmpty()) return true;
    const CFont* font = regularFont();
    if (shadowColour >= 0) {
        CViewColorSet* colors = owner ? owner->getColorSet() : nullptr;
        CColor* c = colors ? colors->getColor(shadowColour) : nullptr;
        // The outline and shadow copies go in before the text, because draw() paints in list order
        // and the text must end up on top.
        place(font, c, -1, 0);
        place(font, c, 0, -1);
        place(font, c, 1, 0);
        place(font, c, 0, 1);
        const double n = layout::roundHalfAway(scale);
        for (double e = 1; e <= n; ++e) {
            // The shadow is a run of diagonal copies ending at 0.75 × scale, so that a large scale
            // leaves no gaps: scale 2 gives copies at 0.75 and 1.5. A scale that rounds to 0 gives
            // none.
            const double d = scale * 0.75 * e / n;
            place(font, c, d, d);
        }
    }
    place(font, nullptr, 0, 0);
    return true;
}

void CCaptionText::place(const CFont* font, CColor* colour, double dx, double dy) {
    if (!font) return;
    const double windowScale = owner && owner->getArea() ? owner->getArea()->windowScaleValue() : 1.0;
    double x0 = boxX;
    if (alignH == 1) x0 += boxWidth - textWidth - rightGap * windowScale - rightBorder;
    // Centred text wider than its box starts at the box's left edge instead of running out on both
    // sides.
    if (alignH == 0) x0 += std::max(0.0, (boxWidth - textWidth) * 0.5);
    double y0 = boxY;
    if (alignV == 1) y0 += boxHeight - textHeight;
    if (alignV == 0) y0 += (boxHeight - textHeight) * 0.5;
    const double ascent = font->ascent * scale, descent = font->descent * scale;
    // Snapped once for the whole line, so that characters share one row. An inline image can make
    // textHeight larger than the font's height, and the characters are then centred within it.
    const std::int32_t row = layout::snapToPixelInt(y0 + dy + ascent + (textHeight - ascent - descent) * 0.5);

    CViewColorSet* colors = owner ? owner->getColorSet() : nullptr;
    double pen = x0 + dx;
    const std::int32_t n = text.length();
    CString colourName;
    for (std::int32_t i = 0; i < n; ++i) {
        CImageLayer* l = nextGlyph(font, i, colourName);
        if (!l) continue;
        const bool image = !colourName.isEmpty();
        CColor* c = colour;
        if (!c && colors) {
            if (!image || colourName == "Text") {
                c = colors->getColor(textColour);
            } else if (colors->palette) {
                c = colors->palette->findColor(colourName, 0.0);
            }
        }
        Placement p;
        p.x = layout::snapToPixelInt(pen);
        // Advances are whole pixels for images and characters alike, so `pen` keeps the fraction
        // it started with along the line.
        double advance;
        if (image) {
            p.y = layout::snapToPixelInt(boxY + boxHeight * 0.5 -
                                         (l->height + l->extraHeight) * scale * l->invScale * 0.5);
            advance = layout::roundHalfAway((l->width + l->extraWidth) * scale * l->invScale);
        } else {
            p.y = row;
            const double a = scale * l->advance * l->invScale;
            advance = i == n - 1 ? layout::roundHalfAway(a) : std::floor(a);
        }
        // Without an owner `blit` stays null; the placement is still added and draw() passes over
        // it.
        if (owner) owner->getScaledLayer(&p.blit, l, c, !image, false, 1.0);
        placements.append(p);
        pen += advance;
    }
}

void CCaptionText::draw(CRenderJob* job) const {
    if (!job || !job->target) return;
    for (const Placement& p : placements) {
        if (p.blit) job->target->blitLayer(*p.blit, p.x - job->originX, p.y - job->originY, job->renderClip);
    }
}

}  // namespace qor

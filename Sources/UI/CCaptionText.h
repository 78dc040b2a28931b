#pragma once
// One line of text with inline images ("[IMG=path#name:colour]"), an
// optional one-pixel outline and diagonal drop shadow, drawn into a box of
// its owner view. Captions own one each and ruler labels one per label;
// layout() runs in the owner's prepare step (UI thread), draw() in its
// render step, where several render threads may read the placements.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CColor;
class CFont;
class CFontObject;
class CImageLayer;
class CRenderJob;
class CView;
struct CLayerBlit;

class CCaptionText {
public:
    struct Placement {
        std::int32_t x = 0;
        std::int32_t y = 0;
        CLayerBlit* blit = nullptr;  // from the window's pool; null when it ran dry
    };

    // The size of the text at `scale`; `fine` measures the last glyph to
    // 1/1000 pixel instead of whole pixels. 0 × 0 without a font or text.
    void measure(double& width, double& height, bool fine);
    // False (placements untouched) without a font object.
    bool layout();
    void draw(CRenderJob* job) const;
    // The layer of the glyph at `position`, or of the image tag starting
    // there (`position` then moves to its "]"); a bad tag is logged and
    // skipped. The caller steps past `position`.
    CImageLayer* nextGlyph(const CFont* font, std::int32_t& position, CString& colourName) const;
    // The whole text once at (dx, dy), in `colour` or, with null, in the
    // text's own colours.
    void place(const CFont* font, CColor* colour, double dx, double dy);

    std::int32_t textColour = -1;
    std::int32_t shadowColour = -1;  // -1: no outline, no shadow
    CFontObject* fontObject = nullptr;
    double rightGap = 0;  // unscaled pixels
    CString text;
    std::int32_t alignH = -1;  // 0 centre, 1 right, other left
    std::int32_t alignV = -1;  // 0 centre, 1 bottom, other top
    double textWidth = 0;
    double textHeight = 0;
    double boxX = 0;
    double boxY = 0;
    double boxWidth = 0;
    double boxHeight = 0;
    double rightBorder = 0;
    double scale = 1.0;
    CPoolList<Placement> placements;
    CView* owner = nullptr;

private:
    const CFont* regularFont() const;
};

}  // namespace qor

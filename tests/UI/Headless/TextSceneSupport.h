#pragma once
// Scene views that draw through the text wrapper and the caption text, for
// golden images and benchmarks of text. Fonts come from the shared root
// (UI/TextTestSupport.h); colours are palette names.
#include <cstdint>
#include <vector>

#include "UI/CCaptionText.h"
#include "UI/CTextWrapper.h"
#include "UI/CView.h"

namespace qor::test {

// "test:text-view": paragraphs of "text" separated by "|", laid out in the
// view's box and drawn by the owner's placement rule. Attributes: "font"
// (path under the shared root), "text-alignment", "text-alignment-v",
// "is-text-wrapped", "line-height-modifier", "is-password", "inset" (left
// and right, units), "text-color", "c1-color", "c2-color".
class CTextSceneView : public CView {
public:
    static CObject* create() { return new CTextSceneView(); }
    bool prepare() override;
    void render(CRenderJob* job) override;

    CTextWrapper wrapper;

private:
    struct Glyph {
        std::int32_t x, y;
        CLayerBlit* blit;
    };
    std::vector<Glyph> mGlyphs;
    bool mFilled = false;
};

// "test:caption-view": one caption of "text" in the view's box: "font",
// "align-h", "align-v", "text-color", and "shadow-color" for an outline and
// shadow.
class CCaptionSceneView : public CView {
public:
    static CObject* create() { return new CCaptionSceneView(); }
    bool prepare() override;
    void render(CRenderJob* job) override;

    CCaptionText caption;
};

void registerTextSceneCreators();

}  // namespace qor::test

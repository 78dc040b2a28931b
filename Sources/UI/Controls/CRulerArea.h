#pragma once
// "ui:ruler-area": the view that draws a ruler's label texts. It owns the
// captions, but the ruler linking it through "label-area-path" decides how
// many there are, fills and places them in its layout pass and sizes this
// view around them. Colour slot 0 ("text-color") is the label colour. UI
// thread; render on the render threads only reads what prepare laid out.
// The view tree owns it.
#include <cstdint>

#include "Core/CPoolArray.h"
#include "UI/CView.h"

namespace qor {

class CCaptionText;

class CRulerArea : public CView {
public:
    CRulerArea() = default;
    ~CRulerArea() override;
    CRulerArea(const CRulerArea&) = delete;
    CRulerArea& operator=(const CRulerArea&) = delete;

    static CObject* create();

    [[nodiscard]] CError* init() override;
    void render(CRenderJob* job) override;
    // False at the first caption without a font; the later ones are not
    // laid out in that frame.
    bool prepare() override;

    // ---- the caption list, changed by the linked ruler ----
    // A new empty caption at the end, owned by this area and drawn into it.
    CCaptionText* appendCaption();
    // The later captions move up; an index outside the list does nothing.
    void removeCaption(std::int32_t index);
    // Null outside the list.
    CCaptionText* getCaption(std::int32_t index) const;
    std::int32_t captionCount() const { return mCaptions.count; }

private:
    CPoolList<CCaptionText*> mCaptions;
};

}  // namespace qor

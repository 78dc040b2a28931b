#pragma once
// The one-line label: a title in a font object and colour slot 0, with an
// optional outline and glow in slot 1, aligned in the view, sizing itself
// to its text when "width" or "height" is "compact"; a linked frame leaves
// a gap for it ("title-changed"). UI thread; render on the render threads
// reads only the placements prepare built. The view tree owns it.
#include "UI/CCaptionText.h"
#include "UI/CView.h"

namespace qor {

class CCaption : public CView {
public:
    CCaption();
    ~CCaption() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    [[nodiscard]] CError* handlePostLayout() override;
    void render(CRenderJob* job) override;
    bool prepare() override;

    [[nodiscard]] virtual CError* attrFontName(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextAlignment(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextAlignmentV(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTextColor(CAttrValue& value);
    [[nodiscard]] virtual CError* attrTitle(CAttrValue& value);
    // Publishes the measured text as the compact size where "width" or
    // "height" is "compact"; nothing while the window scale is unknown.
    [[nodiscard]] virtual CError* updateCompactSize();

    // Window pixels; 0 × 0 without a font or text.
    void getTextSize(double& width, double& height, bool precise);
    const CCaptionText& textLayout() const { return mText; }

private:
    CCaptionText mText;
};

}  // namespace qor

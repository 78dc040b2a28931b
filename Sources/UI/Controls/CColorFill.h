#pragma once
// A rectangle of one colour that its owner builds (the colour picker's
// swatch); white until a ramp is built. UI thread, render on the render
// threads; the view tree owns it.
#include "Other/CColor.h"
#include "UI/CView.h"

namespace qor {

class CColorFill : public CView {
public:
    static CObject* create();

    void render(CRenderJob* job) override;

    // The owner builds a ramp here and invalidates the view.
    CColor& fillColor() { return mColor; }

private:
    CColor mColor;
};

}  // namespace qor

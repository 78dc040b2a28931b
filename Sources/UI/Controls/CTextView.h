#pragma once
// The text view: paragraphs of marked-up text shown as labels, lists or
// scrollable text. Input dispatch tells it apart from other views (no key
// focus from a right press, the automatic click) and wheel steps over it go
// to its scroll bar. UI thread; the view tree owns it.
#include "UI/CView.h"

namespace qor {

class CTextView : public CView {
public:
    static CObject* create();

    // The bar of the vertical scroller, ".scroller-v.bar"; null when the
    // view does not scroll or has no such view.
    CView* findScrollerBar();
};

}  // namespace qor

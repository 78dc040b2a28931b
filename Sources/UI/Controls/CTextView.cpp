#include "UI/Controls/CTextView.h"

namespace qor {

CObject* CTextView::create() { return new CTextView(); }

CView* CTextView::findScrollerBar() {
    if (!isScrollable()) return nullptr;
    return dynamic_cast<CView*>(findObject(".scroller-v.bar"));
}

}  // namespace qor

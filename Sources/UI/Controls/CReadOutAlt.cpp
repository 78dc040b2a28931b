#include "UI/Controls/CReadOutAlt.h"

#include "Core/CError.h"

namespace qor {

void CReadOutAlt::ParagraphList::clear() {
    for (Paragraph* p : items) delete p;
    items.clear();
    mark = -1;
}

CReadOutAlt::CReadOutAlt() = default;

CReadOutAlt::~CReadOutAlt() { mGlobalSettings.unbind(); }

CObject* CReadOutAlt::create() { return new CReadOutAlt; }

void CReadOutAlt::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "element", CReadOutAlt, attrElement);
    QOR_ATTR_HANDLER(table, "font-name", CReadOutAlt, attrFontName);
    QOR_ATTR_HANDLER(table, "text-alignment", CReadOutAlt, attrTextAlignment);
    QOR_ATTR_HANDLER(table, "text-alignment-v", CReadOutAlt, attrTextAlignmentV);
    QOR_ATTR_HANDLER(table, "text-color", CReadOutAlt, attrTextColor);
    QOR_ATTR_HANDLER(table, "title", CReadOutAlt, attrTitle);
    QOR_EVENT_HANDLER(table, "cursor-timer", CReadOutAlt, onCursorTimer);
    QOR_EVENT_HANDLER(table, "copy", CReadOutAlt, onCopy);
    QOR_EVENT_HANDLER(table, "paste", CReadOutAlt, onPaste);
    QOR_EVENT_HANDLER_ARGS(table, "virtual-keyboard-press", CReadOutAlt, onVirtualKeyboardPress);
}

CError* CReadOutAlt::attrElement(CAttrValue& /*value*/) { return nullptr; }
CError* CReadOutAlt::attrFontName(CAttrValue& /*value*/) { return nullptr; }
CError* CReadOutAlt::attrTextAlignment(CAttrValue& /*value*/) { return nullptr; }
CError* CReadOutAlt::attrTextAlignmentV(CAttrValue& /*value*/) { return nullptr; }
CError* CReadOutAlt::attrTextColor(CAttrValue& /*value*/) { return nullptr; }
CError* CReadOutAlt::attrTitle(CAttrValue& /*value*/) { return nullptr; }
CError* CReadOutAlt::onCopy() { return nullptr; }
CError* CReadOutAlt::onCursorTimer() { return nullptr; }
CError* CReadOutAlt::onPaste() { return nullptr; }
CError* CReadOutAlt::onVirtualKeyboardPress(CAttrMap& /*args*/) { return nullptr; }

}  // namespace qor

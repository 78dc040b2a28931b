/*
 * Keeps tab groups as value lists of full names under the root view and turns keyboard actions
 * into events. A field joins first, keeps the list path it gets back and passes it to the calls
 * that step through the group or leave it. Nothing is stored here: membership lives in the list's
 * texts, and the last opened keyboard in an attribute of the window object. Focus changes and key
 * presses go out as events on the window or the field.
 */
#include "UI/Controls/CEditFieldServices.h"

#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CWindowRenderer.h"

namespace qor {

namespace {

// A view without a root stands in as its own root, so lookups still have a starting point.
CView* rootOf(CView* view) { return view->getRootCView() ? view->getRootCView() : view; }

// Gives null for an empty path, a missing object and an object of another type alike, so callers
// need one check.
CValueList* findList(CView* field, const CString& listPath) {
    return listPath.isEmpty() ? nullptr : dynamic_cast<CValueList*>(rootOf(field)->findObject(listPath));
}

}  // namespace

CError* CEditFieldServices::joinTabGroup(CView* field, CString& listPath) {
    CString group = field->getAttrString("tab-group");
    // Without a group this succeeds and leaves listPath as it was, so the caller has to pass it in
    // empty.
    if (group.isEmpty()) return nullptr;
    // Both characters become "--", so groups "a.b" and "a#b" share the list
    // ".tab-group-value-list-a--b".
    group.replaceAll(".", "--");
    group.replaceAll("#", "--");
    listPath = CString(".tab-group-value-list-", group);
    CView* root = rootOf(field);
    auto* list = dynamic_cast<CValueList*>(root->findObject(listPath));
    if (!list) {
        CObject* made = nullptr;
        // The child's name is the path without its leading dot, so the next member's findObject
        // with the same path meets this list.
        const CString name(listPath, 1, listPath.length() - 1);
        if (CError* error = root->createChild(made, field->getAttrString("value-list-manual-tag"), name)) return error;
        list = dynamic_cast<CValueList*>(made);
        if (!list) {
            return CError::add(nullptr, QOR_ERR_LOC, field->getFullName(),
                               "@qorstr_CTextView_init_FailTabGroupValueList Unable to create tab group value list");
        }
    }
    // Edits a copy and hands it back whole through setItems. Duplicates are not looked for: a
    // field that joins twice is listed twice and has to leave twice.
    CStringList items;
    items.assign(list->texts);
    items.append(field->getFullName());
    return list->setItems(items);
}

void CEditFieldServices::leaveTabGroup(CView* field, const CString& listPath) {
    CValueList* list = findList(field, listPath);
    if (!list) return;
    CStringList items;
    items.assign(list->texts);
    for (std::int32_t i = 0; i < items.count(); ++i) {
        if (*items[i] == field->getFullName()) {
            items.removeItem(i);
            // Removal shifts the later entries down, so the walk ends here instead of going on
            // with a stale index.
            break;
        }
    }
    if (CError* error = list->setItems(items)) {
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, field->getFullName()));
    }
}

CView* CEditFieldServices::nextInTabGroup(CView* owner, CView* skip, const CString& listPath, bool backwards) {
    CValueList* list = findList(owner, listPath);
    if (!list || list->texts.count() < 2) return nullptr;
    const std::int32_t n = list->texts.count();
    std::int32_t at = -1;
    for (std::int32_t i = 0; i < n && at < 0; ++i) {
        if (*list->texts[i] == owner->getFullName()) at = i;
    }
    if (at < 0) return nullptr;
    // Walks the list as a ring: with n = 3, forwards from 2 goes to 0 and backwards from 0 goes to
    // 2. The bound ends the search when no member qualifies.
    for (std::int32_t step = 0; step < 2 * n; ++step) {
        at = backwards ? (at == 0 ? n - 1 : at - 1) : (at + 1 == n ? 0 : at + 1);
        // Names are looked up from skip, which therefore must not be null. A name that no longer
        // leads to a view is passed over.
        auto* view = dynamic_cast<CView*>(skip->findObject(*list->texts[at]));
        if (!view || view == owner || view == skip || !view->getArea() || !view->getArea()->isVisible) continue;
        bool disabled = false;
        for (CView* v = view; v && !disabled; v = v->getParentCView()) disabled = v->isDisabled();
        if (!disabled) return view;
    }
    return nullptr;
}

CError* CEditFieldServices::requestKeyFocus(CView* field, const CString& path, bool isTab) {
    CWindowRenderer* window = field->getWindow();
    if (!window) return nullptr;
    CAttrMap args;
    args.setString("key-focus-view", path);
    args.setInt("is-tab", isTab ? 1 : 0);
    return window->runEvent("change-key-focus", args);
}

CError* CEditFieldServices::pressVirtualKey(CView* field, CAttrMap& args) {
    const CString key = args.getString("key");
    if (key.isEmpty()) return nullptr;
    const CString& capsPath = args.getString("caps-button");
    CObject* capsButton = capsPath.isEmpty() ? nullptr : field->findObject(capsPath);
    const bool caps = capsButton && capsButton->getAttrBool("is-active");
    std::int32_t code = -1;
    bool special = true;
    if (key == "OK") {
        code = 0xE006;
    } else if (key == "Cancel") {
        code = 0xE001;
    } else if (key == "Bkspace") {
        code = 0xE004;
    } else if (key == "Tab") {
        code = 0xE005;
    } else if (key == "CAPS") {
        return capsButton ? capsButton->setAttrInt("is-active", caps ? 0 : 1, true) : nullptr;
    } else {
        special = false;
        code = key[0];
        // Only the first character counts. Without caps 'A' (65) becomes 'a' (97); digits and
        // other characters pass unchanged.
        if (!caps && code >= 'A' && code <= 'Z') code += 32;
    }
    CAttrMap press;
    press.setInt("is-ctrl", 0);
    press.setInt("is-shift", 0);
    press.setInt("keycode", code);
    press.setInt("is-special-key", special ? 1 : 0);
    return field->runEvent("key-press", press);
}

CError* CEditFieldServices::openVirtualKeyboard(CView* field) {
    CView* root = rootOf(field);
    const CString& windowPath = root->getAttrString("window");
    CObject* window = windowPath.isEmpty() ? nullptr : root->findObject(windowPath);
    const CString last = window ? window->getAttrString("last-virtual-keyboard") : CString();
    // The old popup closes before the new one opens; if closing fails, nothing is opened.
    if (CObject* previous = last.isEmpty() ? nullptr : field->findObject(last)) {
        if (CError* error = previous->runEvent("close-window")) return error;
    }
    CAttrMap args;
    args.setString("popup-tag", field->getAttrString("virtual-keyboard-tag"));
    args.setInt("is-popup-toggle-always-create", 1);
    args.setString("window-alignment", "bottom-local-center");
    if (CError* error = field->runEvent("popup-toggle", args)) return error;
    if (window) {
        // With no popup name an empty string is recorded, so the next call finds nothing to close.
        const CString* opened = field->getLocalPopupName();
        if (CError* error = window->setAttrText("last-virtual-keyboard", opened ? *opened : CString(), true)) {
            return error;
        }
    }
    return nullptr;
}

}  // namespace qor

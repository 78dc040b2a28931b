/*
 * Shows an interface scale on a dropdown button and stores the scale picked there. updateDropdown
 * turns the "scale" attribute into a percent title and marks the list entry with that title; it
 * runs at start, on attribute changes and on layouts until a button has been found. applyScale
 * goes the other way, called by onSelectScale and attrScaleUsesr: it checks the range and the
 * screen room, then stores the number between two rounds of "update-window-scale". Those rounds
 * are left out when the root has a nonzero "VisualScale".
 */
#include "UI/Controls/CSelectorScale.h"

#include <cmath>
#include <vector>

#include "Core/CError.h"
#include "Core/CStringList.h"
#include "UI/CValueList.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "Platform/WindowSystem.h"

namespace qor {

namespace {

// Half away from zero.
std::int64_t roundedInt64(double x) {
    // 112.5 gives 113 and -2.5 gives -3. The cast needs a value within the 64-bit range, which
    // both callers ensure by limiting theirs first.
    return static_cast<std::int64_t>(x >= 0 ? std::floor(x + 0.5) : -std::floor(0.5 - x));
}

}  // namespace

CSelectorScale::~CSelectorScale() {
    mSharedAttribute2.unbind();
    mSharedAttribute.unbind();
    mDropdownButton.unbind();
}

CObject* CSelectorScale::create() { return new CSelectorScale; }

void CSelectorScale::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "scale", CSelectorScale, attrScale);
    QOR_ATTR_HANDLER(table, "scale2", CSelectorScale, attrScale2);
    QOR_ATTR_HANDLER(table, "scale-usesr", CSelectorScale, attrScaleUsesr);
    QOR_EVENT_HANDLER_ARGS(table, "select-scale", CSelectorScale, onSelectScale);
}

CError* CSelectorScale::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

CError* CSelectorScale::init() {
    if (CError* error = CView::init()) return located(error);
    return nullptr;
}

CError* CSelectorScale::initChilds() {
    if (CError* error = CView::initChilds()) return located(error);
    mDropdownButton.bind(this, CString::empty, CString::empty, nullptr, "dropdown-button-path");
    mSharedAttribute.bind(this, CString::empty, CString::empty, nullptr, "shared-attribute");
    mSharedAttribute2.bind(this, CString::empty, CString::empty, nullptr, "shared-attribute2");
    if (CError* error = updateDropdown()) return located(error);
    return nullptr;
}

CError* CSelectorScale::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CView::handleViewAreaUpdate(total, clip)) return located(error);
    // Once a button was found, later titles come from the attribute handlers, so layouts need not
    // write them again.
    if (!mTitleShown) {
        if (CError* error = updateDropdown()) return located(error);
    }
    return nullptr;
}

CError* CSelectorScale::attrScale(CAttrValue& /*value*/) {
    if (CError* error = updateDropdown()) return located(error);
    return nullptr;
}

CError* CSelectorScale::attrScale2(CAttrValue& /*value*/) {
    if (CError* error = updateDropdown()) return located(error);
    return nullptr;
}

CError* CSelectorScale::attrScaleUsesr(CAttrValue& /*value*/) {
    if (CError* error = updateDropdown()) return located(error);
    // Unlike the two handlers above, this one also applies the scale. It reads "scale" and not the
    // value passed in.
    if (CError* error = applyScale(getAttrDouble("scale"))) return located(error);
    return nullptr;
}

CError* CSelectorScale::updateDropdown() {
    CButton* button = mDropdownButton.find();
    if (!button) return nullptr;
    mTitleShown = true;
    // A scale of 1.25 gives 125 and the title "125%".
    const double percent = getAttrDouble("scale") * 100.0;
    // Out of the integer range the title means nothing; show none.
    const CString title = std::isfinite(percent) && std::fabs(percent) < 2e9
                              ? CString(CString::fromInt64(roundedInt64(percent)), "%")
                              : CString("%");
    if (CError* error = button->setAttrText("title", title, true)) return located(error);
    CValueList* list = dynamic_cast<CValueList*>(findObject(".ui-scale-titles"));
    if (!list) return nullptr;
    for (std::int32_t i = 0; i < list->items.count(); ++i) {
        const CString& item = *list->items[i];
        // An entry such as "125%;1.25" is matched by the text before its last semicolon, so it
        // must be written just as the title is, in whole percent. Entries without a semicolon are
        // skipped, and if none matches, "selected-item" keeps its value.
        const std::int32_t at = item.findLast(";");
        if (at < 0 || CString(item, 0, at) != title) continue;
        if (CError* error = button->setAttrInt("selected-item", i, true)) return located(error);
        break;
    }
    return nullptr;
}

CError* CSelectorScale::onSelectScale(CAttrMap& args) {
    CStringList pieces;
    args.getString("text").split(pieces, ';', false, true);
    // A choice needs exactly a title and a number: "125%;1.25" passes on 1.25. A number that reads
    // as 0 is below kMinScale, so applyScale drops it.
    if (pieces.count() != 2) return nullptr;
    if (CError* error = applyScale(pieces[1]->toDouble(0.0))) return located(error);
    return nullptr;
}

CError* CSelectorScale::applyScale(double scale) {
    // An entry without a usable number would store a scale no window can take.
    if (!std::isfinite(scale) || scale < kMinScale || scale > kMaxScale) return nullptr;
    if (!fitsLargestWorkArea(scale)) return nullptr;
    CSharedAttribute* shared = mSharedAttribute.find();
    // Both shared attributes must be found, though only the first is written. This is tested
    // before any window is told, so a missing one leaves no round half done.
    if (!shared || !mSharedAttribute2.find()) return nullptr;
    CObject* root = getRoot();
    const bool hostScaled = root && root->getAttrDouble("VisualScale") != 0.0;
    if (!hostScaled) {
        // Mode 1 goes out while the old scale is still stored, mode 2 once the new one is.
        if (CError* error = tellWindows(1)) return located(error);
    }
    // Stored with four decimals: 1.25 becomes the integer 12500 first, so scales differ by at
    // least 0.0001.
    if (CError* error = shared->storeValue(CString::fromFixedPoint(roundedInt64(scale * 10000.0), 4))) {
        return located(error);
    }
    if (!hostScaled) {
        if (CError* error = tellWindows(2)) return located(error);
    }
    return nullptr;
}

bool CSelectorScale::fitsLargestWorkArea(double scale) {
    CWindowSharedData* shared = getWindowSharedData();
    CWindowRenderer* main = shared ? shared->findMainWindow() : nullptr;
    platform::WindowSystem* system = shared ? shared->getWindowSystem() : nullptr;
    if (!main || !main->rootView || !system) return true;
    // The main window is never smaller than its minimum; at a scale where
    // even that is larger than the room the editor's own sizes keep to,
    // its corners (the picker among them) would lie off the screen or under
    // a host's frame.
    // In device pixels: a host's scale may differ from the desktop's.
    const double pixels = scale * main->getPixelScale();
    // A "min-width" of 800 at scale 2 and a pixel scale of 1.5 needs 2400 pixels, so a room 1920
    // wide refuses that scale.
    const double minWidth = main->rootView->getAttrDouble("min-width") * pixels;
    const double minHeight = main->rootView->getAttrDouble("min-height") * pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!platform::WindowSystem::largestOwnSize(system->screens(), width, height)) return true;
    // Half a pixel of rounding is no excess.
    return minWidth <= width + 0.5 && minHeight <= height + 0.5;
}

CError* CSelectorScale::tellWindows(std::int32_t mode) {
    CWindowSharedData* shared = getWindowSharedData();
    if (!shared) return nullptr;
    // Copied: a window's handler may change the list.
    CStringList names;
    names = shared->windowList;
    for (const CString* name : names) {
        // Each window is looked up by name only when its turn comes, as an earlier handler may
        // have closed it. A name that leads to no window gives null and is skipped.
        auto* window = dynamic_cast<CWindowRenderer*>(findObject(*name));
        if (!window || window->isClosing) continue;
        CAttrMap args;
        args.setInt("mode", mode);
        // The first error ends the round, and windows further down the list are not told.
        if (CError* error = window->runEvent("update-window-scale", args)) return located(error);
    }
    return nullptr;
}

}  // namespace qor

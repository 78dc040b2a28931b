/*
 * Turns a view's placement attributes into calls on its CViewArea, and keeps the values a view
 * derives from its parents: z-index, dynamic flag and effective opacities. Initialization has to
 * run from the root downwards, because a child takes its root, unclip level and layout parent from
 * a parent that already has an area. Afterwards the attribute handlers parse text, scale it to
 * pixels where the area expects pixels, and pass it on; updateArea then runs the layout. Repaint
 * requests collect in the view as a whole-view flag or a list of rectangles, while its area waits
 * in the layout context's queue.
 */
#include "UI/CViewBasePlacement.h"

#include <cmath>

#include "Core/CConsole.h"
#include "Core/CStringList.h"
#include "Core/CSystem.h"
#include "Core/QorMath.h"
#include "UI/CWindowSharedData.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

// Tests just the final character, so the part before the sign is not checked to be a number here.
bool isPercentForm(const CString& text) { return CSystem::matchWildcard(text, "*%"); }

// Text that parseDouble rejects counts as 0 rather than as an error, and the size, border and
// opacity parsers inherit that.
double numberFromText(const CString& text) {
    const CString narrow = text.narrowCopy();
    bool ok = false;
    const double v = parseDouble(narrow.c_str(), &ok);
    return ok ? v : 0.0;
}

}  // namespace

// The view owns its area; parents, children and match targets hold plain pointers to it.
CViewBasePlacement::~CViewBasePlacement() {
    delete mArea;
    mArea = nullptr;
}

// Adds this view's name and the code location to an existing error. Callers test for an error
// first, because CError::add with null is the way this code starts a new one.
CError* CViewBasePlacement::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

// Before init has built the area there is no scale record to read, so the factor is a neutral 1.
double CViewBasePlacement::windowScale() const { return mArea ? mArea->scaleRecord->windowScale : 1.0; }

// ---------------------------------------------------------------- init

CError* CViewBasePlacement::init() {
    // The base object comes first, and a failure there or in the lookup below returns before any
    // area is built.
    if (CError* error = CObject::init()) return located(error);
    debug = getAttrBool("debug");
    name = getFullName();
    const bool isRoot = getAttrBool("is-root-view");
    CWindowSharedData* shared = nullptr;
    if (CError* error = findObjectChecked("ui.window-shared-data", shared)) return located(error);
    if (isRoot) {
        // A repeated init replaces the area, so the previous one is released first. The root's
        // area gets no parent and is not scrollable.
        delete mArea;
        mArea = new CViewArea(this, nullptr, false);
        mParentView = nullptr;
        mRootView = this;
        mDecorative = getAttrBool("is-decorative");
        mDynamic = false;
        mZIndex = 0;
    } else {
        mParentView = dynamic_cast<CViewBasePlacement*>(getParent());
        // A parent without an area has not been initialized as a view yet, and the new area could
        // not be linked into the tree. The pointer is reset so that no half-valid parent stays
        // behind after the error.
        if (!mParentView || !mParentView->mArea) {
            mParentView = nullptr;
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.");
        }
        mRootView = mParentView->mRootView;
        if (!mRootView) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CViewBasePlacement_init_NoRootView Unable to locate root view.");
        }
        mScrollable = getAttrBool("is-scrollable");
        delete mArea;
        mArea = new CViewArea(this, mParentView->mArea, mScrollable);
        // An own level other than 0 wins. Otherwise a positive parent level grows by one per
        // generation, so a child below level 2 gets 3, while a negative one is inherited
        // unchanged, so -1 stays -1. With 0 on both sides the area keeps having no unclip level.
        const std::int32_t level = getAttrInt("unclip-level");
        const std::int32_t parentLevel = mParentView->mArea->unclipLevel;
        if (level != 0) {
            mArea->setUnclipLevel(level);
        } else if (parentLevel > 0) {
            mArea->setUnclipLevel(parentLevel + 1);
        } else if (parentLevel < 0) {
            mArea->setUnclipLevel(parentLevel);
        }
        mDecorative = getAttrBool("is-decorative");
        // Dynamic passes down from the parent, and "is-force-non-dynamic" overrides both the
        // inherited and the own setting. This must be settled before computeZIndex, which picks
        // its base attribute and offset by it.
        mDynamic = mParentView->mDynamic || getAttrBool("is-dynamic");
        if (getAttrBool("is-force-non-dynamic")) mDynamic = false;
        computeZIndex();
    }
    // Both products walk the parent chain, so they can be formed only after mParentView has been
    // set above.
    updateEffectiveOpacity();
    updateEffectiveDrawOpacity();
    return nullptr;
}

// Accepts three forms: "topmost N" for a fixed high band, "N path" for a position relative to
// another view, and a plain number relative to the parent. The result is stored once, so a target
// or parent has to have its own z-index before this runs, and later changes there do not follow
// through.
void CViewBasePlacement::computeZIndex() {
    const CString& text = getAttrString("z-index");
    if (text.startsWith("topmost ")) {
        // The prefix is 8 characters long and the rest is the rank: "topmost 3" gives 900300000.
        // Ranks up to 12474 keep the sum within 32 bits.
        mZIndex = 900000000 + 100000 * CString(text, 8, -1).toInt(0);
        return;
    }
    // -1 marks "not decided yet". It is still there when the text has no blank or the named view
    // was not found, and the parent-relative rule below then applies.
    std::int32_t z = -1;
    const std::int32_t blank = text.find(" ");
    if (blank >= 0) {
        const CString path(text, blank + 1, -1);
        auto* target = dynamic_cast<CViewBasePlacement*>(findObject(path));
        if (target) {
            // With "5 some/path" and a target at 2010 the result is 2015.
            z = target->mZIndex + CString(text, 0, blank).toInt(0);
        } else {
            const CString narrow = path.narrowCopy();
            CConsole::printLineAbout(getFullName(), "Z-index target not found: %s", narrow.c_str());
        }
    }
    if (z == -1) {
        CObject* parentObject = getParent();
        // The parent can give its static and its dynamic children separate bases; 0 or no value
        // means the parent's own z-index is used.
        std::int32_t base = parentObject->getAttrInt(mDynamic ? "z-index-dynamic-childs" : "z-index-static-childs");
        if (base == 0) base = mParentView->mZIndex;
        const std::int32_t n = parentObject->getChildCount();
        // The child count makes views added later land above earlier siblings, and dynamic views
        // start 500 higher than static ones. For a static view with "7", a base of 2000 and a
        // count of 3, this gives 2000 + 3 + 1000 + 7 = 3010.
        z = base + n + (mDynamic ? 1500 : 1000) + text.toInt(0);
        // Direct children of the root are spread 100000 apart, which leaves each of them room for
        // a subtree. With base 0, count 3 and "7" the result is 1010 + 300000 = 301010.
        if (mParentView == mRootView) z += 100000 * n;
    }
    mZIndex = z;
}

// ---------------------------------------------------------------- repaint

bool CViewBasePlacement::isEffectivelyVisible() const { return mArea && mArea->isActive; }

void CViewBasePlacement::invalidate() {
    // A negative frame stamp blocks repaint requests, and neither invalidate method overwrites it.
    // Views whose area is inactive are not queued either.
    if (mFrameStamp < 0 || !isEffectivelyVisible()) return;
    mFrameStamp = 0;
    // The flag covers the whole view, so invalidateRect stops collecting rectangles while it is
    // set.
    mWholeViewDirty = true;
    mArea->context->queueRepaint(mArea);
}

void CViewBasePlacement::invalidateRect(double x, double y, double w, double h) {
    // A rectangle is pointless once the whole view is due, and one thinner than 1e-5 in either
    // direction covers nothing visible.
    if (mFrameStamp < 0 || mWholeViewDirty || !mArea || w < 1e-5 || h < 1e-5) return;
    mFrameStamp = 0;
    // Callers pass coordinates relative to the view; the list holds them in the area's coordinate
    // system. With the area at x = 100, an x of 5 is stored as 105.
    mPendingRects.append({x + mArea->get(CViewArea::kAreaX), y + mArea->get(CViewArea::kAreaY), w, h});
    mArea->context->queueRepaint(mArea);
}

// Queues the whole subtree below this view, but not the view itself. The descent continues below a
// child that invalidate skips, while a child object that is not a view is passed over together
// with its children.
void CViewBasePlacement::invalidateChilds() {
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        if (auto* child = dynamic_cast<CViewBasePlacement*>(getChild(i))) {
            child->invalidate();
            child->invalidateChilds();
        }
    }
}

// ---------------------------------------------------------------- state

double CViewBasePlacement::getCoverValue(CRenderJob*, const CViewRect&, double, double, double) { return 0.0; }

CError* CViewBasePlacement::setDisabled(bool disabled) {
    // Setting the same value again must not fire "mouse-exit" or repaint the subtree.
    if (disabled == mDisabled) return nullptr;
    mDisabled = disabled;
    // The subtree is repainted and updated even when "mouse-exit" fails, so
    // the drawing never disagrees with the stored flag.
    CError* exitError = runEvent("mouse-exit");
    invalidate();
    invalidateChilds();
    CError* updateError = updateDisabled();
    // One error can be returned, and the earlier one wins. The second is printed and destroyed
    // here because nobody else would take ownership of it.
    if (exitError) {
        CError::printAndDestroy(updateError);
        return located(exitError);
    }
    return updateError ? located(updateError) : nullptr;
}

// Passes the update down through the child views and stops at the first failure, so siblings after
// the failing child are not reached in that run.
CError* CViewBasePlacement::updateDisabled() {
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        if (auto* child = dynamic_cast<CViewBasePlacement*>(getChild(i))) {
            if (CError* error = child->updateDisabled()) return located(error);
        }
    }
    return nullptr;
}

void CViewBasePlacement::setOpacity(double opacity) {
    // Changes too small for layout::differs are dropped before they cost a walk through the
    // subtree and a repaint.
    if (!layout::differs(mOpacity, opacity)) return;
    mOpacity = opacity;
    updateEffectiveOpacity();
    invalidate();
}

void CViewBasePlacement::setDrawOpacity(double opacity) {
    // Draw opacity has its own member, product and update walk, so changing it leaves the
    // effective opacity alone.
    if (!layout::differs(mDrawOpacity, opacity)) return;
    mDrawOpacity = opacity;
    updateEffectiveDrawOpacity();
    invalidate();
}

void CViewBasePlacement::updateEffectiveOpacity() {
    // Multiplies the views' own opacities up to the root instead of using the parent's stored
    // product, so the result does not depend on whether the parent was updated first. A view at
    // 0.5 inside one at 0.5 below an opaque root ends at 0.25.
    double product = mOpacity;
    for (CViewBasePlacement* p = mParentView; p; p = p->mParentView) product *= p->mOpacity;
    // The children's products contain this one as a factor, so if it did not change, theirs still
    // hold and the walk can end here.
    if (!layout::differs(product, mEffectiveOpacity)) return;
    mEffectiveOpacity = product;
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        if (auto* child = dynamic_cast<CViewBasePlacement*>(getChild(i))) child->updateEffectiveOpacity();
    }
}

void CViewBasePlacement::updateEffectiveDrawOpacity() {
    // Same scheme as updateEffectiveOpacity, applied to the draw opacities along the parent chain.
    double product = mDrawOpacity;
    for (CViewBasePlacement* p = mParentView; p; p = p->mParentView) product *= p->mDrawOpacity;
    if (!layout::differs(product, mEffectiveDrawOpacity)) return;
    mEffectiveDrawOpacity = product;
    for (std::int32_t i = 0; i < getChildCount(); ++i) {
        if (auto* child = dynamic_cast<CViewBasePlacement*>(getChild(i))) child->updateEffectiveDrawOpacity();
    }
}

CError* CViewBasePlacement::updateArea() {
    // Without an area there is nothing to lay out, and that is not an error.
    if (!mArea) return nullptr;
    CError* error = mArea->updateLayout();
    return error ? located(error) : nullptr;
}

// ---------------------------------------------------------------- parsers

void CViewBasePlacement::parseBorder(const CString& text, double sides[4], bool round, double scale,
                                     const CString& name) {
    // Sides are ordered bottom, left, right, top, and tokens apply from left to right. A token is
    // optional side letters and "*", an optional "+", then a number; without letters it applies to
    // all four sides, and "*" adds instead of replacing. At scale 1, "10 LR*5" first sets all
    // sides to 10 and then adds 5 to left and right, giving 10, 15, 15, 10.
    sides[0] = sides[1] = sides[2] = sides[3] = 0.0;
    CStringList tokens;
    text.split(tokens, ' ', true, true);
    for (const CString* token : tokens) {
        bool marked[4] = {false, false, false, false};
        bool anySide = false;
        bool add = false;
        std::int32_t i = 0;
        const std::int32_t n = token->length();
        // Letters and "*" may come in any order and either case; the first other character ends
        // the prefix and starts the number.
        for (; i < n; ++i) {
            const std::int32_t c = (*token)[i];
            const std::int32_t side = c == 'B' || c == 'b'   ? 0
                                      : c == 'L' || c == 'l' ? 1
                                      : c == 'R' || c == 'r' ? 2
                                      : c == 'T' || c == 't' ? 3
                                                             : -1;
            if (side >= 0) {
                marked[side] = anySide = true;
            } else if (c == '*') {
                add = true;
            } else {
                break;
            }
        }
        if (i == n) continue;  // side letters alone change nothing
        // The plus sign is skipped because the character check below would refuse it. It does not
        // mean adding; that is what "*" does.
        if ((*token)[i] == '+') ++i;
        CString number(*token, i, -1);
        for (std::int32_t j = 0; j < number.length(); ++j) {
            const std::int32_t c = number[j];
            if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) {
                const CString narrow = text.narrowCopy();
                char line[CConsole::kLineBytes];
                std::snprintf(line, sizeof line, "Invalid border syntax: '%s' (2)", narrow.c_str());
                CConsole::printAboutObject(line, name);
                // Parsing ends at the bad token. The sides keep what earlier tokens gave them, and
                // the caller goes on to apply those values.
                return;
            }
        }
        double v = number.isEmpty() ? 0.0 : numberFromText(number);
        v *= scale;
        // Rounding happens per token after scaling, before adding: at scale 1.5, "3 *3" gives 5 +
        // 5 = 10, not 9.
        if (round) v = layout::roundHalfAway(v);
        for (int s = 0; s < 4; ++s) {
            if (anySide && !marked[s]) continue;
            sides[s] = add ? sides[s] + v : v;
        }
    }
}

double CViewBasePlacement::parsePercent(const CString& text) {
    // An empty text has no last character to cut off. Otherwise the percent sign is dropped
    // without being checked, so callers test the form first: "50%" gives 0.5.
    if (text.isEmpty()) return 0.0;
    return numberFromText(CString(text, 0, text.length() - 1)) * 0.01;
}

// ---------------------------------------------------------------- attributes

CError* CViewBasePlacement::setAlignment(CAttrValue& value, bool inlineAlignment, bool vertical) {
    if (!mArea) return nullptr;
    const CString& text = value.getString();
    // 2 lies outside the valid results -1, 0 and 1 and stands for "no match". The accepted words
    // depend on the axis, so "left" is an error for a vertical alignment.
    std::int32_t a = 2;
    if (text == "center") {
        a = 0;
    } else if (text == (vertical ? "top" : "left")) {
        a = -1;
    } else if (text == (vertical ? "bottom" : "right")) {
        a = 1;
    }
    if (a == 2) {
        const char* message =
            inlineAlignment
                ? (vertical ? "@qorstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid inline-alignment-v '%1'."
                            : "@qorstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid inline-alignment-h '%1'.")
                : (vertical ? "@qorstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'."
                            : "@qorstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.");
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(), message, text);
    }
    if (inlineAlignment) {
        vertical ? mArea->setInlineAlignmentV(a) : mArea->setInlineAlignmentH(a);
    } else {
        vertical ? mArea->setAlignmentV(a) : mArea->setAlignmentH(a);
    }
    return nullptr;
}

CError* CViewBasePlacement::attrAlignmentH(CAttrValue& value) { return setAlignment(value, false, false); }
CError* CViewBasePlacement::attrAlignmentV(CAttrValue& value) { return setAlignment(value, false, true); }
CError* CViewBasePlacement::attrInlineAlignmentH(CAttrValue& value) { return setAlignment(value, true, false); }
CError* CViewBasePlacement::attrInlineAlignmentV(CAttrValue& value) { return setAlignment(value, true, true); }

CError* CViewBasePlacement::attrCompactWidth(CAttrValue& value) {
    const CString& text = value.getString();
    // "auto" writes nothing, which leaves the area's current compact width program in place.
    if (!mArea || text == "auto") return nullptr;
    const double v = numberFromText(text);
    // Negative numbers become 0, and the area expects pixels, so 120 at a window scale of 1.5 is
    // passed as 180.
    mArea->setCompactWidth((v > 0.0 ? v : 0.0) * windowScale());
    return nullptr;
}

CError* CViewBasePlacement::attrCompactHeight(CAttrValue& value) {
    const CString& text = value.getString();
    // Follows the same rules as attrCompactWidth: "auto" leaves the area alone, negative numbers
    // become 0, and the value is scaled to pixels.
    if (!mArea || text == "auto") return nullptr;
    const double v = numberFromText(text);
    mArea->setCompactHeight((v > 0.0 ? v : 0.0) * windowScale());
    return nullptr;
}

// Axis 0 is the width and 1 the height, as in the area's own size methods. The keywords and the
// percent form have to be tested before the number, because numberFromText would turn them into 0.
// Shares go to the area unscaled, plain numbers as pixels.
CError* CViewBasePlacement::setMinSize(CAttrValue& value, int axis) {
    if (!mArea) return nullptr;
    const CString& text = value.getString();
    if (text == "balanced") {
        axis == 0 ? mArea->setMinWidthBalanced() : mArea->setMinHeightBalanced();
    } else if (text == "compact") {
        axis == 0 ? mArea->setMinWidthCompact() : mArea->setMinHeightCompact();
    } else if (isPercentForm(text)) {
        axis == 0 ? mArea->setMinWidthRatio(parsePercent(text)) : mArea->setMinHeightRatio(parsePercent(text));
    } else {
        const double v = numberFromText(text);
        const double px = (v > 0.0 ? v : 0.0) * windowScale();
        axis == 0 ? mArea->setMinWidth(px) : mArea->setMinHeight(px);
    }
    return nullptr;
}

CError* CViewBasePlacement::setMaxSize(CAttrValue& value, int axis) {
    if (!mArea) return nullptr;
    const CString& text = value.getString();
    // A maximum is either a share or a pixel size. As with the minimum, a negative number is
    // raised to 0 before scaling.
    if (isPercentForm(text)) {
        axis == 0 ? mArea->setMaxWidthRatio(parsePercent(text)) : mArea->setMaxHeightRatio(parsePercent(text));
    } else {
        const double v = numberFromText(text);
        const double px = (v > 0.0 ? v : 0.0) * windowScale();
        axis == 0 ? mArea->setMaxWidth(px) : mArea->setMaxHeight(px);
    }
    return nullptr;
}

CError* CViewBasePlacement::attrMinWidth(CAttrValue& value) { return setMinSize(value, 0); }
CError* CViewBasePlacement::attrMinHeight(CAttrValue& value) { return setMinSize(value, 1); }
CError* CViewBasePlacement::attrMaxWidth(CAttrValue& value) { return setMaxSize(value, 0); }
CError* CViewBasePlacement::attrMaxHeight(CAttrValue& value) { return setMaxSize(value, 1); }

// An inline view's size counts towards the compact size of its parent, so a size taken from the
// parent could feed back into itself. Such a view is docked instead: at the top when its width is
// concerned, at the left for its height. Other placements stay as they are.
CError* CViewBasePlacement::turnInlineToDocked(int axis) {
    if (getAttrString("placement") != "inline") return nullptr;
    CError* error = setAttribute("placement", axis == 0 ? "top" : "left", true);
    return error ? located(error) : nullptr;
}

CError* CViewBasePlacement::setSize(CAttrValue& value, int axis) {
    // A matched view takes its size from the target, so its own width and height attributes are
    // ignored meanwhile.
    if (!mArea || mArea->placement == CViewArea::kMatch) return nullptr;
    const CString& text = value.getString();
    if (text.isEmpty()) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           axis == 0 ? "@qorstr_CViewBasePlacement_attrWidth_EmptyWidth Width cannot be empty."
                                     : "@qorstr_CViewBasePlacement_attrHeight_EmptyHeight Height cannot be empty.");
    }
    // The first letter selects the group of keywords to compare. An unknown word starting with f,
    // c or b leaves the branches and reaches the error at the end, while any other start is read
    // as a percentage or a number. The empty check above makes this access valid.
    const std::int32_t first = text[0];
    if (first == 'f') {
        if (text == "full-simple") {
            if (CError* error = turnInlineToDocked(axis)) return error;
            axis == 0 ? mArea->setWidthFullSimple() : mArea->setHeightFullSimple();
            return nullptr;
        }
    } else if (first == 'c') {
        if (text == "compact") {
            axis == 0 ? mArea->setWidthCompact() : mArea->setHeightCompact();
            return nullptr;
        }
        // "compact 50%" splits into two pieces and gives a share of 0.5. A blank inside the
        // number, as in "compact 5 0%", gives three pieces and is refused; by then an inline
        // placement has already been changed.
        if (CSystem::matchWildcard(text, "compact *%")) {
            if (CError* error = turnInlineToDocked(axis)) return error;
            CStringList pieces;
            text.split(pieces, ' ', false, true);
            if (pieces.count() != 2) {
                return CError::add(
                    nullptr, QOR_ERR_LOC, getFullName(),
                    axis == 0 ? "@qorstr_CViewBasePlacement_attrWidth_BadCompactWidth Invalid compact width syntax '%1'."
                              : "@qorstr_CViewBasePlacement_attrWidth_BadCompactHeight Invalid compact height syntax '%1'.",
                    text);
            }
            const double r = parsePercent(*pieces[1]);
            axis == 0 ? mArea->setWidthCompactPercent(r) : mArea->setHeightCompactPercent(r);
            return nullptr;
        }
    } else if (first == 'b') {
        if (text == "balanced") {
            axis == 0 ? mArea->setWidthBalanced() : mArea->setHeightBalanced();
            return nullptr;
        }
    } else {
        if (isPercentForm(text)) {
            axis == 0 ? mArea->setWidthRatio(parsePercent(text)) : mArea->setHeightRatio(parsePercent(text));
        } else {
            // Unlike the minimum and maximum, a fixed size is passed on without raising negative
            // numbers to 0.
            const double px = numberFromText(text) * windowScale();
            axis == 0 ? mArea->setFixedWidth(px) : mArea->setFixedHeight(px);
        }
        return nullptr;
    }
    // The height handler reports with the width's message.
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                       "@qorstr_CViewBasePlacement_attrWidth_BadWidth Invalid width syntax '%1'.", text);
}

CError* CViewBasePlacement::attrWidth(CAttrValue& value) { return setSize(value, 0); }
CError* CViewBasePlacement::attrHeight(CAttrValue& value) { return setSize(value, 1); }

CError* CViewBasePlacement::attrPlacement(CAttrValue& value) {
    // The root has no parent to be placed in, so the attribute has no effect there.
    if (!mArea || !mParentView) return nullptr;
    // The order follows the Placement enum from kInline on, so a name's index plus one is its enum
    // value: "full" at index 1 becomes kFull, which is 2. A new placement has to be added at the
    // same position in both, and the loop's limit raised.
    static const char* const kNames[] = {"inline",         "full",  "top",        "bottom",     "left",      "right",
                                         "overlay",        "window-overlay", "match", "scroller-h", "scroller-v",
                                         "scroller-p"};
    const CString& text = value.getString();
    for (std::int32_t kind = 1; kind <= 12; ++kind) {
        if (text != kNames[kind - 1]) continue;
        if (kind == CViewArea::kMatch) {
            // "placement-match" must already name a view with an area when "match" is applied. The
            // target is set before the placement, so an invalid one returns with the old placement
            // still in force.
            auto* target = dynamic_cast<CViewBasePlacement*>(findObject(getAttrString("placement-match")));
            if (!target || !target->mArea) {
                return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                                   "@qorstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.",
                                   getAttrString("placement-match"));
            }
            mArea->setMatchTarget(target->mArea);
        }
        mArea->setPlacement(kind);
        return nullptr;
    }
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                       "@qorstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.", text);
}

CError* CViewBasePlacement::attrInnerBorder(CAttrValue& value) {
    if (!mArea) return nullptr;
    double s[4];
    // Inner borders are passed in unscaled units, because their setters tell the area that the
    // argument is not in pixels.
    parseBorder(value.getString(), s, false, 1.0, getFullName());
    mArea->setInnerBorderBottom(s[0]);
    mArea->setInnerBorderLeft(s[1]);
    mArea->setInnerBorderRight(s[2]);
    mArea->setInnerBorderTop(s[3]);
    return nullptr;
}

CError* CViewBasePlacement::attrOuterBorder(CAttrValue& value) {
    if (!mArea) return nullptr;
    double s[4];
    // Outer border setters take pixels, so scaling and rounding happen in the parser: 3 at a
    // window scale of 1.5 is 4.5 and becomes 5.
    parseBorder(value.getString(), s, true, windowScale(), getFullName());
    mArea->setOuterBorderBottom(s[0]);
    mArea->setOuterBorderLeft(s[1]);
    mArea->setOuterBorderRight(s[2]);
    mArea->setOuterBorderTop(s[3]);
    return nullptr;
}

CError* CViewBasePlacement::attrSpread(CAttrValue& value) {
    if (!mArea) return nullptr;
    double s[4];
    // Spread is scaled to pixels but not rounded, so fractions survive.
    parseBorder(value.getString(), s, false, windowScale(), getFullName());
    mArea->setSpreadLeft(s[1]);
    mArea->setSpreadRight(s[2]);
    mArea->setSpreadTop(s[3]);
    mArea->setSpreadBottom(s[0]);
    return nullptr;
}

CError* CViewBasePlacement::attrOpaqueBorder(CAttrValue& value) {
    if (!mArea) return nullptr;
    const CString& text = value.getString();
    // An empty text switches the opaque border off, whereas "0" keeps it on with zero widths.
    if (text.isEmpty()) {
        mArea->setOpaqueBorder(false, 0, 0, 0, 0);
        return nullptr;
    }
    double s[4];
    parseBorder(text, s, false, 1.0, getFullName());
    // The area takes left, top, right, bottom while the parser delivers bottom, left, right, top,
    // hence the shuffled indices.
    mArea->setOpaqueBorder(true, s[1], s[3], s[2], s[0]);
    return nullptr;
}

CError* CViewBasePlacement::attrOffsetX(CAttrValue& value) {
    // Offsets and ratios go to the area as given, with no window scale applied in this layer.
    if (mArea) mArea->setOffsetX(value.getDouble(0.0));
    return nullptr;
}
CError* CViewBasePlacement::attrOffsetY(CAttrValue& value) {
    if (mArea) mArea->setOffsetY(value.getDouble(0.0));
    return nullptr;
}
CError* CViewBasePlacement::attrRatioX(CAttrValue& value) {
    if (mArea) mArea->setRatioX(value.getDouble(1.0));
    return nullptr;
}
CError* CViewBasePlacement::attrRatioY(CAttrValue& value) {
    if (mArea) mArea->setRatioY(value.getDouble(1.0));
    return nullptr;
}
CError* CViewBasePlacement::attrMinRatioX(CAttrValue& value) {
    // The fallback equals the area's initial minimum ratio, so an unusable value leads back to the
    // default.
    if (mArea) mArea->setMinRatioX(value.getDouble(1e-4));
    return nullptr;
}
CError* CViewBasePlacement::attrMinRatioY(CAttrValue& value) {
    if (mArea) mArea->setMinRatioY(value.getDouble(1e-4));
    return nullptr;
}
CError* CViewBasePlacement::attrScrollerWidth(CAttrValue& value) {
    // Scroller sizes are given in units, and the area's setter receives them in pixels, as with
    // the other sizes.
    if (mArea) mArea->setScrollerWidth(value.getDouble(0.0) * windowScale());
    return nullptr;
}
CError* CViewBasePlacement::attrScrollerHeight(CAttrValue& value) {
    if (mArea) mArea->setScrollerHeight(value.getDouble(0.0) * windowScale());
    return nullptr;
}
CError* CViewBasePlacement::attrIsInlineVertical(CAttrValue& value) {
    if (mArea) mArea->setInlineVertical(value.getBool(false));
    return nullptr;
}
CError* CViewBasePlacement::attrIsNewInlineRow(CAttrValue& value) {
    if (mArea) mArea->setNewInlineRow(value.getBool(false));
    return nullptr;
}

CError* CViewBasePlacement::attrIsDisabled(CAttrValue& value) {
    CError* error = setDisabled(value.getBool(false));
    return error ? located(error) : nullptr;
}

CError* CViewBasePlacement::attrIsHidden(CAttrValue& value) {
    if (!mArea) return nullptr;
    const bool hidden = value.getBool(false);
    // The two flags are opposites, so they differ exactly when the view already is in the
    // requested state.
    if (hidden != mArea->isVisible) return nullptr;
    // Has to come before setVisible, while the area still counts as visible. It passes the root's
    // whole rectangle and is limited to hiding views that are not dynamic.
    if (hidden && !mDynamic && mRootView) mRootView->invalidateSectors(mRootView->mArea->totalRect, this);
    mArea->setVisible(!hidden);
    // Hiding or showing a view can change what lies under the mouse, so the hover is looked up
    // again unless "is-weak-hide" opts out.
    if (getAttrBool("is-weak-hide")) return nullptr;
    CError* error = refreshHover();
    return error ? located(error) : nullptr;
}

CError* CViewBasePlacement::attrIsVisible(CAttrValue& value) {
    const bool visible = value.getBool(false);
    // Writes the opposite value to "is-hidden" instead of touching the area, so one attribute and
    // its handler decide about visibility.
    CError* error = setAttrInt("is-hidden", visible ? 0 : 1, true);
    return error ? located(error) : nullptr;
}

CError* CViewBasePlacement::attrOpacity(CAttrValue& value) {
    const CString& text = value.getString();
    // "50%" and "0.5" mean the same here. The result is limited to 0 to 1, so "150%" counts as
    // fully opaque.
    const double v = isPercentForm(text) ? parsePercent(text) : numberFromText(text);
    setOpacity(clamp01(v));
    return nullptr;
}

CError* CViewBasePlacement::attrDrawOpacity(CAttrValue& value) {
    // Takes a plain number, with 1 as the fallback, and limits it to the same range as the
    // opacity.
    setDrawOpacity(clamp01(value.getDouble(1.0)));
    return nullptr;
}

// ---------------------------------------------------------------- handler table

void CViewBasePlacement::initHandlerTable(CHandlerTable* table) {
    // The base object's handlers go into the same table first. Each entry below ties an attribute
    // name to the method that receives its value, so an attribute without an entry here or in
    // another layer does not reach the area.
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "alignment-h", CViewBasePlacement, attrAlignmentH);
    QOR_ATTR_HANDLER(table, "alignment-v", CViewBasePlacement, attrAlignmentV);
    QOR_ATTR_HANDLER(table, "compact-width", CViewBasePlacement, attrCompactWidth);
    QOR_ATTR_HANDLER(table, "compact-height", CViewBasePlacement, attrCompactHeight);
    QOR_ATTR_HANDLER(table, "draw-opacity", CViewBasePlacement, attrDrawOpacity);
    QOR_ATTR_HANDLER(table, "inline-alignment-h", CViewBasePlacement, attrInlineAlignmentH);
    QOR_ATTR_HANDLER(table, "inline-alignment-v", CViewBasePlacement, attrInlineAlignmentV);
    QOR_ATTR_HANDLER(table, "inner-border", CViewBasePlacement, attrInnerBorder);
    QOR_ATTR_HANDLER(table, "is-disabled", CViewBasePlacement, attrIsDisabled);
    QOR_ATTR_HANDLER(table, "is-hidden", CViewBasePlacement, attrIsHidden);
    QOR_ATTR_HANDLER(table, "is-inline-vertical", CViewBasePlacement, attrIsInlineVertical);
    QOR_ATTR_HANDLER(table, "is-new-inline-row", CViewBasePlacement, attrIsNewInlineRow);
    QOR_ATTR_HANDLER(table, "is-visible", CViewBasePlacement, attrIsVisible);
    QOR_ATTR_HANDLER(table, "max-width", CViewBasePlacement, attrMaxWidth);
    QOR_ATTR_HANDLER(table, "max-height", CViewBasePlacement, attrMaxHeight);
    QOR_ATTR_HANDLER(table, "min-ratio-x", CViewBasePlacement, attrMinRatioX);
    QOR_ATTR_HANDLER(table, "min-ratio-y", CViewBasePlacement, attrMinRatioY);
    QOR_ATTR_HANDLER(table, "min-width", CViewBasePlacement, attrMinWidth);
    QOR_ATTR_HANDLER(table, "min-height", CViewBasePlacement, attrMinHeight);
    QOR_ATTR_HANDLER(table, "offset-x", CViewBasePlacement, attrOffsetX);
    QOR_ATTR_HANDLER(table, "offset-y", CViewBasePlacement, attrOffsetY);
    QOR_ATTR_HANDLER(table, "opacity", CViewBasePlacement, attrOpacity);
    QOR_ATTR_HANDLER(table, "opaque-border", CViewBasePlacement, attrOpaqueBorder);
    QOR_ATTR_HANDLER(table, "outer-border", CViewBasePlacement, attrOuterBorder);
    QOR_ATTR_HANDLER(table, "placement", CViewBasePlacement, attrPlacement);
    QOR_ATTR_HANDLER(table, "ratio-x", CViewBasePlacement, attrRatioX);
    QOR_ATTR_HANDLER(table, "ratio-y", CViewBasePlacement, attrRatioY);
    QOR_ATTR_HANDLER(table, "scroller-width", CViewBasePlacement, attrScrollerWidth);
    QOR_ATTR_HANDLER(table, "scroller-height", CViewBasePlacement, attrScrollerHeight);
    QOR_ATTR_HANDLER(table, "spread", CViewBasePlacement, attrSpread);
    QOR_ATTR_HANDLER(table, "width", CViewBasePlacement, attrWidth);
    QOR_ATTR_HANDLER(table, "height", CViewBasePlacement, attrHeight);
}

}  // namespace qor

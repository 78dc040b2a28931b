/*
 * Computes where each area of a view tree lies by compiling layout rules into small postfix
 * programs that a shared context evaluates. Setters install programs on the area or queue it or
 * its parent for layout. layoutView then gives the children their position, slot and offered-size
 * programs. runLayoutPass drives the order: queued layouts, then clip and total rectangles,
 * reported to the update handler, then post-layout handlers, repeating while work remains, up to a
 * fixed number of rounds. The root creates and frees the context and scale record its descendants
 * point at.
 */
#include "UI/CViewArea.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "Core/CClassicLocale.h"
#include "Core/CConsole.h"
#include "Core/CQorMemAllocator.h"
#include "Core/QorMath.h"
#include "UI/CViewAreaUpdateHandler.h"
#include "UI/LayoutMath.h"

namespace qor {

namespace {

using Op = CLayoutContext::Opcode;

// Points the values of variables a non-scrollable area lacks at a fixed zero.
const double kNoValue = 0.0;

// Both range tests lean on the order of the placement enumerators, as does the child count in
// layoutView.
bool isDocked(std::int32_t kind) { return kind >= CViewArea::kFull && kind <= CViewArea::kRight; }
bool isFree(std::int32_t kind) { return kind >= CViewArea::kOverlay && kind <= CViewArea::kScrollerP; }
// Balanced and percentage sizes follow the parent, so they never make it grow.
bool followsParent(std::int32_t mode) { return mode == CViewArea::kModeBalanced || mode == CViewArea::kModePercent; }

// Shrinks k to its overlap with r. Edges that only touch count as no overlap, and then just the
// size is zeroed while x and y stay. For example {0,0,10,10} with {5,5,10,10} gives {5,5,5,5}, but
// with a rectangle starting at x 10 it keeps (0,0) with size 0.
void intersect(CViewRect& k, const CViewRect& r) {
    const double x = k.x > r.x ? k.x : r.x;
    const double xe = r.x + r.w < k.x + k.w ? r.x + r.w : k.x + k.w;
    const double w = xe - x;
    if (w > 0.0) {
        const double y = k.y > r.y ? k.y : r.y;
        const double ye = r.y + r.h < k.y + k.h ? r.y + r.h : k.y + k.h;
        const double h = ye - y;
        if (h > 0.0) {
            k = {x, y, w, h};
            return;
        }
    }
    k.w = 0.0;
    k.h = 0.0;
}

}  // namespace

// A value program under construction, in postfix order.
class CViewArea::Builder {
public:
    explicit Builder(CLayoutContext* c) : ctx(c) {}
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    Builder& k(double x) {
        words.append(Op::kConst);
        words.append(ctx->internConstant(x));
        return *this;
    }
    // A variable the area lacks compiles to the constant 0, so formulas can name scroll variables
    // without asking whether the area scrolls.
    Builder& v(const CViewArea* a, std::int32_t var) {
        if (!a->hasVar(var)) return k(0.0);
        return index(a->mVarIndex[var]);
    }
    Builder& index(std::int32_t i) {
        words.append(Op::kVar);
        words.append(i);
        return *this;
    }
    Builder& op(std::int32_t o) {
        words.append(o);
        return *this;
    }
    Builder& add(const CPoolList<std::int32_t>& e) {
        for (std::int32_t w : e) words.append(w);
        return *this;
    }
    Builder& add(const Builder& b) { return add(b.words); }
    void assign(const CPoolList<std::int32_t>& e) {
        words.clear();
        add(e);
    }
    void assign(const Builder& b) { assign(b.words); }
    // Appends a maximum: the first value stands alone, later ones chain
    // binary maxima so the stack never holds more than two of them.
    void joinMax(bool& first) {
        if (!first) op(Op::kMax2);
        first = false;
    }
    void joinSum(bool& first) {
        if (!first) op(Op::kAdd);
        first = false;
    }

    CLayoutContext* ctx;
    CPoolList<std::int32_t> words;
};

struct CViewArea::Axis {
    std::int32_t pos, size, ibStart, ibEnd, obStart, obEnd, compact, min, max, slotPos, slotSize, offered, scrollPos,
        ratio, scroller;
};

namespace {
// The columns must keep the order of the members of Axis, because axisOf copies them by position.
const CViewArea::Var kAxisVars[2][15] = {
    {CViewArea::kAreaX, CViewArea::kAreaWidth, CViewArea::kInnerBorderLeft, CViewArea::kInnerBorderRight,
     CViewArea::kOuterBorderLeft, CViewArea::kOuterBorderRight, CViewArea::kCompactWidth, CViewArea::kMinWidth,
     CViewArea::kMaxWidth, CViewArea::kSlotX, CViewArea::kSlotWidth, CViewArea::kOfferedWidth, CViewArea::kScrollPosX,
     CViewArea::kVisibleRatioX, CViewArea::kScrollerWidth},
    {CViewArea::kAreaY, CViewArea::kAreaHeight, CViewArea::kInnerBorderTop, CViewArea::kInnerBorderBottom,
     CViewArea::kOuterBorderTop, CViewArea::kOuterBorderBottom, CViewArea::kCompactHeight, CViewArea::kMinHeight,
     CViewArea::kMaxHeight, CViewArea::kSlotY, CViewArea::kSlotHeight, CViewArea::kOfferedHeight,
     CViewArea::kScrollPosY, CViewArea::kVisibleRatioY, CViewArea::kScrollerHeight},
};

CViewArea::Axis axisOf(int axis) {
    const CViewArea::Var* a = kAxisVars[axis];
    return {a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14]};
}

std::int32_t sizeMode(const CViewArea* a, int axis) { return axis == 0 ? a->sizeModeX : a->sizeModeY; }
}  // namespace

struct CViewArea::OwnSizes {
    CPoolList<std::int32_t> programs[2];  // width, height; empty when none
};

// ---------------------------------------------------------------- life cycle

CViewArea::CViewArea(CViewAreaUpdateHandler* handler, CViewArea* parentArea, bool scrollable)
    : updateHandler(handler), parent(parentArea), isScrollable(scrollable) {
    // A child borrows the root's context, scale record and scale variables, so a scale change
    // reaches the whole tree through one place. The parent is queued because its layoutView writes
    // the child's position programs.
    if (parent) {
        root = parent->root;
        scaleRecord = parent->scaleRecord;
        context = parent->context;
        mWindowScaleIndex = root->mWindowScaleIndex;
        mPixelScaleIndex = root->mPixelScaleIndex;
        mWindowScaleValue = root->mWindowScaleValue;
        mPixelScaleValue = root->mPixelScaleValue;
        parent->children.append(this);
        queueLayoutOf(parent);
        isInScroller = parent->isInScroller;
        isActive = parent->isActive;
    } else {
        placement = kFull;
        root = this;
        scaleRecord = new (CQorMemAllocator::alloc(sizeof(ScaleRecord))) ScaleRecord();
        context = new CLayoutContext();
        CLayoutContext::Variable* e = nullptr;
        mWindowScaleIndex = context->allocVariable(this, e);
        mWindowScaleValue = &e->value;
        mPixelScaleIndex = context->allocVariable(this, e);
        mPixelScaleValue = &e->value;
        context->setValue(mWindowScaleIndex, 1.0);
        context->setValue(mPixelScaleIndex, 1.0);
    }
    for (std::int32_t i = 0; i < kVarCount; ++i) {
        // Index -1 marks a variable this area does not have. Its value pointer goes to the shared
        // zero, which may be read but must not be written through.
        if (hasVar(i)) {
            CLayoutContext::Variable* e = nullptr;
            mVarIndex[i] = context->allocVariable(this, e);
            mValues[i] = &e->value;
        } else {
            mVarIndex[i] = -1;
            mValues[i] = const_cast<double*>(&kNoValue);
        }
    }
    setScaledConstant(kMaxWidth, true, true, 999999.0);
    setScaledConstant(kMaxHeight, true, true, 999999.0);
    if (isScrollable) {
        // A ratio of 1 makes the content exactly as large as the visible part, so nothing scrolls
        // until a smaller ratio is set.
        context->setValue(mVarIndex[kVisibleRatioX], minRatioX > 1.0 ? minRatioX : 1.0);
        context->setValue(mVarIndex[kVisibleRatioY], minRatioY > 1.0 ? minRatioY : 1.0);
    }
}

CViewArea::~CViewArea() {
    // Before leaving the queues: the matchers' changes may queue this area.
    while (mFirstMatcher) mFirstMatcher->setMatchTarget(nullptr);
    unlinkFromMatchTarget();
    dropOwnSizes();
    // During a pass the area may still wait in a batch that runPassLevel is emptying; it is taken
    // out here so the loop does not reach a destroyed area.
    for (CAreaQueue* batch : {layoutBatch, postLayoutBatch, areaChangeBatch}) {
        if (batch) batch->removeAt(batch->indexOf(this));
    }
    layoutBatch = postLayoutBatch = areaChangeBatch = nullptr;
    context->removeObject(this);
    if (parent) {
        parent->children.removeAt(parent->children.indexOf(this));
        queueLayoutOf(parent);
    }
    releaseInlineRows();
    for (std::int32_t i = 0; i < kVarCount; ++i) {
        if (mVarIndex[i] >= 0) context->freeVariable(mVarIndex[i]);
    }
    if (!parent) {
        delete context;
        CQorMemAllocator::free(scaleRecord);
    }
    // Children keep pointing at this area only if their views outlive it,
    // which a view tree never does.
    for (CViewArea* c : children) c->parent = nullptr;
}

// An area still in the running layout batch gets its layoutView later in that pass, so queueing it
// again would only repeat the work.
void CViewArea::queueLayoutOf(CViewArea* area) {
    if (!area->layoutBatch) context->queueLayout(area);
}

void CViewArea::setWindowScale(double windowScale, double pixelScale) {
    scaleRecord->windowScale = windowScale;
    scaleRecord->invWindowScale = windowScale != 0.0 ? 1.0 / windowScale : 0.0;
    scaleRecord->pixelScale = pixelScale;
    scaleRecord->invPixelScale = pixelScale != 0.0 ? 1.0 / pixelScale : 0.0;
    context->setValue(mWindowScaleIndex, windowScale);
    context->setValue(mPixelScaleIndex, pixelScale);
}

void CViewArea::dumpGeometry(const CString& prefix) {
    const CString p = prefix.narrowCopy();
    const char* s = p.c_str();
    char line[CConsole::kLineBytes];
    const CClassicLocale classic;
    // The lines carry their own line feed.
    std::snprintf(line, sizeof line, "%s* COMPACT-SIZE: %.1f %.1f (AUTO %i %i)\n", s, get(kCompactWidth),
                  get(kCompactHeight), isAutoCompactX ? 1 : 0, isAutoCompactY ? 1 : 0);
    CConsole::print(line, false);
    std::snprintf(line, sizeof line, "%s* CLIP-AREA: %.1f %.1f %.1f %.1f\n", s, get(kAreaX), get(kAreaY),
                  get(kAreaWidth), get(kAreaHeight));
    CConsole::print(line, false);
    std::snprintf(line, sizeof line, "%s* INNER-BORDER: %.1f %.1f %.1f %.1f\n", s, get(kInnerBorderTop),
                  get(kInnerBorderRight), get(kInnerBorderBottom), get(kInnerBorderLeft));
    CConsole::print(line, false);
    std::snprintf(line, sizeof line, "%s* OUTER-BORDER: %.1f %.1f %.1f %.1f\n", s, get(kOuterBorderTop),
                  get(kOuterBorderRight), get(kOuterBorderBottom), get(kOuterBorderLeft));
    CConsole::print(line, false);
    std::snprintf(line, sizeof line, "%s* PLACEMENT: %.1f %.1f %.1f %.1f | %.1f %.1f\n", s, get(kSlotX), get(kSlotY),
                  get(kSlotWidth), get(kSlotHeight), get(kOfferedWidth), get(kOfferedHeight));
    CConsole::print(line, false);
}

// ---------------------------------------------------------------- setters

void CViewArea::install(std::int32_t var, const Builder& b) { context->setProgram(mVarIndex[var], b.words); }

// link points at the pointer that leads to this area, first the list head and then an
// mNextMatcher, so head and middle are removed alike. The walk has no null test: it relies on the
// area being in the list whenever matchTarget is set.
void CViewArea::unlinkFromMatchTarget() {
    if (!matchTarget) return;
    CViewArea** link = &matchTarget->mFirstMatcher;
    while (*link != this) link = &(*link)->mNextMatcher;
    *link = mNextMatcher;
    mNextMatcher = nullptr;
    matchTarget = nullptr;
}

// Size setters install through here; while mOwnSizes exists the program goes into it, and
// restoreOwnSizes brings it in later.
void CViewArea::installSize(int axis, const Builder& b) {
    if (!mOwnSizes) {
        install(axis == 0 ? kAreaWidth : kAreaHeight, b);
        return;
    }
    // The target's size holds until the area stops following it.
    mOwnSizes->programs[axis].clear();
    for (std::int32_t w : b.words) mOwnSizes->programs[axis].append(w);
}

// Only the first call copies the current programs. On later layouts the installed programs already
// read the target, and copying them would lose the area's own sizes.
void CViewArea::installMatchSizes() {
    if (!mOwnSizes) {
        mOwnSizes = new (CQorMemAllocator::alloc(sizeof(OwnSizes))) OwnSizes();
        for (int axis = 0; axis < 2; ++axis) {
            const CLayoutContext::Variable& e = context->entry(mVarIndex[axis == 0 ? kAreaWidth : kAreaHeight]);
            for (std::int32_t w : e.program) mOwnSizes->programs[axis].append(w);
        }
    }
    install(kAreaWidth, Builder(context).v(matchTarget, kAreaWidth));
    install(kAreaHeight, Builder(context).v(matchTarget, kAreaHeight));
}

void CViewArea::restoreOwnSizes() {
    if (!mOwnSizes) return;
    for (int axis = 0; axis < 2; ++axis) {
        const std::int32_t index = mVarIndex[axis == 0 ? kAreaWidth : kAreaHeight];
        // Without a rule of its own the size stays where it is, like the position.
        if (mOwnSizes->programs[axis].count > 0) {
            context->setProgram(index, mOwnSizes->programs[axis]);
        } else {
            context->clearProgram(index);
        }
    }
    dropOwnSizes();
}

void CViewArea::dropOwnSizes() {
    if (!mOwnSizes) return;
    mOwnSizes->~OwnSizes();
    CQorMemAllocator::free(mOwnSizes);
    mOwnSizes = nullptr;
}

// The constant is kept in unscaled units and multiplied by the scale variable, so it follows later
// scale changes. With pixelArg and scale 1.5, 150 pixels become 100 units; the program then yields
// 150, and 200 once the scale is 2.
void CViewArea::setScaledConstant(std::int32_t var, bool round, bool pixelArg, double x) {
    // Written as a negated test so that NaN ends here together with zero.
    if (!(std::fabs(x) > layout::kEpsilon * std::fabs(x))) {
        context->setValue(mVarIndex[var], 0.0);
        return;
    }
    const double units = pixelArg ? x / windowScaleValue() : x;
    Builder b(context);
    b.k(units).index(mWindowScaleIndex).op(Op::kMul);
    if (round) b.op(Op::kRound);
    install(var, b);
}

void CViewArea::setCompactWidth(double x) {
    // Inline children's compact shares no longer feed back: the next
    // layout gives them back.
    if (isAutoCompactX) queueLayoutOf(this);
    // layoutView compiles a compact size only while this flag is set, so clearing it keeps the
    // given width from being overwritten.
    isAutoCompactX = false;
    setScaledConstant(kCompactWidth, true, true, x > 0.0 ? x : 0.0);
}
void CViewArea::setCompactHeight(double x) {
    if (isAutoCompactY) queueLayoutOf(this);
    isAutoCompactY = false;
    setScaledConstant(kCompactHeight, true, true, x > 0.0 ? x : 0.0);
}
void CViewArea::setMinWidth(double x) {
    minModeX = kModeFixed;
    setScaledConstant(kMinWidth, true, true, x > 0.0 ? x : 0.0);
}
void CViewArea::setMinHeight(double x) {
    minModeY = kModeFixed;
    setScaledConstant(kMinHeight, true, true, x > 0.0 ? x : 0.0);
}
void CViewArea::setMaxWidth(double x) {
    maxModeX = kModeFixed;
    setScaledConstant(kMaxWidth, true, true, x > 0.0 ? x : 0.0);
}
void CViewArea::setMaxHeight(double x) {
    maxModeY = kModeFixed;
    setScaledConstant(kMaxHeight, true, true, x > 0.0 ? x : 0.0);
}
// A non-scrollable area has no scroller variables to install into, so the call does nothing there.
// The offset and ratio setters below make the same test.
void CViewArea::setScrollerWidth(double x) {
    if (isScrollable) setScaledConstant(kScrollerWidth, true, true, x);
}
void CViewArea::setScrollerHeight(double x) {
    if (isScrollable) setScaledConstant(kScrollerHeight, true, true, x);
}

// The offset is a fraction of the content's size, not pixels: compileContentBox multiplies it by
// (size - scroller) / ratio. With 200 pixels visible and ratio 0.25 the content is 800, and an
// offset of 0.5 moves it by 400.
void CViewArea::setOffsetX(double x) {
    if (isScrollable) context->setValue(mVarIndex[kScrollPosX], x);
}
void CViewArea::setOffsetY(double x) {
    if (isScrollable) context->setValue(mVarIndex[kScrollPosY], x);
}
void CViewArea::setRatioX(double x) {
    if (isScrollable) context->setValue(mVarIndex[kVisibleRatioX], x > minRatioX ? x : minRatioX);
}
void CViewArea::setRatioY(double x) {
    if (isScrollable) context->setValue(mVarIndex[kVisibleRatioY], x > minRatioY ? x : minRatioY);
}
// The content box divides by the ratio, so its minimum is held at 1e-4 or more. A ratio already
// set is left alone; the new minimum counts from the next setRatioX.
void CViewArea::setMinRatioX(double x) {
    const double r = clamp01(x);
    minRatioX = r > 1e-4 ? r : 1e-4;
}
void CViewArea::setMinRatioY(double x) {
    const double r = clamp01(x);
    minRatioY = r > 1e-4 ? r : 1e-4;
}

// The parent reads a child's alignment while compiling its position, so the parent is queued. The
// inline alignments further down concern this area's own children and queue the area itself.
void CViewArea::setAlignmentH(std::int32_t a) {
    if (a == alignmentH) return;
    alignmentH = a;
    if (parent) queueLayoutOf(parent);
}
void CViewArea::setAlignmentV(std::int32_t a) {
    if (a == alignmentV) return;
    alignmentV = a;
    if (parent) queueLayoutOf(parent);
}
void CViewArea::setInlineAlignmentH(std::int32_t a) {
    inlineAlignmentH = a;
    queueLayoutOf(this);
}
void CViewArea::setInlineAlignmentV(std::int32_t a) {
    inlineAlignmentV = a;
    queueLayoutOf(this);
}
void CViewArea::setInlineVertical(bool on) {
    isInlineVertical = on;
    queueLayoutOf(this);
}
void CViewArea::setNewInlineRow(bool on) {
    isNewInlineRow = on;
    if (parent) queueLayoutOf(parent);
}

void CViewArea::setPlacement(std::int32_t kind) {
    if (!parent) return;
    placement = kind;
    if (kind >= kScrollerH && kind <= kScrollerP) {
        isInScroller = true;
        if (!parent->isScrollable) {
            CConsole::printLine("Invalid placement %i, parent view does not support scrolling", static_cast<int>(kind));
            placement = kInline;
        }
    }
    if (kind == kFull) isAutoCompactX = false;
    queueLayoutOf(parent);
}

// Sides are stored as bottom, left, right, top, the order spread uses too, not the order of the
// parameters. applyOpaqueBorder relies on it.
void CViewArea::setOpaqueBorder(bool on, double left, double top, double right, double bottom) {
    hasOpaqueBorder = on;
    opaqueBorder[0] = bottom;
    opaqueBorder[1] = left;
    opaqueBorder[2] = right;
    opaqueBorder[3] = top;
}

// Stored in units so the spread grows with the scale: 6 pixels at scale 2 are kept as 3, and
// updateAreaRects turns them into 9 at scale 3.
void CViewArea::setSpread(std::int32_t side, double pixels) {
    spread[side] = pixels / windowScaleValue();
    context->queueAreaUpdate(this);
}

// Level 0 clips by the ancestors from the parent up, a positive level skips that many of the
// nearest ones, -1 clips by scrollable ancestors and -2 by the window alone. hasUnclipLevel makes
// updateAreaRects report even when the rectangles come out equal.
void CViewArea::setUnclipLevel(std::int32_t level) {
    unclipLevel = level;
    hasUnclipLevel = true;
    context->queueAreaUpdate(this);
}

void CViewArea::queueForcedUpdate() {
    hasUnclipLevel = true;
    if (context) context->queueAreaUpdate(this);
}

void CViewArea::setVisible(bool visible) {
    if (!parent) return;
    isVisible = visible;
    updateVisibility();
}

// isActive joins the area's own visibility with the parent's active state. A child depends on
// nothing else, so an unchanged result ends the descent, and a hidden child stays inactive when
// its parent comes back.
void CViewArea::updateVisibility() {
    const bool a = (!parent || parent->isActive) ? isVisible : false;
    if (a == isActive) return;
    isActive = a;
    for (CViewArea* c : children) c->updateVisibility();
    // Rows, counts and compact sizes of the parent skip inactive children, so it must lay out
    // anew.
    if (parent) queueLayoutOf(parent);
}

// The old target's list is left before the new one is joined, because the single mNextMatcher link
// allows one list at a time. The target's sizes are installed later, when the parent compiles its
// kMatch children.
void CViewArea::setMatchTarget(CViewArea* target) {
    if (target != matchTarget) {
        unlinkFromMatchTarget();
        matchTarget = target;
        if (target) {
            mNextMatcher = target->mFirstMatcher;
            target->mFirstMatcher = this;
        }
        // Undone now, so no size program is left reading a target that goes away.
        restoreOwnSizes();
    }
    if (parent) queueLayoutOf(parent);
}

// Sizes. Each program ends clamped to the minimum and maximum of the axis.

void CViewArea::setSizeBalanced(int axis) {
    const Axis a = axisOf(axis);
    Builder b(context);
    if (parent) {
        // An equal part of the offer less the outer borders: 300 offered to 3 active children with
        // borders of 5 and 5 gives 90. The count can be 0, as for an overlay without inline or
        // docked siblings, hence kSafeDiv and its extra operand.
        b.v(this, a.offered).v(parent, kActiveChildCount).v(this, a.offered).op(Op::kSafeDiv);
        b.v(this, a.obStart).op(Op::kSub).v(this, a.obEnd).op(Op::kSub);
    } else {
        b.k(0.0);
    }
    b.v(this, a.min).v(this, a.max).op(Op::kClamp).op(Op::kRound);
    (axis == 0 ? sizeModeX : sizeModeY) = kModeBalanced;
    installSize(axis, b);
}

void CViewArea::setSizeCompact(int axis) {
    const Axis a = axisOf(axis);
    Builder b(context);
    b.v(this, a.compact).v(this, a.ibStart).op(Op::kAdd).v(this, a.ibEnd).op(Op::kAdd);
    if (isScrollable) b.v(this, a.scroller).op(Op::kAdd);
    b.v(this, a.min).v(this, a.max).op(Op::kClamp);
    // The root's size is brought to a whole multiple of the pixel scale: 100.6 at scale 2 becomes
    // 50.3, then 50, then 100.
    if (!parent) b.index(mPixelScaleIndex).op(Op::kDiv).op(Op::kRound).index(mPixelScaleIndex).op(Op::kMul);
    b.op(Op::kRound);
    (axis == 0 ? sizeModeX : sizeModeY) = kModeCompact;
    installSize(axis, b);
}

void CViewArea::setSizeCompactPercent(int axis, double r) {
    // The share is kept because layoutView compiles this mode again whenever the parent is laid
    // out; the flag is reset so a cycle is reported once more for the new share.
    mCompactShare[axis] = r;
    mCompactCycleBroken[axis] = false;
    (axis == 0 ? sizeModeX : sizeModeY) = kModeCompactPercent;
    installCompactPercent(axis);
}

// buildInlineRows adds an inline child's actual size to what makes up the parent's compact size,
// so a share of that compact size would feed itself. Docked children escape this: compileCompact
// takes their own compact size in this mode.
bool CViewArea::compactShareFeedsBack(int axis) const {
    return parent && placement == kInline && (axis == 0 ? parent->isAutoCompactX : parent->isAutoCompactY);
}

void CViewArea::installCompactPercent(int axis) {
    const Axis a = axisOf(axis);
    const bool broken = compactShareFeedsBack(axis);
    Builder b(context);
    b.v(this, a.offered).v(this, a.obStart).op(Op::kSub).v(this, a.obEnd).op(Op::kSub);
    if (broken) {
        // Each round would add the share and the borders again, without end.
        if (!mCompactCycleBroken[axis]) {
            CConsole::printLine("Layout cycle: an inline view's compact %s share is part of its parent's "
                                "compact %s; the view takes the %s offered",
                                axis == 0 ? "width" : "height", axis == 0 ? "width" : "height",
                                axis == 0 ? "width" : "height");
        }
        b.v(this, a.min).v(this, a.max).op(Op::kClamp).op(Op::kRound);
    } else {
        const double r = mCompactShare[axis];
        const bool whole = !(std::fabs(r - 1.0) > std::fabs(r) * layout::kEpsilon + layout::kEpsilon);
        // The root has no parent compact size to share; its own stands in.
        Builder share(context);
        // The larger of the parent's compact size and the space offered, times the share: compact
        // 400, offer 300 less borders of 20 and share 0.5 give max(400, 280) * 0.5 = 200.
        share.v(parent ? parent : this, a.compact).add(b).op(Op::kMax2);
        if (!whole) share.k(r).op(Op::kMul);
        share.v(this, a.min).v(this, a.max).op(Op::kClamp);
        if (whole) share.op(Op::kRound);
        b.assign(share);
    }
    // Remembering the cycle keeps the message to one line although layoutView comes here on each
    // layout.
    mCompactCycleBroken[axis] = broken;
    installSize(axis, b);
}

void CViewArea::setSizeFullSimple(int axis) {
    const Axis a = axisOf(axis);
    Builder b(context);
    b.v(this, a.offered).v(this, a.obStart).op(Op::kSub).v(this, a.obEnd).op(Op::kSub);
    // The scroller margin is added on top so that the visible part still fills the offer: without
    // borders, 200 offered and a margin of 10 give a size of 210, of which 200 show.
    if (isScrollable) b.v(this, a.scroller).op(Op::kAdd);
    b.v(this, a.min).v(this, a.max).op(Op::kClamp).op(Op::kRound);
    (axis == 0 ? sizeModeX : sizeModeY) = kModeFullSimple;
    installSize(axis, b);
}

void CViewArea::setSizeFixed(int axis, double pixels) {
    const Axis a = axisOf(axis);
    if (!parent) (axis == 0 ? clipRect.w : clipRect.h) = pixels;
    Builder b(context);
    b.k((pixels > 0.0 ? pixels : 0.0) / windowScaleValue()).index(mWindowScaleIndex).op(Op::kMul);
    b.v(this, a.min).v(this, a.max).op(Op::kClamp);
    if (!parent) b.index(mPixelScaleIndex).op(Op::kDiv).op(Op::kRound).index(mPixelScaleIndex).op(Op::kMul);
    b.op(Op::kRound);
    (axis == 0 ? sizeModeX : sizeModeY) = kModeFixed;
    installSize(axis, b);
}

void CViewArea::setSizeRatio(int axis, double r) {
    const Axis a = axisOf(axis);
    r = clamp01(r);
    Builder b(context);
    // The share is taken before the borders go off: 400 offered at 0.25 with borders of 5 and 5
    // give 90. A ratio of about 1 needs no multiplication.
    b.v(this, a.offered);
    if (layout::differs(r, 1.0)) b.k(r).op(Op::kMul);
    b.v(this, a.obStart).op(Op::kSub).v(this, a.obEnd).op(Op::kSub);
    b.v(this, a.min).v(this, a.max).op(Op::kClamp).op(Op::kRound);
    (axis == 0 ? sizeModeX : sizeModeY) = kModePercent;
    installSize(axis, b);
}

void CViewArea::setMinBalanced(int axis) {
    const Axis a = axisOf(axis);
    Builder b(context);
    if (parent) {
        b.v(this, a.offered).v(parent, kActiveChildCount).v(this, a.offered).op(Op::kSafeDiv);
        b.v(this, a.obStart).op(Op::kSub).v(this, a.obEnd).op(Op::kSub);
    }
    (axis == 0 ? minModeX : minModeY) = kModeBalanced;
    install(a.min, b);
}

void CViewArea::setMinCompact(int axis) {
    const Axis a = axisOf(axis);
    Builder b(context);
    // Reads the compact size and not the size itself: the size is clamped to this minimum, and
    // reading it here would close a circle.
    b.v(this, a.compact).v(this, a.ibStart).op(Op::kAdd).v(this, a.ibEnd).op(Op::kAdd);
    if (isScrollable) b.v(this, a.scroller).op(Op::kAdd);
    (axis == 0 ? minModeX : minModeY) = kModeCompact;
    install(a.min, b);
}

void CViewArea::setMinRatio(int axis, double r) {
    const Axis a = axisOf(axis);
    Builder b(context);
    b.v(this, a.offered).k(clamp01(r)).op(Op::kMul).v(this, a.obStart).op(Op::kSub).v(this, a.obEnd).op(Op::kSub);
    (axis == 0 ? minModeX : minModeY) = kModePercent;
    install(a.min, b);
}

void CViewArea::setMaxRatio(int axis, double r) {
    const Axis a = axisOf(axis);
    Builder b(context);
    b.v(this, a.offered).k(clamp01(r)).op(Op::kMul).v(this, a.obStart).op(Op::kSub).v(this, a.obEnd).op(Op::kSub);
    (axis == 0 ? maxModeX : maxModeY) = kModePercent;
    install(a.max, b);
}

// Border widths are in units and scale with the window: at scale 2, left 4 and right 6 move x by 8
// and take 20 off the width.
CViewRect CViewArea::applyOpaqueBorder(const CViewRect& r) const {
    const double s = windowScaleValue();
    return {r.x + opaqueBorder[1] * s, r.y + opaqueBorder[3] * s, r.w - (opaqueBorder[1] + opaqueBorder[2]) * s,
            r.h - (opaqueBorder[3] + opaqueBorder[0]) * s};
}

void CViewArea::releaseInlineRows() {
    for (const InlineRow& row : inlineRows) {
        for (std::int32_t v : {row.extent, row.thickness, row.fixedExtent, row.fixedThickness}) {
            if (v >= 0) context->freeVariable(v);
        }
    }
    inlineRows.clear();
}

void CViewArea::leaveAreaChangeBatch() {
    if (!areaChangeBatch) return;
    areaChangeBatch->removeAt(areaChangeBatch->indexOf(this));
    areaChangeBatch = nullptr;
}

// ---------------------------------------------------------------- placement formulas

namespace {

// ext along an axis: the size with both outer borders.
void addExt(CViewArea::Builder& b, const CViewArea* c, const CViewArea::Axis& a);

// Appends "+ offset(align, ext, space)"; nothing for a start alignment.
void addOffset(CViewArea::Builder& b, std::int32_t align, const CViewArea::Builder& ext,
               const CViewArea::Builder& space);

}  // namespace

// The order matters. Rows come first because the compact sizes and the inline children name the
// row variables. The content box is compiled twice into the same mBox: first less the inner
// borders for docked and inline children, then in full for overlays. rest carries the space the
// docked children leave over to the inline ones.
void CViewArea::layoutView() {
    // Placements and the compact modes may have changed since the children
    // chose their compact shares; before the rows name their sizes.
    for (CViewArea* c : children) {
        for (int axis = 0; axis < 2; ++axis) {
            if (sizeMode(c, axis) == kModeCompactPercent) c->installCompactPercent(axis);
        }
    }
    buildInlineRows();
    if (isAutoCompactX) compileCompact(0);
    if (isAutoCompactY) compileCompact(1);
    std::int32_t placed = 0;
    // Balanced sizes divide by this count, so free children such as overlays and scroll bars are
    // left out.
    for (CViewArea* c : children) placed += c->isActive && c->placement >= kInline && c->placement <= kRight ? 1 : 0;
    context->setValue(mVarIndex[kActiveChildCount], placed);
    compileContentBox(true);
    resetChildPrograms();
    Builder rest[4] = {Builder(context), Builder(context), Builder(context), Builder(context)};
    compileDockedChildren(rest);
    compileInlineChildren(rest);
    compileContentBox(false);
    compileFreeChildren();
}

void CViewArea::buildInlineRows() {
    releaseInlineRows();
    bool flagged = false;
    for (std::int32_t i = 0; i < children.count; ++i) {
        const CViewArea* c = children[i];
        if (c->placement != kInline) continue;
        // The flag is noted before the active test, so a hidden child that asks for a new row
        // still starts one at the next active child.
        if (c->isNewInlineRow) flagged = true;
        if (!c->isActive) continue;
        if (inlineRows.count == 0 || flagged) {
            InlineRow row;
            // first and last are positions in children, so other kinds and hidden children may lie
            // between them; loops over a row test again for that.
            row.first = row.last = i;
            inlineRows.append(row);
            flagged = false;
        } else {
            inlineRows[inlineRows.count - 1].last = i;
        }
    }
    const int along = isInlineVertical ? 1 : 0;
    const Axis al = axisOf(along), ac = axisOf(1 - along);
    for (InlineRow& row : inlineRows) {
        // The fixed pair leaves out children whose size follows the parent, since these are the
        // sums that feed the parent's compact size. With children of 50 and 30, borders 2 on each
        // side, the extent is 54 + 34 = 88; if the second is balanced, the fixed extent is 54.
        Builder extent(context), fixedExtent(context), thickness(context), fixedThickness(context);
        bool e1 = true, e2 = true, t1 = true, t2 = true;
        for (std::int32_t i = row.first; i <= row.last; ++i) {
            const CViewArea* c = children[i];
            if (c->placement != kInline || !c->isActive) continue;
            addExt(extent, c, al);
            extent.joinSum(e1);
            if (!followsParent(sizeMode(c, along))) {
                addExt(fixedExtent, c, al);
                fixedExtent.joinSum(e2);
            }
            addExt(thickness, c, ac);
            thickness.joinMax(t1);
            if (!followsParent(sizeMode(c, 1 - along))) {
                addExt(fixedThickness, c, ac);
                fixedThickness.joinMax(t2);
            }
        }
        // A row of nothing but balanced or percentage children leaves the fixed programs empty, so
        // they get a 0. The full ones have at least the child that opened the row.
        if (e2) fixedExtent.k(0.0);
        if (t2) fixedThickness.k(0.0);
        CLayoutContext::Variable* e = nullptr;
        row.extent = context->allocVariable(this, e);
        row.thickness = context->allocVariable(this, e);
        row.fixedExtent = context->allocVariable(this, e);
        row.fixedThickness = context->allocVariable(this, e);
        context->setProgram(row.extent, extent.words);
        context->setProgram(row.thickness, thickness.words);
        context->setProgram(row.fixedExtent, fixedExtent.words);
        context->setProgram(row.fixedThickness, fixedThickness.words);
    }
}

void CViewArea::compileCompact(int axis) {
    const Axis a = axisOf(axis);
    if (children.count == 0) {
        context->setValue(mVarIndex[a.compact], 0.0);
        return;
    }
    // In these two modes the child's size comes from the parent's compact size or offer; its own
    // compact size plus inner borders is used instead, so the parent does not read its own result
    // back.
    auto term = [&](Builder& b, const CViewArea* c) {
        const std::int32_t mode = sizeMode(c, axis);
        if (mode == kModeCompactPercent || mode == kModeFullSimple) {
            b.v(c, a.compact).v(c, a.ibStart).op(Op::kAdd).v(c, a.ibEnd).op(Op::kAdd);
        } else {
            b.v(c, a.size);
        }
        b.v(c, a.obStart).op(Op::kAdd).v(c, a.obEnd).op(Op::kAdd);
    };
    Builder b(context);
    // Rows part: along the flow the longest row, across it the rows stacked.
    const bool alongFlow = (isInlineVertical ? 1 : 0) == axis;
    if (inlineRows.count == 0) {
        b.k(0.0);
    } else {
        bool first = true;
        for (const InlineRow& row : inlineRows) {
            // For a horizontal flow with rows 300 and 250 wide, 20 and 30 thick, the compact width
            // is 300 and the compact height 50.
            b.index(alongFlow ? row.fixedExtent : row.fixedThickness);
            if (alongFlow) {
                b.joinMax(first);
            } else {
                b.joinSum(first);
            }
        }
    }
    const std::int32_t sideA = axis == 0 ? kLeft : kTop;
    const std::int32_t sideB = axis == 0 ? kRight : kBottom;
    const CViewArea* lastDocked = nullptr;
    // With no inline rows the last docked child sits in what the others leave, so its extent adds
    // to theirs even when docked across: a left child of 100 and then a top child of 200 need a
    // width of 300.
    for (const CViewArea* c : children) {
        if (c->isActive && isDocked(c->placement)) lastDocked = c;
    }
    for (const CViewArea* c : children) {
        if (!c->isActive || followsParent(sizeMode(c, axis))) continue;
        const bool sideBySide = c->placement == kFull || c->placement == sideA || c->placement == sideB;
        if (sideBySide || (inlineRows.count == 0 && c == lastDocked)) {
            term(b, c);
            b.op(Op::kAdd);
        }
    }
    // Children docked across the axis need room only for themselves, so each raises the running
    // value to at least its own size and adds nothing.
    for (const CViewArea* c : children) {
        if (!c->isActive || followsParent(sizeMode(c, axis))) continue;
        const bool across = axis == 0 ? (c->placement == kTop || c->placement == kBottom)
                                      : (c->placement == kLeft || c->placement == kRight);
        if (!across) continue;
        term(b, c);
        b.op(Op::kMax2);
    }
    install(a.compact, b);
}

void CViewArea::compileContentBox(bool withInner) {
    for (int axis = 0; axis < 2; ++axis) {
        const Axis a = axisOf(axis);
        Builder pos(context), size(context);
        if (!isScrollable) {
            pos.v(this, a.pos);
            size.v(this, a.size);
            if (withInner) {
                pos.v(this, a.ibStart).op(Op::kAdd);
                size.v(this, a.ibStart).op(Op::kSub).v(this, a.ibEnd).op(Op::kSub);
            }
            pos.op(Op::kRound);
            size.op(Op::kRound);
        } else {
            // The start moves back by the scrolled distance, and the size grows from the visible
            // part to the whole content. Nothing is rounded here; docked and inline positions are
            // rounded when compiled.
            pos.v(this, a.pos).v(this, a.scrollPos).v(this, a.size).v(this, a.scroller).op(Op::kSub).op(Op::kMul);
            pos.v(this, a.ratio).op(Op::kDiv).op(Op::kSub);
            size.v(this, a.size).v(this, a.scroller).op(Op::kSub).v(this, a.ratio).op(Op::kDiv);
            if (withInner) {
                pos.v(this, a.ibStart).op(Op::kAdd);
                size.v(this, a.ibStart).op(Op::kSub).v(this, a.ibEnd).op(Op::kSub);
            }
        }
        mBox[axis].clear();
        mBox[2 + axis].clear();
        for (std::int32_t w : pos.words) mBox[axis].append(w);
        for (std::int32_t w : size.words) mBox[2 + axis].append(w);
    }
}

// Old programs may name row variables that buildInlineRows has just freed, and inactive children
// get no new ones, so they are cleared for all children before compiling.
void CViewArea::resetChildPrograms() {
    for (CViewArea* c : children) {
        if (c->placement != kMatch) c->restoreOwnSizes();
        for (std::int32_t var : {kAreaX, kAreaY, kSlotX, kSlotY, kSlotWidth, kSlotHeight, kOfferedWidth, kOfferedHeight}) {
            context->clearProgram(c->mVarIndex[var]);
        }
        context->queueAreaUpdate(c);
    }
}

// Each docked child takes its slot from the space left so far and hands on the remainder, so the
// order of children decides who gets the edges.
void CViewArea::compileDockedChildren(Builder* rest) {
    // rest: x, y, width, height of the space still free.
    for (int i = 0; i < 4; ++i) rest[i].assign(mBox[i]);
    Builder offeredW(context), offeredH(context);
    int runGroup = -1;
    for (CViewArea* c : children) {
        const std::int32_t kind = c->placement;
        if (!c->isActive || !isDocked(kind)) continue;
        const int group = kind == kFull ? 0 : (kind == kTop || kind == kBottom) ? 1 : 2;
        // Neighbours of the same group are offered the space as it stood where their run began.
        // Two left children of 50 percent in 400 pixels thus get 200 each, not 200 and 100.
        if (group != runGroup) {
            offeredW.assign(rest[2]);
            offeredH.assign(rest[3]);
            runGroup = group;
        }
        c->install(kSlotX, rest[0]);
        c->install(kSlotY, rest[1]);
        c->install(kSlotWidth, rest[2]);
        c->install(kSlotHeight, rest[3]);
        c->install(kOfferedWidth, offeredW);
        c->install(kOfferedHeight, offeredH);
        for (int axis = 0; axis < 2; ++axis) {
            const Axis a = axisOf(axis);
            const std::int32_t startKind = axis == 0 ? kLeft : kTop;
            const std::int32_t endKind = axis == 0 ? kRight : kBottom;
            Builder p(context), ext(context);
            addExt(ext, c, a);
            p.v(c, a.slotPos).v(c, a.obStart).op(Op::kAdd);
            if (kind == endKind) {
                // Measured from the far edge: in a slot from 0 to 300, a child of 50 with borders
                // of 5 and 5 starts at 5 + 300 - 60 = 245 and its border ends at 300.
                p.v(c, a.slotSize).add(ext).op(Op::kRound).op(Op::kSub).op(Op::kAdd);
            } else if (kind != startKind) {
                Builder space(context);
                space.v(c, a.slotSize);
                addOffset(p, axis == 0 ? c->alignmentH : c->alignmentV, ext, space);
            }
            p.op(Op::kRound);
            c->install(a.pos, p);
        }
        // The space left after this child.
        Builder ext(context);
        // Later formulas refer to this child's slot variables rather than repeating the whole
        // expression, so programs do not grow with each docked child.
        rest[0].assign(Builder(context).v(c, kSlotX).words);
        rest[1].assign(Builder(context).v(c, kSlotY).words);
        rest[2].assign(Builder(context).v(c, kSlotWidth).words);
        rest[3].assign(Builder(context).v(c, kSlotHeight).words);
        if (kind == kFull) continue;
        const int axis = (kind == kTop || kind == kBottom) ? 1 : 0;
        addExt(ext, c, axisOf(axis));
        // A top child with extent 40 turns y 0, height 300 into y 40, height 260; a bottom child
        // takes the height but leaves y.
        rest[2 + axis].add(ext).op(Op::kSub);
        if (kind == kTop || kind == kLeft) rest[axis].add(ext).op(Op::kAdd);
    }
}

void CViewArea::compileInlineChildren(const Builder* rest) {
    if (inlineRows.count == 0) return;
    const int along = isInlineVertical ? 1 : 0;
    const int across = 1 - along;
    const Axis al = axisOf(along), ac = axisOf(across);
    Builder blockOffset(context);
    const std::int32_t blockAlign = across == 1 ? inlineAlignmentV : inlineAlignmentH;
    if (blockAlign < 0) {
        blockOffset.k(0.0);
    } else {
        // Space left after all rows: a height of 200 with rows of 30 and 50 leaves 120, so centred
        // rows start 60 down and end-aligned ones 120.
        blockOffset.add(rest[2 + across]);
        bool first = true;
        for (const InlineRow& row : inlineRows) {
            blockOffset.index(row.thickness);
            blockOffset.joinSum(first);
        }
        blockOffset.op(Op::kSub);
        if (blockAlign == 0) blockOffset.op(Op::kHalf).op(Op::kRound);
    }
    const std::int32_t flowAlign = along == 0 ? inlineAlignmentH : inlineAlignmentV;
    const CViewArea* previousFirst = nullptr;
    const InlineRow* previousRow = nullptr;
    for (const InlineRow& row : inlineRows) {
        Builder slotAcrossPos(context), slotAcrossSize(context);
        if (!previousRow) {
            slotAcrossPos.add(rest[across]).add(blockOffset).op(Op::kAdd);
            slotAcrossSize.add(rest[2 + across]);
        } else {
            // Rows are chained through the slot of the previous row's first child: with that slot
            // at 60 and a thickness of 30 the next row starts at 90.
            slotAcrossPos.v(previousFirst, ac.slotPos).index(previousRow->thickness).op(Op::kAdd);
            slotAcrossSize.v(previousFirst, ac.slotSize).index(previousRow->thickness).op(Op::kSub);
        }
        const CViewArea* previous = nullptr;
        for (std::int32_t i = row.first; i <= row.last; ++i) {
            CViewArea* c = children[i];
            if (c->placement != kInline || !c->isActive) continue;
            c->install(al.slotPos, rest[along]);
            c->install(al.slotSize, rest[2 + along]);
            c->install(ac.slotPos, slotAcrossPos);
            c->install(ac.slotSize, slotAcrossSize);
            // Inline children are offered the whole free space, not what their neighbours leave,
            // so percentages refer to the same total.
            c->install(kOfferedWidth, rest[2]);
            c->install(kOfferedHeight, rest[3]);
            Builder p(context);
            if (!previous) {
                Builder extent(context);
                extent.index(row.extent);
                p.add(rest[along]);
                addOffset(p, flowAlign, extent, rest[2 + along]);
                p.v(c, al.obStart).op(Op::kAdd);
            } else {
                // A previous child at 10, 50 wide with end border 2, and an own start border of 3
                // put this child at 65.
                p.v(previous, al.pos).v(previous, al.size).op(Op::kAdd).v(previous, al.obEnd).op(Op::kAdd);
                p.v(c, al.obStart).op(Op::kAdd);
            }
            p.op(Op::kRound);
            c->install(al.pos, p);
            Builder q(context), ext(context), thickness(context);
            addExt(ext, c, ac);
            thickness.index(row.thickness);
            q.v(c, ac.slotPos).v(c, ac.obStart).op(Op::kAdd);
            // Aligned within the row's thickness and not the slot, which reaches over the rows
            // still to come.
            addOffset(q, across == 1 ? c->alignmentV : c->alignmentH, ext, thickness);
            q.op(Op::kRound);
            c->install(ac.pos, q);
            if (!previous) previousFirst = c;
            previous = c;
        }
        previousRow = &row;
    }
}

void CViewArea::compileFreeChildren() {
    for (CViewArea* c : children) {
        const std::int32_t kind = c->placement;
        if (!c->isActive || !isFree(kind)) continue;
        Builder slot[4] = {Builder(context), Builder(context), Builder(context), Builder(context)};
        if (kind == kOverlay) {
            // An overlay covers the content box and so scrolls along with the content; the other
            // kinds start from the area's own box, which stays put.
            for (int i = 0; i < 4; ++i) slot[i].add(mBox[i]);
        } else {
            slot[0].v(this, kAreaX);
            slot[1].v(this, kAreaY);
            slot[2].v(this, kAreaWidth);
            slot[3].v(this, kAreaHeight);
            // Each bar stops short of the other's margin, leaving the corner for kScrollerP.
            if (kind == kScrollerH) slot[2].v(this, kScrollerWidth).op(Op::kSub);
            if (kind == kScrollerV) slot[3].v(this, kScrollerHeight).op(Op::kSub);
        }
        c->install(kSlotX, slot[0]);
        c->install(kSlotY, slot[1]);
        c->install(kSlotWidth, slot[2]);
        c->install(kSlotHeight, slot[3]);
        c->install(kOfferedWidth, slot[2]);
        c->install(kOfferedHeight, slot[3]);
        Builder x(context), y(context);
        switch (kind) {
            case kOverlay:
            case kWindowOverlay:
                x.v(c, kSlotX).v(c, kOuterBorderLeft).op(Op::kAdd);
                y.v(c, kSlotY).v(c, kOuterBorderTop).op(Op::kAdd);
                break;
            case kMatch:
                if (!c->matchTarget) continue;
                x.v(c->matchTarget, kAreaX);
                y.v(c->matchTarget, kAreaY);
                c->installMatchSizes();
                break;
            case kScrollerH:
                x.v(c, kSlotX);
                y.v(c, kSlotY).v(c, kSlotHeight).op(Op::kAdd).v(c, kAreaHeight).op(Op::kSub);
                break;
            case kScrollerV:
                x.v(c, kSlotX).v(c, kSlotWidth).op(Op::kAdd).v(c, kAreaWidth).op(Op::kSub);
                y.v(c, kSlotY);
                break;
            default:
                x.v(c, kSlotX).v(c, kSlotWidth).op(Op::kAdd).v(c, kAreaWidth).op(Op::kSub);
                y.v(c, kSlotY).v(c, kSlotHeight).op(Op::kAdd).v(c, kAreaHeight).op(Op::kSub);
                break;
        }
        c->install(kAreaX, x);
        c->install(kAreaY, y);
    }
}

namespace {

void addExt(CViewArea::Builder& b, const CViewArea* c, const CViewArea::Axis& a) {
    b.v(c, a.size).v(c, a.obStart).op(Op::kAdd).v(c, a.obEnd).op(Op::kAdd);
}

// Expects a position on the stack already. With space 300 and extent 100 it adds 100 for centre
// and 200 for end alignment.
void addOffset(CViewArea::Builder& b, std::int32_t align, const CViewArea::Builder& ext,
               const CViewArea::Builder& space) {
    if (align < 0) return;
    b.add(space).add(ext).op(Op::kSub);
    if (align == 0) b.op(Op::kHalf);
    b.op(Op::kAdd);
}

}  // namespace

// ---------------------------------------------------------------- layout pass

CError* CViewArea::updateLayout() {
    CError* error = runLayoutPass();
    return error ? CError::add(error, QOR_ERR_LOC) : nullptr;
}

CError* CViewArea::runLayoutPass() {
    // Nested passes run as a loop, so a callback that keeps queueing work
    // cannot exhaust the stack; each level's reason becomes an error line.
    std::int32_t reasons[kMaxNestedPasses];
    for (std::int32_t level = 0; level < kMaxNestedPasses; ++level) {
        std::int32_t again = 0;
        CError* error = runPassLevel(again);
        if (error) {
            // Lines are added from the innermost level outward; each is the place in runPassLevel
            // that asked for another round.
            for (std::int32_t i = level - 1; i >= 0; --i) error = CError::add(error, __FILE__, reasons[i]);
            return error;
        }
        if (!again) return nullptr;
        reasons[level] = again;
    }
    // The limit is not an error to the caller; what is still queued stays in the context for the
    // next call.
    CConsole::printLine("Layout pass stopped after %i nested passes", static_cast<int>(kMaxNestedPasses));
    return nullptr;
}

CError* CViewArea::runPassLevel(std::int32_t& again) {
    again = 0;
    if (CAreaQueue* batch = context->takeLayoutQueue()) {
        // The mark lets queueLayoutOf and the destructor know that the area is waiting in this
        // batch.
        for (CViewArea* a : *batch) a->layoutBatch = batch;
        while (batch->count > 0) {
            CViewArea* a = (*batch)[batch->count - 1];
            batch->removeAt(batch->count - 1);
            // Cleared before the call, so a layout requested from within layoutView goes to a
            // fresh queue instead of being dropped.
            a->layoutBatch = nullptr;
            a->layoutView();
        }
        CLayoutContext::freeQueue(batch);
    }
    if (CAreaQueue* batch = context->takeAreaUpdateQueue()) {
        for (CViewArea* a : *batch) a->areaChangeBatch = batch;
        while (batch->count > 0) {
            CViewArea* a = (*batch)[0];
            CError* error = updateAreaRects(a);
            // updateAreaRects normally takes the area out itself, and updating ancestors may
            // shorten the batch further, so the front is compared instead of removed blindly.
            if (batch->count > 0 && (*batch)[0] == a) {
                batch->removeAt(0);
                a->areaChangeBatch = nullptr;
            }
            if (error) {
                // The remaining areas must forget the batch before it is freed, since their
                // destructors and the clipping code look at the pointer.
                for (CViewArea* left : *batch) left->areaChangeBatch = nullptr;
                CLayoutContext::freeQueue(batch);
                return CError::add(error, QOR_ERR_LOC);
            }
        }
        CLayoutContext::freeQueue(batch);
        // Handlers may have queued new updates. Another round then runs first, so post-layout
        // handlers wait until the rectangles have settled.
        const CAreaQueue* fresh = context->areaUpdateQueue();
        if (fresh && fresh->count > 0) {
            again = __LINE__;
            return nullptr;
        }
    }
    const CAreaQueue* post = context->postLayoutQueue();
    if (!post || post->count == 0) return nullptr;
    CAreaQueue* batch = context->takePostLayoutQueue();
    for (CViewArea* a : *batch) a->postLayoutBatch = batch;
    while (batch->count > 0) {
        CViewArea* a = (*batch)[batch->count - 1];
        batch->removeAt(batch->count - 1);
        a->postLayoutBatch = nullptr;
        CError* error = a->updateHandler ? a->updateHandler->handlePostLayout() : nullptr;
        if (error) {
            for (CViewArea* left : *batch) left->postLayoutBatch = nullptr;
            CLayoutContext::freeQueue(batch);
            return CError::add(error, QOR_ERR_LOC);
        }
    }
    CLayoutContext::freeQueue(batch);
    again = __LINE__;
    return nullptr;
}

CError* CViewArea::updateAreaRects(CViewArea* a) {
    // Leaving first keeps the recursion finite: an area clipped by this one sees no pending update
    // and does not come back here.
    a->leaveAreaChangeBatch();
    if (!a->isActive) {
        a->totalRect = {};
        const CViewRect zero;
        CError* error = a->updateHandler ? a->updateHandler->handleViewAreaUpdate(zero, zero) : nullptr;
        return error ? CError::add(error, QOR_ERR_LOC) : nullptr;
    }
    CViewRect visible, total, k;
    // Updating a pending ancestor runs its handler, which may move this area's variables. kAgain
    // then asks for a second reading; there is no third.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const double x = a->get(kAreaX), y = a->get(kAreaY), w = a->get(kAreaWidth), h = a->get(kAreaHeight);
        if (!a->isScrollable) {
            visible = total = {x, y, w, h};
        } else {
            // The visible part leaves out the scroller margins, while total is the whole content
            // at its scrolled place. With width 110, margin 10, ratio 0.5 and offset 0.25, visible
            // is 100 wide and total 200 wide, starting 50 to the left.
            const double vw = w - a->get(kScrollerWidth), vh = h - a->get(kScrollerHeight);
            const double cw = vw / a->get(kVisibleRatioX), ch = vh / a->get(kVisibleRatioY);
            visible = {x, y, vw, vh};
            total = {x - a->get(kScrollPosX) * cw, y - a->get(kScrollPosY) * ch, cw, ch};
        }
        const double s = a->root->windowScaleValue();
        const double l = layout::roundHalfAway(a->spread[1] * s), t = layout::roundHalfAway(a->spread[3] * s);
        const double r = layout::roundHalfAway(a->spread[2] * s), b = layout::roundHalfAway(a->spread[0] * s);
        for (CViewRect* g : {&visible, &total}) {
            if (!g->isEmpty()) *g = {g->x - l, g->y - t, g->w + l + r, g->h + t + b};
        }
        k = visible;
        Clip clip = Clip::kDone;
        CError* error = nullptr;
        if (a->unclipLevel == -1) {
            error = clipByScrollingAncestors(a, k, clip);
        } else if (a->unclipLevel == -2) {
            error = clipByWindow(a, k, clip);
        } else {
            error = clipByAncestors(a, k, a->unclipLevel, clip);
        }
        if (error) return CError::add(error, QOR_ERR_LOC);
        if (clip != Clip::kAgain) break;
    }
    const bool clipChanged = !k.sameAs(a->clipRect);
    // Equal rectangles end the work here without a handler call or repaint, unless an update was
    // forced.
    if (!clipChanged && total.sameAs(a->totalRect) && !a->hasUnclipLevel) return nullptr;
    // Stored before the handler runs, because it is handed these members and may query the area.
    a->clipRect = k;
    a->totalRect = total;
    a->hasUnclipLevel = false;
    CError* error = a->updateHandler ? a->updateHandler->handleViewAreaUpdate(a->totalRect, a->clipRect) : nullptr;
    if (error) return CError::add(error, QOR_ERR_LOC);
    if (clipChanged) {
        // A child whose own variables kept their values still reads this clip.
        for (CViewArea* c : a->children) {
            if (c->isActive && !c->areaChangeBatch) context->queueAreaUpdate(c);
        }
    }
    if (!a->parent) queueWindowClipped(a);
    context->queueRepaint(a);
    return nullptr;
}

CError* CViewArea::clipByWindow(CViewArea* a, CViewRect& k, Clip& clip) {
    CViewArea* r = a->root;
    // The window's clip of this pass, not the one of the last scale or size.
    if (r != a && r->areaChangeBatch && r->areaChangeBatch->count > 0) {
        if (CError* error = updateAreaRects(r)) return CError::add(error, QOR_ERR_LOC);
        clip = Clip::kAgain;
    }
    if (!k.isEmpty()) intersect(k, r->clipRect);
    return nullptr;
}

void CViewArea::queueWindowClipped(CViewArea* a) {
    // Their own variables need not change with the window, so nothing else
    // would queue them.
    for (CViewArea* c : a->children) {
        if (!c->isActive) continue;
        const bool windowOnly = c->unclipLevel == -2 || c->placement == kWindowOverlay;
        if (windowOnly && !c->areaChangeBatch) context->queueAreaUpdate(c);
        queueWindowClipped(c);
    }
}

void CViewArea::clipByParent(CViewArea* a, CViewArea* p, CViewRect& k) {
    // Content is clipped by the parent's full content rectangle less its inner borders. An overlay
    // may cover those borders, matching the box layoutView gives it.
    CViewRect box = p->totalRect;
    if (a->placement != kOverlay) {
        box = {box.x + p->get(kInnerBorderLeft), box.y + p->get(kInnerBorderTop),
               box.w - p->get(kInnerBorderRight) - p->get(kInnerBorderLeft),
               box.h - p->get(kInnerBorderBottom) - p->get(kInnerBorderTop)};
    }
    CViewRect pk = p->clipRect;
    if (a->isInScroller && p->isScrollable) {
        // Scroll bars sit outside the content box, in the scroller margin.
        pk.w += p->get(kScrollerWidth);
        pk.h += p->get(kScrollerHeight);
    } else if (!k.isEmpty()) {
        intersect(k, box);
    }
    if (!k.isEmpty()) intersect(k, pk);
}

// level counts down once per ancestor, and those met while it is above 0 do not clip: with level 2
// the parent and grandparent are passed over and the next one clips.
CError* CViewArea::clipByAncestors(CViewArea* a, CViewRect& k, std::int32_t level, Clip& clip) {
    for (;;) {
        if (a->placement == kWindowOverlay) {
            if (CError* error = clipByWindow(a, k, clip)) return CError::add(error, QOR_ERR_LOC);
            return nullptr;
        }
        CViewArea* p = a->parent;
        if (!p) return nullptr;
        // A waiting ancestor still holds old rectangles, so it is updated before being used.
        if (p->areaChangeBatch && p->areaChangeBatch->count > 0) {
            if (CError* error = updateAreaRects(p)) return CError::add(error, QOR_ERR_LOC);
            clip = Clip::kAgain;
        }
        // An inactive ancestor that would clip leaves nothing visible; one that is being skipped
        // just ends the walk.
        if (!p->isActive) {
            if (level <= 0) k = {};
            return nullptr;
        }
        if (level <= 0) clipByParent(a, p, k);
        a = p;
        --level;
    }
}

// Same walk as clipByAncestors, but ancestors without scrolling let the area stick out. An
// inactive ancestor ends it with the clip found so far.
CError* CViewArea::clipByScrollingAncestors(CViewArea* a, CViewRect& k, Clip& clip) {
    for (;;) {
        if (a->placement == kWindowOverlay) {
            if (CError* error = clipByWindow(a, k, clip)) return CError::add(error, QOR_ERR_LOC);
            return nullptr;
        }
        CViewArea* p = a->parent;
        if (!p) return nullptr;
        if (p->areaChangeBatch && p->areaChangeBatch->count > 0) {
            if (CError* error = updateAreaRects(p)) return CError::add(error, QOR_ERR_LOC);
            clip = Clip::kAgain;
        }
        if (!p->isActive) return nullptr;
        if (p->isScrollable) clipByParent(a, p, k);
        a = p;
    }
}

CString CViewArea::rectToText(const CViewRect& r) {
    // Two decimals are passed as a whole number of hundredths, so 40.256 becomes 4026.
    auto fixed = [](double v) { return CString::fromFixedPoint(static_cast<std::int64_t>(layout::roundHalfAway(v * 100.0)), 2); };
    CString s("(");
    s += fixed(r.x);
    s += " ";
    s += fixed(r.y);
    s += "; ";
    s += fixed(r.w);
    s += " x ";
    s += fixed(r.h);
    s += ")";
    return s;
}

}  // namespace qor

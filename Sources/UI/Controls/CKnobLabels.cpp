/*
 * Keeps a row of captions in step with a value list, sets them around a knob's centre and shades
 * the colour ramp of knob faces. A change of the values marks the captions for a rebuild and lays
 * them out at once, while an area update moves them without a rebuild unless one is still due. The
 * list of captions holds one entry per value, null where a position has no caption, because an
 * entry's index decides its angle.
 */
#include "UI/Controls/CKnobLabels.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Other/CColor.h"
#include "Other/ColorConversion.h"
#include "UI/CViewArea.h"
#include "UI/CViewSubArea.h"
#include "UI/Controls/CCaption.h"

namespace qor {

namespace {

CError* withLine(CError* error, CObject* object) { return CError::add(error, QOR_ERR_LOC, object->getFullName()); }

}  // namespace

CKnobLabels::~CKnobLabels() {
    mLabels.array.release();
    mScale.unbind();
}

CObject* CKnobLabels::create() { return new CKnobLabels(); }

void CKnobLabels::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "scale-values-change", CKnobLabels, onScaleValuesChange);
}

CError* CKnobLabels::init() {
    if (CError* error = CPicture::init()) return withLine(error, this);
    if (CViewBasePlacement* parent = getParentView()) {
        mCentre[0] = parent->getAttrDouble("center-x");
        mCentre[1] = parent->getAttrDouble("center-y");
    }
    mRadius = getAttrDouble("label-radius");
    mSmallCircles = getAttrBool("use-small-circles");
    return nullptr;
}

CError* CKnobLabels::initChilds() {
    if (CError* error = CPicture::initChilds()) return withLine(error, this);
    mScale.bind(this, ".scale");
    mScale.setRequired(true);
    mScale.listen("values-changed", "scale-values-change");
    // Run directly so that the captions exist for the values already in the list, without waiting
    // for a change event.
    if (CError* error = onScaleValuesChange()) return withLine(error, this);
    return nullptr;
}

CError* CKnobLabels::onScaleValuesChange() {
    mRebuild = true;
    return layoutLabels();
}

CError* CKnobLabels::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) {
    if (CError* error = CPicture::handleViewAreaUpdate(total, clip)) return withLine(error, this);
    if (CError* error = layoutLabels()) return withLine(error, this);
    return nullptr;
}

void CKnobLabels::render(CRenderJob* job) {
    if (mSmallCircles) return;
    CPicture::render(job);
}

void CKnobLabels::removeChild(CObject* child) {
    for (CCaption*& label : mLabels) {
        // The entry is nulled and not removed: taking it out would shift the later captions to
        // other positions on the arc.
        if (label == child) label = nullptr;
    }
    CPicture::removeChild(child);
}

CError* CKnobLabels::layoutLabels() {
    CValueList* list = mScale.find();
    // Leaves mRebuild set, so the captions are built by a later layout once both the list and the
    // parent are there.
    if (!list || !getParentView()) return nullptr;
    if (mRebuild) {
        mRebuild = false;
        if (CError* error = rebuildLabels(*list)) return error;
    }
    if (CError* error = placeLabels()) return withLine(error, this);
    return nullptr;
}

CError* CKnobLabels::rebuildLabels(const CValueList& list) {
    const std::int32_t n = list.texts.count();
    // Trimmed from the end, so the captions that stay keep their index and are reused with a new
    // title.
    for (std::int32_t i = mLabels.count - 1; i >= n; --i) {
        if (CCaption* label = mLabels[i]) label->postReleaseChild();
        mLabels.removeAt(i);
    }
    const CString& tag = getAttrString("label-tag");
    while (mLabels.count < n) {
        CCaption* label = nullptr;
        // The count before the append is the index of the new position: with ten values, small
        // circles give captions at 0, 3, 6 and 9 and null entries between them.
        if (!mSmallCircles || mLabels.count % 3 == 0) {
            if (CError* error = createChild(label, tag, "label", true)) {
                // A half-made label would stay a child without a position.
                if (label) label->release();
                return withLine(error, this);
            }
        }
        mLabels.append(label);
    }
    for (std::int32_t i = 0; i < n; ++i) {
        CCaption* label = mLabels[i];
        if (!label) continue;
        // Literal: scale texts are never expressions.
        if (CError* error = label->setAttrText("title", *list.texts[i], true)) return withLine(error, this);
    }
    return nullptr;
}

CError* CKnobLabels::placeLabels() {
    const std::int32_t n = mLabels.count;
    CViewArea* own = getArea();
    CViewArea* parent = getParentView() ? getParentView()->getArea() : nullptr;
    if (n == 0 || !own || !parent) return nullptr;
    const double scale = own->windowScaleValue();
    const double cx = CViewSubArea::snapCoord(parent->get(CViewArea::kAreaWidth) * mCentre[0] +
                                              (parent->get(CViewArea::kAreaX) - own->get(CViewArea::kAreaX)));
    const double cy = CViewSubArea::snapCoord(parent->get(CViewArea::kAreaHeight) * mCentre[1] +
                                              (parent->get(CViewArea::kAreaY) - own->get(CViewArea::kAreaY)));
    const double radius = mRadius * scale;
    for (std::int32_t i = 0; i < n; ++i) {
        CCaption* label = mLabels[i];
        if (!label || !label->getArea()) continue;
        // One position (or a list cut short by a failed rebuild) sits on top.
        const double f = n == 1 ? 0.5 : static_cast<double>(i) / (n - 1);
        // Runs from -36° over 90° to 216°. The offsets are subtracted from the centre below, so f
        // = 0 lands at the lower left, 0.809 radii left of and 0.588 below the centre, f = 0.5 on
        // top and f = 1 at the lower right.
        const double theta = (0.7 * f + 0.15) * 2.0 * std::numbers::pi - std::numbers::pi / 2.0;
        // A new window scale reaches this view before its labels: a text
        // measured at the old one would shift them.
        if (label->textLayout().scale != scale) {
            if (CError* error = label->updateCompactSize()) return error;
        }
        double w = 0.0, h = 0.0;
        label->getTextSize(w, h, true);
        // Half the text size is added because the borders set below are the caption's left and top
        // edges, while the arc runs through its middle.
        const double dx = CViewSubArea::snapCoord(std::cos(theta) * radius + w / 2.0);
        const double dy = CViewSubArea::snapCoord(std::sin(theta) * radius + h / 2.0);
        label->getArea()->setOuterBorderLeft(cx - dx);
        label->getArea()->setOuterBorderTop(cy - dy);
    }
    return nullptr;
}

void buildKnobColorRamp(CColor& color, double red, double green, double blue) {
    ++color.changeCount;
    color.takeRamp();
    color.opacity = 1.0;
    const double base[3] = {red, green, blue};
    for (std::int32_t i = 0; i < CColor::kEntries; ++i) {
        double c[3];
        for (int k = 0; k < 3; ++k) c[k] = base[k] * i / 255.0;
        double hsv[3];
        rgbToHsv(c, hsv);
        // 0 up to entry 193 and 1 from entry 242 on; entry 217 gives 24 / 49, about 0.49, so
        // saturation and brightness cross over without a step.
        const double f = std::clamp((i - 193) / 49.0, 0.0, 1.0);
        hsvToRgb(hsv[0], hsv[1] * (1.0 + 0.65 * (1.0 - f)), hsv[2] * (1.0 + 0.35 * f), c);
        std::uint8_t* entry = color.ramp + i * 4;
        // The clamp is needed because the brightening can leave the range: a full channel at entry
        // 255 comes out as 1.35 and is stored as 255.
        for (int k = 0; k < 3; ++k) entry[k] = static_cast<std::uint8_t>(roundHalfAway(std::clamp(c[k], 0.0, 1.0) * 255.0));
        entry[3] = 255;
    }
}

}  // namespace qor

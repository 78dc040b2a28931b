#pragma once
// "ui:knob-labels": a knob's scale picture that puts one caption per item
// of its ".scale" value list on a 252° arc around the knob's centre (the
// gap of 108° centred below it), from the run-time template "label-tag";
// with "use-small-circles" only every third position is labelled and the
// picture is not drawn. Also the colour ramp of knob faces. UI thread;
// render on the render threads only reads. The view tree owns it and its
// labels.
#include "Core/CPoolArray.h"
#include "Core/CTarget.h"
#include "UI/CValueList.h"
#include "UI/Controls/CPicture.h"

namespace qor {

class CCaption;
class CColor;

class CKnobLabels : public CPicture {
public:
    ~CKnobLabels() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void render(CRenderJob* job) override;
    // Forgets a label released by anyone, so no entry points at it.
    void removeChild(CObject* child) override;

    [[nodiscard]] virtual CError* onScaleValuesChange();

    // One entry per scale position; null where the position has no label.
    std::int32_t getLabelCount() const { return mLabels.count; }
    CCaption* getLabel(std::int32_t position) const { return mLabels.array.data[position]; }

private:
    // Brings the labels in line with the list when a rebuild is due, then
    // places them.
    [[nodiscard]] CError* layoutLabels();
    [[nodiscard]] CError* rebuildLabels(const CValueList& list);
    [[nodiscard]] CError* placeLabels();

    CPoolList<CCaption*> mLabels;
    CTarget<CValueList*> mScale;
    double mCentre[2] = {0.0, 0.0};  // fractions of the parent view's size
    double mRadius = 0.0;
    bool mRebuild = false;
    bool mSmallCircles = false;
};

// Fills `color`'s ramp for a knob face of the base colour (0..1 each):
// entry i shades base × i/255 in HSV, up to 65 % more saturated below entry
// 194 and up to 35 % brighter above it; opacity 1.
void buildKnobColorRamp(CColor& color, double red, double green, double blue);

}  // namespace qor

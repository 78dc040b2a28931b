#pragma once
// "ui:color-picker": edits one colour of the dynamic palette through views
// it links by name (saturation-value field, hue strip and their marks, hue
// fill, hex readout, list, three ui-params, checkbox, five edit groups);
// writes to the colour are coalesced into the update timer's ticks. UI
// thread only; it draws nothing itself. The view tree owns it.
#include "Core/CTarget.h"
#include "UI/CDynamicColor.h"
#include "UI/CUIParam.h"
#include "UI/CUpdateTimer.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorFill.h"
#include "UI/Controls/CPicture.h"
#include "UI/Controls/CReadOut.h"
#include "UI/Controls/CTextView.h"

namespace qor {

class CColorPicker : public CView {
public:
    CColorPicker() = default;
    ~CColorPicker() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* onMouseMove(CAttrMap& args) override;
    [[nodiscard]] CError* onMousePress(CAttrMap& args) override;
    [[nodiscard]] CError* onMouseRelease(CAttrMap& args) override;

    [[nodiscard]] virtual CError* onBrightnessUpdate();
    [[nodiscard]] virtual CError* onColorReadoutChanged();
    [[nodiscard]] virtual CError* onColorIndexUpdate();
    [[nodiscard]] virtual CError* onContrastUpdate();
    [[nodiscard]] virtual CError* onEnabledUpdate();
    [[nodiscard]] virtual CError* onOpacityUpdate();
    [[nodiscard]] virtual CError* onPaletteUpdatedFromParam();
    [[nodiscard]] virtual CError* onUpdateTimer();

    // Links and loads the colour the list's selected entry names.
    [[nodiscard]] CError* loadSelectedColor();
    // Window pixels relative to the hue strip / the field.
    void setHueFromPoint(double y);
    void setFieldFromPoint(double x, double y);
    [[nodiscard]] CError* writeColorToReadout();
    void placeSelectorsFromReadout();

    // The six-digit tone the readout shows for the current marks.
    CString toneText() const;

    double getSaturation() const { return mSaturation; }
    double getHsvValue() const { return mHsvValue; }
    const double* getHueColor() const { return mHueColor; }
    bool isToneDirty() const { return mToneDirty; }
    bool isBrightnessDirty() const { return mBrightnessDirty; }

private:
    double windowScale() const;
    // The linked colour, or null with the "target null" line in the log.
    CDynamicColor* linkedColor();
    bool hasToneFeature();
    [[nodiscard]] CError* writeTone(CDynamicColor* color);

    CTarget<CUIParam*> mBrightnessParam;
    CTarget<CColorFill*> mColorFill;
    CTarget<CValueList*> mColorList;
    CTarget<CTextView*> mColorListObject;
    CTarget<CReadOut*> mColorReadout;
    CTarget<CUIParam*> mContrastParam;
    CTarget<CView*> mEditGroupBrightness;
    CTarget<CView*> mEditGroupContrast;
    CTarget<CView*> mEditGroupEnabled;
    CTarget<CView*> mEditGroupOpacity;
    CTarget<CView*> mEditGroupTone;
    CTarget<CButton*> mEnabledCheckbox;
    CTarget<CPicture*> mGradPicture;
    CTarget<CPicture*> mGradSelector;
    double mSaturation = 0.0;
    double mHsvValue = 0.0;
    bool mWritingTone = false;
    bool mDraggingField = false;
    bool mDraggingHue = false;
    CTarget<CUIParam*> mOpacityParam;
    bool mBrightnessDirty = false;
    bool mContrastDirty = false;
    bool mEnabledDirty = false;
    bool mOpacityDirty = false;
    bool mToneDirty = false;
    CTarget<CPicture*> mSpecPicture;
    double mHueColor[3] = {0.0, 0.0, 0.0};
    CTarget<CPicture*> mSpecSelector;
    CTarget<CDynamicColor*> mDynamicColor;
    CTarget<CUpdateTimer*> mUpdateTimer;
};

}  // namespace qor

/*
 * Turns mouse gestures and edits in linked views into changes of one palette colour, and keeps
 * those views in step with it. loadSelectedColor binds the colour named by the selected list entry
 * and copies its state into the views. In the other direction presses, drags and control events
 * mostly just set dirty flags, which the timer tick turns into writes; text typed into the readout
 * is written at once. The marks are held as a hue colour, a saturation and a value in 0 to 1, from
 * which the hex text can be built and which can be recovered from it. The views must be linked
 * before the first load.
 */
#include "UI/Controls/CColorPicker.h"

#include <algorithm>
#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"
#include "Core/CStringList.h"
#include "Core/QorMath.h"
#include "Other/ColorConversion.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"

namespace qor {

namespace {

// Field and strip are this many unscaled units along each axis.
constexpr double kSpan = 256.0;
// The field mark's centre lies this far right of and below its corner.
constexpr double kMarkCentre = 15.0;

// The colour reads its tone as any hexadecimal number; only what the
// picker itself would write may reach it.
bool isSixHexDigits(const CString& text) {
    // The length is tested first so that the loop may index 0 to 5. "ff8000" passes; "#ff8000" has
    // seven characters and fails, as does a half-typed "ff80".
    if (text.length() != 6) return false;
    for (std::int32_t i = 0; i < 6; ++i) {
        const std::int32_t c = text[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace

CColorPicker::~CColorPicker() = default;

CObject* CColorPicker::create() { return new CColorPicker(); }

void CColorPicker::initHandlerTable(CHandlerTable* table) {
    CView::initHandlerTable(table);
    // The names registered here are the second arguments of the listen calls in initChilds; a name
    // changed in one place must be changed in the other, or the notification no longer finds its
    // method.
    QOR_EVENT_HANDLER(table, "brightness-update", CColorPicker, onBrightnessUpdate);
    QOR_EVENT_HANDLER(table, "color-index-update", CColorPicker, onColorIndexUpdate);
    QOR_EVENT_HANDLER(table, "color-readout-changed", CColorPicker, onColorReadoutChanged);
    QOR_EVENT_HANDLER(table, "contrast-update", CColorPicker, onContrastUpdate);
    QOR_EVENT_HANDLER(table, "enabled-update", CColorPicker, onEnabledUpdate);
    QOR_EVENT_HANDLER(table, "opacity-update", CColorPicker, onOpacityUpdate);
    QOR_EVENT_HANDLER(table, "palette-updated-from-param", CColorPicker, onPaletteUpdatedFromParam);
    QOR_EVENT_HANDLER(table, "update-timer", CColorPicker, onUpdateTimer);
}

CError* CColorPicker::init() {
    if (CError* error = CView::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mWritingTone = mDraggingField = mDraggingHue = false;
    // Starting dirty costs nothing while no colour is linked: the tick then returns before it uses
    // the brightness, contrast, checkbox and opacity flags, so they stay set until there is a
    // colour to write to.
    mBrightnessDirty = mContrastDirty = mEnabledDirty = mOpacityDirty = mToneDirty = true;
    return nullptr;
}

CError* CColorPicker::initChilds() {
    if (CError* error = CView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    // The target gets no fixed path, just the name of the picker attribute it belongs to. Binding
    // and marking as required are kept together so that no link below can have one without the
    // other.
    const auto link = [this](auto& target, const char* attr) {
        target.bind(this, CString::empty, CString::empty, nullptr, attr);
        target.setRequired(true);
    };
    link(mColorFill, "color-fill");
    link(mColorList, "color-list");
    link(mColorListObject, "color-list-object");
    link(mColorReadout, "color-readout");
    link(mGradPicture, "grad");
    link(mGradSelector, "grad-selector");
    link(mSpecPicture, "spec");
    link(mSpecSelector, "spec-selector");
    link(mUpdateTimer, "update-timer");
    link(mBrightnessParam, "brightness-param");
    link(mContrastParam, "contrast-param");
    link(mEnabledCheckbox, "enabled-checkbox");
    link(mOpacityParam, "opacity-param");
    link(mEditGroupBrightness, "edit-group-brightness");
    link(mEditGroupContrast, "edit-group-contrast");
    link(mEditGroupEnabled, "edit-group-enabled");
    link(mEditGroupOpacity, "edit-group-opacity");
    link(mEditGroupTone, "edit-group-tone");

    // Point 0, 0 stands for saturation 0 and value 1, and strip position 0 for hue 1. The marks
    // and the swatch thus have a defined state even if the load below finds no colour.
    setFieldFromPoint(0.0, 0.0);
    setHueFromPoint(0.0);

    mColorListObject.listen("selected-paragraph-changed", "color-index-update");
    mBrightnessParam.listen("value-changed", "brightness-update");
    mColorReadout.listen("text-changed", "color-readout-changed");
    mContrastParam.listen("value-changed", "contrast-update");
    mEnabledCheckbox.listen("state-changed", "enabled-update");
    mOpacityParam.listen("value-changed", "opacity-update");
    mUpdateTimer.listen("tick", "update-timer");

    // Loads the present selection directly rather than waiting for the list to report a change.
    if (CError* error = onColorIndexUpdate()) return CError::add(error, QOR_ERR_LOC, getFullName());
    listenObject("ui.palette", "palette-updated-from-param", "palette-updated-from-param");
    return nullptr;
}

// ---------------------------------------------------------------- events

CError* CColorPicker::onBrightnessUpdate() {
    // The event just leaves a note. The tick reads the parameter's value when it gets there, so
    // ten changes between two ticks end in one write of the latest value. The three handlers below
    // work the same way.
    mBrightnessDirty = true;
    return nullptr;
}

CError* CColorPicker::onContrastUpdate() {
    mContrastDirty = true;
    return nullptr;
}

CError* CColorPicker::onEnabledUpdate() {
    mEnabledDirty = true;
    return nullptr;
}

CError* CColorPicker::onOpacityUpdate() {
    mOpacityDirty = true;
    return nullptr;
}

CError* CColorPicker::onColorIndexUpdate() {
    if (CError* error = loadSelectedColor()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CColorPicker::onPaletteUpdatedFromParam() {
    // The linked colour may hold new values now, so the views are filled from it again through the
    // same path as a new selection.
    if (CError* error = loadSelectedColor()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CColorPicker::onColorReadoutChanged() {
    CDynamicColor* color = linkedColor();
    // A colour with a fixed tone ignores the text. Otherwise the text goes to the colour here,
    // without the detour over mToneDirty and the tick.
    if (!color || !color->isToneEditable) return nullptr;
    if (CError* error = writeTone(color)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CColorPicker::writeTone(CDynamicColor* color) {
    CReadOut* readout = mColorReadout.get();
    if (!readout) return nullptr;
    const CString text = readout->getAttrString("title");
    // Incomplete input is no error: the colour keeps its last tone until the text has six digits.
    if (!isSixHexDigits(text)) return nullptr;
    if (CError* error = color->setAttribute("tone", text, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------- loading

CDynamicColor* CColorPicker::linkedColor() {
    CDynamicColor* color = mDynamicColor.find();
    if (!color) CConsole::printLineAbout(getFullName(), "target null");
    return color;
}

bool CColorPicker::hasToneFeature() {
    CDynamicColor* color = linkedColor();
    return color && color->isToneEditable;
}

CError* CColorPicker::loadSelectedColor() {
    CValueList* list = mColorList.get();
    CTextView* listView = mColorListObject.get();
    CString entry;
    if (list && listView && listView->getWrapper()) {
        const std::int32_t index = listView->getWrapper()->selectedParagraph;
        // The index comes from the text view and the entry from the value list, so it is checked
        // against the list's own count. With no match the entry stays empty.
        if (index >= 0 && index < list->items.count()) entry = *list->items[index];
    }
    CStringList pieces;
    entry.split(pieces, ';', false, true);
    // An entry that does not split into exactly two pieces changes nothing: the previous colour
    // stays linked and the views keep showing it.
    if (pieces.count() != 2) return nullptr;

    // For an entry "Grid;Lines" the second piece gives the name "ui.palette.Lines". The link is
    // switched before the views are written, so a handler started by one of those writes already
    // works on the new colour.
    mDynamicColor.bind(this, CString("ui.palette.", *pieces[1]));
    mDynamicColor.setRequired(true);
    CDynamicColor* color = linkedColor();
    if (!color) return nullptr;

    auto located = [this](CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); };
    auto setInt = [](CObject* object, const char* name, bool on) {
        // A view that is not there is skipped without an error, so the remaining writes still
        // happen.
        return object ? object->setAttrInt(name, on ? 1 : 0, true) : nullptr;
    };

    if (CReadOut* readout = mColorReadout.get()) {
        if (CError* error = readout->setAttribute("title", color->getAttrString("tone"), true)) return located(error);
    }

    // Brightness 70 in an editable range of 20 to 120 becomes slider position 0.5, and the tick's
    // formula 0.5 * 100 + 20 leads back to 70. A brightness outside the range is shown at the
    // nearer end.
    const double brightness = color->getAttrDouble("brightness");
    const double lo = color->editableBrightnessMin;
    const double hi = color->editableBrightnessMax;
    const bool lit = brightness > 0.0;
    // An empty or inverted range has no position to show.
    const double position = hi > lo ? clamp01((brightness - lo) / (hi - lo)) : 0.0;
    if (CUIParam* param = mBrightnessParam.get()) {
        if (CError* error = param->setAttrDouble("shared-attribute-value", position, true)) return located(error);
    }
    if (CButton* checkbox = mEnabledCheckbox.get()) {
        // The button and its parent hold the state under different attributes, so both are written
        // to keep them alike.
        if (CError* error = setInt(checkbox, "is-active", lit)) return located(error);
        if (CError* error = setInt(checkbox->getParent(), "checked", lit)) return located(error);
    }
    if (CUIParam* param = mContrastParam.get()) {
        const double contrast = color->getAttrDouble("contrast");
        // The slider runs against the contrast: a contrast of 0.25 is shown as 0.75. The tick
        // subtracts from 1 again, and the two places must be changed together.
        if (CError* error = param->setAttrDouble("shared-attribute-value", 1.0 - contrast, true)) return located(error);
    }
    if (CUIParam* param = mOpacityParam.get()) {
        const double opacity = color->getAttrDouble("opacity");
        if (CError* error = param->setAttrDouble("shared-attribute-value", opacity, true)) return located(error);
    }

    const bool t = color->isToneEditable;
    const bool b = color->isBrightnessEditable;
    const bool e = color->isBrightnessSwitch;
    // One row per attribute write. Groups the colour does not support are faded through their
    // opacity. The brightness slider and the checkbox exclude each other: isBrightnessSwitch hides
    // the first and shows the second, while isBrightnessEditable gives both the same opacity.
    const struct {
        CObject* object;
        const char* attr;
        bool on;
    } writes[] = {
        {mGradPicture.get(), "opacity", t},
        {mSpecPicture.get(), "opacity", t},
        {mGradSelector.get(), "is-hidden", !t},
        {mSpecSelector.get(), "is-hidden", !t},
        {mEditGroupBrightness.get(), "opacity", b},
        {mEditGroupContrast.get(), "opacity", color->isContrastEditable},
        {mEditGroupEnabled.get(), "opacity", b},
        {mEditGroupOpacity.get(), "opacity", color->isOpacityEditable},
        {mEditGroupTone.get(), "opacity", t},
        {mEditGroupBrightness.get(), "is-hidden", e},
        {mEditGroupEnabled.get(), "is-hidden", !e},
    };
    for (const auto& w : writes) {
        if (CError* error = setInt(w.object, w.attr, w.on)) return located(error);
    }

    // Needs the tone already in the readout, because the marks are computed from that text and not
    // from the colour.
    placeSelectorsFromReadout();
    // Loading is not an edit. These flags are dropped whether init set them or the writes above
    // did, so the next tick does not send the loaded contrast, opacity and tone back.
    mContrastDirty = mOpacityDirty = mToneDirty = false;
    return nullptr;
}

// ---------------------------------------------------------------- marks

double CColorPicker::windowScale() const {
    // A view without an area counts as unscaled, which keeps the divisions by the scale valid
    // before layout.
    const CViewArea* area = getArea();
    return area ? area->windowScaleValue() : 1.0;
}

// Takes window pixels, stores saturation and value, and puts the mark back in window pixels. At
// scale 2 the point 256, 128 gives saturation 0.5 and value 0.75; the mark's corner goes to (128 -
// 15) * 2 = 226 and (64 - 15) * 2 = 98.
void CColorPicker::setFieldFromPoint(double x, double y) {
    const double scale = windowScale();
    // The clamp holds the mark at the edge while a drag runs outside the field.
    mSaturation = clamp01(x / scale / kSpan);
    mHsvValue = 1.0 - clamp01(y / scale / kSpan);
    CPicture* mark = mGradSelector.get();
    // Saturation and value are stored before this test, so toneText works without a mark view.
    if (!mark || !mark->getArea()) return;
    mark->getArea()->setOuterBorderLeft((kSpan * mSaturation - kMarkCentre) * scale);
    mark->getArea()->setOuterBorderTop((kSpan * (1.0 - mHsvValue) - kMarkCentre) * scale);
}

// The top of the strip is hue 1 and the bottom hue 0. The pure colour of the hue is kept in
// mHueColor, which toneText mixes with saturation and value later.
void CColorPicker::setHueFromPoint(double y) {
    const double scale = windowScale();
    const double hue = 1.0 - clamp01(y / scale / kSpan);
    hueToRgb(hue, mHueColor);
    if (CColorFill* fill = mColorFill.get()) {
        // The swatch gets the hue alone; saturation and value do not enter, so it stays the same
        // while the field mark moves.
        fill->fillColor().buildRamp(roundHalfAway(255.0 * mHueColor[0]), roundHalfAway(255.0 * mHueColor[1]),
                                    roundHalfAway(255.0 * mHueColor[2]), 0.5, 1.0, 0.0);
        fill->invalidate();
    }
    CPicture* mark = mSpecSelector.get();
    // The offset is counted upwards from the place of hue 0: at scale 1 a hue of 0.25 gives -64
    // and hue 1 gives -256.
    if (mark && mark->getArea()) mark->getArea()->setOuterBorderTop(-kSpan * hue * scale);
}

// Mixes the hue colour with white as saturation falls, then scales by the value. Pure red at
// saturation 0.5 and value 0.5 has channels 0.5, 0.25 and 0.25, which round to 128, 64 and 64, so
// the text is "804040".
CString CColorPicker::toneText() const {
    std::int32_t bytes[3];
    for (int i = 0; i < 3; ++i) {
        const double c = mHueColor[i];
        const double tinted = clamp01(c + (1.0 - c) * (1.0 - mSaturation));
        bytes[i] = std::clamp(roundHalfAway(tinted * mHsvValue * 255.0), 0, 255);
    }
    char text[8];
    std::snprintf(text, sizeof text, "%02x%02x%02x", bytes[0], bytes[1], bytes[2]);
    return CString(text);
}

CError* CColorPicker::writeColorToReadout() {
    // With a fixed tone the readout keeps the colour's own text instead of one computed from the
    // marks.
    if (!hasToneFeature()) return nullptr;
    if (CReadOut* readout = mColorReadout.get()) {
        if (CError* error = readout->setAttribute("title", toneText(), true)) {
            return CError::add(error, QOR_ERR_LOC, getFullName());
        }
    }
    // Cleared after the title write succeeded, so a failed write is tried again at the next tick.
    mToneDirty = false;
    return nullptr;
}

void CColorPicker::placeSelectorsFromReadout() {
    // While the tick writes a tone the marks must hold still. The text has just eight bits per
    // channel, and a grey has no hue in it, so placing the marks from it could make them jump
    // under the user's hand.
    if (mWritingTone) return;
    CReadOut* readout = mColorReadout.get();
    if (!readout) return;
    const std::int32_t tone = parseHexColor(readout->getAttrString("title"));
    // A negative result means there is no tone to read; the marks stay where they are.
    if (tone < 0) return;
    const double rgb[3] = {((tone >> 16) & 255) / 255.0, ((tone >> 8) & 255) / 255.0, (tone & 255) / 255.0};
    double hsv[3];
    rgbToHsv(rgb, hsv);
    const double scale = windowScale();
    // Goes through the same setters as the mouse, so hue and value are turned into distances from
    // the top first. A hue of 0.25 becomes 192 units, and setHueFromPoint computes 1 - 192 / 256 =
    // 0.25 again.
    setHueFromPoint((1.0 - hsv[0]) * kSpan * scale);
    setFieldFromPoint(hsv[1] * kSpan * scale, (1.0 - hsv[2]) * kSpan * scale);
}

// ---------------------------------------------------------------- the tick

CError* CColorPicker::onUpdateTimer() {
    auto located = [this](CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); };
    // The tone goes first and in two steps, marks to readout and readout to colour, so the colour
    // receives the very text the user sees.
    if (mToneDirty) {
        if (CError* error = writeColorToReadout()) return located(error);
        CDynamicColor* color = mDynamicColor.find();
        if (color && color->isToneEditable) {
            mWritingTone = true;
            CError* error = writeTone(color);
            // Reset before the error is looked at, so a failed write cannot leave the marks locked
            // for good.
            mWritingTone = false;
            if (error) return located(error);
        }
    }
    if (!(mBrightnessDirty || mContrastDirty || mEnabledDirty || mOpacityDirty)) return nullptr;
    CDynamicColor* color = linkedColor();
    if (!color) return nullptr;
    const double lo = color->editableBrightnessMin;
    const double hi = color->editableBrightnessMax;
    auto paramValue = [](CTarget<CUIParam*>& link) {
        CUIParam* param = link.get();
        // An absent parameter reads as 0, which for the brightness means the lower end of the
        // range.
        return param ? param->getAttrDouble("shared-attribute-value") : 0.0;
    };
    if (mBrightnessDirty) {
        // The flag is cleared before the write. A change that arrives during the write sets it
        // again for the next tick, and a failing write is not repeated on each tick.
        mBrightnessDirty = false;
        // Slider and checkbox control the same attribute; isBrightnessSwitch decides which of the
        // two may write it, so they cannot overwrite each other.
        if (color->isBrightnessEditable && !color->isBrightnessSwitch) {
            // The slider's brightness is written as a whole number: position 0.333 in a range of 0
            // to 100 gives 33.
            const std::int32_t brightness = roundHalfAway(paramValue(mBrightnessParam) * (hi - lo) + lo);
            if (CError* error = color->setAttrInt("brightness", brightness, true)) return located(error);
        }
    }
    if (mContrastDirty) {
        mContrastDirty = false;
        if (color->isContrastEditable) {
            if (CError* error = color->setAttrDouble("contrast", 1.0 - paramValue(mContrastParam), true)) {
                return located(error);
            }
        }
    }
    if (mEnabledDirty) {
        mEnabledDirty = false;
        if (color->isBrightnessEditable && color->isBrightnessSwitch) {
            CButton* checkbox = mEnabledCheckbox.get();
            const bool on = checkbox && checkbox->isActive();
            // A switched colour knows two states, the ends of its editable range. A checkbox that
            // is not there counts as off.
            if (CError* error = color->setAttrDouble("brightness", on ? hi : lo, true)) return located(error);
        }
    }
    if (mOpacityDirty) {
        mOpacityDirty = false;
        if (color->isOpacityEditable) {
            if (CError* error = color->setAttrDouble("opacity", paramValue(mOpacityParam), true)) return located(error);
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- gestures

CError* CColorPicker::onMousePress(CAttrMap& args) {
    double x = 0.0, y = 0.0;
    CPicture* field = mGradPicture.find();
    // The field is asked first, then the strip. A press that neither claims goes on to the base
    // class.
    if (field && field->getMousePosition(x, y, false, true)) {
        // Without an editable tone the press is swallowed.
        if (!hasToneFeature()) return nullptr;
        mDraggingField = true;
        // The press itself already moves the mark, so a click without a drag is enough; the colour
        // follows at the next tick.
        setFieldFromPoint(x, y);
        mToneDirty = true;
        return nullptr;
    }
    CPicture* strip = mSpecPicture.find();
    if (strip && strip->getMousePosition(x, y, false, true)) {
        if (!hasToneFeature()) return nullptr;
        mDraggingHue = true;
        setHueFromPoint(y);
        mToneDirty = true;
        return nullptr;
    }
    if (CError* error = CView::onMousePress(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CColorPicker::onMouseMove(CAttrMap& args) {
    double x = 0.0, y = 0.0;
    // While the field is dragged the base class does not see the move.
    if (mDraggingField) {
        if (CPicture* field = mGradPicture.get()) {
            // The result is ignored here, unlike on the press: a drag may leave the field, and
            // setFieldFromPoint clamps the position.
            field->getMousePosition(x, y, false, true);
            setFieldFromPoint(x, y);
            mToneDirty = true;
        }
        return nullptr;
    }
    if (!mDraggingHue) {
        if (CError* error = CView::onMouseMove(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    // Asked again during the drag, since a new selection in the list can link another colour while
    // the button is down.
    if (!hasToneFeature()) return nullptr;
    if (CPicture* strip = mSpecPicture.get()) {
        strip->getMousePosition(x, y, false, true);
        setHueFromPoint(y);
        mToneDirty = true;
    }
    return nullptr;
}

CError* CColorPicker::onMouseRelease(CAttrMap& args) {
    // Ended before the base class runs, so an error there cannot leave a drag active. A tone still
    // marked dirty is written by the next tick.
    mDraggingField = mDraggingHue = false;
    if (CError* error = CView::onMouseRelease(args)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor

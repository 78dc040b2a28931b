/*
 * Turns a "#RRGGBB" value into the tint of the inherited frame and leaves other values to CFrame.
 * attrColor works with the modifier and opacity that initChilds stored, and prepare passes the
 * result on as pointers into mBand, which must therefore stay in place while the frame draws.
 */
#include "UI/Controls/CFrameBand.h"

#include "Core/CAttrValue.h"
#include "Core/CError.h"
#include "UI/CDynamicPalette.h"
#include "UI/CViewColorSet.h"

namespace qor {

CObject* CFrameBand::create() { return new CFrameBand(); }

CError* CFrameBand::initChilds() {
    if (CError* error = CFrame::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mColorOpacity = getAttrDouble("color-opacity");
    mModifier = nullptr;
    if (CViewColorSet* colors = getColorSet()) {
        colors->resolve();
        if (colors->palette) mModifier = colors->palette->findColor(getAttrString("colorized-bands-color-modifier"), 0.0);
    }
    return nullptr;
}

CError* CFrameBand::attrColor(CAttrValue& value) {
    const CString text = value.getString();
    if (!text.isEmpty() && text[0] == '#') {
        // The six characters after '#' are parsed as one number; on failure the -1 makes all three
        // channels 255, so the input is white.
        const std::int32_t rgb = CString("$", CString(text, 1, 6)).toInt(-1);
        const double input[3] = {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0};
        colorizeColor(mBand, input, mModifier, true);
        mBand.color.opacity = mColorOpacity;
        mHasBand = true;
        invalidate();
        return nullptr;
    }
    mBand = CColorizeState{};
    mHasBand = false;
    if (CError* error = CFrame::attrColor(value)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

bool CFrameBand::prepare() {
    setLayerColorOverride(getBandColor());
    const bool result = CFrame::prepare();
    // Set after the base call to replace any fill colour left by it; without a band the frame
    // keeps its own.
    if (mHasBand) setFillColor(&mBand.color);
    return result;
}

}  // namespace qor

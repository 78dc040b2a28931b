/*
 * Keeps a value range current and emits "min-max-update" when it changes. Attributes write one
 * field at a time through store, while parameter callbacks set the active flags and recompute both
 * ends in updateFromParams. Parameters must register first, since the later callbacks compare
 * against the pointers kept then.
 */
#include "UI/CMinMax.h"

#include "Core/CError.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace qor {

CObject* CMinMax::create() { return new CMinMax; }

void CMinMax::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "min", CMinMax, attrMin);
    QOR_ATTR_HANDLER(table, "max", CMinMax, attrMax);
    QOR_ATTR_HANDLER(table, "scale-power", CMinMax, attrScalePower);
}

CError* CMinMax::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    isLog = getAttrBool("is-log");
    return nullptr;
}

// The ready event goes out only after the base call has succeeded.
CError* CMinMax::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = emitEvent("min-max-ready", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// The field is written before the event so that listeners read the new value; it stays written if
// the event fails. A nearly equal value emits nothing.
CError* CMinMax::store(double& field, double value) {
    if (nearlyEqual(field, value)) return nullptr;
    field = value;
    if (CError* error = emitEvent("min-max-update", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CMinMax::attrMin(CAttrValue& value) { return store(min, value.getDouble(0.0)); }

CError* CMinMax::attrMax(CAttrValue& value) { return store(max, value.getDouble(0.0)); }

// The negated comparison also catches NaN, so 0, -2, NaN and infinity all become 1.
CError* CMinMax::attrScalePower(CAttrValue& value) {
    double power = value.getDouble(0.0);
    // An exponent of 0 or below would map every position to 0 or infinity.
    if (!(power > 0.0) || !std::isfinite(power)) power = 1.0;
    return store(scalePower, power);
}

// Only records the pointer; the range is not recomputed until a later callback.
void CMinMax::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    if (name == "ui-param-min") {
        minParam = param;
    } else if (name == "ui-param-max") {
        maxParam = param;
    } else if (name == "ui-param-param-min-max") {
        rangeParam = param;
    }
}

void CMinMax::onUIParamActivated(CUIParam* param) {
    if (param == minParam) isMinParamActive = true;
    if (param == maxParam) isMaxParamActive = true;
    if (param == rangeParam) isRangeParamActive = true;
    CError::printAndDestroy(updateFromParams());
}

// Losing a needed parameter collapses the range to 0..0 instead of keeping the last one.
void CMinMax::onUIParamDeactivated(CUIParam* param) {
    if (param == minParam) isMinParamActive = false;
    if (param == maxParam) isMaxParamActive = false;
    if (param == rangeParam) isRangeParamActive = false;
    CError::printAndDestroy(updateFromParams());
}

CError* CMinMax::onUIParamChanged(CUIParam* /*param*/, std::int32_t /*firstElement*/, std::int32_t /*elementCount*/) {
    if (CError* error = updateFromParams()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CMinMax::updateFromParams() {
    double newMin = 0.0;
    double newMax = 0.0;
    // A registered range parameter wins over the min and max pair, even while inactive. Its ends
    // are the display values at 0 and 1: if those are 20 and 20000, the range becomes 20..20000.
    if (rangeParam) {
        if (isRangeParamActive && rangeParam->getBridge()) {
            newMin = rangeParam->getBridge()->normalizedToDisplay(0, 0.0);
            newMax = rangeParam->getBridge()->normalizedToDisplay(0, 1.0);
        }
    } else {
        // Without both parameters the range set by attributes stays untouched.
        if (!minParam || !maxParam) return nullptr;
        if (isMinParamActive && isMaxParamActive) {
            newMin = minParam->normalizedToDisplay(0, minParam->getNormalizedValues(0, -1)[0]);
            newMax = maxParam->normalizedToDisplay(0, maxParam->getNormalizedValues(0, -1)[0]);
        }
    }
    // Both ends change before a single event. Going from 0..1 to 5..10 through store would
    // announce 5..1 in between.
    if (nearlyEqual(min, newMin) && nearlyEqual(max, newMax)) return nullptr;
    min = newMin;
    max = newMax;
    if (CError* error = emitEvent("min-max-update", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor

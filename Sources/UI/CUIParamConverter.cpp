/*
 * Writes the number held by a ui-param into one attribute of another object each time the ui-param
 * reports a change. The two mode flags are read once in init, while "target", "attr" and "incr"
 * are looked up again at each change.
 */
#include "UI/CUIParamConverter.h"

#include "Core/CError.h"
#include "UI/CUIParam.h"

namespace qor {

CObject* CUIParamConverter::create() { return new CUIParamConverter; }

CError* CUIParamConverter::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mIgnoreNegative = getAttrBool("is-ignore-negative");
    mInteger = getAttrBool("is-integer");
    return nullptr;
}

CError* CUIParamConverter::onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                            std::int32_t elementCount) {
    CObject* target = nullptr;
    if (CError* error = findObjectByAttr("target", target, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    // One attribute follows the ui-param's base element: a change of other
    // elements (of a size pair, say) leaves it alone. Notifications carry
    // parameter elements; a count of 0 means everything.
    const std::int32_t base = param->getBaseElement();
    // With base element 2, a change of elements 0 to 1 is skipped and one of 1 to 2 is taken.
    if (elementCount > 0 && (base < firstElement || base >= firstElement + elementCount)) return nullptr;
    const double value = param->getValues(0, -1)[0];
    CError* error = nullptr;
    if (mInteger) {
        // Added in 64 bits so that a large "incr" cannot overflow before the clamp below. The sign
        // test sees the sum: value 0 with "incr" -1 counts as negative.
        const std::int64_t n = static_cast<std::int64_t>(CUIParam::roundedInt(value)) + getAttrInt("incr");
        if (mIgnoreNegative && n < 0) return nullptr;
        const std::int32_t clamped = n > INT32_MAX ? INT32_MAX : (n < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(n));
        error = target->setAttrInt(getAttrString("attr"), clamped, true);
    } else {
        error = target->setAttrDouble(getAttrString("attr"), value + getAttrDouble("incr"), true);
    }
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

}  // namespace qor

#pragma once
// Tree object "ui:min-max": one value range (minimum, maximum, curve
// exponent, linear or logarithmic) that displays use to map positions 0..1
// to values. Fixed by attributes or following its ui-param children
// "ui-param-min" and "ui-param-max", or "ui-param-param-min-max" whose own
// range becomes the range. UI thread only; owned by its parent.
#include <cmath>
#include <cstdint>

#include "Core/CObject.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qor {

class CMinMax : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr double kTolerance = 2.2204461e-16;

    CMinMax() = default;
    ~CMinMax() override = default;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;

    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;
    [[nodiscard]] virtual CError* attrMin(CAttrValue& value);
    [[nodiscard]] virtual CError* attrMax(CAttrValue& value);
    [[nodiscard]] virtual CError* attrScalePower(CAttrValue& value);

    static bool nearlyEqual(double a, double b) { return std::fabs(b - a) <= (std::fabs(a) + std::fabs(b)) * kTolerance; }

    double fromNormalized(double x) const {
        if (isLog && (min <= 0.0 || max <= 0.0)) return min;
        x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
        if (hasCurve()) x = std::pow(x, 1.0 / scalePower);
        return isLog ? std::exp(std::log(min) + x * std::log(max / min)) : min + x * (max - min);
    }

    double toNormalized(double v) const {
        double n = 0.0;
        if (isLog) {
            if (min > 0.0 && max > 0.0) n = std::log(v / min) / std::log(max / min);
        } else {
            const double d = max - min;
            if (std::fabs(d) > std::fabs(d) * kTolerance) n = (v - min) / d;
        }
        if (hasCurve()) n = n < 0.0 ? 0.0 : std::pow(n, scalePower);
        return n;
    }

    bool isLog = false;
    bool isMinParamActive = false;
    bool isMaxParamActive = false;
    bool isRangeParamActive = false;
    double min = 0.0;
    double max = 0.0;
    // 1 is no curve; values of 0 and below, and non-finite ones, count as 1.
    double scalePower = 1.0;
    CUIParam* minParam = nullptr;
    CUIParam* maxParam = nullptr;
    CUIParam* rangeParam = nullptr;

private:
    bool hasCurve() const {
        return std::fabs(scalePower - 1.0) > std::fabs(scalePower) * kTolerance + kTolerance;
    }
    [[nodiscard]] CError* updateFromParams();
    [[nodiscard]] CError* store(double& field, double value);
};

}  // namespace qor

#pragma once
// Tree object "ui:ui-param-converter": copies the value of its ui-param
// child into an attribute ("attr") of another object ("target") whenever
// it changes, as a rounded integer or a double, offset by "incr".
// UI thread only; owned by its parent.
#include <cstdint>

#include "Core/CObject.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qor {

class CUIParamConverter : public CObject, public CUIParamUpdateHandler {
public:
    CUIParamConverter() = default;
    ~CUIParamConverter() override = default;

    static CObject* create();

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

private:
    bool mIgnoreNegative = false;
    bool mInteger = false;
};

}  // namespace qor

#pragma once
// A vertical three-stop gradient over the view: solid colours (rgb mode) or
// brightness multipliers applied to what lies below, which fade toward 1
// with the draw opacity. Configured once in init; render runs on the render
// threads and only reads. The view tree owns it.
#include <cstdint>

#include "UI/CView.h"

namespace qor {

class CGradientBase : public CView {
public:
    static CObject* create();

    [[nodiscard]] CError* init() override;
    void render(CRenderJob* job) override;

private:
    std::uint8_t mTop[3] = {0, 0, 0};
    std::uint8_t mCenter[3] = {0, 0, 0};
    std::uint8_t mBottom[3] = {0, 0, 0};
    bool mRgbMode = false;
    double mMultTop = 0.0;
    double mMultCenter = 0.0;
    double mMultBottom = 0.0;
};

}  // namespace qor

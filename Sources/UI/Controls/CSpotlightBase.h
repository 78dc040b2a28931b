#pragma once
// A soft round glow of one palette colour over what lies below: each pixel
// is pulled toward the colour by a weight that falls off like a Gaussian
// with the distance from the centre. Geometry and weights change only on
// the UI thread (area update, prepare); render runs on the render threads
// and only reads them. The view tree owns it.
#include "UI/CView.h"

namespace qor {

class CColor;

class CSpotlightBase : public CView {
public:
    static constexpr std::int32_t kWeights = 101;

    static CObject* create();

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void render(CRenderJob* job) override;
    bool prepare() override;

    double getCenterX() const { return mCenter[0]; }
    double getCenterY() const { return mCenter[1]; }
    double getRadius() const { return mRadius; }
    double getWeight(std::int32_t i) const { return mWeights[i]; }

private:
    void updateGeometry();
    double length(const char* name, double reference);

    double mWeights[kWeights] = {};
    double mBrightness = 0.0;
    double mCenter[2] = {0.0, 0.0};
    const CColor* mColor = nullptr;
    bool mGeometryDirty = false;
    double mRadius = 0.0;
    bool mWindowSizeCenter = false;
    double mStrength = 0.0;
};

}  // namespace qor

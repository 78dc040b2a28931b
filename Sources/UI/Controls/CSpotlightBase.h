#pragma once
// A soft round glow of one palette colour over what lies below: each pixel
// is pulled toward the colour by a weight that falls off like a Gaussian
// with the distance from the centre. Geometry and weights change only on
// the UI thread (area update, prepare); render runs on the render threads
// and only reads them. The view tree owns it.
#include "Core/CPoolArray.h"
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
    void updateMap();
    double length(const char* name, double reference);

    double mWeights[kWeights] = {};
    double mBrightness = 0.0;
    double mCenter[2] = {0.0, 0.0};
    const CColor* mColor = nullptr;
    bool mGeometryDirty = false;
    double mRadius = 0.0;
    bool mWindowSizeCenter = false;
    double mStrength = 0.0;
    // The weights (W - 2^15) of the pixels of the view's whole rectangle,
    // kept between frames: they change only with the geometry and the
    // strength. Empty where the row kernels cannot take the weights.
    CPoolArray<std::int16_t> mMap;
    std::int32_t mMapRect[4] = {0, 0, 0, 0};
    bool mMapDirty = true;
};

}  // namespace qor

#pragma once
// Image 0 of the view's image set (counted from its range), aligned in the
// view, in an inset "crop" rectangle or where another view would align its
// own image, optionally tiled with the aligned phase; publishes the image's
// size as its compact size. UI thread; render on the render threads only
// reads. The view tree owns it.
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CLayerBlitList.h"
#include "UI/CView.h"

namespace qor {

class CPicture : public CView {
public:
    ~CPicture() override;
    static CObject* create();

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    [[nodiscard]] CError* handlePostLayout() override;
    void render(CRenderJob* job) override;
    bool prepare() override;

    std::int32_t getPositionX() const { return mPosition[0]; }
    std::int32_t getPositionY() const { return mPosition[1]; }
    std::int32_t getDrawSubArea() const { return mDrawSubArea; }

private:
    std::int32_t mPosition[2] = {0, 0};
    CTarget<CView*> mAlignTarget;
    std::int32_t mAlignH = 0;
    std::int32_t mAlignV = 0;
    double mCrop[4] = {0.0, 0.0, 0.0, 0.0};  // bottom, left, right, top; unscaled
    CLayerBlitList mLayers;
    bool mHasCrop = false;
    bool mTileX = false;
    bool mTileY = false;
    std::int32_t mDrawSubArea = 0;
};

}  // namespace qor

#pragma once
// A view drawn as a nine-piece frame from its image set (corners, edges that
// repeat, a colour or textured centre), with a gap in the top edge for a
// linked caption; without borders a plain fill of image 5's colour. UI
// thread, except render, which the render threads run per tile and which
// only reads what prepare left. The view tree owns it.
#include <cstdint>

#include "Core/CTarget.h"
#include "UI/CLayerBlitList.h"
#include "UI/CView.h"

namespace qor {

class CColor;

class CFrame : public CView {
public:
    static constexpr std::int32_t kSlots = 12;

    CFrame();
    ~CFrame() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    double getCoverValue(CRenderJob* job, const CViewRect& opaque, double a, double b, double c) override;
    [[nodiscard]] CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    void render(CRenderJob* job) override;
    bool prepare() override;

    [[nodiscard]] virtual CError* onCaptionChanged();
    virtual void updateSubAreas();
    virtual void updateAlignedCoords();

    // Tints the first layer of every piece; not owned (the colour band).
    void setLayerColorOverride(const CColor* color) { mLayerColor = color; }
    void setFillColor(const CColor* color) { mFillColor = color; }
    const CColor* getFillColor() const { return mFillColor; }
    bool isValid() const { return mValid; }
    bool isFillOpaque() const { return mFillOpaque; }
    std::int32_t getSlotSubArea(std::int32_t slot) const { return mSubAreaOf[slot]; }
    void getSlotPosition(std::int32_t slot, std::int32_t& x, std::int32_t& y) const {
        x = mPosition[slot][0];
        y = mPosition[slot][1];
    }

private:
    bool isSlotDrawn(std::int32_t slot) const;
    bool drawsPieces() const { return mHasBorders || mCornersOnly; }

    const CColor* mLayerColor = nullptr;
    CTarget<CView*> mCaption;
    const CColor* mFillColor = nullptr;
    std::uint32_t mFillEntry = 0;
    CLayerBlitList mLayers[kSlots];
    std::int32_t mSubAreaOf[kSlots] = {};
    std::int32_t mPosition[kSlots][2] = {};
    bool mHasBorders = true;
    bool mHasCenter = true;
    bool mCornersOnly = false;
    bool mFixedFrame = false;
    bool mValid = false;
    bool mIgnoreColorOpacity = false;
    bool mTexturedBackground = false;
    bool mLayoutDirty = true;
    std::int32_t mTextureOffsetX = 0;
    bool mFillOpaque = false;
};

}  // namespace qor

#pragma once
// An image layer with the colour slot of the drawing view's colour set whose
// ramp tints it (depth 1 and 2). Owned by its image, image set or control,
// like the record it extends.
#include <cstdint>

#include "Other/CImageLayerData.h"

namespace qor {

class CImageLayer : public CImageLayerData {
public:
    // The colour slot (i16), then the record.
    [[nodiscard]] CError* read(CInputStream& stream);
    [[nodiscard]] CError* write(COutputStream& stream) const;

    void initFromPixels(std::int32_t colorSlotValue, double scaleValue, std::int32_t widthValue,
                        std::int32_t heightValue, std::int32_t offsetXValue, std::int32_t offsetYValue,
                        std::int32_t extraWidthValue, std::int32_t extraHeightValue, std::int32_t alignmentValue,
                        double advanceValue, std::int32_t depthValue, std::int32_t representativeValue,
                        const std::uint8_t* pixelsIn, std::int32_t bitsPerPixel) {
        colorSlot = colorSlotValue;
        CImageLayerData::initFromPixels(scaleValue, widthValue, heightValue, offsetXValue, offsetYValue,
                                        extraWidthValue, extraHeightValue, alignmentValue, advanceValue, depthValue,
                                        representativeValue, pixelsIn, bitsPerPixel);
    }

    // The copy keeps this layer's colour slot.
    CImageLayerData* getScaled(double requestedScale) {
        return CImageLayerData::getScaled(requestedScale, colorSlot);
    }

    std::int32_t colorSlot = 0;
};

}  // namespace qor

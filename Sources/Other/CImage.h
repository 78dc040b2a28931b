#pragma once
// An image: its layers drawn one over the other, the first at the bottom
// and giving the logical size. Owned by its image set; read-only once
// loaded, so render threads use it without locks.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CError;
class CImageLayer;
class CInputStream;
class COutputStream;

class CImage : public CCheckedObject {
public:
    CImage() = default;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;
    ~CImage();

    // i16 layer count, then the layers. Replaces all layers; on failure the
    // layers read so far, the failing one included, stay.
    [[nodiscard]] CError* read(CInputStream& stream);
    [[nodiscard]] CError* write(COutputStream& stream) const;

    std::int32_t layerCount() const { return layers.count; }
    CImageLayer* layer(std::int32_t index) const { return layers[index]; }
    // Takes ownership.
    void appendLayer(CImageLayer* layer) { layers.append(layer); }

    CPoolList<CImageLayer*> layers;

private:
    void destroyLayers();
};

}  // namespace qor

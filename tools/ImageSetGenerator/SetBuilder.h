#pragma once
// Fills an image set range by range: images made of drawn layers, nine-piece
// frames cut from one drawing, and named ranges over consecutive ids. Owns
// nothing once the set has taken the images. One thread.
#include <cstdint>
#include <string>
#include <vector>

#include "Canvas.h"

namespace qor {
class CImage;
class CImageSet;
}  // namespace qor

namespace qor::imagegen {

// One image: its layers over a logical w × h rectangle.
struct ImageSpec {
    double width = 0, height = 0;
    std::vector<LayerSpec> layers;
    double margin = 0;  // room for spill-over around the rectangle
};

// A frame drawn once at (2 corner + edge) square and cut into the nine
// pieces in frame order: bottom, left, right, top edges, bottom-left,
// bottom-right, top-left, top-right corners, centre.
struct FrameSpec {
    double corner = 6;
    double edge = 4;
    std::vector<LayerSpec> layers;
    // Image 8 when set (a texture tile), else the cut centre.
    const ImageSpec* centre = nullptr;
    double side() const { return 2 * corner + edge; }
};

class SetBuilder {
public:
    explicit SetBuilder(CImageSet& set) : mSet(set) {}

    // The next images as the range `name` (ids from the next free one).
    void range(const std::string& name, const std::vector<ImageSpec>& images);
    void frameRange(const std::string& name, const FrameSpec& frame);
    // Images at fixed ids, and a range over ids given by the caller.
    void imageAt(std::int32_t id, const ImageSpec& image);
    void rangeAt(const std::string& name, std::int32_t first, std::int32_t count);

    static CImage* makeImage(const ImageSpec& spec);
    static std::vector<CImage*> makeFrame(const FrameSpec& spec);

private:
    CImageSet& mSet;
    std::int32_t mNext = 0;
};

}  // namespace qor::imagegen

/*
 * Turns image and frame descriptions into CImage objects and files them in a CImageSet under ids
 * and named ranges. A range is checked and recorded first, then its images are drawn layer by
 * layer on a Canvas and handed to the set. All calls share the next free id: range and frameRange
 * take ids from it, imageAt pushes it past a fixed id, and rangeAt leaves it alone.
 */
#include "SetBuilder.h"

#include <array>
#include <memory>
#include <stdexcept>

#include "Core/CString.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"

namespace qor::imagegen {

namespace {

CImage* newImage() {
    auto* image = new CImage();
    if (!image) throw std::runtime_error("out of memory");
    return image;
}

}  // namespace

CImage* SetBuilder::makeImage(const ImageSpec& spec) {
    CImage* image = newImage();
    for (const LayerSpec& layer : spec.layers) {
        image->appendLayer(Canvas(layer, spec.width, spec.height, spec.margin).whole());
    }
    return image;
}

// With corner 6 and edge 4 the square is 16 wide, so piece 0 is cut at (6, 10) and is 4 × 6.
std::vector<CImage*> SetBuilder::makeFrame(const FrameSpec& spec) {
    const double c = spec.corner;
    const double e = spec.edge;
    // Pieces in frame order, as (x, y, w, h) of the drawn square.
    const std::array<std::array<double, 4>, 9> pieces = {{
        {c, c + e, e, c},      // 0 bottom edge
        {0, c, c, e},          // 1 left edge
        {c + e, c, c, e},      // 2 right edge
        {c, 0, e, c},          // 3 top edge
        {0, c + e, c, c},      // 4 bottom-left
        {c + e, c + e, c, c},  // 5 bottom-right
        {0, 0, c, c},          // 6 top-left
        {c + e, 0, c, c},      // 7 top-right
        {c, c, e, e},          // 8 centre
    }};
    std::vector<CImage*> images;
    for (std::size_t i = 0; i < pieces.size(); ++i) images.push_back(newImage());
    for (const LayerSpec& layer : spec.layers) {
        const Canvas canvas(layer, spec.side(), spec.side());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Image 8 stays empty here because a given centre replaces it after the loop.
            if (i == 8 && spec.centre) continue;
            const auto& p = pieces[i];
            images[i]->appendLayer(canvas.cut(p[0], p[1], p[2], p[3]));
        }
    }
    if (spec.centre) {
        delete images[8];
        images[8] = makeImage(*spec.centre);
    }
    return images;
}

void SetBuilder::range(const std::string& name, const std::vector<ImageSpec>& images) {
    rangeAt(name, mNext, static_cast<std::int32_t>(images.size()));
    // The id is passed by value and imageAt moves mNext on, so each pass gets a fresh id.
    for (const ImageSpec& spec : images) imageAt(mNext, spec);
}

void SetBuilder::frameRange(const std::string& name, const FrameSpec& frame) {
    rangeAt(name, mNext, 9);
    for (CImage* image : makeFrame(frame)) mSet.addImage(mNext++, image);
}

void SetBuilder::imageAt(std::int32_t id, const ImageSpec& image) {
    if (mSet.getImage(id)) throw std::runtime_error("two images at id " + std::to_string(id));
    mSet.addImage(id, makeImage(image));
    mNext = std::max(mNext, id + 1);
}

// Does not check that the images exist, so a range may be named before its images are added.
void SetBuilder::rangeAt(const std::string& name, std::int32_t first, std::int32_t count) {
    if (count <= 0) throw std::runtime_error("range " + name + " is empty");
    bool inserted = false;
    CImageSet::Range& range = mSet.ranges.findOrInsert(CString(name.c_str()), &inserted)->value;
    if (!inserted) throw std::runtime_error("range " + name + " is named twice");
    range.firstImage = first;
    range.imageCount = count;
}

}  // namespace qor::imagegen

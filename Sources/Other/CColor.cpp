/*
 * Holds a colour's 1024-byte ramp block and fills it through CIELAB, linearly or from a stream.
 * Builders and read call takeRamp before they write entries, so an existing block is reused;
 * copying duplicates it, moving hands it over and the destructor frees it. Builds raise
 * changeCount, which colorizeColor compares to notice a changed modifier; read leaves the count
 * alone.
 */
#include "Other/CColor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CQorMemAllocator.h"
#include "Other/ColorConversion.h"

namespace qor {

namespace {

// NaN is the one value unequal to itself; it becomes 0 here, since std::clamp would hand it on to
// the conversion to a byte.
std::uint8_t toByte(double unit) {
    if (!(unit == unit)) unit = 0;
    return static_cast<std::uint8_t>(roundHalfAway(255.0 * std::clamp(unit, 0.0, 1.0)));
}

}  // namespace

CColor::CColor(const CColor& other) : opacity(other.opacity), changeCount(other.changeCount) {
    if (other.ramp) {
        takeRamp();
        std::memcpy(ramp, other.ramp, kRampBytes);
    }
}

CColor::CColor(CColor&& other) noexcept
    : opacity(other.opacity), ramp(std::exchange(other.ramp, nullptr)), changeCount(other.changeCount) {}

CColor& CColor::operator=(const CColor& other) {
    if (this == &other) return *this;
    opacity = other.opacity;
    changeCount = other.changeCount;
    if (other.ramp) {
        takeRamp();
        std::memcpy(ramp, other.ramp, kRampBytes);
    } else if (ramp) {
        CQorMemAllocator::free(ramp);
        ramp = nullptr;
    }
    return *this;
}

CColor& CColor::operator=(CColor&& other) noexcept {
    // Without this test a self-move would free the block and then keep the dangling pointer.
    if (this == &other) return *this;
    if (ramp) CQorMemAllocator::free(ramp);
    opacity = other.opacity;
    changeCount = other.changeCount;
    ramp = std::exchange(other.ramp, nullptr);
    return *this;
}

CColor::~CColor() {
    if (ramp) CQorMemAllocator::free(ramp);
}

void CColor::takeRamp() {
    if (!ramp) ramp = static_cast<std::uint8_t*>(CQorMemAllocator::alloc(kRampBytes));
}

std::uint32_t CColor::entry(std::int32_t k) const {
    std::uint32_t word;
    std::memcpy(&word, ramp + k * 4, 4);
    return word;
}

void CColor::buildRamp(std::int32_t r, std::int32_t g, std::int32_t b, double contrast, double opacityValue,
                       double brightness) {
    ++changeCount;
    takeRamp();
    opacity = opacityValue;
    double lab[3];
    rgbToLab(r, g, b, lab);
    const double lightness = lab[0] + brightness;
    // Squaring keeps the exponent at 0 or above, so contrast 1.25 gives the same 0.25 as contrast
    // 0.75.
    const double exponent = (2.0 - 2.0 * contrast) * (2.0 - 2.0 * contrast);
    for (std::int32_t i = 0; i < kEntries; ++i) {
        // Entries 0 to 8 come out alike, which holds the dark end at 8/255 of the lightness when
        // the exponent is 1.
        const double k = std::max(i, 8);
        double rgb[3];
        labToRgb(lightness * std::pow(k / 255.0, exponent), lab[1], lab[2], rgb);
        std::uint8_t* e = ramp + i * 4;
        for (int c = 0; c < 3; ++c) e[c] = toByte(rgb[c] / 255.0);
        e[3] = 255;
    }
}

void CColor::buildLinearRamp(std::int32_t r, std::int32_t g, std::int32_t b) {
    ++changeCount;
    takeRamp();
    opacity = 1.0;
    const std::int32_t base[3] = {r, g, b};
    for (std::int32_t i = 0; i < kEntries; ++i) {
        std::uint8_t* e = ramp + i * 4;
        for (int c = 0; c < 3; ++c) {
            // A base of 200 gives 40 at entry 51, as 51/255 is 0.2; the clamp keeps a base outside
            // 0..255 within a byte.
            e[c] = static_cast<std::uint8_t>(std::clamp(roundHalfAway(base[c] * (i / 255.0)), 0, 255));
        }
        e[3] = 255;
    }
}

CError* CColor::read(CInputStream& stream) {
    if (CError* error = stream.readDouble(opacity)) return CError::add(error, QOR_ERR_LOC);
    // The planes land in a local buffer first, so a short read can't leave a half-filled ramp.
    // Green of entry 10 moves from plane byte 266 to ramp byte 41.
    std::uint8_t planes[3 * kEntries];
    if (CError* error = stream.read(planes, sizeof planes)) return CError::add(error, QOR_ERR_LOC);
    takeRamp();
    for (std::int32_t i = 0; i < kEntries; ++i) {
        std::uint8_t* e = ramp + i * 4;
        for (int c = 0; c < 3; ++c) e[c] = planes[c * kEntries + i];
        e[3] = 255;
    }
    return nullptr;
}

CError* CColor::write(COutputStream& stream) const {
    if (!ramp) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CColor_write_NoRamp The colour has no ramp to write."));
    }
    if (CError* error = stream.write(&opacity, 8)) return CError::add(error, QOR_ERR_LOC);
    std::uint8_t planes[3 * kEntries];
    for (std::int32_t i = 0; i < kEntries; ++i) {
        for (int c = 0; c < 3; ++c) planes[c * kEntries + i] = ramp[i * 4 + c];
    }
    if (CError* error = stream.write(planes, sizeof planes)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

}  // namespace qor

/*
 * Computes and serialises the ramps behind one dynamic colour. update compares the new inputs with
 * those of the last build and, only on a difference, stores them and rebuilds the gradient and the
 * hover ramp. read and write carry inputs and ramps together in one fixed order, so a record read
 * back needs no work while its inputs stay the same.
 */
#include "UI/CDynamicColorData.h"

#include <cmath>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Other/CColor.h"
#include "Other/ColorConversion.h"
#include "UI/CMinMax.h"

namespace qor {

namespace {

// Shifts 16, 8 and 0 take red, green and blue: 0x336699 gives 0x33, 0x66 and 0x99. A tone of -1
// gives 255 for each.
std::int32_t channel(std::int32_t tone, std::int32_t shift) { return (tone >> shift) & 255; }

}  // namespace

bool sameDouble(double a, double b) { return CMinMax::nearlyEqual(a, b); }

CDynamicColorData::CDynamicColorData(std::int32_t gradientSize, bool hoverable) {
    for (std::int32_t i = 0; i < gradientSize; ++i) colors.append(new CColor);
    if (hoverable) hoverColor = new CColor;
}

CDynamicColorData::~CDynamicColorData() {
    clearColors();
    colors.array.release();
    delete hoverColor;
}

// A record with neither gradient colours nor a hover colour passes, as it has no ramp that could
// be missing.
bool CDynamicColorData::hasRamps() const {
    for (const CColor* color : colors) {
        if (!color->ramp) return false;
    }
    return !hoverColor || hoverColor->ramp;
}

void CDynamicColorData::clearColors() {
    for (CColor* color : colors) delete color;
    colors.clear();
}

bool CDynamicColorData::update(std::int32_t t1, std::int32_t t2, std::int32_t t3, double b, double c, double o,
                               double h) {
    if (sameDouble(b, brightness) && sameDouble(c, contrast) && sameDouble(h, hoverBrightness) &&
        sameDouble(o, opacity) && t1 == tone && t2 == tone2 && t3 == tone3) {
        return false;
    }
    brightness = b;
    contrast = c;
    hoverBrightness = h;
    opacity = o;
    tone = t1;
    tone2 = t2;
    tone3 = t3;
    const std::int32_t n = colors.count;
    if (n < 2) {
        if (n == 1) colors[0]->buildRamp(channel(t1, 16), channel(t1, 8), channel(t1, 0), c, o, b);
    } else {
        // n is at least 2 here, so the divisor is never zero. The first colour sits at 0 and the
        // last at 1; five colours are 0.25 apart.
        const double step = 1.0 / (n - 1);
        for (std::int32_t i = 0; i < n; ++i) {
            const double v = i * step;
            std::int32_t rgb[3];
            for (std::int32_t k = 0; k < 3; ++k) {
                const std::int32_t shift = 16 - 8 * k;
                const double x1 = channel(t1, shift), x2 = channel(t2, shift), x3 = channel(t3, shift);
                double x;
                // Two tones make one straight blend; a third puts tone2 in the middle. With
                // channel values 0, 200 and 100 and five colours, the second (v = 0.25) gets 100
                // and the fourth (v = 0.75) gets 150. Without the third tone the second gets 50.
                if (t3 == -1) {
                    x = x1 + (x2 - x1) * v;
                } else if (v < 0.5) {
                    x = x1 + (x2 - x1) * 2 * v;
                } else {
                    x = x2 + (x3 - x2) * 2 * (v - 0.5);
                }
                rgb[k] = roundHalfAway(x);
            }
            colors[i]->buildRamp(rgb[0], rgb[1], rgb[2], c, o, b);
        }
    }
    // The hover ramp uses the first tone only and adds h to the brightness: 10 with a hover
    // brightness of 5 is built at 15.
    if (hoverColor) hoverColor->buildRamp(channel(t1, 16), channel(t1, 8), channel(t1, 0), c, o, b + h);
    return true;
}

CError* CDynamicColorData::read(CInputStream& stream) {
    // The fields must come in the same order as in write, since the stream holds no names or tags
    // for them.
    for (double* field : {&brightness, &contrast, &hoverBrightness, &opacity}) {
        if (CError* error = stream.readDouble(*field)) return CError::add(error, QOR_ERR_LOC);
    }
    for (std::int32_t* field : {&tone, &tone2, &tone3}) {
        if (CError* error = stream.readInt32(*field)) return CError::add(error, QOR_ERR_LOC);
    }
    std::uint32_t n;
    if (CError* error = stream.readUInt32(n)) return CError::add(error, QOR_ERR_LOC);
    std::int64_t left = 0;
    // Checked before anything is allocated, so a damaged count cannot ask for billions of colours.
    // The product is taken in 64 bits and cannot wrap. A stream that cannot tell its remaining
    // bytes skips the check.
    if (stream.bytesLeft(left) && std::int64_t{n} * CColor::kStreamBytes > left) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           CString("@qorstr_CDynamicColorData_read_BadCount %1 colours cannot fit in the %2 bytes "
                                   "left."),
                           CString::fromInt64(n), CString::fromInt64(left));
    }
    // From here the gradient size follows the stream, whatever size the record was constructed
    // with.
    clearColors();
    for (std::uint32_t i = 0; i < n; ++i) {
        auto* color = new CColor;
        // Appended before it is read, so the record already owns the colour and frees it if the
        // read fails.
        colors.append(color);
        if (CError* error = color->read(stream)) return CError::add(error, QOR_ERR_LOC);
    }
    std::uint8_t hasHover;
    if (CError* error = stream.readUInt8(hasHover)) return CError::add(error, QOR_ERR_LOC);
    delete hoverColor;
    hoverColor = nullptr;
    if (hasHover) {
        hoverColor = new CColor;
        if (CError* error = hoverColor->read(stream)) return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

CError* CDynamicColorData::write(COutputStream& stream) const {
    for (double field : {brightness, contrast, hoverBrightness, opacity}) {
        if (CError* error = stream.writeDouble(field)) return CError::add(error, QOR_ERR_LOC);
    }
    for (std::int32_t field : {tone, tone2, tone3}) {
        if (CError* error = stream.writeInt32(field)) return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = stream.writeUInt32(static_cast<std::uint32_t>(colors.count))) {
        return CError::add(error, QOR_ERR_LOC);
    }
    for (const CColor* color : colors) {
        if (CError* error = color->write(stream)) return CError::add(error, QOR_ERR_LOC);
    }
    if (CError* error = stream.writeUInt8(hoverColor ? 1 : 0)) return CError::add(error, QOR_ERR_LOC);
    if (hoverColor) {
        if (CError* error = hoverColor->write(stream)) return CError::add(error, QOR_ERR_LOC);
    }
    return nullptr;
}

}  // namespace qor

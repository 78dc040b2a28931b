// Stepping and label-format texts with random ranges, extents, scales and
// line counts through the ruler's scale: nothing crashes, every pixel is a
// number, and every build ends after a bounded amount of work.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "UI/Controls/CRuler.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    double number() {
        double v = 0.0;
        if (size >= sizeof v) {
            std::memcpy(&v, data, sizeof v);
            data += sizeof v;
            size -= sizeof v;
        }
        return v;
    }
    std::uint8_t byte() {
        if (!size) return 0;
        --size;
        return *data++;
    }
    // Up to the next 0 byte (or the end).
    qor::CString text() {
        qor::CString s;
        while (size && *data) {
            s.appendChar(static_cast<char>(*data));
            ++data;
            --size;
        }
        if (size) {
            ++data;
            --size;
        }
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{data, size};
    auto* ruler = static_cast<qor::CRuler*>(qor::CRuler::create());
    qor::CRuler::Scale& s = ruler->scale;
    const std::uint8_t flags = in.byte();
    s.isLog = flags & 1;
    s.isWaveform = flags & 2;
    s.isHideOverlappingLabels = flags & 4;
    const bool vertical = flags & 8;
    s.lineCount = (flags & 16) ? in.byte() : 0;
    s.min = in.number();
    s.max = in.number();
    s.power = in.number();
    s.start = in.number();
    s.end = in.number();
    s.visibleStart = in.number();
    s.visibleEnd = in.number();
    s.windowScale = 1.0 + (in.byte() & 3);
    s.labelSize = in.byte();
    s.labelSpacing = s.labelSize * 1.6;
    qor::CRuler::parseRulerStepping(in.text(), s.stepping);
    ruler->setLabelFormat(in.text());
    ruler->buildMarks(vertical);
    for (std::int32_t i = 0; i < ruler->getLabelCount(); ++i) check(ruler->getLabel(i).text.length() < 70);
    const double value = in.number();
    check(std::isfinite(ruler->valueToPixel(value, flags & 32, flags & 64)));
    check(ruler->formatValue(value).length() < 70);
    ruler->release();
    return 0;
}

#pragma once
// Shared by the spectrum-file fuzz targets: the input bytes as a scratch
// file (ScratchFuzzSupport.h), and what a static spectrum view does with
// a stored item: load it (which must work for whatever a reader accepted or
// made) and build its curve.
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Audio/CAudioVizData.h"
#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "FuzzCheckSupport.h"
#include "ScratchFuzzSupport.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CSpectrumData.h"

namespace qor::fuzz {

// Loads a stored item as a static view does and builds its curve with the
// settings `knobs` picks.
inline void showStored(const CByteBuffer& item, unsigned knobs) {
    CSpectrumData set;
    if (CError* err = set.loadFromMemory(item)) fail(err);
    CAudioVizDataSpectrum viz;
    CString first;
    CString second;
    set.toVizSpectrum(viz, first, second);
    if (viz.getValueCount() != set.getBinCount()) std::abort();

    CSpectrumCurve curve;
    curve.inputs.append(&viz);
    curve.inputEnabled.append(1);
    curve.smoothingIndex = static_cast<std::int32_t>(knobs % 16);
    curve.offsetMode = static_cast<std::int32_t>((knobs / 16) % 3);
    curve.slopeDbPerOctave = (knobs & 0x100) ? 4.5 : 0.0;
    curve.alignZeroDb = (knobs & 0x200) != 0;
    curve.pointCount = 300;
    curve.lowestHz = 20.0;
    curve.highestHz = 20000.0;
    curve.lowestDb = -120.0;
    curve.highestDb = 0.0;
    curve.topY = 0.0;
    curve.bottomY = 200.0;
    curve.build();
    for (const CSpectrumCurve::Point& p : curve.getPoints()) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) std::abort();
    }
}

}  // namespace qor::fuzz

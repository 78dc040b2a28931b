/*
 * Gives the generators their common steps: reading a type, parsing number lists and adding stages.
 * appendBiquad only normalises and forwards to appendStage, which screens every coefficient before
 * it touches the program, so a rejected design leaves no half-filled stage behind. Coefficients
 * are copied into the stage, which lets callers pass local arrays.
 */
#include "Audio/Filters/CAudioFilterGen.h"

#include <cmath>

#include "Audio/Filters/CFilterProgram.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Core/CStringList.h"

namespace qor {

namespace {

bool allFinite(const double* values, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

void copyList(CPoolList<double>& list, const double* values, std::int32_t count) {
    // A count of 0 returns before the pointer is used, so a caller without a second list may pass
    // null.
    if (count <= 0) return;
    list.array.reserve(count);
    for (std::int32_t i = 0; i < count; ++i) list.array.data[i] = values[i];
    list.count = count;
}

}  // namespace

CError* CAudioFilterGen::readType(std::int32_t count, const char* message, std::int32_t& type) {
    // The member is overwritten even when the range check fails, so its value must not be used
    // after an error.
    type = getAttrInt("type");
    if (type >= 0 && type < count) return nullptr;
    return CError::add(nullptr, QOR_ERR_LOC, getFullName(), message, getAttrString("type"));
}

void CAudioFilterGen::parseNumberList(const CString& text, CPoolList<double>& list, double fallback) {
    CStringList pieces;
    text.split(pieces, ',', true, true);
    list.clear();
    for (const CString* piece : pieces) {
        bool ok = false;
        const double v = piece->isWide() ? parseDoubleWide(piece->data32(), &ok) : parseDouble(piece->c_str(), &ok);
        // An unreadable piece still takes a place, which keeps later numbers in position: 1,x,3
        // with a fallback of 0 gives 1, 0, 3.
        list.append(ok ? v : fallback);
    }
}

CFilterStage* CAudioFilterGen::appendStage(CFilterProgram& program, CBlockBufferArena* context, std::int32_t key,
                                           const double* a, std::int32_t aCount, const double* b, std::int32_t bCount) {
    if (!allFinite(a, aCount) || !allFinite(b, bCount)) return nullptr;
    CFilterStage* stage = program.addStage();
    if (!stage) return nullptr;
    copyList(stage->listA, a, aCount);
    copyList(stage->listB, b, bCount);
    if (key >= 0) {
        // The offset of one gives key 0 a nonzero layout. A negative key leaves layout and
        // kernelSet as addStage provided them.
        stage->layout = key + 1;
        stage->kernelSet = CZOLMAFilterWorkspace::kernelSet(context, key);
    }
    return stage;
}

CFilterStage* CAudioFilterGen::appendBiquad(CFilterProgram& program, CBlockBufferArena* context, std::int32_t key,
                                            double b0, double b1, double b2, double a0, double a1, double a2) {
    // A zero a0 needs no test here: the quotients become infinite or NaN and appendStage refuses
    // them.
    const double a[3] = {b0 / a0, b1 / a0, b2 / a0};
    const double b[2] = {a1 / a0, a2 / a0};
    return appendStage(program, context, key, a, 3, b, 2);
}

}  // namespace qor

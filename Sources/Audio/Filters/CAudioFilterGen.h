#pragma once
// Base of the filter generators: tree objects of the stored documents,
// configured once by their attributes, that append the stages of a filter
// for one sample rate to a program. Built on the loading thread; generate
// runs on the audio thread (filter modules, with a kernel context) and on
// the response view's threads (without), and keeps no state between calls.
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"

namespace qor {

class CBlockBufferArena;
class CFilterProgram;
struct CFilterGenParams;
struct CFilterStage;

class CAudioFilterGen : public CObject {
public:
    CAudioFilterGen() = default;
    ~CAudioFilterGen() override = default;

    // Appends this generator's stages for `sampleRate` (Hz) to `program`,
    // reading its parameters from `params`. With a kernel context (the
    // instance's arena) the stages get their kernel sets. Never fails: a
    // missing parameter or a design out of range adds nothing.
    virtual void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                          double sampleRate) = 0;

    // Replaces `list` with the numbers of a comma-separated text; empty
    // pieces are skipped, a piece that is no number counts as `fallback`.
    static void parseNumberList(const CString& text, CPoolList<double>& list, double fallback);

protected:
    // Reads "type" as an integer into `type`; outside 0..count − 1 it fails
    // with `message`, %1 quoting the attribute's text.
    [[nodiscard]] CError* readType(std::int32_t count, const char* message, std::int32_t& type);

    // Appends a stage with copies of the lists and, with a context, the
    // kernel set of `key` (none for a negative key). Adds nothing when a
    // coefficient is not finite, so a broken design never reaches a filter
    // state. Returns the stage or null.
    static CFilterStage* appendStage(CFilterProgram& program, CBlockBufferArena* context, std::int32_t key,
                                     const double* a, std::int32_t aCount, const double* b, std::int32_t bCount);
    // A biquad stage normalised by a0: list A b0..b2, list B a1, a2.
    static CFilterStage* appendBiquad(CFilterProgram& program, CBlockBufferArena* context, std::int32_t key, double b0,
                                      double b1, double b2, double a0, double a1, double a2);
};

}  // namespace qor

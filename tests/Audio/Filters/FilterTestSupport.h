#pragma once
// Helpers of the generator tests: the generator tags registered in the test
// binary, a document root that generator fixtures load into, a parameter
// source built from names and values, and the response of a stage read from
// its coefficient lists as the response view reads it.
#include <complex>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Audio/CBlockBufferArena.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterProgram.h"
#include "Audio/ProcessDefTestSupport.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

namespace test {

// "test:fltgen-probe": appends one stage whose list A holds the values it
// was given, in index order, and whose list B holds the sample rate.
class CProbeGen : public CAudioFilterGen {
public:
    static CObject* create() { return new CProbeGen; }
    void generate(CFilterProgram& program, const CFilterGenParams& params, CBlockBufferArena* context,
                  double sampleRate) override;
};

// Registers the eleven "audio:fltgen-…" tags and "test:fltgen-probe" once
// per process.
void registerFilterCreators();

// Named values for a generation; names keep their first index.
class CTestParams {
public:
    CTestParams() = default;
    CTestParams(std::initializer_list<std::pair<const char*, double>> values);
    void set(const char* name, double value);
    CFilterGenParams params();

    COrderedMap<CString, std::int32_t> names;
    std::vector<double> values;
};

// A root with the generator tags registered; fixtures are XML documents.
class CFilterDocument : public CDefDocument {
public:
    CFilterDocument();
    // The generator at `path`, or null.
    CAudioFilterGen* gen(const char* path);
};

// The generator's program for `sampleRate`, with or without a context.
std::unique_ptr<CFilterProgram> generate(CAudioFilterGen* gen, CTestParams& params, double sampleRate,
                                         CBlockBufferArena* context = nullptr);

// A stage's response at `freq` Hz from its lists: taps when list B is empty,
// b(z)/(1 + a1·z^-1 + ...) otherwise; in long double.
std::complex<long double> stageResponse(const CFilterStage& stage, double freq, double sampleRate);
// The product over every stage of a program.
std::complex<long double> programResponse(const CFilterProgram& program, double freq, double sampleRate);

}  // namespace test
}  // namespace qor

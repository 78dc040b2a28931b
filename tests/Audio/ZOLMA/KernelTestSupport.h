#pragma once
// Helpers of the kernel and generator tests: a kernel context that runs
// stages the way the filter modules do (one state block per stage, init,
// update and per-block calls through the runner), reference filters in
// long double, and response measurement with FFTW.
#include <complex>
#include <cstdint>
#include <vector>

#include "Audio/CBlockBufferArena.h"
#include "Audio/ZOLMA/ZOLMAKernel.h"

namespace qor {

class CFilterProgram;
struct CFilterStage;

namespace test {

// One running stage: its kernel set, its state block and the context.
class CKernelStage {
public:
    CKernelStage(CBlockBufferArena& context, double sampleRate, const ZOLMAKernelSet* set);
    ~CKernelStage();
    CKernelStage(const CKernelStage&) = delete;
    CKernelStage& operator=(const CKernelStage&) = delete;

    void init(const std::vector<double>& coefficients);
    void update(const std::vector<double>& coefficients);
    // One block through the process kernel; the output has in.size() samples.
    std::vector<double> process(const std::vector<double>& in);
    // The signal in blocks of `blockLength` samples (a last shorter one).
    std::vector<double> processInBlocks(const std::vector<double>& in, std::int32_t blockLength);
    // The state block's bytes, to see whether a call changed them.
    std::vector<unsigned char> stateBytes() const;

    double* state = nullptr;

private:
    void callSetup(const ZOLMAKernelDesc* desc, const std::vector<double>& coefficients);

    CBlockBufferArena& mContext;
    double mRate;
    const ZOLMAKernelSet* mSet;
};

// List A followed by list B: what init and update kernels take.
std::vector<double> coefficientsOf(const CFilterStage& stage);

// Runs every stage of a program in series, as the IIR module does.
class CProgramRunner {
public:
    // Every stage must have a kernel set.
    CProgramRunner(CBlockBufferArena& context, double sampleRate, const CFilterProgram& program);
    ~CProgramRunner();
    std::vector<double> process(const std::vector<double>& in);

private:
    std::vector<CKernelStage*> mStages;
};

// The impulse response of `program` through its kernels, run until the last
// `quietRun` samples all stay below `threshold` (at most `maxLength`).
std::vector<double> impulseResponse(const CFilterProgram& program, double sampleRate, double threshold = 1e-13,
                                    std::int32_t maxLength = 1 << 22);

// The spectrum of a real signal zero-padded to `size` (a power of two):
// bins 0 .. size/2, by FFTW.
std::vector<std::complex<double>> spectrum(const std::vector<double>& signal, std::int32_t size);

// H(e^jw) of a transfer function b(z)/a(z) (a may be {1}), in long double.
std::complex<long double> transferAt(const std::vector<long double>& b, const std::vector<long double>& a,
                                     long double w);

// Direct form II in long double, and the plain double loop the kernels are
// measured against: w = x + (−a1)·w1 + (−a2)·w2; y = b0·w + b1·w1 + b2·w2.
std::vector<long double> biquadLongDouble(const std::vector<double>& c, const std::vector<double>& x);
std::vector<double> biquadPlain(const std::vector<double>& c, const std::vector<double>& x);

// Largest |a[i] − b[i]|.
double maxError(const std::vector<double>& a, const std::vector<long double>& b);
double maxDifference(const std::vector<double>& a, const std::vector<double>& b);

// Uniform noise in [−1, 1) from a fixed seed.
std::vector<double> noise(std::int32_t n, std::uint32_t seed = 12345);

}  // namespace test
}  // namespace qor

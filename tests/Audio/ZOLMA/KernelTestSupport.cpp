/*
 * Runs filter kernels on block buffers and supplies the reference results to compare them with. A
 * stage owns one state block, which init prepares and each process call carries forward; a program
 * runner chains such stages, feeding each output to the next. impulseResponse drives a whole
 * program this way, and its result can go to spectrum. The biquad loops, transferAt and the error
 * measures use no kernels, so they give an independent answer.
 */
#include "Audio/ZOLMA/KernelTestSupport.h"

#include <fftw3.h>

#include <cmath>
#include <cstring>
#include <random>

#include "Audio/CBlockBuffer.h"
#include "Audio/Filters/CFilterProgram.h"
#include "Audio/ZOLMA/ZOLMARunKernel.h"

namespace qor::test {

// Only allocates the state block, so init has to run before the first process call. The context is
// held by reference and must outlive the stage.
CKernelStage::CKernelStage(CBlockBufferArena& context, double sampleRate, const ZOLMAKernelSet* set)
    : mContext(context), mRate(sampleRate), mSet(set) {
    state = allocBlockBuffer(context.getRow(0), set->stateBytes);
}

CKernelStage::~CKernelStage() { releaseBlockBuffer(state); }

// Init and update share this path: the coefficients go into a temporary block, and their number is
// passed as the kernel's count. With an empty list the copy is skipped, but the kernel still runs
// with a count of 0.
void CKernelStage::callSetup(const ZOLMAKernelDesc* desc, const std::vector<double>& coefficients) {
    const auto n = static_cast<std::int32_t>(coefficients.size());
    double* buffer = allocBlockBuffer(mContext.getRow(0), n * 8);
    if (n > 0) std::memcpy(buffer, coefficients.data(), coefficients.size() * sizeof(double));
    runZOLMAKernel(&mContext, desc, static_cast<std::uint32_t>(n), mRate, state, buffer);
    releaseBlockBuffer(buffer);
}

void CKernelStage::init(const std::vector<double>& coefficients) { callSetup(mSet->init, coefficients); }

void CKernelStage::update(const std::vector<double>& coefficients) { callSetup(mSet->update, coefficients); }

// The state block persists between calls, so successive calls continue one signal. The buffers go
// in the order output, state, input, and the rate argument is 0.0 here.
std::vector<double> CKernelStage::process(const std::vector<double>& in) {
    const auto n = static_cast<std::int32_t>(in.size());
    CBlockBufferRow* row = mContext.getRow(0);
    double* input = allocBlockBuffer(row, n * 8);
    double* output = allocBlockBuffer(row, n * 8);
    if (n > 0) std::memcpy(input, in.data(), in.size() * sizeof(double));
    runZOLMAKernel(&mContext, mSet->process, static_cast<std::uint32_t>(n), 0.0, output, state, input);
    // Copied out while the test still holds the output block, which is released just below.
    std::vector<double> out(output, output + n);
    releaseBlockBuffer(input);
    releaseBlockBuffer(output);
    return out;
}

// Ten samples with a block length of 4 run as 4, 4 and 2. The length must be above 0, or the loop
// would not advance. The joined output is as long as the input.
std::vector<double> CKernelStage::processInBlocks(const std::vector<double>& in, std::int32_t blockLength) {
    std::vector<double> out;
    out.reserve(in.size());
    for (std::size_t at = 0; at < in.size(); at += static_cast<std::size_t>(blockLength)) {
        const std::size_t end = std::min(in.size(), at + static_cast<std::size_t>(blockLength));
        const std::vector<double> part(in.begin() + static_cast<std::ptrdiff_t>(at),
                                       in.begin() + static_cast<std::ptrdiff_t>(end));
        const std::vector<double> y = process(part);
        out.insert(out.end(), y.begin(), y.end());
    }
    return out;
}

// Returns a copy, so a snapshot taken before a call can be compared with one taken after it.
std::vector<unsigned char> CKernelStage::stateBytes() const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(state);
    return {bytes, bytes + mSet->stateBytes};
}

std::vector<double> coefficientsOf(const CFilterStage& stage) {
    std::vector<double> c(stage.listA.begin(), stage.listA.end());
    c.insert(c.end(), stage.listB.begin(), stage.listB.end());
    return c;
}

// Creates and initialises the stages in program order. The runner owns them through plain pointers
// and deletes them in its destructor.
CProgramRunner::CProgramRunner(CBlockBufferArena& context, double sampleRate, const CFilterProgram& program) {
    for (std::int32_t i = 0; i < program.getStageCount(); ++i) {
        const CFilterStage* stage = program.getStage(i);
        auto* running = new CKernelStage(context, sampleRate, stage->kernelSet);
        running->init(coefficientsOf(*stage));
        mStages.push_back(running);
    }
}

CProgramRunner::~CProgramRunner() {
    for (CKernelStage* s : mStages) delete s;
}

// Each stage's output replaces the signal for the next one. A program without stages returns the
// input unchanged.
std::vector<double> CProgramRunner::process(const std::vector<double>& in) {
    std::vector<double> x = in;
    for (CKernelStage* s : mStages) x = s->process(x);
    return x;
}

// Works in blocks of 4096 samples and stops after a block whose samples all stay below the
// threshold, though not before the second block. The length is checked only between blocks, so the
// result can pass `maxLength`: 5000 gives up to 8192 samples.
std::vector<double> impulseResponse(const CFilterProgram& program, double sampleRate, double threshold,
                                    std::int32_t maxLength) {
    CBlockBufferArena context;
    CProgramRunner runner(context, sampleRate, program);
    constexpr std::int32_t kBlock = 4096;
    std::vector<double> response;
    std::vector<double> block(kBlock, 0.0);
    block[0] = 1.0;
    while (static_cast<std::int32_t>(response.size()) < maxLength) {
        const std::vector<double> y = runner.process(block);
        // The impulse belongs to the first block only; later blocks feed silence and bring out the
        // filter's tail.
        block[0] = 0.0;
        response.insert(response.end(), y.begin(), y.end());
        bool quiet = true;
        for (double v : y) quiet = quiet && std::abs(v) < threshold;
        // A quiet first block is not enough to stop, so a response that starts only in the second
        // block is still caught.
        if (quiet && response.size() > static_cast<std::size_t>(kBlock)) break;
    }
    return response;
}

// The result is not scaled: bin 0 is the plain sum of the samples. A size of 8 gives 5 bins, 0 to
// 4, and samples beyond `size` are left out.
std::vector<std::complex<double>> spectrum(const std::vector<double>& signal, std::int32_t size) {
    auto* in = static_cast<double*>(fftw_malloc(sizeof(double) * static_cast<std::size_t>(size)));
    auto* out = static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * static_cast<std::size_t>(size / 2 + 1)));
    fftw_plan plan = fftw_plan_dft_r2c_1d(size, in, out, FFTW_ESTIMATE);
    // Filled after planning, because FFTW planners may overwrite the arrays, although
    // FFTW_ESTIMATE leaves them alone.
    for (std::int32_t i = 0; i < size; ++i) in[i] = i < static_cast<std::int32_t>(signal.size()) ? signal[i] : 0.0;
    fftw_execute(plan);
    std::vector<std::complex<double>> bins(static_cast<std::size_t>(size / 2 + 1));
    for (std::size_t k = 0; k < bins.size(); ++k) bins[k] = {out[k][0], out[k][1]};
    fftw_destroy_plan(plan);
    fftw_free(in);
    fftw_free(out);
    return bins;
}

// Sums both polynomials in one pass with a running power of e^(-jw), the shorter list simply
// ending early. For b = {0.5, 0.5} and a = {1}, w = 0 gives 1 and w = pi gives about 0. The list a
// must not be empty or all zero, as its sum is the divisor.
std::complex<long double> transferAt(const std::vector<long double>& b, const std::vector<long double>& a,
                                     long double w) {
    const std::complex<long double> zInv = std::polar(1.0L, -w);
    std::complex<long double> num = 0, den = 0, power = 1;
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        if (i < b.size()) num += b[i] * power;
        if (i < a.size()) den += a[i] * power;
        power *= zInv;
    }
    return num / den;
}

std::vector<long double> biquadLongDouble(const std::vector<double>& c, const std::vector<double>& x) {
    const long double b0 = c[0], b1 = c[1], b2 = c[2], na1 = -static_cast<long double>(c[3]),
                      na2 = -static_cast<long double>(c[4]);
    long double w1 = 0, w2 = 0;
    std::vector<long double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const long double w = x[i] + na1 * w1 + na2 * w2;
        y[i] = b0 * w + b1 * w1 + b2 * w2;
        // w2 must take the old w1 before w1 is overwritten.
        w2 = w1;
        w1 = w;
    }
    return y;
}

// The same steps in the same order as biquadLongDouble, so the two differ only by rounding in
// double.
std::vector<double> biquadPlain(const std::vector<double>& c, const std::vector<double>& x) {
    const double b0 = c[0], b1 = c[1], b2 = c[2], na1 = -c[3], na2 = -c[4];
    double w1 = 0, w2 = 0;
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double w = x[i] + na1 * w1 + na2 * w2;
        y[i] = b0 * w + b1 * w1 + b2 * w2;
        w2 = w1;
        w1 = w;
    }
    return y;
}

// The length of `a` sets the range, so `b` must be at least as long. The difference is taken in
// long double and narrowed only at the end, which keeps small errors visible.
double maxError(const std::vector<double>& a, const std::vector<long double>& b) {
    long double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return static_cast<double>(worst);
}

// The same length rule holds here; empty input gives 0.
double maxDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return worst;
}

// The same seed gives the same samples on each run. The distribution's exact values depend on the
// standard library, so they should not be written into tests as constants.
std::vector<double> noise(std::int32_t n, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(static_cast<std::size_t>(n));
    for (double& v : x) v = uniform(random);
    return x;
}

}  // namespace qor::test

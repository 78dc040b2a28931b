#include "Audio/ConvolutionTestSupport.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <mutex>
#include <random>

#include <fftw3.h>

#include "fft/fft.h"

namespace qor::test {

void initFftDispatch() {
    static std::once_flag once;
    std::call_once(once, [] { (void)fftInitCpuDispatch(); });
}

std::vector<double> randomSignal(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> out(n);
    for (double& v : out) v = dist(rng);
    return out;
}

std::vector<double> referenceConvolution(const std::vector<double>& h, const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<double> y(n, 0.0);
    if (h.size() <= 4096) {
        for (std::size_t i = 0; i < n; ++i) {
            long double sum = 0.0L;
            const std::size_t taps = std::min(h.size(), i + 1);
            for (std::size_t k = 0; k < taps; ++k) sum += static_cast<long double>(h[k]) * x[i - k];
            y[i] = static_cast<double>(sum);
        }
        return y;
    }
    std::size_t size = 1;
    while (size < h.size() + n) size *= 2;
    const std::size_t bins = size / 2 + 1;
    std::vector<double> a(size, 0.0);
    std::vector<double> b(size, 0.0);
    std::vector<std::complex<double>> fa(bins);
    std::vector<std::complex<double>> fb(bins);
    std::copy(h.begin(), h.end(), a.begin());
    std::copy(x.begin(), x.end(), b.begin());
    const int len = static_cast<int>(size);
    fftw_plan pa = fftw_plan_dft_r2c_1d(len, a.data(), reinterpret_cast<fftw_complex*>(fa.data()), FFTW_ESTIMATE);
    fftw_plan pb = fftw_plan_dft_r2c_1d(len, b.data(), reinterpret_cast<fftw_complex*>(fb.data()), FFTW_ESTIMATE);
    fftw_execute(pa);
    fftw_execute(pb);
    for (std::size_t k = 0; k < bins; ++k) fa[k] *= fb[k];
    fftw_plan back = fftw_plan_dft_c2r_1d(len, reinterpret_cast<fftw_complex*>(fa.data()), a.data(), FFTW_ESTIMATE);
    fftw_execute(back);
    for (std::size_t i = 0; i < n; ++i) y[i] = a[i] / static_cast<double>(size);
    fftw_destroy_plan(pa);
    fftw_destroy_plan(pb);
    fftw_destroy_plan(back);
    return y;
}

std::vector<std::int32_t> callLengths(std::uint32_t seed) {
    std::vector<std::int32_t> out;
    for (std::int32_t n = 1; n <= 64; ++n) out.push_back(n);
    for (std::int32_t p = 128; p <= 4096; p *= 2) {
        out.push_back(p - 1);
        out.push_back(p);
        out.push_back(p + 1);
    }
    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::int32_t> dist(1, 4096);
    for (int i = 0; i < 16; ++i) out.push_back(dist(rng));
    std::shuffle(out.begin(), out.end(), rng);
    return out;
}

double absSum(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += std::fabs(x);
    return s;
}

double absMax(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

}  // namespace qor::test

#include "UI/FilterResponseReferenceSupport.h"

#include <cmath>
#include <numbers>

namespace qor::test {

namespace {

constexpr long double kPi = std::numbers::pi_v<long double>;

long double designAngle(double freq, double sampleRate) { return 2 * kPi * freq / sampleRate; }

// |n(s)|²/|d(s)|² at s = jW for quadratics given as {s², s, 1} coefficients.
long double quadraticRatioPower(const long double (&n)[3], const long double (&d)[3], long double W) {
    const long double W2 = W * W;
    const long double nRe = n[2] - n[0] * W2, nIm = n[1] * W;
    const long double dRe = d[2] - d[0] * W2, dIm = d[1] * W;
    return (nRe * nRe + nIm * nIm) / (dRe * dRe + dIm * dIm);
}

}  // namespace

const char* rbjWidthAttributes(CRBJWidth width) {
    switch (width) {
        case CRBJWidth::Octaves:
            return "";
        case CRBJWidth::OctavesType2:
            return " is-type2=\"1\"";
        case CRBJWidth::Q:
            return " is-q=\"1\"";
        case CRBJWidth::GainQ:
            return " is-q=\"1\" is-gain-q=\"1\"";
    }
    return "";
}

std::string describe(const CRBJDesign& d, double sampleRate) {
    return "type " + std::to_string(d.type) + " width mode " + std::to_string(static_cast<int>(d.width)) + " fs " +
           std::to_string(sampleRate) + " f " + std::to_string(d.freq) + " gain " + std::to_string(d.gain) + " bw " +
           std::to_string(d.bw);
}

long double rbjQ(const CRBJDesign& d, double sampleRate) {
    const long double w0 = designAngle(d.freq, sampleRate);
    // ln 2 / 2 turns octaves into the exponent of the cookbook's bandwidth
    // relation; the plain mode corrects it for the bilinear warping at w0.
    const long double halfLn2 = std::log(2.0L) / 2;
    switch (d.width) {
        case CRBJWidth::Octaves:
            return 1 / (2 * std::sinh(halfLn2 * d.bw * w0 / std::sin(w0)));
        case CRBJWidth::OctavesType2:
            return 1 / (2 * std::sinh(halfLn2 * d.bw));
        case CRBJWidth::Q:
            return d.bw;
        case CRBJWidth::GainQ:
            return d.gain;
    }
    return 0;
}

long double rbjPrototypePower(const CRBJDesign& d, double sampleRate, long double w) {
    if (d.type == 9) return 1;
    const long double Q = rbjQ(d, sampleRate);
    const long double A = std::sqrt(static_cast<long double>(d.gain));
    const long double rootA = std::sqrt(A);
    const long double W = std::tan(w / 2) / std::tan(designAngle(d.freq, sampleRate) / 2);
    // Prototypes as {s², s, 1} coefficients, normalised to the centre 1 rad/s.
    const long double den[3] = {1, 1 / Q, 1};
    switch (d.type) {
        case 0:
            return quadraticRatioPower({0, 0, 1}, den, W);
        case 1:
            return quadraticRatioPower({1, 0, 0}, den, W);
        case 2:
            return quadraticRatioPower({0, 1 / Q, 0}, den, W);
        case 3:
            return quadraticRatioPower({0, 1, 0}, den, W);
        case 4:
            return quadraticRatioPower({1, 0, 1}, den, W);
        case 5:
            return quadraticRatioPower({1, -1 / Q, 1}, den, W);
        case 6:
            return quadraticRatioPower({1, A / Q, 1}, {1, 1 / (A * Q), 1}, W);
        case 7:
            return A * A * quadraticRatioPower({1, rootA / Q, A}, {A, rootA / Q, 1}, W);
        case 8:
            return A * A * quadraticRatioPower({A, rootA / Q, 1}, {1, rootA / Q, A}, W);
        default:
            // 1 at 0 Hz, −1 at half the rate: (1 − s²) over the common poles.
            return quadraticRatioPower({-1, 0, 1}, den, W);
    }
}

long double onePolePower(std::int32_t type, double freq, double sampleRate, long double w) {
    const long double c = std::cos(designAngle(freq, sampleRate));
    // The smoothing step k that puts the low-pass k/(1 − p·z^-1), p = 1 − k,
    // at half power at freq: k² = 2p·(1 − c) solved for k.
    const long double k = std::sqrt((1 - c) * (3 - c)) - (1 - c);
    const long double p = 1 - k;
    auto poleDistance = [&](long double x) {  // |1 − p·e^{−jx}|²
        const long double h = std::sin(x / 2);
        return (1 - p) * (1 - p) + 4 * p * h * h;
    };
    auto highPass = [&](long double x) {  // p·(1 − z^-1)/(1 − p·z^-1)
        const long double h = std::sin(x / 2);
        return p * p * 4 * h * h / poleDistance(x);
    };
    if (type == 0) return k * k / poleDistance(w);
    if (type == 1) return highPass(w);
    const long double halfPower = std::pow(10.0L, -0.3L);
    return highPass(w) * halfPower / highPass(designAngle(freq, sampleRate));
}

long double dftPower(const std::vector<double>& taps, long double w) {
    long double re = 0, im = 0;
    for (std::size_t k = 0; k < taps.size(); ++k) {
        const long double angle = static_cast<long double>(k) * w;
        re += taps[k] * std::cos(angle);
        im -= taps[k] * std::sin(angle);
    }
    return re * re + im * im;
}

std::vector<long double> gridAngles(double w0, double ratio, std::int32_t count) {
    std::vector<long double> w;
    for (std::int32_t p = 0; p < count; ++p) w.push_back(w0 * std::pow(static_cast<long double>(ratio), p));
    return w;
}

CInterpolatedPower interpolatedPower(const std::vector<std::complex<double>>& bins, std::int32_t size, long double w) {
    const long double x = w * size / (2 * kPi);
    const auto last = static_cast<std::int64_t>(bins.size()) - 1;
    auto i = static_cast<std::int64_t>(std::floor(x));
    if (i < 1) i = 1;
    if (i > last - 3) i = last - 3;
    const long double t = x - static_cast<long double>(i);
    long double y[5];
    for (int j = 0; j < 5; ++j) y[j] = std::norm(std::complex<long double>(bins[static_cast<std::size_t>(i - 1 + j)]));
    // Lagrange through the bins at −1, 0, 1, 2.
    const long double power = y[0] * (-t * (t - 1) * (t - 2) / 6) + y[1] * ((t + 1) * (t - 1) * (t - 2) / 2) +
                              y[2] * (-(t + 1) * t * (t - 2) / 2) + y[3] * ((t + 1) * t * (t - 1) / 6);
    // The next term of the series: the fourth difference times
    // (t + 1)·t·(t − 1)·(t − 2)/24, at most 0.0234 between the middle bins.
    const long double fourth = y[0] - 4 * y[1] + 6 * y[2] - 4 * y[3] + y[4];
    return {power, std::abs(fourth) / 16};
}

}  // namespace qor::test

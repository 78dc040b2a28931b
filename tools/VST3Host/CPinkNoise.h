#pragma once
// Pink noise (−3 dB per octave) from a fixed seed: white noise through a
// sum of one-pole filters spread over the audio band, scaled so a full-scale
// setting peaks near 1. Deterministic, so runs can be compared.
#include <cmath>
#include <cstdint>
#include <vector>

namespace qorhost {

class CPinkNoise {
public:
    explicit CPinkNoise(std::uint64_t seed = 0x9E3779B97F4A7C15ull) : mState(seed ? seed : 1) {}

    // One sample, roughly within ±1.
    double next() {
        const double white = uniform();
        mB[0] = 0.99886 * mB[0] + white * 0.0555179;
        mB[1] = 0.99332 * mB[1] + white * 0.0750759;
        mB[2] = 0.96900 * mB[2] + white * 0.1538520;
        mB[3] = 0.86650 * mB[3] + white * 0.3104856;
        mB[4] = 0.55000 * mB[4] + white * 0.5329522;
        mB[5] = -0.7616 * mB[5] - white * 0.0168980;
        const double pink = mB[0] + mB[1] + mB[2] + mB[3] + mB[4] + mB[5] + mB[6] + white * 0.5362;
        mB[6] = white * 0.115926;
        return pink * 0.11;
    }

    // `n` samples scaled to an RMS of `rmsDb` dBFS over all of them.
    std::vector<double> take(std::size_t n, double rmsDb) {
        std::vector<double> samples(n);
        double sum = 0.0;
        for (double& s : samples) {
            s = next();
            sum += s * s;
        }
        const double scale = std::pow(10.0, rmsDb / 20.0) / std::sqrt(sum / static_cast<double>(n) + 1e-300);
        for (double& s : samples) s *= scale;
        return samples;
    }

private:
    // Uniform in [−1, 1) from a 64-bit xorshift generator.
    double uniform() {
        mState ^= mState << 13;
        mState ^= mState >> 7;
        mState ^= mState << 17;
        return static_cast<double>(mState >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

    std::uint64_t mState;
    double mB[7] = {};
};

}  // namespace qorhost

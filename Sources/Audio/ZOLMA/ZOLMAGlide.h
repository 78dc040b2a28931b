#pragma once
// The raised-cosine coefficient glide of the biquad and first-order kernels:
// N current coefficients move to N target ones over L samples, one further
// set may wait as pending. Lives inside a kernel's state block; plain data,
// audio thread only.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>

namespace qor::zolma {

// No values derived from the current set.
struct NoDerived {};

template <int N, class Derived = NoDerived>
struct Glide {
    // What a crossfade needs; none of it is read while steady, which is when
    // the owner's derived values share its room.
    struct Fade {
        double target[N];
        double pending[N];
        double weight;      // v of the next crossfade sample: 0.5·cos(k·π/L)
        double prevWeight;  // v of the sample before
        double twoCos;      // 2·cos(π/L)
    };

    double current[N];
    union {
        Fade fade;
        Derived derived;  // the owner's, valid while derivedValid is set
    };
    std::int32_t remaining;  // crossfade samples left; 0 when steady
    std::int32_t length;     // L
    std::uint8_t hasPending;
    // Cleared whenever current changes or a crossfade starts.
    std::uint8_t derivedValid;

    // `seconds` of glide at `sampleRate`, rounded half up; rates so low that
    // this rounds to 0 glide over one sample rather than divide by zero.
    void init(const double* values, double sampleRate, double seconds) {
        std::memcpy(current, values, sizeof current);
        const double samples = std::floor(sampleRate * seconds + 0.5);
        length = samples >= 1.0 ? (samples < 1e9 ? static_cast<std::int32_t>(samples) : 1000000000) : 1;
        remaining = 0;
        hasPending = 0;
        derivedValid = 0;
    }

    // New coefficients: the target of a new crossfade (true), or the pending
    // set while one runs, replacing an earlier pending set (false).
    bool update(const double* values) {
        if (remaining > 0) {
            std::memcpy(fade.pending, values, sizeof fade.pending);
            hasPending = 1;
            return false;
        }
        std::memcpy(fade.target, values, sizeof fade.target);
        start();
        return true;
    }

    void start() {
        const double theta = std::numbers::pi / length;
        fade.weight = 0.5;
        fade.prevWeight = 0.5 * std::sin(std::numbers::pi / 2 - theta);
        fade.twoCos = 2.0 * std::cos(theta);
        remaining = length;
        derivedValid = 0;
    }

    // After the last crossfade sample: the target becomes current, and a
    // pending set starts the next crossfade (true).
    bool finish() {
        std::memcpy(current, fade.target, sizeof current);
        derivedValid = 0;
        if (!hasPending) return false;
        std::memcpy(fade.target, fade.pending, sizeof fade.target);
        hasPending = 0;
        start();
        return true;
    }

    // The weight of this sample; moves the oscillator on.
    double step() {
        const double v = fade.weight;
        fade.weight = fade.twoCos * v - fade.prevWeight;
        fade.prevWeight = v;
        return v;
    }
};

// One block of n samples: crossfade runs (fade(offset, count)), a call of
// finished(restarted) whenever a crossfade ends (restarted: a pending set
// starts the next one at once), and the steady rest (steady(offset, count)).
// n of 0 or less changes nothing.
template <int N, class D, class Fade, class Finished, class Steady>
inline void runBlock(Glide<N, D>& g, std::int32_t n, Fade fade, Finished finished, Steady steady) {
    std::int32_t done = 0;
    while (done < n && g.remaining > 0) {
        const std::int32_t m = g.remaining < n - done ? g.remaining : n - done;
        fade(done, m);
        done += m;
        g.remaining -= m;
        if (g.remaining == 0) finished(g.finish());
    }
    if (done < n) steady(done, n - done);
}

}  // namespace qor::zolma

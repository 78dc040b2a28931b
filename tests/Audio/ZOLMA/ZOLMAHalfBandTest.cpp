/*
 * Tests the half-band filter kernels for one to eight allpass sections per branch, in plain and,
 * where available, fused arithmetic. A sample-by-sample reference filter anchors the chain: the
 * full-rate kernels are held to it within a rounding bound, the kernels that work beside a rate
 * changer must then equal the full-rate ones bit for bit, and the two-channel kernels must equal
 * the fused single-channel ones. State is copied between stages to switch kernels in mid-stream,
 * which relies on kernels of the same section count sharing one state layout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Audio/ZOLMA/KernelTestSupport.h"
#include "Audio/ZOLMA/ZOLMAFilterKernels.h"

namespace qor {
namespace {

using test::CKernelStage;

// The key of a half-band set is its number of sections per branch, so k must be from 1 to 8 here.
const ZOLMAKernelSet* halfBandSet(CBlockBufferArena& context, std::size_t k) {
    return CZOLMAFilterWorkspace::kernelSet(&context, static_cast<std::int32_t>(k));
}

// Both arithmetics of the per-block kernels where the processor runs them.
struct CArithmetic {
    const char* name;
    const ZOLMAHalfBandKernels* kernels;
};

// Plain comes first and is always present; the fused table is added when ZOLMA_hbfFused returns
// one, so a processor without it tests plain alone instead of failing.
std::vector<CArithmetic> arithmetics() {
    std::vector<CArithmetic> all = {{"plain", &ZOLMA_hbfPlain}};
    if (const ZOLMAHalfBandKernels* fused = ZOLMA_hbfFused()) all.push_back({"fused", fused});
    return all;
}

// The stage set of k sections with the full-rate kernel of one arithmetic.
ZOLMAKernelSet fullRateSet(CBlockBufferArena& context, std::size_t k, const CArithmetic& arithmetic) {
    const ZOLMAKernelSet& used = *halfBandSet(context, k);
    // Only the processing kernel is exchanged; init, update and the state size stay those of the
    // context's set. The tables start at one section, hence k − 1. The result points into the
    // arithmetic's table and owns nothing.
    return {used.init, used.update, &arithmetic.kernels->full[k - 1], used.stateBytes};
}

// Branches of allpass sections in z², output 0.5·(A[n] + B[n−1]), in the
// number type T, one sample at a time.
template <class T>
std::vector<T> halfBandReference(const std::vector<double>& a, const std::vector<double>& b,
                                 const std::vector<double>& x) {
    struct CSection {
        T c, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    auto sections = [](const std::vector<double>& c) {
        std::vector<CSection> s;
        for (double v : c) s.push_back({T(v)});
        return s;
    };
    auto run = [](std::vector<CSection>& branch, T v) {
        for (CSection& s : branch) {
            // In z² the delays are two samples long: y[n] = c·(v[n] − y[n−2]) + v[n−2]. Even and
            // odd samples therefore never mix inside a branch.
            const T y = s.c * (v - s.y2) + s.x2;
            // The older slot must take the newer one's value before that is overwritten, or the
            // delay would shrink to one sample.
            s.x2 = s.x1;
            s.x1 = v;
            s.y2 = s.y1;
            s.y1 = y;
            v = y;
        }
        return v;
    };
    std::vector<CSection> A = sections(a), B = sections(b);
    std::vector<T> out(x.size());
    T previousB = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const T ya = run(A, T(x[n]));
        // Reads branch B's output from the previous sample; updating previousB only afterwards is
        // what makes the B[n−1] term. At n = 0 it is 0.
        out[n] = T(0.5) * (ya + previousB);
        previousB = run(B, T(x[n]));
    }
    return out;
}

// Coefficients are passed branch A first, then branch B. At n = 0 only A contributes, 0.5·0.3 =
// 0.15; at n = 1 A gives 0 and the delayed B gives 0.5·−0.6 = −0.3. Swapped branches or a missing
// delay would change these values.
TEST(ZOLMAHalfBand, WithOneSectionAnImpulseGivesHalfOfEachCoefficient) {
    CBlockBufferArena context;
    CKernelStage stage(context, 48000, halfBandSet(context, 1));
    stage.init({0.3, -0.6});
    const std::vector<double> y = stage.process({1, 0, 0, 0});
    EXPECT_DOUBLE_EQ(y[0], 0.5 * 0.3);
    EXPECT_DOUBLE_EQ(y[1], 0.5 * -0.6);
}

// All coefficients 0: each section is a delay of two samples.
TEST(ZOLMAHalfBand, ZeroCoefficientsDelayByTwoSamplesPerSection) {
    const std::vector<double> x = test::noise(100);
    for (std::size_t k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        CBlockBufferArena context;
        CKernelStage stage(context, 48000, halfBandSet(context, k));
        stage.init(std::vector<double>(2 * k, 0.0));
        const std::vector<double> y = stage.processInBlocks(x, 5);
        for (std::size_t n = 0; n < x.size(); ++n) {
            // Branch A delays by 2k samples, branch B by one more. With k = 1, y[2] is 0.5·x[0]
            // and y[3] is 0.5·(x[1] + x[0]). No rounding enters before the sum, so the comparison
            // can be exact.
            const double late = n >= 2 * k ? x[n - 2 * k] : 0.0;
            const double later = n >= 2 * k + 1 ? x[n - 2 * k - 1] : 0.0;
            ASSERT_EQ(y[n], 0.5 * (late + later)) << "sample " << n;
        }
    }
}

TEST(ZOLMAHalfBand, EverySizeAsAccurateAsAPlainLoopAcrossBlockSplits) {
    // The first eight values feed branch A and the last eight branch B; size k takes the first k
    // of each half. For k = 2 that is {0.0363, 0.1421} and {0.0851, 0.2197}.
    const std::vector<double> pool = {0.0363, 0.1421, 0.2869, 0.4433, 0.5893, 0.7175, 0.8271, 0.9225,
                                      0.0851, 0.2197, 0.3686, 0.5212, 0.6573, 0.7738, 0.8719, 0.9676};
    // A million samples for each of the eight sizes takes seconds; the long
    // runs do that, the others a fifth of it.
    const std::vector<double> x = test::noise(std::getenv("QOR_LONG_TESTS") ? 1000000 : 200000, 5);
    // The filter is causal, so a run over these first samples must match the start of the long
    // run, which keeps the block-split checks short.
    const std::vector<double> head(x.begin(), x.begin() + 20000);
    for (std::size_t k = 1; k <= 8; ++k) {
        SCOPED_TRACE(k);
        const std::vector<double> a(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(k));
        const std::vector<double> b(pool.begin() + 8, pool.begin() + 8 + static_cast<std::ptrdiff_t>(k));
        std::vector<double> c = a;
        c.insert(c.end(), b.begin(), b.end());
        const std::vector<long double> exact = halfBandReference<long double>(a, b, x);
        const double plain = test::maxError(halfBandReference<double>(a, b, x), exact);
        for (const CArithmetic& arithmetic : arithmetics()) {
            SCOPED_TRACE(arithmetic.name);
            CBlockBufferArena context;
            // The stage gets a pointer to this set, so the set is declared first and outlives it.
            const ZOLMAKernelSet set = fullRateSet(context, k, arithmetic);
            CKernelStage stage(context, 48000, &set);
            stage.init(c);
            const std::vector<double> y = stage.processInBlocks(x, 512);
            // The small constant keeps the bound above zero should the plain loop happen to make
            // no error.
            EXPECT_LE(test::maxError(y, exact), 4 * plain + 1e-16);
            // The histories carry over block edges exactly.
            for (std::int32_t block : {1, 3, 20000}) {
                SCOPED_TRACE("block " + std::to_string(block));
                CKernelStage split(context, 48000, &set);
                split.init(c);
                // Compared bit for bit with the run in blocks of 512. Sample 20000 lies 32 samples
                // into the fortieth of those blocks, so the edges fall in different places.
                EXPECT_EQ(split.processInBlocks(head, block), std::vector<double>(y.begin(), y.begin() + 20000));
            }
        }
    }
}

TEST(ZOLMAHalfBand, AnUpdateRestartsFromSilence) {
    CBlockBufferArena context;
    CKernelStage stage(context, 48000, halfBandSet(context, 2));
    stage.init({0.2, 0.6, 0.4, 0.8});
    stage.process(test::noise(77));
    // The same coefficients again, so that a difference from the fresh response can only come from
    // memory left over from the noise.
    stage.update({0.2, 0.6, 0.4, 0.8});
    std::vector<double> impulse(64, 0.0);
    impulse[0] = 1.0;
    const std::vector<double> y = stage.process(impulse);
    const std::vector<double> fresh = halfBandReference<double>({0.2, 0.6}, {0.4, 0.8}, impulse);
    EXPECT_LT(test::maxDifference(y, fresh), 1e-16);
    const std::vector<unsigned char> before = stage.stateBytes();
    stage.process({});
    EXPECT_EQ(stage.stateBytes(), before);
}

// The stage fed block by block, the block lengths taken in turn.
std::vector<double> processInTurns(CKernelStage& stage, const std::vector<double>& x,
                                   const std::vector<std::int32_t>& lengths) {
    std::vector<double> y;
    std::size_t at = 0;
    // The last block is cut to what remains. With lengths 512, 2, 6, 130 and 64, which add up to
    // 714, five rounds cover 3570 of 4000 samples and the next block shrinks from 512 to 430. The
    // lengths must be positive, since a list of zeros would never advance.
    for (std::size_t turn = 0; at < x.size(); ++turn) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(lengths[turn % lengths.size()]),
                                                    x.size() - at);
        const std::vector<double> part = stage.process(std::vector<double>(x.begin() + at, x.begin() + at + n));
        y.insert(y.end(), part.begin(), part.end());
        at += n;
    }
    return y;
}

// Next to a rate changer the stage does half the work and must still give
// the full-rate stage's samples bit for bit: every sample after a
// zero-stuffer, the kept parity before a decimator (the others 0), across
// block edges, and when a full-rate run came first.
TEST(ZOLMAHalfBand, RateKernelsGiveTheFullRateSamplesExactly) {
    const std::vector<double> pool = {0.0363, 0.1421, 0.2869, 0.4433, 0.5893, 0.7175, 0.8271, 0.9225,
                                      0.0851, 0.2197, 0.3686, 0.5212, 0.6573, 0.7738, 0.8719, 0.9676};
    const std::vector<double> noise = test::noise(4000, 9);
    std::vector<double> stuffed(noise.size(), 0.0);
    // Odd samples stay 0, as a zero-stuffer leaves them; the factor 2 makes up for the level lost
    // by inserting the zeros.
    for (std::size_t i = 0; i < noise.size(); i += 2) stuffed[i] = 2.0 * noise[i];
    // All lengths are even, so each block starts on an even sample of the stream and the parity a
    // kernel keeps means the same in every block.
    const std::vector<std::int32_t> lengths = {512, 2, 6, 130, 64};
    for (std::size_t k = 1; k <= 8; ++k) {
        for (const CArithmetic& arithmetic : arithmetics()) {
            std::vector<double> c(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(k));
            c.insert(c.end(), pool.begin() + 8, pool.begin() + 8 + static_cast<std::ptrdiff_t>(k));
            CBlockBufferArena context;
            const ZOLMAKernelSet direct = fullRateSet(context, k, arithmetic);
            const ZOLMAHalfBandKernels& kernels = *arithmetic.kernels;
            struct Case {
                const char* what;
                const ZOLMAKernelDesc* kernel;
                // A reference to one of the vectors above, not a copy; they must outlive the
                // table.
                const std::vector<double>& in;
                int kept;  // parity of the samples compared, -1 all
            };
            const Case cases[] = {
                {"after a zero-stuffer", &kernels.interpolating[k - 1], stuffed, -1},
                {"before a decimator keeping even samples", &kernels.decimatingEven[k - 1], noise, 0},
                {"before a decimator keeping odd samples", &kernels.decimatingOdd[k - 1], noise, 1},
            };
            for (const Case& cs : cases) {
                SCOPED_TRACE(::testing::Message() << k << " sections, " << arithmetic.name << ", " << cs.what);
                CKernelStage full(context, 48000, &direct);
                full.init(c);
                const std::vector<double> reference = full.processInBlocks(cs.in, 512);
                // Same init, update and state size as the full-rate set, with only the processing
                // kernel replaced. That is what allows the state copy below.
                const ZOLMAKernelSet rateSet{direct.init, direct.update, cs.kernel, direct.stateBytes};
                for (const bool fullRateFirst : {false, true}) {
                    SCOPED_TRACE(fullRateFirst ? "after 100 full-rate samples" : "from the start");
                    CKernelStage lead(context, 48000, &direct);
                    lead.init(c);
                    std::vector<double> y;
                    // 100 is even, so the rate kernel that takes over still starts on an even
                    // sample.
                    if (fullRateFirst) y = lead.process(std::vector<double>(cs.in.begin(), cs.in.begin() + 100));
                    CKernelStage rate(context, 48000, &rateSet);
                    rate.init(c);
                    // Overwrites the freshly initialised state with the one the full-rate run
                    // left, including its histories and ring position. The size is given in bytes
                    // while state is counted in doubles, hence the division.
                    if (fullRateFirst) std::copy_n(lead.state, direct.stateBytes / sizeof(double), rate.state);
                    const std::vector<double> rest(cs.in.begin() + static_cast<std::ptrdiff_t>(y.size()), cs.in.end());
                    const std::vector<double> tail = processInTurns(rate, rest, lengths);
                    y.insert(y.end(), tail.begin(), tail.end());
                    ASSERT_EQ(y.size(), reference.size());
                    for (std::size_t n = 0; n < y.size(); ++n) {
                        // With a full-rate lead the first 100 outputs of the dropped parity hold
                        // real samples, so the check for 0 starts after them. Kept samples are
                        // compared from the very start.
                        if (cs.kept < 0 || static_cast<int>(n % 2) == cs.kept) {
                            ASSERT_EQ(y[n], reference[n]) << "sample " << n;
                        } else if (n >= (fullRateFirst ? 100u : 0u)) {
                            ASSERT_EQ(y[n], 0.0) << "dropped sample " << n;
                        }
                    }
                }
            }
        }
    }
}

// Two channels in one pass give each channel what the fused kernels give it
// alone, bit for bit, in samples and in state, also when the channels'
// coefficients, inputs and ring positions differ. So do the forms that leave
// out the rate changer: reading the zero-stuffer's input, or writing only
// the samples the decimator keeps.
TEST(ZOLMAHalfBand, PairKernelsGiveEachChannelItsOwnSamplesExactly) {
    // Without these kernels there is nothing to compare, so the test is skipped, not failed. The
    // fused table is used unchecked on the next line, which relies on it being present whenever
    // the pair kernels are.
    const ZOLMAHalfBandPairKernels* pairs = ZOLMA_hbfPairs();
    if (!pairs) GTEST_SKIP() << "no AVX with FMA";
    const ZOLMAHalfBandKernels& fused = *ZOLMA_hbfFused();
    const std::vector<double> pool = {0.0363, 0.1421, 0.2869, 0.4433, 0.5893, 0.7175, 0.8271, 0.9225,
                                      0.0851, 0.2197, 0.3686, 0.5212, 0.6573, 0.7738, 0.8719, 0.9676};
    const std::vector<double> noise[2] = {test::noise(3000, 11), test::noise(3000, 12)};
    std::vector<double> stuffed[2], base[2];
    for (int ch = 0; ch < 2; ++ch) {
        stuffed[ch].assign(noise[ch].size(), 0.0);
        for (std::size_t i = 0; i < noise[ch].size(); i += 2) {
            stuffed[ch][i] = 2.0 * noise[ch][i];
            // Keeps the undoubled input without zeros, 1500 samples for 3000 outputs. A kernel
            // reading it must supply both the zeros and the factor 2 itself to match the lone
            // kernel on the stuffed signal.
            base[ch].push_back(noise[ch][i]);
        }
    }
    const std::vector<std::int32_t> lengths = {512, 2, 6, 130, 64};
    for (std::size_t k = 1; k <= 8; ++k) {
        std::vector<double> c[2];
        for (int ch = 0; ch < 2; ++ch) {
            // Channel 1 uses slightly smaller coefficients, 0.0363 becoming 0.035211, so a kernel
            // that applied one channel's set to both would be caught.
            for (std::size_t j = 0; j < k; ++j) c[ch].push_back(pool[j] * (ch ? 0.97 : 1.0));
            for (std::size_t j = 0; j < k; ++j) c[ch].push_back(pool[8 + j] * (ch ? 0.97 : 1.0));
        }
        struct Case {
            const char* what;
            ZOLMAHalfBandPairFn pair;
            const ZOLMAKernelDesc* alone;
            // Points to an array of two vectors, indexed by channel.
            const std::vector<double>* in;  // the lone kernel's
            const std::vector<double>* pairIn;
            std::size_t inStep;  // output samples per input sample of the pair
            int kept;            // -1: every output; 0 or 1: the even or odd ones alone
        };
        const Case cases[] = {
            {"after a zero-stuffer", pairs->interpolating[k - 1], &fused.interpolating[k - 1], stuffed, stuffed, 1,
             -1},
            {"from the zero-stuffer's input", pairs->interpolatingFromInput[k - 1], &fused.interpolating[k - 1],
             stuffed, base, 2, -1},
            {"before a decimator keeping even samples", pairs->decimatingEven[k - 1], &fused.decimatingEven[k - 1],
             noise, noise, 1, -1},
            {"before a decimator keeping odd samples", pairs->decimatingOdd[k - 1], &fused.decimatingOdd[k - 1],
             noise, noise, 1, -1},
            {"writing the even samples it keeps", pairs->decimatingEvenKept[k - 1], &fused.decimatingEven[k - 1],
             noise, noise, 1, 0},
            {"writing the odd samples it keeps", pairs->decimatingOddKept[k - 1], &fused.decimatingOdd[k - 1], noise,
             noise, 1, 1},
        };
        for (const Case& cs : cases) {
            SCOPED_TRACE(::testing::Message() << k << " sections, " << cs.what);
            CBlockBufferArena context;
            const ZOLMAKernelSet& full = *halfBandSet(context, k);
            const ZOLMAKernelSet aloneSet{full.init, full.update, cs.alone, full.stateBytes};
            // Channel 1 ran 102 full-rate samples first: its ring sits two
            // slots away from channel 0's.
            std::vector<std::unique_ptr<CKernelStage>> alone, paired;
            for (int ch = 0; ch < 2; ++ch) {
                // Both stages of a channel get the same history, so the lone and the paired run
                // start from equal states.
                for (auto* stages : {&alone, &paired}) {
                    stages->push_back(std::make_unique<CKernelStage>(context, 48000, &full));
                    stages->back()->init(c[ch]);
                    if (ch == 1) stages->back()->process(std::vector<double>(102, 0.25));
                }
            }
            std::vector<double> expected[2], got[2];
            for (int ch = 0; ch < 2; ++ch) {
                CKernelStage rate(context, 48000, &aloneSet);
                rate.init(c[ch]);
                // The lone kernel needs a stage built on its own set, so the state is moved into
                // it, run, and moved back. Afterwards alone[ch] holds the final state that the
                // paired one is compared with.
                std::copy_n(alone[ch]->state, full.stateBytes / sizeof(double), rate.state);
                expected[ch] = processInTurns(rate, cs.in[ch], lengths);
                std::copy_n(rate.state, full.stateBytes / sizeof(double), alone[ch]->state);
                if (cs.kept >= 0) {
                    std::vector<double> kept;
                    // The lone decimating kernel writes zeros for dropped samples, while the pair
                    // form writes none. Picking every second sample, 1, 3, 5 and so on for the odd
                    // case, brings both to the same packed layout.
                    for (std::size_t i = static_cast<std::size_t>(cs.kept); i < expected[ch].size(); i += 2) {
                        kept.push_back(expected[ch][i]);
                    }
                    expected[ch] = kept;
                }
            }
            // Blocks of the lengths above, counted in the filter's samples.
            const std::size_t total = cs.in[0].size();
            for (int ch = 0; ch < 2; ++ch) got[ch].resize(cs.kept >= 0 ? total / 2 : total);
            std::size_t at = 0;
            for (std::size_t turn = 0; at < total; ++turn) {
                const auto n =
                    std::min<std::size_t>(static_cast<std::size_t>(lengths[turn % lengths.size()]), total - at);
                // Halving is exact because at stays even. After blocks of 512 and 2, at is 514 and
                // the packed output continues at 257; input without zeros is advanced the same way
                // through inStep.
                const std::size_t to = cs.kept >= 0 ? at / 2 : at;
                double* out[2] = {got[0].data() + to, got[1].data() + to};
                double* states[2] = {paired[0]->state, paired[1]->state};
                const double* in[2] = {cs.pairIn[0].data() + at / cs.inStep, cs.pairIn[1].data() + at / cs.inStep};
                // The count is in filter samples even when the input or output holds half as many.
                // The states are updated in place, so the next turn carries on from them.
                cs.pair(static_cast<std::int32_t>(n), out, states, in);
                at += n;
            }
            // What the kernels keep: coefficients, last branch-B output,
            // ring position, input and section rings (the rest is padding).
            const std::size_t used = 80 * k + 48;
            for (int ch = 0; ch < 2; ++ch) {
                SCOPED_TRACE(::testing::Message() << "channel " << ch);
                EXPECT_EQ(got[ch], expected[ch]);
                const std::vector<unsigned char> a = paired[ch]->stateBytes(), b = alone[ch]->stateBytes();
                EXPECT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(used), b.begin()));
            }
        }
    }
}

}  // namespace
}  // namespace qor

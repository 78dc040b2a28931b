/*
 * Checks which records a repeat filter lets through: the first one and any change at once, an
 * unchanged one only when a quarter second has passed since the last sent. A record is offered in
 * three steps, begin(), then its values, then shouldSend() with its time. The values can go in one
 * at a time, as a run compared with an array the caller keeps, or as a run whose change the caller
 * has worked out, and the same sequences have to give the same answers in each form.
 */
#include "Audio/CAudioVizRepeatFilter.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qor {
namespace {

// One offered record: its time in seconds, its values and whether the filter is expected to send
// it.
struct Frame {
    double time;
    std::vector<double> values;
    bool sent;  // expected
};

// Value by value, or as one run against the values kept for the filter
// (the way a spectrum is fingerprinted).
bool offer(CAudioVizRepeatFilter& filter, const Frame& r, std::vector<double>* kept = nullptr) {
    filter.begin();
    if (kept) {
        // The kept values only ever grow and are padded with zeros, so after a shorter run the old
        // tail is still there. The filter has to notice a new length from the count and not from
        // the values.
        kept->resize(std::max(kept->size(), r.values.size()), 0.0);
        filter.addRun(r.values.data(), kept->data(), static_cast<std::int32_t>(r.values.size()));
    } else {
        for (double v : r.values) filter.add(v);
    }
    // The answer also moves the filter on: the quarter second of later records counts from the
    // last one that was sent.
    return filter.shouldSend(r.time);
}

// One sequence per case, offered in order to a fresh filter.
TEST(CAudioVizRepeatFilter, RepeatsGoOutOnlyAsKeepAlivesAndChangesAtOnce) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::vector<Frame> records;
    } cases[] = {
        {"the first record goes out, an equal one within a quarter second not",
         {{0.0, {0.5, 0.25}, true}, {0.033, {0.5, 0.25}, false}, {0.2, {0.5, 0.25}, false}}},
        {"an unchanged record a quarter second after the last sent goes out",
         {{0.0, {0.5}, true}, {0.249, {0.5}, false}, {0.25, {0.5}, true}, {0.3, {0.5}, false}}},
        {"any change goes out at once, and a return to the old values too",
         {{0.0, {0.5, 0.25}, true}, {0.033, {0.5, 0.2500001}, true}, {0.066, {0.5, 0.25}, true}}},
        {"floor noise and signed zeros count as silence",
         {{0.0, {0.0, 0.0}, true}, {0.033, {1e-13, -3e-12}, false}, {0.066, {-0.0, 9.9e-11}, false}}},
        {"just above the floor is a change",
         {{0.0, {0.0}, true}, {0.033, {1.1e-10}, true}}},
        {"the order of the values matters",
         {{0.0, {0.5, 0.25}, true}, {0.033, {0.25, 0.5}, true}}},
        {"a time that runs backwards sends at once",
         {{5.0, {0.5}, true}, {1.0, {0.5}, true}, {1.1, {0.5}, false}}},
        {"NaN values repeat like others", {{0.0, {nan}, true}, {0.1, {nan}, false}}},
    };
    // Two sequences worth tracing: with 5.0, 1.0 and 1.1 the jump back sends, and 1.1 is then
    // measured from 1.0, so it is held. The two noise cases place the floor between 9.9e-11, which
    // is silence, and 1.1e-10, which is not.
    enum Form { kValueByValue, kRun, kRunChange };
    for (const Form form : {kValueByValue, kRun, kRunChange}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (form == kRun ? ", as a run" : form == kRunChange ? ", as a run's change" : ", value by value"));
            CAudioVizRepeatFilter filter;
            std::vector<double> kept;
            for (std::size_t i = 0; i < c.records.size(); ++i) {
                const Frame& r = c.records[i];
                bool sent = false;
                if (form == kRunChange) {
                    // The owner's own account of a change, against the run before.
                    kept.resize(std::max(kept.size(), r.values.size()), 0.0);
                    bool changed = false;
                    for (std::size_t k = 0; k < r.values.size(); ++k) {
                        // Compared as bits because a NaN is unequal to itself and would otherwise
                        // count as a change every time.
                        changed = changed || CAudioVizRepeatFilter::flooredBits(r.values[k]) !=
                                                 CAudioVizRepeatFilter::flooredBits(kept[k]);
                        // Stored for each bin even once a change is found, as the next record is
                        // compared with the whole of this run.
                        kept[k] = r.values[k];
                    }
                    filter.begin();
                    // For a first record of zeros, changed is false against the zero padding, and
                    // the filter still has to send it because nothing went out before.
                    filter.addRunChange(static_cast<std::int32_t>(r.values.size()), changed);
                    sent = filter.shouldSend(r.time);
                } else {
                    sent = offer(filter, r, form == kRun ? &kept : nullptr);
                }
                EXPECT_EQ(sent, r.sent) << "record " << i;
            }
        }
    }
}

// A spectrum-sized run: a change of one ulp at any bin, neighbours trading
// places and a run one bin shorter all go out, and the kept values follow
// what was offered; the floor still counts as silence.
TEST(CAudioVizRepeatFilter, ARunNoticesAChangeAtEveryBin) {
    // The values run from 0.5 to 0.596, far above the floor, and neighbours differ at every bin,
    // so swapping two of them is a real change.
    std::vector<double> base(1025);
    for (std::size_t k = 0; k < base.size(); ++k) base[k] = 0.001 * static_cast<double>(k % 97) + 0.5;
    for (std::size_t k = 0; k < base.size(); ++k) {
        std::vector<double> changed = base;
        // Every value is below 1.0, so this is the next larger double.
        changed[k] = std::nextafter(changed[k], 1.0);
        std::vector<double> swapped = base;
        if (k + 1 < base.size()) std::swap(swapped[k], swapped[k + 1]);
        // A fresh filter for each bin, with offers 0.01 s apart: no keep-alive can fall due, so
        // whatever goes out does so because of a change.
        CAudioVizRepeatFilter filter;
        std::vector<double> kept;
        ASSERT_TRUE(offer(filter, {0.0, base, true}, &kept));
        // Shows that addRun itself stores the run into the caller's array.
        ASSERT_EQ(kept, base);
        ASSERT_FALSE(offer(filter, {0.01, base, false}, &kept)) << "the same run";
        EXPECT_TRUE(offer(filter, {0.02, changed, true}, &kept)) << "one ulp more at bin " << k;
        EXPECT_EQ(kept[k], changed[k]);
        EXPECT_TRUE(offer(filter, {0.03, base, true}, &kept)) << "back after bin " << k;
        if (k + 1 < base.size() && base[k] != base[k + 1]) {
            EXPECT_TRUE(offer(filter, {0.04, swapped, true}, &kept)) << "bins " << k << " and " << k + 1 << " swapped";
        }
    }
    CAudioVizRepeatFilter filter;
    std::vector<double> kept;
    // Equal to the base bin for bin as far as it goes, so 1024 values against 1025 is the only
    // difference.
    std::vector<double> shorter(base.begin(), base.end() - 1);
    ASSERT_TRUE(offer(filter, {0.0, base, true}, &kept));
    EXPECT_TRUE(offer(filter, {0.01, shorter, true}, &kept)) << "one bin fewer";
    std::vector<double> silence(1025, 0.0);
    std::vector<double> floorNoise(1025, -3e-12);
    ASSERT_TRUE(offer(filter, {0.02, silence, true}, &kept));
    EXPECT_FALSE(offer(filter, {0.03, floorNoise, false}, &kept)) << "noise under the floor";
    // Measured from the silence sent at 0.02: 0.28 s have passed, and the noise held back at 0.03
    // did not restart the clock.
    EXPECT_TRUE(offer(filter, {0.3, floorNoise, true}, &kept)) << "the keep-alive";
}

TEST(CAudioVizRepeatFilter, AResetSendsTheNextRecord) {
    CAudioVizRepeatFilter filter;
    const Frame r{0.0, {0.5}, true};
    EXPECT_TRUE(offer(filter, r));
    EXPECT_FALSE(offer(filter, {0.1, {0.5}, false}));
    // The same offer as the one just held, at the same time, so only the reset can make the
    // difference.
    filter.reset();
    EXPECT_TRUE(offer(filter, {0.1, {0.5}, true})) << "after a reset (new settings, a restart)";
}

}  // namespace
}  // namespace qor

#include "Audio/CAudioVizRepeatFilter.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace qor {
namespace {

struct Frame {
    double time;
    std::vector<double> values;
    bool sent;  // expected
};

bool offer(CAudioVizRepeatFilter& filter, const Frame& r) {
    filter.begin();
    for (double v : r.values) filter.add(v);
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAudioVizRepeatFilter filter;
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            EXPECT_EQ(offer(filter, c.records[i]), c.records[i].sent) << "record " << i;
        }
    }
}

TEST(CAudioVizRepeatFilter, AResetSendsTheNextRecord) {
    CAudioVizRepeatFilter filter;
    const Frame r{0.0, {0.5}, true};
    EXPECT_TRUE(offer(filter, r));
    EXPECT_FALSE(offer(filter, {0.1, {0.5}, false}));
    filter.reset();
    EXPECT_TRUE(offer(filter, {0.1, {0.5}, true})) << "after a reset (new settings, a restart)";
}

}  // namespace
}  // namespace qor

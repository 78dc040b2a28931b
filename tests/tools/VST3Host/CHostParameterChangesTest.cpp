/*
 * Checks the containers that carry parameter changes within a room fixed at construction. A queue
 * holds the points of one parameter in order of offset, and a set of changes hands out one queue
 * per id. The tests fill both to their limit, see the next addition refused, and read the points
 * back through pointsOf to compare order and values at once.
 */
#include "CHostParameterChanges.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qorhost {
namespace {

using namespace Steinberg;

std::vector<std::pair<int32, double>> pointsOf(Vst::IParamValueQueue& queue) {
    std::vector<std::pair<int32, double>> out;
    for (int32 i = 0; i < queue.getPointCount(); ++i) {
        int32 offset = 0;
        double value = 0.0;
        // A failed read is reported but does not end the loop, so the result has one entry per
        // counted point.
        EXPECT_EQ(queue.getPoint(i, offset, value), kResultOk);
        out.emplace_back(offset, value);
    }
    return out;
}

TEST(CHostParamValueQueue, KeepsPointsSortedAndReplacesAnEqualOffset) {
    CHostParamValueQueue queue(4);
    queue.reset(3);
    int32 index = -1;
    EXPECT_EQ(queue.addPoint(100, 0.5, index), kResultOk);
    EXPECT_EQ(queue.addPoint(10, 0.1, index), kResultOk);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(queue.addPoint(100, 0.7, index), kResultOk);
    // Offset 10 went in front, so the point at 100 is now second; its value changes in place.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(pointsOf(queue), (std::vector<std::pair<int32, double>>{{10, 0.1}, {100, 0.7}}));
    // The replacement took no room: two of four places are used, 50 and 60 fill the rest, and 70
    // is refused.
    EXPECT_EQ(queue.addPoint(50, 0.3, index), kResultOk);
    EXPECT_EQ(queue.addPoint(60, 0.4, index), kResultOk);
    EXPECT_EQ(queue.addPoint(70, 0.9, index), kResultFalse) << "the room is full";
    EXPECT_EQ(queue.getPointCount(), 4);
    int32 offset = 0;
    double value = 0.0;
    EXPECT_EQ(queue.getPoint(4, offset, value), kResultFalse);
    EXPECT_EQ(queue.getPoint(-1, offset, value), kResultFalse);
}

TEST(CHostParameterChanges, OneQueuePerIdUntilTheRoomIsFull) {
    CHostParameterChanges changes(2, 8);
    int32 index = -1;
    Vst::IParamValueQueue* a = changes.addParameterData(5, index);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(changes.addParameterData(5, index), a);
    ASSERT_NE(changes.addParameterData(7, index), nullptr);
    EXPECT_EQ(index, 1);
    // A refused id sets the index to -1, not leaving the 1 of the call before.
    EXPECT_EQ(changes.addParameterData(9, index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(changes.getParameterCount(), 2);
    EXPECT_EQ(changes.getParameterData(1)->getParameterId(), 7u);
    EXPECT_EQ(changes.getParameterData(2), nullptr);
    changes.clear();
    EXPECT_EQ(changes.getParameterCount(), 0);
    CHostParamValueQueue* again = changes.queueFor(9);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getPointCount(), 0) << "a reused queue starts empty";
}

TEST(CHostParameterChanges, QueuesFilledToTheirRoomKeepTheirOwnPoints) {
    constexpr int32 kRoom = 3;
    CHostParameterChanges changes(3, kRoom);
    for (int32 q = 0; q < 3; ++q) {
        CHostParamValueQueue* queue = changes.queueFor(static_cast<Vst::ParamID>(q));
        ASSERT_NE(queue, nullptr);
        int32 index = -1;
        for (int32 i = 0; i < kRoom; ++i) EXPECT_EQ(queue->addPoint(i, q + 0.1 * i, index), kResultOk);
        EXPECT_EQ(queue->addPoint(kRoom, 0.0, index), kResultFalse) << "queue " << q;
    }
    // Read back only after all queues are full, so a point written into a neighbour's room would
    // show: queue 1 must still hold 1.0, 1.1 and 1.2.
    for (int32 q = 0; q < 3; ++q) {
        EXPECT_EQ(pointsOf(*changes.getParameterData(q)),
                  (std::vector<std::pair<int32, double>>{{0, q + 0.0}, {1, q + 0.1}, {2, q + 0.2}}))
            << "queue " << q;
    }
}

}  // namespace
}  // namespace qorhost

/*
 * Keeps one block's parameter changes as a sorted list of points per parameter.
 * CHostParameterChanges cuts a single array into equal slices, one per queue, and hands the queues
 * out in order of first use. Clearing it drops only the count, so an old id and its points stay in
 * a queue until queueFor resets it for the next parameter. When the room is used up, the caller
 * gets null or kResultFalse and what is already queued stays as it was.
 */
#include "CHostParameterChanges.h"

namespace qorhost {

using namespace Steinberg;

CHostParamValueQueue::CHostParamValueQueue(std::int32_t maxPoints)
    : mOwned(new CPoint[static_cast<std::size_t>(maxPoints)]), mPoints(mOwned.get()), mRoom(maxPoints) {}

void CHostParamValueQueue::reset(Vst::ParamID id) {
    mId = id;
    mCount = 0;
}

tresult PLUGIN_API CHostParamValueQueue::getPoint(int32 index, int32& sampleOffset, Vst::ParamValue& value) {
    if (index < 0 || index >= mCount) return kResultFalse;
    sampleOffset = mPoints[static_cast<std::size_t>(index)].offset;
    value = mPoints[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

// Searches from the end, so points added in time order move nothing. With offsets 0, 64 and 128
// present, adding 32 stops at index 1 and shifts two points up; adding 64 again overwrites the
// value at index 1, which works even in a full queue.
tresult PLUGIN_API CHostParamValueQueue::addPoint(int32 sampleOffset, Vst::ParamValue value, int32& index) {
    std::int32_t at = mCount;
    while (at > 0 && mPoints[static_cast<std::size_t>(at - 1)].offset > sampleOffset) --at;
    if (at > 0 && mPoints[static_cast<std::size_t>(at - 1)].offset == sampleOffset) {
        mPoints[static_cast<std::size_t>(at - 1)].value = value;
        index = at - 1;
        return kResultOk;
    }
    if (mCount >= mRoom) return kResultFalse;
    // Runs from the top down, so each point is copied before its place is overwritten.
    for (std::int32_t i = mCount; i > at; --i) mPoints[static_cast<std::size_t>(i)] = mPoints[static_cast<std::size_t>(i - 1)];
    mPoints[static_cast<std::size_t>(at)] = {sampleOffset, value};
    ++mCount;
    index = at;
    return kResultOk;
}

tresult PLUGIN_API CHostParamValueQueue::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, Vst::IParamValueQueue::iid, Vst::IParamValueQueue)
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IParamValueQueue)
    *obj = nullptr;
    return kNoInterface;
}

CHostParameterChanges::CHostParameterChanges(std::int32_t maxQueues, std::int32_t maxPointsPerQueue)
    : mRoom(new CHostParamValueQueue::CPoint[static_cast<std::size_t>(maxQueues) *
                                             static_cast<std::size_t>(maxPointsPerQueue)]) {
    // Pointers to queues are handed out, so the vector must not grow after this constructor. With
    // 4096 points per queue, queue 2 starts at point 8192 of the shared array.
    mQueues.reserve(static_cast<std::size_t>(maxQueues));
    for (std::int32_t i = 0; i < maxQueues; ++i)
        mQueues.emplace_back(mRoom.get() + static_cast<std::size_t>(i) * static_cast<std::size_t>(maxPointsPerQueue),
                             maxPointsPerQueue);
}

CHostParamValueQueue* CHostParameterChanges::queueFor(Vst::ParamID id) {
    for (std::int32_t i = 0; i < mCount; ++i)
        if (mQueues[static_cast<std::size_t>(i)].getParameterId() == id) return &mQueues[static_cast<std::size_t>(i)];
    if (mCount >= static_cast<std::int32_t>(mQueues.size())) return nullptr;
    CHostParamValueQueue* queue = &mQueues[static_cast<std::size_t>(mCount++)];
    queue->reset(id);
    return queue;
}

Vst::IParamValueQueue* PLUGIN_API CHostParameterChanges::getParameterData(int32 index) {
    return index >= 0 && index < mCount ? &mQueues[static_cast<std::size_t>(index)] : nullptr;
}

Vst::IParamValueQueue* PLUGIN_API CHostParameterChanges::addParameterData(const Vst::ParamID& id, int32& index) {
    CHostParamValueQueue* queue = queueFor(id);
    // The queue's distance from the first one is its index; -1 goes with a null return.
    index = queue ? static_cast<int32>(queue - mQueues.data()) : -1;
    return queue;
}

tresult PLUGIN_API CHostParameterChanges::queryInterface(const TUID iid, void** obj) {
    QUERY_INTERFACE(iid, obj, Vst::IParameterChanges::iid, Vst::IParameterChanges)
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Vst::IParameterChanges)
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace qorhost

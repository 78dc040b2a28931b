#pragma once
// The host's parameter-change queues for one block: a fixed room of queues
// and points reserved up front, so filling and reading them never allocates
// on the audio thread. Filled by the host before a block, read by the
// plug-in during it; lives in the host's process data.
#include <cstdint>
#include <memory>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace qorhost {

class CHostParamValueQueue : public Steinberg::Vst::IParamValueQueue {
public:
    struct CPoint {
        std::int32_t offset;
        double value;
    };
    // A room of its own.
    explicit CHostParamValueQueue(std::int32_t maxPoints);
    // Room its owner keeps.
    CHostParamValueQueue(CPoint* room, std::int32_t maxPoints) : mPoints(room), mRoom(maxPoints) {}
    virtual ~CHostParamValueQueue() = default;
    CHostParamValueQueue(CHostParamValueQueue&&) = default;
    CHostParamValueQueue& operator=(CHostParamValueQueue&&) = default;

    void reset(Steinberg::Vst::ParamID id);

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return mId; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return mCount; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    // Points stay sorted by offset; a point at an offset already present
    // replaces its value. kResultFalse when the room is full.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    Steinberg::Vst::ParamID mId = 0;
    std::int32_t mCount = 0;
    // Left uninitialised: only points below mCount are read, and a process
    // that sends few changes never touches (or pays for) the rest.
    std::unique_ptr<CPoint[]> mOwned;
    CPoint* mPoints = nullptr;
    std::int32_t mRoom = 0;
};

class CHostParameterChanges : public Steinberg::Vst::IParameterChanges {
public:
    CHostParameterChanges(std::int32_t maxQueues, std::int32_t maxPointsPerQueue);
    virtual ~CHostParameterChanges() = default;

    void clear() { mCount = 0; }
    // A queue for `id`, found or added (null when the room is full).
    CHostParamValueQueue* queueFor(Steinberg::Vst::ParamID id);

    Steinberg::int32 PLUGIN_API getParameterCount() override { return mCount; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    // All queues' points in one block: one mapping whose pages are touched
    // only where points are written (a block each went to the heap's top
    // and touched a page each).
    std::unique_ptr<CHostParamValueQueue::CPoint[]> mRoom;
    std::vector<CHostParamValueQueue> mQueues;
    std::int32_t mCount = 0;
};

}  // namespace qorhost

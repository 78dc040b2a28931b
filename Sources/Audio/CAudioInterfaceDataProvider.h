#pragma once
// What the audio interface base asks of the plug-in core: channel counts,
// the channel group count, the sample rate, the begin and end of an edit
// gesture and the channel-label import. Implemented by the plug-in core,
// which owns itself; the base only points at it. Called on the requesting
// (UI) thread, the edit hooks with the base's endpoint and undo mutexes held.
#include <cstdint>

#include "Core/CCheckedObject.h"

namespace qor {

class CAudioParam;

class CAudioInterfaceDataProvider : public CCheckedObject {
public:
    virtual ~CAudioInterfaceDataProvider() = default;

    virtual std::int32_t getInternalChannelCount() = 0;
    virtual std::int32_t getGroupCount() = 0;
    virtual std::int32_t getInputChannelCount() = 0;
    virtual std::int32_t getOutputChannelCount() = 0;
    virtual std::int32_t getSidechainChannelCount() = 0;
    // Hz.
    virtual double getSampleRate() = 0;
    // An element first changed under a pending undo record, and the end of
    // that record: the host's edit gesture of the element.
    virtual void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) = 0;
    virtual void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) = 0;
    virtual void importChannelLabels() = 0;
};

}  // namespace qor

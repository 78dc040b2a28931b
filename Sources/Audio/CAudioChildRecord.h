#pragma once
// One child of a container process: its definition, its process object
// while an active link uses it (kept unwired while none does), and the sources that feed its inputs in the
// current build. Owned by its container; audio thread (records are made
// when the container is initialised).
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioChildRecord;
class CAudioProcessBase;
class CAudioProcessDefBase;

// A source of a child's input (or of the container's output): the source
// child (null: the container's own input), its output port, the consumer's
// port, and how many link definitions produce it in this build and the
// build before.
struct CAudioLinkEntry {
    CAudioChildRecord* source;
    std::int32_t sourcePort;
    std::int32_t consumerPort;
    std::int32_t currentCount;
    std::int32_t previousCount;
};

class CAudioChildRecord : public CCheckedObject {
public:
    CAudioChildRecord() = default;
    CAudioChildRecord(const CAudioChildRecord&) = delete;
    CAudioChildRecord& operator=(const CAudioChildRecord&) = delete;
    virtual ~CAudioChildRecord() = default;

    CString shortName;
    CString fullName;
    bool defined = true;
    bool isNode = false;
    CAudioProcessDefBase* def = nullptr;
    CAudioProcessBase* process = nullptr;  // owned by the container
    // Made ahead, or let go by the last link that used it: unwired, kept for
    // the next link, so switching a child in and out makes no process on
    // the audio thread. Owned by the container.
    CAudioProcessBase* parked = nullptr;
    // Its process could not be made; the automatic chain goes past it.
    bool passThrough = false;
    CPoolList<CAudioLinkEntry> sources;
    std::int32_t sequenceIndex = -1;
    std::int32_t serial = 0;  // creation order: orders the instances
};

}  // namespace qor

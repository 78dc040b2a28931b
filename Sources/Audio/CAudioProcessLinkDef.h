#pragma once
// The "audio:process-link" child of a container definition: one connection
// from an output port of a child (or the container's input, "*") to an input
// port of another child (or the container's output, "*"), present in one
// link state and left out while any of its bypass states is on. Read once
// while the document loads, then read-only (any thread).
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioProcessLinkDef : public CObject {
public:
    // The state id of links that are present in every state.
    static constexpr std::int32_t kAnyState = -1;

    CAudioProcessLinkDef() = default;
    ~CAudioProcessLinkDef() override = default;

    static CObject* create();

    // Reads "src", "dst", "state-id" and "bypass-state-id".
    [[nodiscard]] CError* init() override;

    std::int32_t getStateId() const { return mStateId; }
    std::int32_t getBypassStateIdCount() const { return mBypassStateIds.count; }
    std::int32_t getBypassStateId(std::int32_t i) const { return mBypassStateIds[i]; }
    bool hasBypassStateId(std::int32_t id) const;

    // Short names of children; "*" is the container itself.
    const CString& getSrcName() const { return mSrcName; }
    std::int32_t getSrcPort() const { return mSrcPort; }
    const CString& getDstName() const { return mDstName; }
    std::int32_t getDstPort() const { return mDstPort; }
    bool isSrcContainer() const { return mSrcName.equals("*"); }
    bool isDstContainer() const { return mDstName.equals("*"); }

private:
    std::int32_t mStateId = kAnyState;
    CPoolList<std::int32_t> mBypassStateIds;
    CString mSrcName;
    std::int32_t mSrcPort = 0;
    CString mDstName;
    std::int32_t mDstPort = 0;
};

}  // namespace qor

#pragma once
// Holds one of several alternative sub-processes, picked by its index
// parameter and rebuilt when the index changes; in all-pass bank mode a
// chain of copies of the picked process for the elements above its own.
// Owned by its container; rebuilt on the audio thread.
#include <cstdint>

#include "Audio/CAudioProcessBase.h"
#include "Audio/Processes/CProcessKeys.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CModProcessSwitch : public CAudioProcessBase {
public:
    enum Key : std::int32_t { kIndex = 0, kCount = 1, kKeyCount = 2 };
    // Longer all-pass chains are cut to this: a stray count must not make
    // the audio thread build without end.
    static constexpr std::int32_t kMaxChildren = 256;

    CModProcessSwitch();
    ~CModProcessSwitch() override;

    void bindParams() override;
    void update() override;
    void reset() override;
    void processBlock() override;
    void disconnectAll() override;

    std::int32_t getChildCount() const { return mChildren.count; }
    CAudioProcessBase* getChild(std::int32_t i) const { return mChildren[i]; }
    std::int32_t getExtraPortCount() const { return mExtraPorts.count; }
    std::int32_t getExtraPort(std::int32_t i) const { return mExtraPorts[i]; }
    const CString& getChildName() const { return mChildName; }

private:
    void alignExtraPorts();
    void tearDown();
    void build(std::int32_t index, std::int32_t count);

    CProcessKeys<kKeyCount> mKeys;
    std::int32_t mLastIndex = -99999;
    std::int32_t mLastCount = -1;
    CString mChildName;  // every child's name points here
    CPoolList<CAudioProcessBase*> mChildren;
    CPoolList<std::int32_t> mExtraPorts;  // input ports (1 and up) connected to the first child
};

}  // namespace qor

#pragma once
// One build of the routing labels of an audio value list: reads the channel
// routing from the list's ui-params (inputs per channel, mid/side pairs,
// sidechain sources, mutes, groups) and appends the items of the list's
// label mode. UI thread only; lives on the stack for one build.
#include <cstdint>

#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

class CError;
class CValueListAudio;

class CRoutingLabels {
public:
    enum EMode : std::int32_t {
        kFull = 0,
        kActiveChannels = 1,
        kActiveChannelNames = 2,
        kActiveInChannelLabels = 3,
        kActiveGroups = 4,
        kActiveGroupsWithChannels = 5,
        kActiveGroupPerChannel = 6,
    };
    // A pair role of the second member: the pair number plus this.
    static constexpr std::int32_t kSideRole = 1000;

    explicit CRoutingLabels(CValueListAudio& list) : mList(list) {}
    CRoutingLabels(const CRoutingLabels&) = delete;
    CRoutingLabels& operator=(const CRoutingLabels&) = delete;

    // The mode of a "routing-label-mode" text; -1 for any other text.
    static std::int32_t parseMode(const CString& text);

    [[nodiscard]] CError* build(CStringList& items);

private:
    using CChannels = CPoolList<std::int32_t>;

    void readRouting();
    bool hasInputs(std::int32_t channel) const;
    // The names of the channel's inputs joined by "+".
    CString inputList(std::int32_t channel) const;
    CString label(std::int32_t channel, bool& joined) const;
    [[nodiscard]] CError* appendGroups(CStringList& items);

    CValueListAudio& mList;
    COrderedSet<std::int32_t> mMuted;
    CStringList mInputNames;
    COrderedMap<std::int32_t, CChannels> mRouted;
    COrderedMap<std::int32_t, CChannels> mPairs;
    COrderedMap<std::int32_t, std::int32_t> mRoles;
    COrderedMap<std::int32_t, std::int32_t> mSidechainSources;
    COrderedMap<std::int32_t, std::int32_t> mNotedGroups;
    CStringList mColorNames;
};

}  // namespace qor

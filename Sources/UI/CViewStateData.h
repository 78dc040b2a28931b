#pragma once
// The state record of one view: its command lists, active and registered
// states, base values, the appearances of the cross-fade and the eased
// attribute slots. Made on demand and owned by its view (CViewBaseState);
// UI thread only.
#include <cstdint>

#include "Core/CAttrMap.h"
#include "Core/CCheckedObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "UI/CAttrMorph.h"
#include "UI/CViewAppearance.h"

namespace qor {

class CViewCommand;
class CViewState;

class CViewStateData : public CCheckedObject {
public:
    using CCommandList = CPoolList<CViewCommand*>;
    enum MorphSlot : std::int32_t { kOpacity = 0, kWidth = 1, kHeight = 2, kSlotCount = 3 };

    CViewStateData() = default;
    CViewStateData(const CViewStateData&) = delete;
    CViewStateData& operator=(const CViewStateData&) = delete;

    // Appends the command to the event's list once.
    void addCommand(const CString& event, CViewCommand* command);
    // Removes its first entry; an emptied list leaves the map.
    void removeCommand(const CString& event, CViewCommand* command);
    // The list of an event, or null.
    CCommandList* findCommands(const CString& event);
    // Compares pointers only, so a command freed meanwhile is safe to ask about.
    bool holdsCommand(const CString& event, CViewCommand* command);
    std::int32_t commandCount() const;

    bool isActive(const CString& name) const { return activeStates.contains(name); }
    bool isAnimating() const { return morphRunning || animRunning; }

    COrderedMap<CString, CCommandList> commands;  // commands not owned
    COrderedMap<CString, void> activeStates;
    CViewAppearance base;
    CAttrMap baseValues;
    std::uint8_t morphRunning = 0;
    std::uint8_t animRunning = 0;
    CViewAppearance shown;
    double morphFraction = 0.0;  // weight of `target` while fading
    CViewAppearance target;
    CViewAppearance queued;
    double morphDuration = 0.0;
    double morphStart = 0.0;
    double morphEnd = 0.0;
    CAttrMorph morphs[kSlotCount];
    COrderedMap<CString, CViewState*> registeredStates;  // not owned
    // Full name of the window whose "render" is listened to; empty when none.
    CString listenedWindow;
};

}  // namespace qor

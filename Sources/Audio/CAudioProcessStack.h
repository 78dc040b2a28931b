#pragma once
// Runs a parameter-controlled number of copies (layers) of its definition's
// process in series, one chain per input channel group or, for a channel
// stack, per channel. Audio thread (rebuilt at the start of a block); owned
// by its container, it owns every copy.
#include <cstdint>

#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioProcessBase.h"
#include "Core/CPoolArray.h"

namespace qor {

class CAudioLink;
class CAudioParamStorage;
class CAudioProcessDefBase;
class CError;

class CAudioProcessStack : public CAudioProcessBase {
public:
    static constexpr std::int32_t kChannelIds = CAudioChannelInfo::kChannelsPerPort;
    // Layer counts above this are taken as this many: a stray parameter
    // value must not make the audio thread build without end.
    static constexpr std::int32_t kMaxLayers = 256;

    // One copy: its input link per port entry (layer 0 only) and its process.
    struct CCopy : CCheckedObject {
        CPoolList<CAudioLink*> links;
        CAudioProcessBase* process = nullptr;
    };
    struct CLayer : CCheckedObject {
        CPoolList<CCopy*> copies;  // by lane
    };
    // One input port of the stack as one group sees it.
    struct CPortEntry : CCheckedObject {
        std::uint32_t number = 0;
        CAudioProcessPort* port = nullptr;
        bool seen = false;
        std::int32_t ids[kChannelIds] = {};  // channel ids of this group on the port
        std::int32_t idCount = 0;
    };
    struct CGroup : CCheckedObject {
        std::int32_t group = 0;
        CPoolList<CPortEntry*> entries;
        std::int32_t refs[kChannelIds] = {};  // per channel id, over every port
        std::int32_t totalRefs = 0;
        std::int32_t laneOf[kChannelIds] = {};
        std::int32_t laneIds[kChannelIds] = {};
        std::int32_t laneCount = 0;
        CPoolList<CLayer*> layers;
    };
    // The stack's own input channel that feeds one first-layer link.
    struct CRoute {
        CAudioLink* link;
        CAudioChannelInfo** channel;
    };

    CAudioProcessStack();
    ~CAudioProcessStack() override;

    // What process creation makes for a definition of this kind.
    static CAudioProcessBase* create(CAudioProcessDefBase* def);

    [[nodiscard]] CError* init() override;
    void reset() override;
    void update() override;
    void processBlock() override;
    void disconnectAll() override;

    std::int32_t getGroupCount() const { return groups.count; }
    const CGroup* getGroup(std::int32_t i) const { return groups[i]; }
    std::int32_t getRunCount() const { return runList.count; }
    CAudioProcessBase* getRunEntry(std::int32_t i) const { return runList[i]; }
    std::int32_t getRouteCount() const { return routes.count; }
    const CRoute& getRoute(std::int32_t i) const { return routes[i]; }

    // The layer count a stack value asks for: rounded half away from zero,
    // at most kMaxLayers; below 1 means none.
    static std::int32_t layerCountOf(double value);

private:
    bool isChannelStack() const;
    CAudioProcessBase* createCopy(std::int32_t group, std::int32_t layer);
    CCopy* newCopy(CGroup* g, std::int32_t layer);
    void destroyCopies(CGroup* g, std::int32_t fromLayer);
    void alignGroups();
    void removeGroup(std::int32_t index);
    void alignPortEntries(CGroup* g);
    void syncEntryLinks(CGroup* g, std::int32_t entry);
    void takeLane(CGroup* g, std::int32_t id);
    void releaseLane(CGroup* g, std::int32_t id);
    void setLayerCount(CGroup* g);
    void rebuildRunList();
    void rebuildRoutes();

public:
    const CAudioParamStorage* stackValues = nullptr;
    std::int32_t stackMask = 0;
    bool hasStackParam = false;
    CPoolList<CGroup*> groups;
    CPoolList<CAudioProcessBase*> runList;
    CPoolList<CRoute> routes;
};

}  // namespace qor

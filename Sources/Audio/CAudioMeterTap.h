#pragma once
// A program without an editor reading an instance's meters: an editor-less
// tree of its own with a client connector and an audio interface client on
// the instance's interface base, listening to named visualisation sources.
// Each drain asks the audio side for its queued records, runs the replies
// through the client and keeps the latest meter record of each source and
// channel, with the lowest and highest level of the records since the last
// drain (the audio side queues them all, so a caller may drain seldom and
// still see every record's level). The caller's thread stands in for the
// editor's UI thread; the
// caller owns the tap and closes it before the instance goes.
#include <cstdint>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"

namespace qor {

class CAudioInterfaceClient;
class CError;
class CObject;
class CObjectEventBridgeHandler;
class CParamInterfaceClientConnectorUni;

class CAudioMeterTap : public CAudioInterfaceVizProcessor {
public:
    // Records per second the tap tells the meters it reads.
    static constexpr double kReadRate = 30.0;

    struct CReading {
        std::int32_t channel = 0;
        double time = 0.0;
        double level = 0.0;
        double peak = 0.0;
        double lowest = 0.0;  // levels of the records since the last drain
        double highest = 0.0;
    };

    // `instanceRoot`: the root of an instance whose "plugin.base-connector"
    // is its editors' way in. Null with the reason in `error`.
    static CAudioMeterTap* open(CObject* instanceRoot, const CString* sources, std::int32_t count, CError*& error);
    ~CAudioMeterTap() override;

    // Source name → channel → reading.
    using ChannelMap = COrderedMap<std::int32_t, CReading>;
    using LatestMap = COrderedMap<CString, ChannelMap>;

    // Asks for the queued records and runs the replies; afterwards latest()
    // holds the newest reading per source and channel that arrived, with the
    // extremes of their levels.
    [[nodiscard]] CError* drain();
    const LatestMap& latest() const { return mLatest; }

    void startViz() override {}
    void stopViz() override {}
    void clearClient() override {}
    [[nodiscard]] CError* processVizData(CMemoryReader& reader) override;
    [[nodiscard]] CError* processExportSlotNames(CMemoryReader& reader) override;

private:
    // A source name as the replies carry it (UTF-8) and as read.
    struct CKnownName {
        std::string bytes;
        CString name;
    };
    // Names kept; a reply never names more sources than the tap listens to.
    static constexpr std::size_t kKnownNameLimit = 64;

    CAudioMeterTap() = default;
    // The source name at the reader: `name` points at a known name or at
    // the scratch string until the next call.
    [[nodiscard]] CError* readSourceName(CMemoryReader& reader, const CString*& name);

    CObject* mInstanceRoot = nullptr;  // what "BaseConnectorRootPtr" points at
    CObjectEventBridgeHandler* mRoot = nullptr;
    CParamInterfaceClientConnectorUni* mConnector = nullptr;
    CAudioInterfaceClient* mClient = nullptr;
    LatestMap mLatest;
    std::vector<CKnownName> mKnownNames;
    CString mScratchName;
};

}  // namespace qor

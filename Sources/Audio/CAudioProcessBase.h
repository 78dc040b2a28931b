#pragma once
// Base of every node of the audio graph: its input ports and the links that
// feed them, where its own output goes, the per-block gathering of its input
// (latency alignment, mixing, pass-through), its parameter bindings and its
// countdown timers. Owned by its container (the top ones by the plug-in
// core); audio thread, except creating and first wiring the top processes.
#include <cstdint>

#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessPort.h"
#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Core/CStringList.h"

namespace qor {

class CAudioLink;
class CAudioLinkDelay;
class CAudioParamAllocDef;
class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioParamStorage;
class CAudioProcessDefBase;
class CBlockBufferArena;
class CDSPModDelayBase;
class CError;
class CString;
struct CAudioParamWatch;
struct CBlockBufferRow;

class CAudioProcessBase : public CCheckedObject {
public:
    static constexpr std::int32_t kMaxOutputLinks = 17;
    static constexpr std::int32_t kMaxOutputChannels = CAudioChannelInfo::kMaxOutputIds;

    // How several links into one channel are combined.
    enum InputMode : std::int32_t { kInputSum = 0, kInputAverage = 1, kInputMax = 2 };

    struct COutputConnection {
        CAudioProcessBase* consumer;
        std::int32_t consumerPort;
        std::int32_t sourcePort;
    };

    // Pass-through work of one forward: the port's channels go into `link`.
    struct CForwardJob {
        CAudioLink* link;
        CAudioChannelInfo** channelPtrs;
        std::int32_t channelCount;
    };

    // One call of mixSources: up to three sources of `length` samples.
    struct CMixJob {
        CBlockBufferRow* row;
        std::int32_t length;
        bool squares;  // sources 2 and 3 enter squared
        const double* sources[3];
        std::int32_t sourceCount;  // 1..3
        bool release;              // give up one reference of source 1 afterwards
    };

    CAudioProcessBase();
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;
    // Removes the parameter watches, the rename entries and the filters,
    // then the ports with their links. Links this process feeds elsewhere are
    // its neighbours' to remove.
    virtual ~CAudioProcessBase();

    [[nodiscard]] virtual CError* init();
    virtual void reset();
    virtual void update();
    virtual void processBlock();
    virtual void disconnectAll();
    virtual void bindParams();
    // Set-up: a part that has not run yet makes the per-channel objects its
    // first run would make, for `channels` channels, and keeps them unused;
    // containers pass it to every child, linked or not.
    virtual void prepareModules(std::int32_t channels);

    // --- structure ---------------------------------------------------------
    CAudioProcessPort* getPort(std::uint32_t number);
    CAudioProcessPort* findPort(std::uint32_t number) const;
    // The channel-pointer slot of that port whose channel has `channel` and
    // `channelGroup`, or null.
    CAudioChannelInfo** findInputChannel(std::uint32_t port, std::int32_t channel, std::int32_t channelGroup);
    // Called on the consumer: a new, unformatted link into port `port`.
    CAudioLink* addOutputLink(std::uint32_t port, std::int32_t sourcePort);
    // Gives `link` its producer's format; raises the consumer's change count
    // only when something differs. Ids outside 0..31 are left out.
    static void setLinkFormat(CAudioLink* link, const CAudioChannelInfo* channels, std::int32_t count, double rate);
    // This process's output port `sourcePort` shall feed `consumer`'s port.
    void addInput(CAudioProcessBase* consumer, std::int32_t consumerPort, std::int32_t sourcePort);
    void removeInput(CAudioProcessBase* consumer, std::int32_t consumerPort, std::int32_t sourcePort);
    // Ends whatever this process still feeds outside itself, keeping its
    // inner wiring (a container's output children and port forwards), so
    // it can be wired in again later.
    void removeAllInputs();
    // What arrives at input port `port` also goes to `consumer`'s port.
    void connectPort(std::uint32_t port, CAudioProcessBase* consumer, std::int32_t consumerPort);
    void disconnectPort(std::uint32_t port, CAudioProcessBase* consumer, std::int32_t consumerPort);
    // Output children: processes whose output is this one's (no own output).
    void addChild(CAudioProcessBase* child);
    void removeChild(CAudioProcessBase* child);

    // --- per block -----------------------------------------------------------
    void gatherInputs();
    void releaseInputs();
    // A new buffer: (s1 + s2 + s3) * scale, or (s1 + s2² + s3²) * scale.
    static double* mixSources(const CMixJob& job, double scale);
    // The data of n >= 2 channels combined (InputMode: sum, mean or
    // maximum), folding four buffers per pass; a new buffer.
    static double* mixChannels(CBlockBufferRow* row, std::int32_t length, CAudioChannelInfo* const* sources,
                               std::int32_t n, std::int32_t mode);
    // One more reference to `channel`'s block buffer, to hand on with
    // writeOutputs; null when it has none.
    static double* shareData(const CAudioChannelInfo* channel);
    // Hands `channelData[i]` (one reference each, taken over) for output
    // channel i to every output link and sets their block length.
    void writeOutputs(double* const* channelData) { writeOutputs(channelData, blockLength); }
    // The same for outputs at another rate than the input: `length` samples.
    void writeOutputs(double* const* channelData, std::int32_t length);
    // New output format: stored and given to every output link.
    void setOutputFormat(const CAudioChannelInfo* channels, std::int32_t count, double rate);
    // The output format becomes port 0's channels (ids, groups, latencies).
    void mirrorInputFormat();
    // Port 0's channel ids and groups at another latency and rate.
    void setOutputFormatOfInput(std::int32_t latency, double rate);
    // True while something feeds this process (it must not run otherwise).
    bool hasIncomingLinks() const { return incomingLinks.count > 0; }
    // Takes `link` out of this process's port (searched when `port` is not
    // the one holding it) and destroys it.
    void dropIncomingLink(CAudioProcessPort* port, CAudioLink* link);

    // --- link delays -----------------------------------------------------------
    void updateLinkDelays(bool rateChanged);
    void runInputDelay(CAudioLinkDelay* record);
    static void resetInputState(CDSPModDelayBase& delay);

    // --- parameters ------------------------------------------------------------
    // Binds the module parameter of key `key` (the definition's allocation
    // entry of that index); nothing when no entry has it.
    void bindParam(std::int32_t key, const CAudioParamStorage** value, std::int32_t* mask);
    // Binds the parameter `name` + "." + the entry's name: through the
    // collector when it is renamed or globally defined, else to the
    // definition's defaults (or the empty storage) without a watch.
    void bindParamDef(const CAudioParamAllocDef* entry, const CAudioParamStorage** value, std::int32_t* mask);
    // Watches the collector's parameter `paramName` (renames followed):
    // `*value` gets its audio copy, `*mask` its changed groups.
    void bindParamByName(const CString& paramName, const CAudioParamStorage** value, std::int32_t* mask,
                         bool anyGroup, bool anyElement);
    // A value that no parameter changes: `*mask` counts as all changed after
    // a format change only.
    void bindParamStorage(const CAudioParamStorage* storage, const CAudioParamStorage** value, std::int32_t* mask);
    // The all-zero storage of parameters nothing provides.
    static const CAudioParamStorage* emptyStorage();
    // Creates, initialises and attaches one filter of `filterDef` with its
    // names resolved against `name` + `suffix`; on error nothing is kept.
    [[nodiscard]] CError* createParamFilter(CAudioParamFilterDef* filterDef, const CString& suffix,
                                            CAudioProcessDefBase* processDef);

    // --- timers ------------------------------------------------------------------
    // `*flag` becomes 1 in the first block that starts `seconds` or more
    // from now (before update); update runs every block meanwhile.
    void startTimer(double seconds, std::uint8_t* flag);
    // Drops every timer of `flag` without setting it.
    void stopTimer(std::uint8_t* flag);
    std::int32_t getActiveTimerCount() const;

    // --- fields ------------------------------------------------------------------
    bool hasOwnOutput = true;
    CBlockBufferArena* bufferArena = nullptr;
    CBlockBufferRow* bufferLists = nullptr;
    const CString* name = nullptr;
    CAudioProcessDefBase* def = nullptr;
    CAudioProcessContext* context = nullptr;
    std::int32_t groupIndex = 0;
    bool isStackMember = false;
    std::int32_t elementIndex = 0;
    // From the definition, taken when the process is created.
    std::int32_t inputMode = kInputSum;
    bool compInput = false;

    CPoolList<CAudioProcessPort*> ports;
    CAudioProcessPort* port0 = nullptr;
    double inputRate = 1.0;
    std::int32_t inputLatency = 0;
    bool inputFormatChanged = false;
    std::int32_t blockLength = 0;

    CPoolList<CAudioProcessBase*> outputChildren;
    CAudioLink* outputLinks[kMaxOutputLinks] = {};
    CPoolList<COutputConnection> outputConnections;
    double outputRate = 44100.0;
    CAudioChannelInfo outputChannels[kMaxOutputChannels];
    std::int32_t outputChannelCount = 0;

    std::int32_t linkChangeCount = 0;
    CPoolList<CAudioLink*> incomingLinks;  // a null entry follows the last
    CPoolList<CAudioChannelInfo*> mixSourceList;
    CAudioChannelInfo* mixJobs = nullptr;
    CPoolList<CForwardJob> forwardTable;         // a null link follows the last
    CPoolList<CAudioLinkDelay*> inputDelays;     // a null entry follows the last

    CPoolList<CAudioParamWatch*> paramWatches;
    CStringList remapNames;
    CPoolList<CAudioParamFilter*> paramFilters;
    bool allParamsChanged = false;
    std::uint8_t paramChanged = 0;  // the watches' flag byte
    // Set by the container while the state its definition names as
    // "rest-state-id" is on: a process that can give a form of its output
    // that costs next to nothing, and pick up again where it left off, may
    // rest.
    bool restRequested = false;
    CPoolList<std::int32_t*> unboundMasks;

protected:
    bool rebuildInputs();
    void applyUpdate();
    void rebuildIncomingLinks();
    void rebuildForwardTable();
    void rebuildInputDelayList();
    // Formats the port's forward links from its channels.
    void formatForwards(CAudioProcessPort* port);
    void mixChannel(CAudioChannelInfo* channel, CAudioChannelInfo* const* sources);

private:
    struct CTimer {
        double remaining;
        std::uint8_t* flag;
        CTimer* next;
    };
    struct CTimerChunk;
    static constexpr std::int32_t kTimersPerChunk = 32;

    CTimer* mTimerHead = nullptr;
    CTimer* mTimerTail = nullptr;
    CTimer* mFreeTimers = nullptr;
    CTimerChunk* mTimerChunks = nullptr;
};

}  // namespace qor

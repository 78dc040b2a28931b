#pragma once
// "ui:viz-exchange": the editor's end of the visualisation data. Displays
// register as consumers of named streams; the exchange subscribes them
// through the interface client, asks for data on every tick of its frame
// timer at the rate the editor actually achieves, hands each arriving
// record to the consumers whose filters match (holding back records stamped
// ahead of the audio time until it is reached) and keeps the export slot
// names. A tree object on the UI thread, owned by the document tree; the
// interface client calls its processor operations on the same thread.
#include <cstdint>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioInterfaceVizProcessor.h"
#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CTarget.h"

namespace qor {

class CAudioVizData;
class CVizListener;

class CVizExchange : public CObject, public CAudioInterfaceVizProcessor {
public:
    // Bounds of the held-back records: once the count is reached new ones
    // are dropped; at each data message those still not due after the age
    // (seconds held) are dropped, and all of them when the audio time runs
    // backwards.
    static constexpr std::int32_t kMaxPendingRecords = 4096;
    static constexpr double kMaxPendingSeconds = 2.0;
    // Bounds of the measured tick rate (ticks per second).
    static constexpr double kMinRate = 1.0;
    static constexpr double kMaxRate = 144.0;

    // One consumer of one stream. Slot −1 takes the records addressed to
    // this editor; group and index −1 take any.
    struct CConsumer {
        std::int32_t listenerId = 0;
        std::int32_t slot = -1;
        std::int32_t group = -1;
        std::int32_t index = -1;
        std::int32_t ticksSinceData = 0;
        bool isInactive = true;
    };
    using CConsumerMap = COrderedMap<CVizListener*, CConsumer>;

    // A record stamped ahead of the audio time, with its stream's name and
    // the monotonic time it arrived.
    struct CPendingRecord : CCheckedObject {
        CString stream;
        CAudioVizData* record = nullptr;  // owned
        std::int64_t heldSinceNanos = 0;
        ~CPendingRecord();
    };
    struct CTimeOrder {
        static int compare(double a, double b) noexcept { return a < b ? -1 : (b < a ? 1 : 0); }
    };
    using CPendingMap = COrderedMap<double, CPoolList<CPendingRecord*>, CTimeOrder>;

    CVizExchange();
    ~CVizExchange() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // Reads the rate, binds the interface client, installs itself as its
    // processor and asks for the slot names.
    [[nodiscard]] CError* init() override;
    // Leaves the client: no processor, every consumer unlistened (the
    // entries stay).
    CError* unbindAll() override;

    // Sets the rate and the inactivity limit, then the frame timer's rate,
    // creating the timer "timer" on first use.
    [[nodiscard]] virtual CError* attrFps(CAttrValue& value);
    // One frame: inactivity counting, the rate estimate, one data request.
    [[nodiscard]] virtual CError* onOnTimer();

    // ---- from the interface client ----
    void startViz() override;
    void stopViz() override;
    // Drops the held-back records and tells every consumer at once.
    void clearClient() override;
    // A malformed body ends the reading with an error; what was delivered
    // or held back until then stays so.
    [[nodiscard]] CError* processVizData(CMemoryReader& reader) override;
    [[nodiscard]] CError* processExportSlotNames(CMemoryReader& reader) override;

    // ---- consumers ----
    // Registering a consumer again for the same stream changes nothing.
    void addListener(CVizListener* listener, const CString& stream, std::int32_t slot, std::int32_t group,
                     std::int32_t index);
    void removeListener(CVizListener* listener, const CString& stream);

    // ⌈t·fps⌉ ticks for an "inactive-timeout" of t seconds (0.5 below 0.01).
    static std::int32_t inactiveLimitFor(double timeoutSeconds, double fps);
    std::int32_t pendingCount() const { return mPendingCount; }

    CTarget<CAudioInterfaceClient*> interfaceClient;
    bool isRunning = false;
    double fps = 1.0;
    double rate = 1.0;
    double tickPeriod1 = 1.0;  // seconds, first smoothing stage
    double tickPeriod2 = 1.0;  // seconds, second stage
    std::int64_t lastTickTime = 0;  // monotonic nanoseconds
    CObject* timer = nullptr;       // the child "timer"
    std::int32_t inactiveLimit = 0;
    COrderedMap<std::int32_t, CString> exportSlotNames;
    COrderedMap<CString, CConsumerMap> streams;
    CPendingMap pending;
    std::int64_t recordsRead = 0;  // records that arrived, for tests of an idle editor

private:
    [[nodiscard]] CError* located(CError* error);
    // Hands `record` to the matching consumers of `stream`; a consumer may
    // add or remove listeners from inside its call.
    void deliverRecord(const CString& stream, const CAudioVizData& record);
    void holdRecord(const CString& stream, CAudioVizData* record, std::int64_t now);
    void deliverDue(double audioTime);
    void dropPending();
    void dropStale(std::int64_t now);
    void eraseEntry(CPendingMap::Node* node);
    [[nodiscard]] CError* readBlocks(CMemoryReader& reader, double audioTime, std::int64_t now);

    std::int32_t mPendingCount = 0;
    double mLastAudioTime = 0.0;
    bool mHasAudioTime = false;
};

}  // namespace qor

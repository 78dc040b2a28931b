#pragma once
// The audio side's end of both editor protocols ("audio:interface-base"), one
// per plug-in instance, a child of its tree: the parameter interface base
// plus the visualisation streams of the instance's collector, the channel
// counts and the sample rate of the plug-in core, and the channel-label
// import. Requests run on the requesting (UI) thread with the connector's
// mutex and the endpoint mutex held; the senders may run on any thread (the
// plug-in core broadcasts from the host's threads) and only queue blocks.
#include <cstdint>

#include "Audio/CAudioVizCollector.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"
#include "Core/CUpdateListener.h"
#include "Other/CParamInterfaceBase.h"

namespace qor {

class CAudioInterfaceDataProvider;

class CAudioInterfaceBase : public CParamInterfaceBase {
public:
    // Tells every client when the process's export slot names change.
    class CExportSlotNameListener : public CUpdateListener {
    public:
        explicit CExportSlotNameListener(CAudioInterfaceBase* owner) : mOwner(owner) {}
        ~CExportSlotNameListener() override { detach(); }
        void update(const CUpdateRecord* record) override;

    private:
        CAudioInterfaceBase* mOwner;
    };

    // One "listen-viz": this instance's source (slot −1) or a source of that
    // name exported through a slot.
    struct CVizListener : CCheckedObject {
        std::int32_t slot = -1;
        CAudioVizCollector::CSource* source = nullptr;  // slot −1
        CString name;                                   // export slots
    };

    CAudioInterfaceBase() = default;
    // Destroys the export slot name listener and the visualisation
    // listeners; the collector's counts are withdrawn by unbindAll.
    ~CAudioInterfaceBase() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // ---- set-up and teardown (UI thread) ----

    // The parameter base's init, then "viz-collector" (required) and the
    // export slot name listener on it.
    [[nodiscard]] CError* init() override;
    // Withdraws every visualisation listener from the collector (the entries
    // stay) and detaches the export slot name listener.
    CError* unbindAll() override;
    // The plug-in core, or null: the counts and the rate then answer their
    // defaults and the edit hooks and the import do nothing.
    void setDataProvider(CAudioInterfaceDataProvider* provider) { mProvider = provider; }
    CAudioInterfaceDataProvider* getDataProvider() const { return mProvider; }

    void beginParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override;
    void endParamEdit(CAudioParam* param, std::int32_t group, std::int32_t element) override;

    // ---- request handlers ----

    [[nodiscard]] virtual CError* onListenViz();
    [[nodiscard]] virtual CError* onUnlistenViz();
    [[nodiscard]] virtual CError* onRequestVizData();
    [[nodiscard]] virtual CError* onRequestExportSlotNames();
    [[nodiscard]] virtual CError* onRequestInternalChannelCount();
    [[nodiscard]] virtual CError* onRequestGroupCount();
    [[nodiscard]] virtual CError* onRequestIoChannelCounts();
    [[nodiscard]] virtual CError* onRequestSampleRate();
    [[nodiscard]] virtual CError* onImportChannelLabels();

    // ---- senders (any thread; client −1: every client) ----

    void sendClearClient();
    void sendStartViz(std::int32_t clientIndex);
    void sendStopViz(std::int32_t clientIndex);
    void sendInternalChannelCount(std::int32_t clientIndex);
    void sendGroupCount(std::int32_t clientIndex);
    void sendIoChannelCounts(std::int32_t clientIndex);
    // Waits for a request being handled: each message carries the next
    // number of the base's sequence.
    void sendSampleRate(std::int32_t clientIndex);
    void sendExportSlotNames(std::int32_t clientIndex);

    CAudioVizCollector* getVizCollector() const { return mVizCollector; }
    // Under the undo mutex (tests).
    std::int32_t getVizListenerCount();

private:
    // Withdraws one listener's count from the collector.
    void unlistenFromCollector(const CVizListener& listener);

    CAudioInterfaceDataProvider* mProvider = nullptr;
    CAudioVizCollector* mVizCollector = nullptr;
    COrderedMap<std::int32_t, CVizListener*> mVizListeners;
    CExportSlotNameListener* mExportSlotNameListener = nullptr;
    std::uint32_t mSampleRateSequence = 0;  // under the endpoint mutex
};

}  // namespace qor

#pragma once
// The editor's one interface client ("audio:interface-client"): the
// parameter client plus the audio protocol. It subscribes to visualisation
// streams and hands their traffic to the installed visualisation processor,
// keeps the plug-in's channel counts and sample rate as last received, and
// names channel groups from an optional group-names parameter. A tree
// object of the editor; UI thread only. The processor is not owned.
#include <cstdint>

#include "Audio/CAudioParamStorage.h"
#include "Core/COrderedMap.h"
#include "Core/CString.h"
#include "Other/CParamInterfaceClient.h"
#include "Other/CParamInterfaceParamListener.h"

namespace qor {

class CAudioInterfaceVizProcessor;
class CAudioParamInfo;

class CAudioInterfaceClient : public CParamInterfaceClient {
public:
    // Keeps the description and values of the group-names parameter.
    class CGroupNamesParamListener : public CParamInterfaceParamListener {
    public:
        ~CGroupNamesParamListener() override;
        [[nodiscard]] CError* onParamInfo(CMemoryReader& reader) override;
        void onParamChange(const CAudioParamChange& change) override;

        CAudioInterfaceClient* owner = nullptr;
    };

    CAudioInterfaceClient();
    // Does not delete the visualisation processor.
    ~CAudioInterfaceClient() override;

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    // The parameter client's init, the default counts and rate, the four
    // requests for the actual ones, and the group-names parameter.
    [[nodiscard]] CError* init() override;
    // Unlistens every visualisation stream, then the parameter client's.
    CError* unbindAll() override;

    // ---- senders ----

    // Slot −1: this instance's named source; 0 or more: an export slot. The
    // new id, entered first; 0 (nothing sent) when no id is left.
    std::int32_t listenViz(std::int32_t slot, const CString& source);
    // Nothing for an id that is not listening.
    void unlistenViz(std::int32_t listenerId);
    void requestVizData(double fps);
    void requestExportSlotNames();
    void requestInternalChannelCount();
    void requestGroupCount();
    void requestIoChannelCounts();
    void requestSampleRate();

    // Null removes the processor; its traffic is then dropped.
    void setVizProcessor(CAudioInterfaceVizProcessor* processor) { mVizProcessor = processor; }
    CAudioInterfaceVizProcessor* getVizProcessor() const { return mVizProcessor; }

    // ---- the kept values ----

    std::int32_t getInternalChannelCount() const { return mInternalChannelCount; }
    std::int32_t getGroupCount() const { return mGroupCount; }
    std::int32_t getInputChannelCount() const { return mInputChannelCount; }
    std::int32_t getOutputChannelCount() const { return mOutputChannelCount; }
    std::int32_t getSidechainChannelCount() const { return mSidechainChannelCount; }
    double getSampleRate() const { return mSampleRate; }

    // The display name of channel group `group` (from 0): its entry in the
    // group-names parameter, else the group's number from 1.
    CString getGroupName(std::int32_t group) const;

    // ---- update handlers ----

    [[nodiscard]] virtual CError* onClearClient();
    [[nodiscard]] virtual CError* onStartViz();
    [[nodiscard]] virtual CError* onStopViz();
    [[nodiscard]] virtual CError* onUpdateInternalChannelCount();
    [[nodiscard]] virtual CError* onUpdateGroupCount();
    [[nodiscard]] virtual CError* onUpdateIoChannelCounts();
    [[nodiscard]] virtual CError* onUpdateSampleRate();
    [[nodiscard]] virtual CError* onVizData();
    [[nodiscard]] virtual CError* onExportSlotNames();
    [[nodiscard]] virtual CError* onImportChannelLabels();

private:
    struct CVizEntry;

    // One i32 field into `value`, then the event; a read error leaves it.
    [[nodiscard]] CError* readCount(std::int32_t& value, const char* event);

    std::int32_t mVizListenerCounter = 0;
    COrderedMap<std::int32_t, CVizEntry*> mVizListeners;
    CAudioInterfaceVizProcessor* mVizProcessor = nullptr;
    std::int32_t mInternalChannelCount = 2;
    std::int32_t mGroupCount = 2;
    std::int32_t mInputChannelCount = 2;
    std::int32_t mOutputChannelCount = 2;
    std::int32_t mSidechainChannelCount = 0;
    double mSampleRate = 44100.0;
    CAudioParamInfo* mGroupNamesInfo = nullptr;
    CAudioParamStorage mGroupNamesValues;
    CGroupNamesParamListener mGroupNamesListener;
};

}  // namespace qor

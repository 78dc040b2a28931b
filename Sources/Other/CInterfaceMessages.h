#pragma once
// The catalogue of the editor protocol: one record per message of the
// parameter and audio protocols, both directions, with its fields in the
// order they travel. A message is its event name (a string) followed by the
// fields; writeMessage writes both, readMessage reads the fields after the
// name (the connector has read the name to pick the handler). Messages that
// end in a preset, bank or visualisation record list only the fields before
// it: the record's own writer and reader handle the rest of the block.
// Plain values, used on the stack of one thread.
#include <cstdint>
#include <memory>

#include "Audio/CAudioParamChange.h"
#include "Core/CByteBuffer.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

class CAudioParamInfo;
class CError;
class CInputStream;
class COutputStream;

// ---- Field kinds besides i32, f64, flag (bool) and string ----

// A parameter change record; a read one keeps its values in `holder`.
struct CMsgChange {
    CAudioParamChange change;
    CAudioParamChange::Holder holder;
};

// A parameter description record: `info` is written; reading fills `loaded`.
struct CMsgInfo {
    const CAudioParamInfo* info = nullptr;
    std::unique_ptr<CAudioParamInfo> loaded;
    CMsgInfo();
    ~CMsgInfo();
};

// i32 count, then count × (i32 slot, string name).
struct CMsgSlotNames {
    CPoolList<std::int32_t> slots;
    CStringList names;
};

// Every byte to the end of the message.
struct CMsgTail {
    CByteBuffer bytes;
};

// ---- Requests of the parameter protocol (editor to audio side) ----

struct CMsgListenParam {
    static constexpr const char* kEvent = "listen-param";
    CString name;
    std::int32_t listenerId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.name); v(m.listenerId); }
};

struct CMsgUnlistenParam {
    static constexpr const char* kEvent = "unlisten-param";
    std::int32_t listenerId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.listenerId); }
};

struct CMsgChangeParam {
    static constexpr const char* kEvent = "change-param";
    std::int32_t listenerId = 0;
    std::int32_t undoId = 0;  // an open undo id, or any other value for none
    CMsgChange change;
    template <class M, class V> static void fields(M& m, V& v) { v(m.listenerId); v(m.undoId); v(m.change); }
};

struct CMsgResetParam {
    static constexpr const char* kEvent = "reset-param";
    std::int32_t listenerId = 0;
    std::int32_t group = -1;    // −1: all groups
    std::int32_t element = -1;  // −1: all elements
    std::int32_t undoId = 0;
    bool firstDefault = false;  // passed on to the parameter's reset
    template <class M, class V> static void fields(M& m, V& v) {
        v(m.listenerId); v(m.group); v(m.element); v(m.undoId); v(m.firstDefault);
    }
};

struct CMsgCreateUndoData {
    static constexpr const char* kEvent = "create-undo-data";
    std::int32_t undoId = 0;
    CString title;
    bool mergeable = false;
    std::int32_t mergeId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.undoId); v(m.title); v(m.mergeable); v(m.mergeId); }
};

struct CMsgRemoveUndoData {
    static constexpr const char* kEvent = "remove-undo-data";
    std::int32_t undoId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.undoId); }
};

struct CMsgSubmitUndoData {
    static constexpr const char* kEvent = "submit-undo-data";
    std::int32_t undoId = 0;
    CString title;  // empty keeps the title given at creation
    template <class M, class V> static void fields(M& m, V& v) { v(m.undoId); v(m.title); }
};

struct CMsgRequestUndoHistory {
    static constexpr const char* kEvent = "request-undo-history";
    std::int32_t clientIndex = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.clientIndex); }
};

struct CMsgSetUndoHistoryPos {
    static constexpr const char* kEvent = "set-undo-history-pos";
    std::int32_t position = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.position); }
};

struct CMsgListenRegistry {
    static constexpr const char* kEvent = "listen-registry";
    CString registryName;  // full name of the registry object
    std::int32_t registryId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryName); v(m.registryId); }
};

struct CMsgUnlistenRegistry {
    static constexpr const char* kEvent = "unlisten-registry";
    std::int32_t registryId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); }
};

struct CMsgSetCurrentProgram {
    static constexpr const char* kEvent = "set-current-program";
    std::int32_t registryId = 0;
    std::int32_t program = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); v(m.program); }
};

struct CMsgRenamePreset {
    static constexpr const char* kEvent = "rename-preset";
    std::int32_t registryId = 0;
    std::int32_t preset = 0;
    CString name;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); v(m.preset); v(m.name); }
};

struct CMsgActivateFactoryPreset {
    static constexpr const char* kEvent = "activate-factory-preset";
    std::int32_t registryId = 0;
    std::int32_t preset = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); v(m.preset); }
};

// Followed by the preset record.
struct CMsgActivatePreset {
    static constexpr const char* kEvent = "activate-preset";
    std::int32_t registryId = 0;
    std::int32_t group = -1;  // −1: all groups
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); v(m.group); }
};

struct CMsgRequestPreset {
    static constexpr const char* kEvent = "request-preset";
    std::int32_t registryId = 0;
    std::int32_t tag = 0;  // returned in the answer as received
    bool factory = false;
    std::int32_t preset = -1;  // −1: the current program
    std::int32_t group = -1;   // −1: all groups
    template <class M, class V> static void fields(M& m, V& v) {
        v(m.registryId); v(m.tag); v(m.factory); v(m.preset); v(m.group);
    }
};

struct CMsgRequestBank {
    static constexpr const char* kEvent = "request-bank";
    std::int32_t registryId = 0;
    std::int32_t tag = 0;
    bool factory = false;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); v(m.tag); v(m.factory); }
};

// Followed by the preset record.
struct CMsgSetDefaultPreset {
    static constexpr const char* kEvent = "set-default-preset";
    std::int32_t registryId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); }
};

struct CMsgActivateDefaultPreset {
    static constexpr const char* kEvent = "activate-default-preset";
    std::int32_t registryId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); }
};

struct CMsgExchangeShadowPreset {
    static constexpr const char* kEvent = "exchange-shadow-preset";
    std::int32_t registryId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); }
};

struct CMsgUpdateShadowPreset {
    static constexpr const char* kEvent = "update-shadow-preset";
    std::int32_t registryId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); }
};

// ---- Updates of the parameter protocol (audio side to editor) ----

struct CMsgUpdateParam {
    static constexpr const char* kEvent = "update-param";
    std::int32_t listenerId = 0;
    CMsgChange change;
    template <class M, class V> static void fields(M& m, V& v) { v(m.listenerId); v(m.change); }
};

struct CMsgUpdateParamInfo {
    static constexpr const char* kEvent = "update-param-info";
    std::int32_t listenerId = 0;
    bool hasInfo = false;
    CMsgInfo info;  // present when hasInfo
    bool hasLayout = false;
    CMsgChange layout;  // group 9999; present when hasLayout
    template <class M, class V> static void fields(M& m, V& v) {
        v(m.listenerId); v(m.hasInfo);
        if (m.hasInfo) v(m.info);
        v(m.hasLayout);
        if (m.hasLayout) v(m.layout);
    }
};

struct CMsgUpdateRegistry {
    static constexpr const char* kEvent = "update-registry";
    std::int32_t registryId = 0;
    bool factory = false;  // names of the factory bank, else of the session bank
    CString id;            // the registry's "id" attribute
    std::int32_t current = -1;
    CStringList names;  // i32 count, then the names in bank order
    template <class M, class V> static void fields(M& m, V& v) {
        v(m.registryId); v(m.factory); v(m.id); v(m.current); v(m.names);
    }
};

struct CMsgUpdateUndoHistory {
    static constexpr const char* kEvent = "update-undo-history";
    std::int32_t position = 0;
    CStringList titles;  // i32 count, then "Undo history start" and the step titles
    template <class M, class V> static void fields(M& m, V& v) { v(m.position); v(m.titles); }
};

// Followed by the preset record (kind 1) or the bank record (kind 0).
struct CMsgRegistryData {
    static constexpr const char* kEvent = "registry-data";
    static constexpr std::int32_t kBank = 0;
    static constexpr std::int32_t kPreset = 1;
    std::int32_t registryId = 0;
    std::int32_t tag = 0;
    std::int32_t kind = kPreset;
    template <class M, class V> static void fields(M& m, V& v) { v(m.registryId); v(m.tag); v(m.kind); }
};

// ---- Requests of the audio protocol ----

struct CMsgListenViz {
    static constexpr const char* kEvent = "listen-viz";
    std::int32_t slot = -1;  // −1: this instance's own source; 0..47: an export slot
    CString source;
    std::int32_t listenerId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.slot); v(m.source); v(m.listenerId); }
};

struct CMsgUnlistenViz {
    static constexpr const char* kEvent = "unlisten-viz";
    std::int32_t listenerId = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.listenerId); }
};

struct CMsgRequestVizData {
    static constexpr const char* kEvent = "request-viz-data";
    std::int32_t clientIndex = 0;
    double fps = 0.0;  // the editor's visualisation frame rate
    template <class M, class V> static void fields(M& m, V& v) { v(m.clientIndex); v(m.fps); }
};

struct CMsgRequestExportSlotNames {
    static constexpr const char* kEvent = "request-export-slot-names";
    std::int32_t clientIndex = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.clientIndex); }
};

struct CMsgRequestInternalChannelCount {
    static constexpr const char* kEvent = "request-internal-channel-count";
    std::int32_t clientIndex = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.clientIndex); }
};

struct CMsgRequestGroupCount {
    static constexpr const char* kEvent = "request-group-count";
    std::int32_t clientIndex = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.clientIndex); }
};

struct CMsgRequestIoChannelCounts {
    static constexpr const char* kEvent = "request-io-channel-counts";
    std::int32_t clientIndex = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.clientIndex); }
};

struct CMsgRequestSampleRate {
    static constexpr const char* kEvent = "request-sample-rate";
    std::int32_t clientIndex = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.clientIndex); }
};

struct CMsgImportChannelLabels {
    static constexpr const char* kEvent = "import-channel-labels";
    template <class M, class V> static void fields(M&, V&) {}
};

// ---- Updates of the audio protocol ----

struct CMsgClearClient {
    static constexpr const char* kEvent = "clear-client";
    template <class M, class V> static void fields(M&, V&) {}
};

struct CMsgStartViz {
    static constexpr const char* kEvent = "start-viz";
    template <class M, class V> static void fields(M&, V&) {}
};

struct CMsgStopViz {
    static constexpr const char* kEvent = "stop-viz";
    template <class M, class V> static void fields(M&, V&) {}
};

struct CMsgUpdateInternalChannelCount {
    static constexpr const char* kEvent = "update-internal-channel-count";
    std::int32_t count = 1;
    template <class M, class V> static void fields(M& m, V& v) { v(m.count); }
};

struct CMsgUpdateGroupCount {
    static constexpr const char* kEvent = "update-group-count";
    std::int32_t count = 1;
    template <class M, class V> static void fields(M& m, V& v) { v(m.count); }
};

struct CMsgUpdateIoChannelCounts {
    static constexpr const char* kEvent = "update-io-channel-counts";
    std::int32_t inputs = 1;
    std::int32_t outputs = 1;
    std::int32_t sidechains = 0;
    template <class M, class V> static void fields(M& m, V& v) { v(m.inputs); v(m.outputs); v(m.sidechains); }
};

struct CMsgUpdateSampleRate {
    static constexpr const char* kEvent = "update-sample-rate";
    std::int32_t sequence = 0;  // raised by one before every such message
    double rate = 44100.0;      // Hz
    template <class M, class V> static void fields(M& m, V& v) { v(m.sequence); v(m.rate); }
};

// The body (stream time, groups of visualisation records, i32 0) is the
// collector's; here it travels as bytes.
struct CMsgVizData {
    static constexpr const char* kEvent = "viz-data";
    CMsgTail body;
    template <class M, class V> static void fields(M& m, V& v) { v(m.body); }
};

struct CMsgExportSlotNames {
    static constexpr const char* kEvent = "export-slot-names";
    CMsgSlotNames slots;
    template <class M, class V> static void fields(M& m, V& v) { v(m.slots); }
};

// ---- Writing and reading ----

// Writes field after field into a stream; after the first failure the
// others are skipped and that error is kept.
class CMessageWriter {
public:
    explicit CMessageWriter(COutputStream& stream) : mStream(stream) {}
    CMessageWriter(const CMessageWriter&) = delete;
    CMessageWriter& operator=(const CMessageWriter&) = delete;
    ~CMessageWriter();

    void eventName(const char* name);
    void operator()(const std::int32_t& value);
    void operator()(const double& value);
    // A flag: i32 0 or 1.
    void operator()(const bool& value);
    void operator()(const CString& value);
    // i32 count, then the strings.
    void operator()(const CStringList& value);
    void operator()(const CMsgChange& value);
    void operator()(const CMsgInfo& value);
    void operator()(const CMsgSlotNames& value);
    void operator()(const CMsgTail& value);

    // The first error (the caller owns it), or null.
    [[nodiscard]] CError* takeError();

private:
    COutputStream& mStream;
    CError* mError = nullptr;
};

// Reads field after field; after the first failure the others are left
// as they are and that error is kept. Changes read take `source` as theirs.
class CMessageReader {
public:
    explicit CMessageReader(CInputStream& stream, void* source = nullptr) : mStream(stream), mSource(source) {}
    CMessageReader(const CMessageReader&) = delete;
    CMessageReader& operator=(const CMessageReader&) = delete;
    ~CMessageReader();

    void operator()(std::int32_t& value);
    void operator()(double& value);
    // Any value other than 0 is true.
    void operator()(bool& value);
    void operator()(CString& value);
    void operator()(CStringList& value);
    void operator()(CMsgChange& value);
    void operator()(CMsgInfo& value);
    void operator()(CMsgSlotNames& value);
    void operator()(CMsgTail& value);

    [[nodiscard]] CError* takeError();

private:
    // A count of items that follow; refused when negative.
    bool readCount(std::int32_t& count);

    CInputStream& mStream;
    void* mSource;
    CError* mError = nullptr;
};

// The event name and the fields of `message`.
template <class M>
[[nodiscard]] CError* writeMessage(COutputStream& stream, const M& message) {
    CMessageWriter writer(stream);
    writer.eventName(M::kEvent);
    M::fields(message, writer);
    return writer.takeError();
}

// The event name of M alone: what follows is written by the body's owner.
template <class M>
[[nodiscard]] CError* writeEventName(COutputStream& stream) {
    CMessageWriter writer(stream);
    writer.eventName(M::kEvent);
    return writer.takeError();
}

// The fields of `message`, read from a stream that stands after its event
// name. On failure the fields read before stay filled in.
template <class M>
[[nodiscard]] CError* readMessage(CInputStream& stream, M& message, void* source = nullptr) {
    CMessageReader reader(stream, source);
    M::fields(message, reader);
    return reader.takeError();
}

}  // namespace qor

/*
 * Reads a plug-in instance's meter levels without an editor, by posing as one. open builds a
 * private object root with its own event bridge, a connector to the instance and an interface
 * client, then installs the tap as the client's visualisation processor and subscribes to the
 * named sources. Each drain requests data, works through the connector's queue and pumps the
 * bridge, which leads to processVizData. That method folds the meter records into mLatest by
 * source and channel, so the readings cover one drain only.
 */
#include "Audio/CAudioMeterTap.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioVizData.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CNotifyServer.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CQueuedEventBridge.h"
#include "Other/CParamInterfaceUni.h"

namespace qor {

namespace {

// Makes, configures and initialises one child as the document loader would.
CError* addConfigured(CObject* parent, const char* tag, const char* name, const char* attr, const char* value,
                      CObject*& out) {
    if (CError* error = parent->addChild(out, tag, name, false)) return error;
    // The attribute has to be in place before init, which may read it. The first failing step ends
    // the sequence and leaves the child with its parent, to go when the caller gives up the whole
    // tree.
    if (CError* error = out->setAttribute(attr, value, false)) return error;
    if (CError* error = out->init()) return error;
    if (CError* error = out->initContent()) return error;
    return out->initChilds();
}

}  // namespace

// Returns a tap with both connector and client set, or null with error set after tearing down
// whatever was built. The other methods rely on this and use the two pointers unchecked.
CAudioMeterTap* CAudioMeterTap::open(CObject* instanceRoot, const CString* sources, std::int32_t count,
                                     CError*& error) {
    error = nullptr;
    auto* tap = new CAudioMeterTap;
    // Kept in a member because its address, not its value, is handed to the root below, so the
    // variable has to live as long as that root.
    tap->mInstanceRoot = instanceRoot;
    tap->mRoot = new CObjectEventBridgeHandler;
    tap->mRoot->attachEventRouter(new CNotifyServer);
    tap->mRoot->ownEventThread(new CQueuedEventBridge(tap->mRoot));
    // The connector finds the instance's base connector from the root this
    // variable holds, as an editor's does.
    error = tap->mRoot->setAttrPointer("BaseConnectorRootPtr", &tap->mInstanceRoot, true);
    CObject* connector = nullptr;
    CObject* client = nullptr;
    if (!error) {
        // The connector is made first because the client's "client-connector" attribute refers to
        // it by its name, "connector".
        error = addConfigured(tap->mRoot, "other:param-interface-client-connector-uni", "connector", "base-connector",
                              "plugin.base-connector", connector);
    }
    if (!error) {
        tap->mConnector = dynamic_cast<CParamInterfaceClientConnectorUni*>(connector);
        error = addConfigured(tap->mRoot, "audio:interface-client", "client", "client-connector", "connector", client);
    }
    if (!error) {
        tap->mClient = dynamic_cast<CAudioInterfaceClient*>(client);
        // A child of an unexpected type makes its cast null and is reported here, not met later as
        // a null pointer.
        if (!tap->mConnector || !tap->mClient) {
            error = CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                "@qorstr_CAudioMeterTap_open_NoClient The tap's connector or client is missing.");
        }
    }
    if (error) {
        delete tap;
        return nullptr;
    }
    // Installed before the subscriptions, since the client drops visualisation data while it has
    // no processor. Slot −1 selects the instance's own sources.
    tap->mClient->setVizProcessor(tap);
    for (std::int32_t i = 0; i < count; ++i) tap->mClient->listenViz(-1, sources[i]);
    return tap;
}

CAudioMeterTap::~CAudioMeterTap() {
    // The processor is withdrawn first, so that nothing the client handles while the root goes
    // down can call into a tap being destroyed. A failed open can arrive here with no client.
    if (mClient) mClient->setVizProcessor(nullptr);
    if (mRoot) mRoot->release();
}

CError* CAudioMeterTap::drain() {
    // Emptied first, so a source or channel that sends nothing this time has no stale reading. The
    // request must precede the queue run, and the pump comes last to deliver the events queued on
    // the bridge.
    mLatest.destroy();
    mClient->requestVizData(kReadRate);
    if (CError* error = mConnector->processQueue()) return CError::add(error, QOR_ERR_LOC);
    static_cast<CQueuedEventBridge*>(mRoot->getEventBridge())->pump();
    return nullptr;
}

CError* CAudioMeterTap::readSourceName(CMemoryReader& reader, const CString*& name) {
    // The same few names come in every reply: their bytes are compared with
    // the names met before instead of decoded again.
    const std::int32_t at = reader.position();
    std::int32_t count = 0;
    if (CError* error = reader.readInt32(count)) return CError::add(error, QOR_ERR_LOC);
    const std::int32_t left = reader.size() - reader.position();
    // Checked before the bytes are touched, so the comparison stays inside the message: a count of
    // 12 with 8 bytes left goes to the reader's own path.
    if (count > 0 && count <= left) {
        const char* bytes = reinterpret_cast<const char*>(reader.data() + reader.position());
        for (const CKnownName& known : mKnownNames) {
            if (known.bytes.size() == static_cast<std::size_t>(count) &&
                std::memcmp(known.bytes.data(), bytes, known.bytes.size()) == 0) {
                name = &known.name;
                if (CError* error = reader.skip(count)) return CError::add(error, QOR_ERR_LOC);
                return nullptr;
            }
        }
        if (mKnownNames.size() < kKnownNameLimit) {
            CKnownName known;
            known.bytes.assign(bytes, static_cast<std::size_t>(count));
            // Back to the length, so that readString decodes the whole field. The name is
            // remembered only after this succeeds, so a damaged one never enters the list.
            if (CError* error = reader.setPosition(at)) return CError::add(error, QOR_ERR_LOC);
            if (CError* error = reader.readString(known.name)) return CError::add(error, QOR_ERR_LOC);
            mKnownNames.push_back(std::move(known));
            name = &mKnownNames.back().name;
            return nullptr;
        }
    }
    // Anything else (an empty name, damage, a name past the limit) takes the
    // reader's own path and its checks.
    if (CError* error = reader.setPosition(at)) return CError::add(error, QOR_ERR_LOC);
    if (CError* error = reader.readString(mScratchName)) return CError::add(error, QOR_ERR_LOC);
    name = &mScratchName;
    return nullptr;
}

CError* CAudioMeterTap::processVizData(CMemoryReader& reader) {
    double streamTime = 0.0;
    if (CError* error = reader.readDouble(streamTime)) return CError::add(error, QOR_ERR_LOC);
    for (;;) {
        std::int32_t records = 0;
        if (CError* error = reader.readInt32(records)) return CError::add(error, QOR_ERR_LOC);
        // A count of 0 closes the message, and a negative one ends it too.
        if (records <= 0) return nullptr;
        const CString* source = nullptr;
        if (CError* error = readSourceName(reader, source)) return CError::add(error, QOR_ERR_LOC);
        // Groups of the same source share one entry, and a source without meter records still gets
        // an empty one.
        ChannelMap& channels = mLatest.findOrInsert(*source)->value;
        for (std::int32_t i = 0; i < records; ++i) {
            // Only meter records are kept: the others (spectra, thousands of
            // bytes each) are passed over unread.
            const std::int32_t at = reader.position();
            std::int32_t kind = 0;
            std::int32_t length = 0;
            if (CError* error = reader.readInt32(kind)) return CError::add(error, QOR_ERR_LOC);
            if (CError* error = reader.readInt32(length)) return CError::add(error, QOR_ERR_LOC);
            if (kind != CAudioVizData::kMeter && length >= 0) {
                if (CError* error = reader.skip(length)) return CError::add(error, QOR_ERR_LOC);
                continue;
            }
            if (length >= 0 && length <= reader.size() - reader.position()) {
                // A meter body read in place, within its frame, into a record
                // on the stack: no record is made and deleted for it.
                CMemoryReader body(reader.data() + reader.position(), length);
                CAudioVizDataMeter meter;
                if (CError* error = meter.read(body)) return CError::add(error, QOR_ERR_LOC);
                // The body had its own reader, so the outer one is moved on by the full frame
                // length, however much of it the meter used.
                if (CError* error = reader.skip(length)) return CError::add(error, QOR_ERR_LOC);
                bool first = false;
                CReading& r = channels.findOrInsert(meter.channel, &first)->value;
                // The range spans the records since the last drain, while level, time and peak
                // come from the latest record. Levels 0.2, 0.5 and 0.1 leave level 0.1, lowest 0.1
                // and highest 0.5. The first record sets both ends, so a new entry's initial
                // values never count.
                const double lowest = first ? meter.level : std::min(r.lowest, meter.level);
                const double highest = first ? meter.level : std::max(r.highest, meter.level);
                r = {meter.channel, meter.time, meter.level, meter.peak, lowest, highest};
                continue;
            }
            // A frame that does not fit: the record reader reports it.
            if (CError* error = reader.setPosition(at)) return CError::add(error, QOR_ERR_LOC);
            CAudioVizData* record = nullptr;
            if (CError* error = CAudioVizData::readRecord(reader, record)) return CError::add(error, QOR_ERR_LOC);
            delete record;
        }
    }
}

// The tap subscribes to no export slots, so the names are left unread.
CError* CAudioMeterTap::processExportSlotNames(CMemoryReader&) { return nullptr; }

}  // namespace qor

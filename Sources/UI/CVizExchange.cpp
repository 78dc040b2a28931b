/*
 * Moves visualisation records from the interface client to the registered consumers, and paces the
 * requests for them. Each timer tick counts the silence of every consumer while running, refines
 * the measured tick rate and asks the client for data at that rate. An arriving message first
 * releases the held records that have come due, then drops the ones held too long, and then reads
 * its own records, which are delivered at once or held by their time stamp. Consumers may change
 * the stream table from inside their calls, so delivery works from a collected list and looks each
 * entry up again.
 */
#include "UI/CVizExchange.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioVizData.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Platform/MonotonicClock.h"
#include "UI/CVizListener.h"

namespace qor {

namespace {

std::int64_t nowNanos() { return static_cast<std::int64_t>(platform::monotonicNanos()); }

// Consumers of one call, collected before any is called: a consumer may
// change the stream's entries from inside its call.
using CListenerList = CPoolList<CVizListener*>;

// The slot must be equal. Records for an export slot (0 or above) ignore the group filter, and a
// record with channel -1 passes any index filter. A consumer with slot -1, group 2, index 0 takes
// group 2 on channel 0 or -1, but not on channel 1.
bool serves(const CVizExchange::CConsumer& c, const CAudioVizData& r) {
    return c.slot == r.exportSlot && (c.group == -1 || c.group == r.group || r.exportSlot >= 0) &&
           (c.index == -1 || c.index == r.channel || r.channel == -1);
}

}  // namespace

// Defined here because the header only declares CAudioVizData, and deleting it needs the full
// type.
CVizExchange::CPendingRecord::~CPendingRecord() { delete record; }

CVizExchange::CVizExchange() : lastTickTime(nowNanos()) {}

CVizExchange::~CVizExchange() { dropPending(); }

CObject* CVizExchange::create() { return new CVizExchange(); }

void CVizExchange::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "fps", CVizExchange, attrFps);
    QOR_EVENT_HANDLER(table, "on-timer", CVizExchange, onOnTimer);
}

CError* CVizExchange::located(CError* error) { return CError::add(error, QOR_ERR_LOC, getFullName()); }

CError* CVizExchange::init() {
    if (CError* error = CObject::init()) return located(error);
    fps = std::max(1.0, getAttrDouble("fps"));
    rate = fps;
    // Both smoothing stages start at the nominal period, so a timer that keeps to fps leaves the
    // estimate where it is.
    tickPeriod1 = tickPeriod2 = 1.0 / fps;
    interfaceClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    isRunning = true;
    if (CAudioInterfaceClient* client = interfaceClient.get()) {
        client->setVizProcessor(this);
        client->requestExportSlotNames();
    }
    return nullptr;
}

CError* CVizExchange::unbindAll() {
    if (CAudioInterfaceClient* client = interfaceClient.find()) {
        // Another processor may have been installed since, and that one must stay.
        if (client->getVizProcessor() == this) client->setVizProcessor(nullptr);
        for (auto& stream : streams) {
            for (auto& consumer : stream.value) client->unlistenViz(consumer.value.listenerId);
        }
    }
    return CObject::unbindAll();
}

// With 0.25 s at 30 ticks per second, 7.5 rounds up to 8 ticks.
std::int32_t CVizExchange::inactiveLimitFor(double timeoutSeconds, double rate) {
    // Written as a negated comparison so that NaN also falls back to 0.5.
    if (!(timeoutSeconds >= 0.01)) timeoutSeconds = 0.5;
    // Held to what the tick counter can reach.
    const double ticks = std::ceil(timeoutSeconds * rate);
    return ticks >= 2147483647.0 ? 2147483647 : static_cast<std::int32_t>(ticks);
}

CError* CVizExchange::attrFps(CAttrValue& value) {
    const double wanted = value.getDouble(0.0);
    fps = wanted > 1.0 ? wanted : 1.0;
    // The limit is counted in ticks, so it has to be worked out again whenever the rate changes.
    inactiveLimit = inactiveLimitFor(getAttrDouble("inactive-timeout"), fps);
    if (timer) {
        if (CError* error = timer->setAttrDouble("fps", fps, true)) return located(error);
        return nullptr;
    }
    CAttrMap args;
    args.setDouble("fps", fps);
    args.setInt("order-asc", -1000);
    CObject* made = nullptr;
    if (CError* error = createChild(made, getAttrString("timer-tag"), "timer", true, nullptr, &args)) {
        return located(error);
    }
    timer = made;
    // The first tick then measures from the creation of the timer, not from the construction of
    // this object.
    lastTickTime = nowNanos();
    listenObject(timer->getFullName(), "tick", "on-timer");
    return nullptr;
}

CError* CVizExchange::onOnTimer() {
    if (isRunning) {
        CListenerList quiet;
        for (auto& stream : streams) {
            for (auto& node : stream.value) {
                CConsumer& c = node.value;
                // A record sets the counter back to 0. With a limit of 30, the next 30 ticks raise
                // it to 30 and the tick after that reports the silence, once, because isInactive
                // then blocks a repeat. New consumers start out inactive, so they get no report
                // from here before their first record.
                if (c.ticksSinceData != inactiveLimit) {
                    ++c.ticksSinceData;
                } else if (!c.isInactive) {
                    c.isInactive = true;
                    quiet.append(node.key);
                }
            }
        }
        for (CVizListener* listener : quiet) listener->onVizInactive();
    }

    const std::int64_t now = nowNanos();
    const double dt = static_cast<double>(now - lastTickTime) * 1e-9;
    lastTickTime = now;
    // The smoothing weight falls as the rate rises: about 0.35 at 1 tick per second, 0.18 at 60
    // and 0.06 at 144. Faster ticking thus averages over more ticks.
    const double t = std::tanh(rate / 60.0);
    const double k = 0.35 - 0.3 * t * t;
    // Two low-pass stages in a row: the second follows the first, so a single late tick moves the
    // estimate only a little.
    tickPeriod1 += k * (dt - tickPeriod1);
    tickPeriod2 += k * (tickPeriod1 - tickPeriod2);
    // The tiny addend keeps the division defined for a period of zero, and the clamp then bounds
    // the result.
    const double measured = std::clamp(1.0 / (tickPeriod2 + 1e-15), kMinRate, kMaxRate);
    const double d = measured - rate;
    // Small deviations are mostly ignored and large ones followed quickly: the factor beside k is
    // about 0.14 for a difference of 1 and 0.77 for 8. This keeps the requested rate from
    // flickering between neighbouring whole numbers.
    rate += k * d * (0.02 + 0.98 * std::tanh(std::fabs(d) * 0.125));
    const double n = std::max(1.0, std::round(rate));
    // Requested on every tick, even while isRunning is false; that flag only gates the inactivity
    // count above.
    if (CAudioInterfaceClient* client = interfaceClient.get()) client->requestVizData(n);
    return nullptr;
}

void CVizExchange::startViz() { isRunning = true; }

void CVizExchange::stopViz() { isRunning = false; }

void CVizExchange::clearClient() {
    dropPending();
    CListenerList all;
    for (auto& stream : streams) {
        for (auto& node : stream.value) {
            // Marked before the calls, so the next ticks do not report the same silence again.
            // Consumers that were already inactive are told as well.
            node.value.isInactive = true;
            all.append(node.key);
        }
    }
    for (CVizListener* listener : all) listener->onVizInactive();
}

CError* CVizExchange::processVizData(CMemoryReader& reader) {
    double audioTime = 0.0;
    if (CError* error = reader.readDouble(audioTime)) return located(error);
    if (!std::isfinite(audioTime)) {
        return located(CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                   "@qorstr_CVizExchange_readVizData_BadTime Invalid audio time %1 in visualisation "
                                   "data.",
                                   CString::fromDouble(audioTime, 6)));
    }
    // A time that runs backwards starts a new timeline (a transport jump, a
    // restart): what was held for the old one would come out at random.
    if (mHasAudioTime && audioTime < mLastAudioTime) dropPending();
    mHasAudioTime = true;
    mLastAudioTime = audioTime;
    // Due records go out before the age check, so one held for longer than the limit still arrives
    // if this message makes it due. They also precede the records of the message itself.
    deliverDue(audioTime);
    const std::int64_t now = nowNanos();
    dropStale(now);
    return readBlocks(reader, audioTime, now);
}

// The body is a run of blocks, each a record count, a stream name and that many records; a count
// of 0 ends it.
CError* CVizExchange::readBlocks(CMemoryReader& reader, double audioTime, std::int64_t now) {
    for (;;) {
        std::int32_t count = 0;
        if (CError* error = reader.readInt32(count)) return located(error);
        if (count == 0) return nullptr;
        if (count < 0) {
            return located(CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                       "@qorstr_CVizExchange_readVizData_BadCount Invalid record count %1 in "
                                       "visualisation data.",
                                       CString::fromInt(count)));
        }
        CString stream;
        if (CError* error = reader.readString(stream)) return located(error);
        for (std::int32_t i = 0; i < count; ++i) {
            CAudioVizData* record = nullptr;
            if (CError* error = CAudioVizData::readRecord(reader, record)) return located(error);
            // The reader can succeed without producing a record; such an entry is passed over and
            // not counted.
            if (!record) continue;
            ++recordsRead;
            // A NaN would compare equal to every key in CTimeOrder and upset the order of the
            // pending map.
            if (!std::isfinite(record->time)) {
                const double time = record->time;
                delete record;
                return located(CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                                           "@qorstr_CVizExchange_readVizData_BadRecordTime Invalid record time %1 in "
                                           "stream '%2'.",
                                           CString::fromDouble(time, 6), stream));
            }
            if (record->time <= audioTime) {
                deliverRecord(stream, *record);
                delete record;
            } else {
                // Ownership of the record passes on here, so it must not be used or deleted
                // afterwards.
                holdRecord(stream, record, now);
            }
        }
    }
}

CError* CVizExchange::processExportSlotNames(CMemoryReader& reader) {
    std::int32_t count = 0;
    if (CError* error = reader.readInt32(count)) return located(error);
    // The old names go first, so a read error further down leaves a partial table and sends no
    // change event.
    exportSlotNames.destroy();
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t slot = 0;
        if (CError* error = reader.readInt32(slot)) return located(error);
        CString name;
        if (CError* error = reader.readString(name)) return located(error);
        exportSlotNames.findOrInsert(slot)->value = name;
    }
    if (CError* error = emitEvent("export-slot-names-changed", false)) return located(error);
    return nullptr;
}

void CVizExchange::addListener(CVizListener* listener, const CString& stream, std::int32_t slot, std::int32_t group,
                               std::int32_t index) {
    bool inserted = false;
    CConsumerMap::Node* node = streams.findOrInsert(stream)->value.findOrInsert(listener, &inserted);
    if (!inserted) return;
    CConsumer& c = node->value;
    CAudioInterfaceClient* client = interfaceClient.get();
    c.listenerId = client ? client->listenViz(slot, stream) : 0;
    c.slot = slot;
    c.group = group;
    c.index = index;
}

void CVizExchange::removeListener(CVizListener* listener, const CString& stream) {
    auto* entry = streams.find(stream);
    if (!entry) return;
    CConsumerMap::Node* node = entry->value.find(listener);
    if (!node) return;
    // The subscription id lives in the node, so it has to be used before the node is erased.
    if (CAudioInterfaceClient* client = interfaceClient.get()) client->unlistenViz(node->value.listenerId);
    entry->value.erase(node);
    if (entry->value.count() == 0) streams.erase(entry);
}

void CVizExchange::deliverRecord(const CString& stream, const CAudioVizData& record) {
    auto* entry = streams.find(stream);
    if (!entry) return;
    CListenerList served;
    for (auto& node : entry->value) {
        if (serves(node.value, record)) served.append(node.key);
    }
    for (CVizListener* listener : served) {
        // Looked up again: an earlier consumer's call may have removed it.
        entry = streams.find(stream);
        // The stream's entry goes with its last consumer, so nobody is left to serve.
        if (!entry) return;
        CConsumerMap::Node* node = entry->value.find(listener);
        if (!node) continue;
        // Reset before the call, because the consumer may remove itself in there and the node
        // would be gone.
        node->value.ticksSinceData = 0;
        node->value.isInactive = false;
        listener->onVizRecord(stream, record);
    }
}

// Takes ownership of the record in either case: it is stored, or deleted when the limit is
// reached. Records with equal times share one list in arrival order.
void CVizExchange::holdRecord(const CString& stream, CAudioVizData* record, std::int64_t now) {
    CPendingRecord* item = mPendingCount < kMaxPendingRecords ? new CPendingRecord : nullptr;
    if (!item) {
        delete record;
        return;
    }
    item->stream = stream;
    item->record = record;
    item->heldSinceNanos = now;
    pending.findOrInsert(record->time)->value.append(item);
    ++mPendingCount;
}

// The map is sorted by time, so the walk stops at the first later key: with 1.0, 1.5 and 2.0 held,
// an audio time of 1.5 delivers two and leaves the third.
void CVizExchange::deliverDue(double audioTime) {
    while (CPendingMap::Node* node = pending.first()) {
        if (node->key > audioTime) break;
        // Delivered from the list the node holds; nothing a consumer may
        // call touches the held-back records.
        for (CPendingRecord* item : node->value) deliverRecord(item->stream, *item->record);
        eraseEntry(node);
    }
}

void CVizExchange::eraseEntry(CPendingMap::Node* node) {
    for (CPendingRecord* item : node->value) delete item;
    // Must come before the erase, which takes the list and its count with it.
    mPendingCount -= node->value.count;
    pending.erase(node);
}

void CVizExchange::dropPending() {
    while (CPendingMap::Node* node = pending.first()) eraseEntry(node);
}

void CVizExchange::dropStale(std::int64_t now) {
    const auto maxAge = static_cast<std::int64_t>(kMaxPendingSeconds * 1e9);
    for (CPendingMap::Node* node = pending.first(); node;) {
        // Fetched now, since the node may be erased below.
        CPendingMap::Node* next = CPendingMap::next(node);
        CPoolList<CPendingRecord*>& items = node->value;
        // Runs backwards so that removing an item does not shift those still to be checked.
        for (std::int32_t i = items.count - 1; i >= 0; --i) {
            if (now - items[i]->heldSinceNanos <= maxAge) continue;
            delete items[i];
            items.removeAt(i);
            --mPendingCount;
        }
        if (items.count == 0) pending.erase(node);
        node = next;
    }
}

}  // namespace qor

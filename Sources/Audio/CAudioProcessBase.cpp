/*
 * Carries audio between connected processes and keeps formats, latency and parameters in step with
 * it. A consumer owns the links that feed its ports, while a producer keeps plain pointers to them
 * and writes buffers and formats into them. A change of wiring or format raises the consumer's
 * linkChangeCount, and its next gatherInputs rebuilds channels, mix jobs and delays before it
 * reads audio. In a block, gatherInputs settles the length, applies updates and timers, then
 * aligns, mixes and forwards the sources; writeOutputs hands results on and releaseInputs empties
 * the links. Change masks tell update which parameters moved, and applyUpdate clears them
 * afterwards.
 */
#include "Audio/CAudioProcessBase.h"

#include <algorithm>
#include <cstring>

#include "Audio/CAudioLink.h"
#include "Audio/CAudioLinkDelay.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioParamWatch.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CBlockBuffer.h"
#include "Core/CError.h"
#include "Core/CQorMemAllocator.h"
#include "Core/CString.h"

namespace qor {

namespace {

// Derived tables end with an empty entry after their count.
template <class T>
void terminate(CPoolList<T>& list, const T& end) {
    // The end entry is not counted, so the next append overwrites it. Code that appends to or
    // removes from such a list has to terminate it again.
    list.array.ensure(list.count, list.count + 1);
    list.array.data[list.count] = end;
}

// A link without a counter is accepted; its change then simply goes unreported.
inline void raise(std::int32_t* counter) {
    if (counter) ++*counter;
}

// The check on length keeps a negative value from becoming a huge size_t in the memset.
double* silentBuffer(CBlockBufferRow* row, std::int32_t length) {
    double* buffer = allocBlockBuffer(row, length * static_cast<std::int32_t>(sizeof(double)));
    if (length > 0) std::memset(buffer, 0, static_cast<std::size_t>(length) * sizeof(double));
    return buffer;
}

}  // namespace

// Timers are carved from chunks taken raw from the allocator, with no constructor run, so
// startTimer must fill in each field before it queues one. A chunk is given back only by the
// destructor; until then its unused timers wait in mFreeTimers.
struct CAudioProcessBase::CTimerChunk {
    CTimerChunk* next;
    CTimer timers[kTimersPerChunk];
};

// Port 0 exists from the start and rebuildInputs never deletes it, so port0 can be used without a
// null check even when nothing is connected.
CAudioProcessBase::CAudioProcessBase() {
    terminate(incomingLinks, static_cast<CAudioLink*>(nullptr));
    terminate(forwardTable, CForwardJob{nullptr, nullptr, 0});
    terminate(inputDelays, static_cast<CAudioLinkDelay*>(nullptr));
    port0 = getPort(0);
    // The first rebuild then formats port 0's pass-through links even when
    // nothing arrives at it.
    ++port0->changeCount;
}

// Deletes the links in this process's own ports, but not the links it feeds, which belong to the
// consumers' ports. A producer that is still connected would be left with pointers to deleted
// links, so connections have to be taken down before this runs.
CAudioProcessBase::~CAudioProcessBase() {
    // The listeners were given the addresses of paramChanged and of value and mask fields, so they
    // are detached before anything else goes.
    for (CAudioParamWatch* watch : paramWatches) {
        if (watch && watch->param) watch->param->removeListener(watch);
    }
    paramWatches.clear();
    CAudioParamCollector* collector = context ? context->paramCollector : nullptr;
    if (collector) {
        for (const CString* remapped : remapNames) collector->removeRename(*remapped);
    }
    // Queued and free timers both live inside the chunks, so no timer is freed on its own. The
    // next pointer is read before its chunk goes.
    while (mTimerChunks) {
        CTimerChunk* next = mTimerChunks->next;
        CQorMemAllocator::free(mTimerChunks);
        mTimerChunks = next;
    }
    for (CAudioParamFilter* filter : paramFilters) delete filter;
    paramFilters.clear();
    for (CAudioProcessPort* port : ports) {
        for (CAudioLink* link : port->incoming) delete link;
        delete port;
    }
    ports.clear();
}

CError* CAudioProcessBase::init() { return nullptr; }

// The alignment delays of the incoming links are the audio state that the base carries from one
// block to the next.
void CAudioProcessBase::reset() {
    for (std::int32_t i = 0; i < inputDelays.count; ++i) resetInputState(inputDelays[i]->delay);
}

void CAudioProcessBase::update() {}

void CAudioProcessBase::processBlock() {}

void CAudioProcessBase::bindParams() {}

void CAudioProcessBase::prepareModules(std::int32_t) {}

// --- structure -----------------------------------------------------------------

CAudioProcessPort* CAudioProcessBase::findPort(std::uint32_t number) const {
    for (std::int32_t i = 0; i < ports.count; ++i) {
        if (ports[i]->number == number) return ports[i];
    }
    return nullptr;
}

// Creates the port on first use, so an unknown number is not an error. A port that ends up with
// neither incoming links nor forwards is deleted by a later rebuild.
CAudioProcessPort* CAudioProcessBase::getPort(std::uint32_t number) {
    if (CAudioProcessPort* port = findPort(number)) return port;
    auto* port = new CAudioProcessPort;
    port->number = number;
    ports.append(port);
    return port;
}

// Returns the address of the slot in channelPtrs, not the channel, because a rebuild can point the
// slot at another channel record. A rebuild may also move a channel to another slot or delete the
// port, so the address has to be looked up again after a format change. Null means that no such
// channel arrives.
CAudioChannelInfo** CAudioProcessBase::findInputChannel(std::uint32_t port, std::int32_t channel,
                                                        std::int32_t channelGroup) {
    CAudioProcessPort* p = findPort(port);
    if (!p) return nullptr;
    for (std::int32_t i = 0; i < p->channelCount; ++i) {
        const CAudioChannelInfo* c = p->channelPtrs[i];
        if (c && c->id == channel && c->channelGroup == channelGroup) return &p->channelPtrs[i];
    }
    return nullptr;
}

// Called on the consumer, which owns the new link through its port; the producer only keeps the
// returned pointer. The link reports to this process's linkChangeCount, so a producer that changes
// the format through setLinkFormat makes the consumer rebuild its inputs.
CAudioLink* CAudioProcessBase::addOutputLink(std::uint32_t port, std::int32_t sourcePort) {
    CAudioProcessPort* p = getPort(port);
    auto* link = new CAudioLink;
    link->sourcePort = sourcePort;
    link->changeCounter = &linkChangeCount;
    p->incoming.append(link);
    rebuildIncomingLinks();
    // A link that is never formatted (a port without channels) still has to
    // reach the next rebuild.
    ++linkChangeCount;
    return link;
}

// Writes a producer's format into a link, and returns early when nothing differs so that the
// consumer is spared a rebuild. Count is clamped to the link's capacity, and surplus channels are
// dropped.
void CAudioProcessBase::setLinkFormat(CAudioLink* link, const CAudioChannelInfo* channels, std::int32_t count,
                                      double rate) {
    if (!link) return;
    count = std::clamp(count, 0, CAudioLink::kMaxChannels);
    // Unordered rates (NaN) count as equal.
    const bool sameRate = !(rate < link->rate || rate > link->rate);
    if (sameRate && count == link->channelCount) {
        bool same = true;
        for (std::int32_t i = 0; i < count && same; ++i) {
            const CAudioChannelInfo& s = channels[i];
            const CAudioChannelInfo& c = link->channels[i];
            // An incoming id packs two numbers: the low four bits are the channel, the rest the
            // source port. An id of 35 gives channel 3 of source port 2. The link stores them
            // apart, so the comparison has to unpack them first.
            same = (s.id & 15) == c.id && (s.id >> 4) == c.sourcePort && s.channelGroup == c.channelGroup &&
                   s.latency == c.latency;
        }
        if (same) return;
    }
    raise(link->changeCounter);
    link->rate = rate;
    link->channelCount = count;
    // A high-water mark: it is not lowered when a later format has fewer channels.
    if (count > link->slotsUsed) link->slotsUsed = count;
    for (std::int32_t i = 0; i < count; ++i) {
        const CAudioChannelInfo& s = channels[i];
        CAudioChannelInfo& c = link->channels[i];
        c.id = s.id & 15;
        c.sourcePort = s.id >> 4;
        c.channelGroup = s.channelGroup;
        c.latency = s.latency;
        // Keyed by the packed id, so the same channel number on two source ports gets two
        // different keys. An id outside the table gets no entry.
        if (s.id >= 0 && s.id < CAudioLink::kMaxChannels) link->byId[s.id] = &c;
    }
}

// Connects a consumer to whatever makes this process's sound: its own output, else its output
// children, else the input of port 0 passed straight through. The connection is recorded in all
// three cases, so addChild and removeChild can later move it from one route to another.
void CAudioProcessBase::addInput(CAudioProcessBase* consumer, std::int32_t consumerPort, std::int32_t sourcePort) {
    if (!consumer) return;
    // Each connection of a process with own output needs a link slot.
    if (hasOwnOutput && outputConnections.count >= kMaxOutputLinks) return;
    // outputLinks runs parallel to outputConnections: entry i of both belongs to the same
    // connection.
    const std::int32_t index = outputConnections.count;
    outputConnections.append(COutputConnection{consumer, consumerPort, sourcePort});
    if (hasOwnOutput) {
        CAudioLink* link = consumer->addOutputLink(static_cast<std::uint32_t>(consumerPort), sourcePort);
        outputLinks[index] = link;
        setLinkFormat(link, outputChannels, outputChannelCount, outputRate);
    } else if (outputChildren.count == 0) {
        connectPort(0, consumer, consumerPort);
    } else {
        for (CAudioProcessBase* child : outputChildren) child->addInput(consumer, consumerPort, sourcePort);
    }
}

// Undoes one addInput by the same three routes. With duplicate connections only the first match
// goes, and an unknown one is ignored.
void CAudioProcessBase::removeInput(CAudioProcessBase* consumer, std::int32_t consumerPort,
                                    std::int32_t sourcePort) {
    std::int32_t index = -1;
    for (std::int32_t i = 0; i < outputConnections.count; ++i) {
        const COutputConnection& c = outputConnections[i];
        if (c.consumer == consumer && c.consumerPort == consumerPort && c.sourcePort == sourcePort) {
            index = i;
            break;
        }
    }
    if (index < 0) return;
    const std::int32_t count = outputConnections.count;
    outputConnections.removeAt(index);
    if (hasOwnOutput) {
        CAudioLink* link = outputLinks[index];
        // Closes the gap just as removeAt did in outputConnections, so the indices keep matching.
        // With three connections and index 1, link 2 moves to slot 1 and slot 2 becomes null.
        for (std::int32_t i = index; i + 1 < count && i + 1 < kMaxOutputLinks; ++i) outputLinks[i] = outputLinks[i + 1];
        outputLinks[std::min(count, kMaxOutputLinks) - 1] = nullptr;
        if (link) consumer->dropIncomingLink(consumer->findPort(static_cast<std::uint32_t>(consumerPort)), link);
    } else if (outputChildren.count == 0) {
        disconnectPort(0, consumer, consumerPort);
    } else {
        for (CAudioProcessBase* child : outputChildren) child->removeInput(consumer, consumerPort, sourcePort);
    }
}

// Makes the consumer hear what arrives at this port, without this process producing anything. The
// link reads source port 0, which fits because port channels carry plain ids without a source port
// in the upper bits.
void CAudioProcessBase::connectPort(std::uint32_t port, CAudioProcessBase* consumer, std::int32_t consumerPort) {
    if (!consumer) return;
    CAudioProcessPort* p = getPort(port);
    CAudioLink* link = consumer->addOutputLink(static_cast<std::uint32_t>(consumerPort), 0);
    p->forwards.append(CAudioProcessPort::CForward{consumer, consumerPort, link});
    // The port's present format is passed on at once; later changes reach the link through
    // formatForwards.
    setLinkFormat(link, p->channels, p->channelCount, inputRate);
    rebuildForwardTable();
}

void CAudioProcessBase::disconnectPort(std::uint32_t port, CAudioProcessBase* consumer, std::int32_t consumerPort) {
    CAudioProcessPort* p = findPort(port);
    if (!p) return;
    std::int32_t index = -1;
    for (std::int32_t i = 0; i < p->forwards.count; ++i) {
        if (p->forwards[i].consumer == consumer && p->forwards[i].consumerPort == consumerPort) {
            index = i;
            break;
        }
    }
    if (index < 0) return;
    CAudioLink* link = p->forwards[index].link;
    p->forwards.removeAt(index);
    // The consumer deletes the link here, while forwardTable still names it, so the table has to
    // be rebuilt before the next block runs.
    consumer->dropIncomingLink(consumer->findPort(static_cast<std::uint32_t>(consumerPort)), link);
    // The next rebuild deletes a port that nothing uses any more.
    if (p != port0 && p->incoming.count == 0 && p->forwards.count == 0) ++linkChangeCount;
    rebuildForwardTable();
}

// Gives the new child all connections this process already has; later ones reach it through
// addInput.
void CAudioProcessBase::addChild(CAudioProcessBase* child) {
    if (!child) return;
    const bool first = outputChildren.count == 0;
    outputChildren.append(child);
    // The first child takes over from the pass-through of port 0.
    for (std::int32_t i = 0; i < outputConnections.count; ++i) {
        const COutputConnection c = outputConnections[i];
        if (first) disconnectPort(0, c.consumer, c.consumerPort);
        child->addInput(c.consumer, c.consumerPort, c.sourcePort);
    }
}

// The connections stay recorded here although the child loses them, and when the last child leaves
// they are wired to port 0 again. An unknown child is ignored.
void CAudioProcessBase::removeChild(CAudioProcessBase* child) {
    const std::int32_t index = outputChildren.indexOf(child);
    if (index < 0) return;
    for (std::int32_t i = 0; i < outputConnections.count; ++i) {
        const COutputConnection c = outputConnections[i];
        child->removeInput(c.consumer, c.consumerPort, c.sourcePort);
    }
    outputChildren.removeAt(index);
    if (outputChildren.count == 0) {
        for (std::int32_t i = 0; i < outputConnections.count; ++i) {
            const COutputConnection c = outputConnections[i];
            connectPort(0, c.consumer, c.consumerPort);
        }
    }
}

// Removes the connections to consumers, that is, this process as an input of others; its own
// incoming links stay. Each pass removes one entry, so the loop ends.
void CAudioProcessBase::removeAllInputs() {
    while (outputConnections.count > 0) {
        // Taken by value, because removeInput removes the very entry it came from.
        const COutputConnection c = outputConnections[0];
        removeInput(c.consumer, c.consumerPort, c.sourcePort);
    }
}

// Beyond the recorded connections this also drops the forwards of each port, including those made
// directly with connectPort. Connections go first, while outputChildren still names the children
// they have to be removed from. Incoming links are left alone, since their producers still point
// to them.
void CAudioProcessBase::disconnectAll() {
    while (outputConnections.count > 0) {
        const COutputConnection c = outputConnections[0];
        removeInput(c.consumer, c.consumerPort, c.sourcePort);
    }
    outputChildren.clear();
    for (CAudioProcessPort* port : ports) {
        for (const CAudioProcessPort::CForward& f : port->forwards) {
            f.consumer->dropIncomingLink(f.consumer->findPort(static_cast<std::uint32_t>(f.consumerPort)), f.link);
        }
        port->forwards.clear();
    }
    forwardTable.clear();
    terminate(forwardTable, CForwardJob{nullptr, nullptr, 0});
}

// Deletes a link of this process on behalf of its producer, which must not use the pointer
// afterwards. A link that no port holds is ignored.
void CAudioProcessBase::dropIncomingLink(CAudioProcessPort* port, CAudioLink* link) {
    std::int32_t index = port ? port->incoming.indexOf(link) : -1;
    if (index < 0) {
        // Not where the caller expected it: look through every port.
        port = nullptr;
        for (CAudioProcessPort* p : ports) {
            index = p->incoming.indexOf(link);
            if (index >= 0) {
                port = p;
                break;
            }
        }
        if (!port) return;
    }
    port->incoming.removeAt(index);
    // Its delay records die with it, so the list must not name them.
    for (std::int32_t i = 0; i < inputDelays.count;) {
        if (inputDelays[i]->copy >= link->channels && inputDelays[i]->copy < link->channels + CAudioLink::kMaxChannels) {
            inputDelays.removeAt(i);
        } else {
            ++i;
        }
    }
    terminate(inputDelays, static_cast<CAudioLinkDelay*>(nullptr));
    delete link;
    // Port channel pointers and mix sources may still point into the deleted link. The raised
    // count makes the next gatherInputs rebuild them before it reads them.
    ++linkChangeCount;
    rebuildIncomingLinks();
}

// The order matters: gatherInputs takes the block length from the first entry, and rebuildInputs
// takes the sample rate from the first link by the same walk.
void CAudioProcessBase::rebuildIncomingLinks() {
    incomingLinks.clear();
    for (CAudioProcessPort* port : ports) {
        for (CAudioLink* link : port->incoming) incomingLinks.append(link);
    }
    terminate(incomingLinks, static_cast<CAudioLink*>(nullptr));
}

void CAudioProcessBase::rebuildForwardTable() {
    forwardTable.clear();
    for (CAudioProcessPort* port : ports) {
        for (const CAudioProcessPort::CForward& f : port->forwards) {
            // A job points at the port's channel pointers but holds a copy of the channel count,
            // so it goes stale when the count changes.
            forwardTable.append(CForwardJob{f.link, port->channelPtrs, port->channelCount});
        }
    }
    terminate(forwardTable, CForwardJob{nullptr, nullptr, 0});
}

void CAudioProcessBase::rebuildInputDelayList() {
    inputDelays.clear();
    for (CAudioProcessPort* port : ports) {
        for (CAudioLink* link : port->incoming) {
            for (CAudioLinkDelay* d : link->delays) inputDelays.append(d);
        }
    }
    terminate(inputDelays, static_cast<CAudioLinkDelay*>(nullptr));
}

// setLinkFormat ignores an equal format, so a consumer is made to rebuild only when something
// differs for it.
void CAudioProcessBase::formatForwards(CAudioProcessPort* port) {
    for (const CAudioProcessPort::CForward& f : port->forwards) {
        setLinkFormat(f.link, port->channels, port->channelCount, inputRate);
    }
}

// --- per block ---------------------------------------------------------------------

bool CAudioProcessBase::rebuildInputs() {
    // Works out anew which channels each port has, their sources, the common rate and latency, and
    // the delays. Returns true only for changes that update has to know about: channels, groups,
    // ports, rate or overall latency.
    linkChangeCount = 0;
    const double previousRate = inputRate;
    const std::int32_t previousLatency = inputLatency;
    inputLatency = 0;
    mixJobs = nullptr;
    CAudioChannelInfo* mixTail = nullptr;
    mixSourceList.clear();
    bool changed = false;
    bool firstLink = true;

    for (std::int32_t pi = 0; pi < ports.count;) {
        CAudioProcessPort* port = ports[pi];
        if (port != port0 && port->incoming.count == 0 && port->forwards.count == 0) {
            delete port;
            ports.removeAt(pi);
            changed = true;
            continue;
        }
        for (CAudioLink* link : port->incoming) {
            if (firstLink) {
                // The first link sets the rate for the whole process; the rates of the others are
                // not compared with it.
                inputRate = link->rate;
                firstLink = false;
            }
            for (std::int32_t i = 0; i < link->channelCount; ++i) {
                const CAudioChannelInfo& c = link->channels[i];
                // The slowest source sets the latency for all ports. Channels of other source
                // ports do not count, because this link does not read them.
                if (c.sourcePort == link->sourcePort) inputLatency = std::max(inputLatency, c.latency);
            }
        }
        std::int32_t used = 0;
        for (std::int32_t ch = 0; ch < CAudioChannelInfo::kChannelsPerPort; ++ch) {
            CAudioChannelInfo* firstSource = nullptr;
            std::int32_t sources = 0;
            // Remembers where this channel's sources begin, so that they can be taken off the list
            // again if there is only one.
            const std::int32_t listStart = mixSourceList.count;
            for (CAudioLink* link : port->incoming) {
                for (std::int32_t i = 0; i < link->channelCount; ++i) {
                    CAudioChannelInfo& c = link->channels[i];
                    if (c.sourcePort != link->sourcePort || c.id != ch) continue;
                    if (!firstSource) firstSource = &c;
                    ++sources;
                    mixSourceList.append(&c);
                }
            }
            if (sources == 0) continue;
            // Channels are packed without gaps: when only 0, 1 and 3 arrive, they sit in slots 0,
            // 1 and 2. A slot whose channel number or group differs from the last build therefore
            // counts as a change.
            CAudioChannelInfo& pc = port->channels[used];
            if (pc.id != ch || pc.channelGroup != firstSource->channelGroup) {
                changed = true;
                // The pass-through links must learn the new channel too.
                ++port->changeCount;
            }
            pc.id = ch;
            pc.channelGroup = firstSource->channelGroup;
            pc.sourceCount = sources;
            pc.next = nullptr;
            if (sources == 1) {
                // A single source is read straight from its link, without a mix job. mixSourceList
                // must hold the mixed channels alone, because gatherInputs steps through it by
                // their source counts. With 2, 1 and 3 sources on three channels it holds five
                // entries for two jobs.
                mixSourceList.count = listStart;
                port->channelPtrs[used] = firstSource;
            } else {
                port->channelPtrs[used] = &pc;
                if (mixTail) {
                    mixTail->next = &pc;
                } else {
                    mixJobs = &pc;
                }
                mixTail = &pc;
            }
            ++used;
        }
        if (used != port->channelCount) {
            // The slots past the end are emptied so that a channel returning later is seen as new.
            for (std::int32_t i = used; i < CAudioChannelInfo::kChannelsPerPort; ++i) {
                port->channels[i].id = -1;
                port->channelPtrs[i] = nullptr;
            }
            ++port->changeCount;
            changed = true;
        }
        port->channelCount = used;
        ++pi;
    }

    const bool rateChanged = inputRate != previousRate;
    const bool formatChanged = rateChanged || inputLatency != previousLatency;
    bool portsChanged = false;
    for (CAudioProcessPort* port : ports) {
        // Sources are delayed to the slowest one, so all channels leave the port with that same
        // latency.
        for (std::int32_t i = 0; i < port->channelCount; ++i) port->channels[i].latency = inputLatency;
        if (formatChanged || port->changeCount > 0) {
            port->changeCount = 0;
            formatForwards(port);
            portsChanged = true;
        }
    }
    if (formatChanged || portsChanged || changed) rebuildForwardTable();
    // Needed even when nothing else changed. With sources at latencies 64 and 32, a drop of the
    // second to 16 leaves the maximum at 64, yet its delay must grow from 32 to 48.
    updateLinkDelays(rateChanged);
    return changed || formatChanged;
}

// Prepares the inputs for one block. The steps depend on their order: length, rebuild, update,
// silence, delays, mix, forwards, each using what the ones before it left.
void CAudioProcessBase::gatherInputs() {
    std::int32_t length = incomingLinks.count > 0 ? incomingLinks[0]->blockLength : 0;
    if (length <= 0) {
        // The first link's producer did not run this block: take the length
        // from a link that was written, else keep the last one.
        for (CAudioLink* link : incomingLinks) length = std::max(length, link->blockLength);
        if (length <= 0) length = blockLength;
    }
    // Set before applyUpdate, which turns it into elapsed time for the timers.
    blockLength = length;

    // rebuildInputs may return false after refreshing its tables; a pending parameter change is
    // then still applied by the second branch.
    if (linkChangeCount > 0 && rebuildInputs()) {
        inputFormatChanged = true;
        allParamsChanged = true;
        applyUpdate();
    } else if (paramChanged) {
        applyUpdate();
    }

    // A channel whose producer did not run this block reads as silence.
    for (CAudioLink* link : incomingLinks) {
        // This has to come before the delays, which skip a channel without data. Filled with
        // silence, a delay line keeps moving and can play out its tail, and mixChannels finds a
        // buffer for each source.
        for (std::int32_t i = 0; i < link->channelCount; ++i) {
            CAudioChannelInfo& c = link->channels[i];
            if (!c.data && c.sourcePort == link->sourcePort) c.data = silentBuffer(bufferLists, blockLength);
        }
    }

    for (std::int32_t i = 0; i < inputDelays.count; ++i) runInputDelay(inputDelays[i]);

    // The sources of all jobs lie in one list in the order of the jobs, so each job advances the
    // pointer by its own count.
    CAudioChannelInfo* const* sources = mixSourceList.begin();
    for (CAudioChannelInfo* channel = mixJobs; channel; channel = channel->next) {
        mixChannel(channel, sources);
        sources += channel->sourceCount;
    }

    for (std::int32_t j = 0; j < forwardTable.count; ++j) {
        const CForwardJob& job = forwardTable[j];
        for (std::int32_t c = 0; c < job.channelCount; ++c) {
            const CAudioChannelInfo* channel = job.channelPtrs[c];
            if (!channel || !channel->data) continue;
            // The link gets a reference of its own, so the buffer is shared with the consumer
            // instead of copied.
            retainBlockBuffer(channel->data);
            job.link->putData(channel->id, channel->data);
        }
        job.link->blockLength = blockLength;
    }
}

void CAudioProcessBase::mixChannel(CAudioChannelInfo* channel, CAudioChannelInfo* const* sources) {
    channel->data = mixChannels(bufferLists, blockLength, sources, channel->sourceCount, inputMode);
}

// Combines n sources by sum, maximum or average, up to four at a time. n must be at least 1, and
// each source must have data. For n of 1, modes other than average return the source's own buffer
// without a new reference.
double* CAudioProcessBase::mixChannels(CBlockBufferRow* row, std::int32_t length, CAudioChannelInfo* const* sources,
                                       std::int32_t n, std::int32_t mode) {
    const bool useMax = mode == kInputMax;
    const std::size_t samples = static_cast<std::size_t>(std::max(length, 0));
    const std::int32_t bytes = length * static_cast<std::int32_t>(sizeof(double));
    const double* pending[4] = {};
    std::int32_t held = 0;
    double* accumulator = nullptr;
    for (std::int32_t k = n - 1; k >= 0; --k) {
        // Sources are taken from the last to the first. With five, sources 4 to 1 are combined
        // into the accumulator, which becomes pending[0]; source 0 joins it, so two buffers remain
        // for the final step.
        pending[held++] = sources[k]->data;
        if (held < 4) continue;
        double* sum = allocBlockBuffer(row, bytes);
        const double *a = pending[0], *b = pending[1], *c = pending[2], *d = pending[3];
        if (useMax) {
            for (std::size_t i = 0; i < samples; ++i) sum[i] = std::max(std::max(a[i], b[i]), std::max(c[i], d[i]));
        } else {
            for (std::size_t i = 0; i < samples; ++i) sum[i] = (a[i] + b[i]) + (c[i] + d[i]);
        }
        // The old accumulator was one of the four inputs, so it is released only after the new one
        // has been computed.
        if (accumulator) releaseBlockBuffer(accumulator);
        accumulator = sum;
        pending[0] = accumulator;
        held = 1;
    }
    double* result;
    if (mode == kInputAverage) {
        // The accumulators hold plain sums, so the average is scaled just once at the end. For
        // five sources the factor is 0.2.
        result = mixSources(CMixJob{row, length, false, {pending[0], pending[1], pending[2]}, held, false}, 1.0 / n);
    } else if (held == 1) {
        // The accumulator already holds the whole result and is returned as it is. This happens
        // with four or seven sources, for example.
        result = const_cast<double*>(pending[0]);
    } else if (useMax) {
        result = allocBlockBuffer(row, bytes);
        const double *a = pending[0], *b = pending[1];
        if (held == 2) {
            for (std::size_t i = 0; i < samples; ++i) result[i] = std::max(a[i], b[i]);
        } else {
            const double* c = pending[2];
            for (std::size_t i = 0; i < samples; ++i) result[i] = std::max(std::max(a[i], b[i]), c[i]);
        }
    } else {
        result = mixSources(CMixJob{row, length, false, {pending[0], pending[1], pending[2]}, held, false}, 1.0);
    }
    if (accumulator && accumulator != result) releaseBlockBuffer(accumulator);
    return result;
}

// Adds up to three sources into a new buffer. With squares set, the first source is taken as a
// running total and the others are squared before they are added: a total of 9 and a sample of 4
// give 25 at a scale of 1. With release set, that old total is given back once it has been read.
double* CAudioProcessBase::mixSources(const CMixJob& job, double scale) {
    const std::int32_t n = std::max(job.length, 0);
    double* out = allocBlockBuffer(job.row, n * static_cast<std::int32_t>(sizeof(double)));
    const double* a = job.sources[0];
    const double* b = job.sources[1];
    const double* c = job.sources[2];
    switch (job.sourceCount) {
        case 1:
            for (std::int32_t i = 0; i < n; ++i) out[i] = a[i] * scale;
            break;
        case 2:
            if (job.squares) {
                for (std::int32_t i = 0; i < n; ++i) out[i] = (a[i] + b[i] * b[i]) * scale;
            } else {
                for (std::int32_t i = 0; i < n; ++i) out[i] = (a[i] + b[i]) * scale;
            }
            break;
        default:
            if (job.squares) {
                for (std::int32_t i = 0; i < n; ++i) out[i] = (a[i] + b[i] * b[i] + c[i] * c[i]) * scale;
            } else {
                for (std::int32_t i = 0; i < n; ++i) out[i] = (a[i] + b[i] + c[i]) * scale;
            }
            break;
    }
    if (job.release && a) releaseBlockBuffer(const_cast<double*>(a));
    return out;
}

// Drops the block's input data. Mixed channels own their buffers and release them here; a channel
// with a single source only points into its link, which releases the data itself.
void CAudioProcessBase::releaseInputs() {
    for (CAudioChannelInfo* channel = mixJobs; channel; channel = channel->next) {
        if (channel->data) {
            releaseBlockBuffer(channel->data);
            channel->data = nullptr;
        }
    }
    for (CAudioLink* link : incomingLinks) {
        link->releaseData();
        // A length of 0 marks the link as not written, which is how the next gatherInputs
        // recognises a producer that did not run.
        link->blockLength = 0;
    }
}

// Takes an extra reference so that an input buffer can be given to writeOutputs, which releases
// one reference for each channel. An input can thus be passed on uncopied.
double* CAudioProcessBase::shareData(const CAudioChannelInfo* channel) {
    double* data = channel ? channel->data : nullptr;
    if (data) retainBlockBuffer(data);
    return data;
}

// Takes over the caller's reference to each buffer, even when there is no link to write to.
// channelData needs outputChannelCount entries; a null one leaves the channel without data, and
// the consumer then reads silence.
void CAudioProcessBase::writeOutputs(double* const* channelData, std::int32_t length) {
    const std::int32_t links = hasOwnOutput ? std::min(outputConnections.count, kMaxOutputLinks) : 0;
    for (std::int32_t l = 0; l < links; ++l) {
        CAudioLink* link = outputLinks[l];
        if (!link) continue;
        for (std::int32_t c = 0; c < outputChannelCount; ++c) {
            if (!channelData[c]) continue;
            retainBlockBuffer(channelData[c]);
            link->putData(outputChannels[c].id, channelData[c]);
        }
        link->blockLength = length;
    }
    for (std::int32_t c = 0; c < outputChannelCount; ++c) {
        if (channelData[c]) releaseBlockBuffer(channelData[c]);
    }
}

void CAudioProcessBase::setOutputFormat(const CAudioChannelInfo* channels, std::int32_t count, double rate) {
    count = std::clamp(count, 0, kMaxOutputChannels);
    for (std::int32_t i = 0; i < count; ++i) {
        outputChannels[i] = channels[i];
        // Only the format is kept. The given channels may come from a port, whose chain and data
        // pointers have no meaning for the output.
        outputChannels[i].next = nullptr;
        outputChannels[i].data = nullptr;
    }
    outputChannelCount = count;
    outputRate = rate;
    const std::int32_t links = std::min(outputConnections.count, kMaxOutputLinks);
    for (std::int32_t l = 0; l < links; ++l) setLinkFormat(outputLinks[l], outputChannels, outputChannelCount, outputRate);
}

void CAudioProcessBase::mirrorInputFormat() {
    // Uses the port's own channel records, not channelPtrs: those may point at a link's channel,
    // which shows the latency before alignment.
    setOutputFormat(port0->channels, port0->channelCount, inputRate);
}

// For an output with the channels of port 0 but its own latency or rate. The format is built in a
// local copy, so the port's records keep the input latency.
void CAudioProcessBase::setOutputFormatOfInput(std::int32_t latency, double rate) {
    CAudioChannelInfo channels[CAudioChannelInfo::kChannelsPerPort];
    for (std::int32_t i = 0; i < port0->channelCount; ++i) {
        channels[i].id = port0->channels[i].id;
        channels[i].channelGroup = port0->channels[i].channelGroup;
        channels[i].latency = latency;
    }
    setOutputFormat(channels, port0->channelCount, rate);
}

// --- link delays ----------------------------------------------------------------------

void CAudioProcessBase::updateLinkDelays(bool rateChanged) {
    inputDelays.clear();
    for (CAudioProcessPort* port : ports) {
        for (CAudioLink* link : port->incoming) {
            std::int32_t used = 0;
            for (std::int32_t i = 0; i < link->channelCount; ++i) {
                CAudioChannelInfo& c = link->channels[i];
                if (c.sourcePort != link->sourcePort || c.latency == inputLatency) continue;
                CAudioLinkDelay* record = used < link->delays.count ? link->delays[used] : nullptr;
                // The delay is initialised with the rate, so a new rate calls for a new record.
                if (!record || rateChanged) {
                    delete record;
                    record = new CAudioLinkDelay;
                    record->delay.initLinkDelay(bufferLists, inputRate, compInput);
                    if (used < link->delays.count) {
                        link->delays[used] = record;
                    } else {
                        link->delays.append(record);
                    }
                } else if (record->channel != c.id || record->channelGroup != c.channelGroup) {
                    // The record now serves another channel, whose output must not begin with the
                    // old channel's audio.
                    resetInputState(record->delay);
                }
                record->channel = c.id;
                record->channelGroup = c.channelGroup;
                record->copy = &c;
                record->delay.setTargetDelay(inputLatency - c.latency);
                inputDelays.append(record);
                ++used;
            }
            for (std::int32_t i = used; i < link->delays.count; ++i) delete link->delays[i];
            link->delays.count = used;
        }
    }
    terminate(inputDelays, static_cast<CAudioLinkDelay*>(nullptr));
}

// The delayed buffer replaces the original in the link's channel, so both direct readers and the
// mix see the aligned signal.
void CAudioProcessBase::runInputDelay(CAudioLinkDelay* record) {
    CAudioChannelInfo* copy = record->copy;
    if (!copy || !copy->data) return;
    copy->data = record->delay.processBuffer(copy->data, blockLength);
}

void CAudioProcessBase::resetInputState(CDSPModDelayBase& delay) { delay.reset(); }

// --- parameters -------------------------------------------------------------------------

const CAudioParamStorage* CAudioProcessBase::emptyStorage() {
    static const CAudioParamStorage empty{};
    return &empty;
}

// Lets the collector keep value and mask up to date and raise paramChanged. A group or element of
// -1 listens to all of them. Without a collector the parameter reads as empty storage.
void CAudioProcessBase::bindParamByName(const CString& paramName, const CAudioParamStorage** value,
                                        std::int32_t* mask, bool anyGroup, bool anyElement) {
    CAudioParamCollector* collector = context ? context->paramCollector : nullptr;
    if (!collector) {
        bindParamStorage(nullptr, value, mask);
        return;
    }
    CAudioParam* param = collector->getParamRemapped(paramName);
    CAudioParamWatch* watch =
        param->addListener(value, &paramChanged, mask, anyGroup ? -1 : groupIndex, anyElement ? -1 : elementIndex);
    if (watch) paramWatches.append(watch);
}

// When the definition is missing or does not know the key, value and mask are left as they were,
// so the caller's initial values must be usable.
void CAudioProcessBase::bindParam(std::int32_t key, const CAudioParamStorage** value, std::int32_t* mask) {
    if (!def) return;
    if (const CAudioParamAllocDef* entry = def->findModuleParam(key)) bindParamDef(entry, value, mask);
}

// Chooses between a live parameter and a fixed value. Renamed and global parameters go through the
// collector; others point straight at the defaults in the definition, or at empty storage if there
// are none. For a process "A" and a parameter "B", the rename is looked up as "A.B" and the
// definition as ".B".
void CAudioProcessBase::bindParamDef(const CAudioParamAllocDef* entry, const CAudioParamStorage** value,
                                     std::int32_t* mask) {
    if (!entry) return;
    CString fullName = name ? *name : CString();
    fullName.appendChar('.');
    fullName += entry->getParamName();
    CAudioParamCollector* collector = context ? context->paramCollector : nullptr;
    bool throughCollector = collector && collector->isParamRemapped(fullName);
    const CAudioParamDef* paramDef = nullptr;
    if (!throughCollector && def) {
        CString relative(".");
        relative += entry->getParamName();
        paramDef = def->findParamDef(relative);
        throughCollector = collector && paramDef && paramDef->getInfo().isGlobal;
    }
    if (throughCollector) {
        bindParamByName(fullName, value, mask, entry->useAllGroups(), entry->useAllElements());
    } else {
        bindParamStorage(paramDef ? &paramDef->getInfo().defaultValues : nullptr, value, mask);
    }
}

// Names in the filter definition are resolved against the process name plus suffix. A missing
// definition or filter counts as success. On an error the filter is deleted and not listed;
// otherwise paramFilters owns it until the destructor.
CError* CAudioProcessBase::createParamFilter(CAudioParamFilterDef* filterDef, const CString& suffix,
                                             CAudioProcessDefBase* processDef) {
    (void)processDef;
    if (!filterDef) return nullptr;
    const CString processName = name ? *name : CString();
    CAudioParamFilter* filter = filterDef->createFilter();
    if (!filter) return nullptr;
    CString base = processName;
    base += suffix;
    CStringList sources;
    CStringList destinations;
    for (const CString* n : filterDef->getSourceNames()) sources.append(CAudioProcessDefBase::resolveName(base, *n));
    for (const CString* n : filterDef->getDestinationNames()) {
        destinations.append(CAudioProcessDefBase::resolveName(base, *n));
    }
    CAudioParamCollector* collector = context ? context->paramCollector : nullptr;
    CError* error = filter->init(filterDef, collector, sources, destinations);
    if (!error) error = filter->attach();
    if (error) {
        delete filter;
        return CError::add(error, QOR_ERR_LOC, processName);
    }
    paramFilters.append(filter);
    return nullptr;
}

// Binds to a value that no listener updates, so the storage must outlive its use here. The mask is
// kept in unboundMasks, so a full update still reports the parameter as changed once.
void CAudioProcessBase::bindParamStorage(const CAudioParamStorage* storage, const CAudioParamStorage** value,
                                         std::int32_t* mask) {
    if (value) *value = storage ? storage : emptyStorage();
    if (mask) unboundMasks.append(mask);
}

// --- timers --------------------------------------------------------------------------------

void CAudioProcessBase::startTimer(double seconds, std::uint8_t* flag) {
    if (!mFreeTimers) {
        auto* chunk = static_cast<CTimerChunk*>(CQorMemAllocator::alloc(sizeof(CTimerChunk)));
        chunk->next = mTimerChunks;
        mTimerChunks = chunk;
        for (std::int32_t i = 0; i < kTimersPerChunk; ++i) {
            chunk->timers[i].next = mFreeTimers;
            mFreeTimers = &chunk->timers[i];
        }
    }
    CTimer* timer = mFreeTimers;
    mFreeTimers = timer->next;
    timer->remaining = seconds;
    timer->flag = flag;
    timer->next = nullptr;
    if (mTimerTail) {
        mTimerTail->next = timer;
    } else {
        mTimerHead = timer;
    }
    mTimerTail = timer;
    // update must run every block until the timer fires.
    paramChanged = 1;
}

// Removes all timers for this flag but leaves the flag's value alone, so one that has already
// fired stays raised.
void CAudioProcessBase::stopTimer(std::uint8_t* flag) {
    CTimer* previous = nullptr;
    for (CTimer* t = mTimerHead; t;) {
        // Read first, because putting the timer on the free list overwrites its next pointer.
        CTimer* next = t->next;
        if (t->flag == flag) {
            if (previous) {
                previous->next = next;
            } else {
                mTimerHead = next;
            }
            if (mTimerTail == t) mTimerTail = previous;
            t->next = mFreeTimers;
            mFreeTimers = t;
        } else {
            previous = t;
        }
        t = next;
    }
}

std::int32_t CAudioProcessBase::getActiveTimerCount() const {
    std::int32_t n = 0;
    for (const CTimer* t = mTimerHead; t; t = t->next) ++n;
    return n;
}

// Runs update with the change masks and timer flags set, then clears the masks. Timers are counted
// down before update, so one started inside update first counts in the next call.
void CAudioProcessBase::applyUpdate() {
    if (allParamsChanged) {
        for (CAudioParamWatch* watch : paramWatches) {
            // A mask of -1 has all bits set: each group counts as changed, as needed after a new
            // input format.
            if (watch->groupMask) *watch->groupMask = -1;
        }
        for (std::int32_t* mask : unboundMasks) *mask = -1;
    }
    const double elapsed = blockLength / inputRate;
    CTimer* previous = nullptr;
    for (CTimer* t = mTimerHead; t;) {
        CTimer* next = t->next;
        // Tested before the time is subtracted. With 480 samples at 48000 a block lasts 0.01
        // seconds, so a timer of 0.02 falls to 0.01, then to 0, and raises its flag in the third
        // call.
        if (t->remaining <= 0.0) {
            if (t->flag) *t->flag = 1;
            if (previous) {
                previous->next = next;
            } else {
                mTimerHead = next;
            }
            if (mTimerTail == t) mTimerTail = previous;
            t->next = mFreeTimers;
            mFreeTimers = t;
        } else {
            t->remaining -= elapsed;
            previous = t;
        }
        t = next;
    }
    update();
    if (allParamsChanged) {
        // Cleared only after update, which may read it. The unbound masks need clearing only here,
        // since nothing but a full update sets them.
        allParamsChanged = false;
        for (std::int32_t* mask : unboundMasks) *mask = 0;
    }
    for (CAudioParamWatch* watch : paramWatches) {
        if (watch->groupMask) *watch->groupMask = 0;
    }
    inputFormatChanged = false;
    // Running timers keep this raised, so that gatherInputs calls again next block and the time
    // goes on counting.
    paramChanged = mTimerHead ? 1 : 0;
}

}  // namespace qor

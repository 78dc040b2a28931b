/*
 * Routes the channels of input port 0 to output channels chosen by a map parameter, averaging
 * where several inputs meet on one output. The update step turns the map into a route table,
 * declares one output channel per route and publishes how many channels each group has. The block
 * step only follows that table, whose sources are positions in port 0, so it relies on an update
 * having run for the current map and input layout.
 */
#include "Audio/Processes/CModRouter.h"

#include <cstring>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/Processes/ModConventions.h"
#include "Core/CError.h"

namespace qor {

CError* CModRouter::init() {
    if (CError* error = CAudioProcessBase::init()) return CError::add(error, QOR_ERR_LOC, name ? *name : CString());
    mIsOutput = def && def->getAttrBool("is-output");
    const CString countsName = def ? def->getAttrString("channel-counts-param") : CString();
    CAudioParamCollector* collector = context ? context->paramCollector : nullptr;
    mCountsParam = !countsName.isEmpty() && collector ? collector->getParamRemapped(countsName) : nullptr;
    // No real count is -1, so the first writeCounts writes every group, zeros included.
    for (std::int32_t& count : mLastCounts) count = -1;
    return nullptr;
}

void CModRouter::bindParams() { mKeys.bind(*this); }

// Finds the route of an output id or appends one without sources; null once the table is full.
// Routes therefore stand in order of first use, not of output id.
CModRouter::CRoute* CModRouter::routeFor(std::int32_t outputId) {
    for (std::int32_t r = 0; r < mRouteCount; ++r) {
        if (mRoutes[r].outputId == outputId) return &mRoutes[r];
    }
    if (mRouteCount >= kMaxRoutes) return nullptr;
    CRoute& route = mRoutes[mRouteCount++];
    route.outputId = outputId;
    route.sourceCount = 0;
    return &route;
}

void CModRouter::buildRoutes() {
    mRouteCount = 0;
    const CAudioParamStorage* map = mKeys.values[kMap];
    const std::int32_t elements = map && map->isLayoutSet() ? map->getElementCount(0) : 0;
    if (elements <= 0) return;
    const double* values = map->getGroupValues(0);
    const std::int32_t size = map->getElementSize();
    // Output ids index 16-entry tables downstream: ids past 15 get no route.
    if (mIsOutput) {
        // Here the map is indexed by output and holds an input channel id plus one: a 3 in element
        // 5 feeds output 5 from the input with id 2. The first match ends the search, so a route
        // has one source.
        for (std::int32_t j = 0; j < elements && j < kMaxRoutes; ++j) {
            const std::int32_t b = roundKey(values[static_cast<std::int64_t>(j) * size]);
            if (b <= 0) continue;
            for (std::int32_t p = 0; p < port0->channelCount; ++p) {
                if (port0->channels[p].id != b - 1) continue;
                CRoute* route = routeFor(j);
                route->sources[route->sourceCount++] = p;
                break;
            }
        }
    } else {
        // Here the map is indexed by input channel id and holds an output id plus one: a 2 in
        // elements 0 and 1 sends both inputs to output 1, with a scale of 0.5.
        for (std::int32_t p = 0; p < port0->channelCount; ++p) {
            const std::int32_t a = port0->channels[p].id;
            if (a < 0 || a >= elements) continue;
            const std::int32_t c = roundKey(values[static_cast<std::int64_t>(a) * size]);
            if (c <= 0 || c > kMaxRoutes) continue;
            CRoute* route = routeFor(c - 1);
            if (route && route->sourceCount < CAudioChannelInfo::kChannelsPerPort) {
                route->sources[route->sourceCount++] = p;
            }
        }
    }
    for (std::int32_t r = 0; r < mRouteCount; ++r) {
        CRoute& route = mRoutes[r];
        // A route is only created when a source is about to be added, so the divisor is at least
        // 1.
        route.scale = 1.0 / route.sourceCount;
        route.group = roundKey(mKeys.read(kGroups, 0, route.outputId, 0.0));
    }
}

void CModRouter::writeCounts() {
    std::int32_t counts[kCountedGroups] = {};
    for (std::int32_t i = 0; i < outputChannelCount; ++i) {
        const std::int32_t g = outputChannels[i].channelGroup;
        if (g >= 0 && g < kCountedGroups) ++counts[g];
    }
    if (!mCountsParam) return;
    for (std::int32_t g = 0; g < kCountedGroups; ++g) {
        if (counts[g] == mLastCounts[g]) continue;
        mCountsParam->setValue(g, this, nullptr, counts[g]);
        mLastCounts[g] = counts[g];
    }
}

void CModRouter::update() {
    buildRoutes();
    CAudioChannelInfo channels[kMaxRoutes];
    for (std::int32_t r = 0; r < mRouteCount; ++r) {
        channels[r].id = mRoutes[r].outputId;
        channels[r].channelGroup = mRoutes[r].group;
        channels[r].latency = inputLatency;
    }
    std::int32_t count = mRouteCount;
    // With no routes one channel is still declared, which processBlock fills with silence.
    if (count == 0) {
        channels[0].id = 0;
        channels[0].channelGroup = 0;
        channels[0].latency = inputLatency;
        count = 1;
    }
    setOutputFormat(channels, count, inputRate);
    // Must follow setOutputFormat, since it counts the output channels.
    writeCounts();
}

void CModRouter::processBlock() {
    gatherInputs();
    double* data[kMaxOutputChannels] = {};
    if (mRouteCount == 0) {
        const std::int32_t n = blockLength > 0 ? blockLength : 0;
        data[0] = allocBlockBuffer(bufferLists, n * static_cast<std::int32_t>(sizeof(double)));
        std::memset(data[0], 0, static_cast<std::size_t>(n) * sizeof(double));
    }
    for (std::int32_t r = 0; r < mRouteCount; ++r) {
        const CRoute& route = mRoutes[r];
        // A single source needs no averaging, so its data is shared instead of mixed.
        if (route.sourceCount == 1) {
            data[r] = shareData(port0->channelPtrs[route.sources[0]]);
            continue;
        }
        CAudioChannelInfo* sources[CAudioChannelInfo::kChannelsPerPort];
        for (std::int32_t k = 0; k < route.sourceCount; ++k) sources[k] = port0->channelPtrs[route.sources[k]];
        data[r] = mixChannels(bufferLists, blockLength, sources, route.sourceCount, kInputAverage);
    }
    writeOutputs(data);
    releaseInputs();
}

}  // namespace qor

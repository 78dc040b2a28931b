#pragma once
// Small processes for the graph tests: a node that passes what arrives at
// its port 0 on (or a constant), remembers what it gathered and counts its
// updates; and helpers that feed a link the way the plug-in core does.
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioChannelInfo.h"
#include "Audio/CAudioLink.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/CBlockBufferArena.h"

namespace qor::test {

// Channel descriptors with ids 0..n-1 (output port 0).
inline std::vector<CAudioChannelInfo> channelTable(std::int32_t n, std::int32_t latency = 0, std::int32_t group = 0) {
    std::vector<CAudioChannelInfo> t(static_cast<std::size_t>(n));
    for (std::int32_t i = 0; i < n; ++i) {
        t[i].id = i;
        t[i].channelGroup = group;
        t[i].latency = latency;
    }
    return t;
}

// Stops the test at the first sample further than `tolerance` from `want`.
inline void expectNear(const std::vector<double>& got, const std::vector<double>& want, double tolerance) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], tolerance) << "sample " << i;
}

// A block buffer holding `values`.
inline double* makeBuffer(CBlockBufferRow* row, const std::vector<double>& values) {
    double* b = allocBlockBuffer(row, static_cast<std::int32_t>(values.size() * sizeof(double)));
    if (!values.empty()) std::memcpy(b, values.data(), values.size() * sizeof(double));
    return b;
}

// What the plug-in core does with its input link each block: one buffer per
// channel of the link's format.
inline void feedLink(CAudioLink* link, CBlockBufferRow* row, const std::vector<std::vector<double>>& channels) {
    std::int32_t n = 0;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        link->putData(static_cast<std::int32_t>(c), makeBuffer(row, channels[c]));
        n = static_cast<std::int32_t>(channels[c].size());
    }
    link->blockLength = n;
}

// Every link sits in exactly one incoming list (and incomingLinks follows
// the ports), and exactly one producer refers to it: an output slot, a
// forward, or the test itself (`handLinks`).
inline void expectLinksSound(const std::vector<CAudioProcessBase*>& processes,
                             const std::set<CAudioLink*>& handLinks) {
    std::map<CAudioLink*, int> incoming;
    std::map<CAudioLink*, int> producers;
    for (CAudioLink* l : handLinks) ++producers[l];
    for (CAudioProcessBase* p : processes) {
        std::int32_t total = 0;
        for (CAudioProcessPort* port : p->ports) {
            for (CAudioLink* l : port->incoming) {
                ++incoming[l];
                ASSERT_LT(total, p->incomingLinks.count);
                EXPECT_EQ(p->incomingLinks[total], l) << "incomingLinks follows the ports";
                ++total;
            }
            for (const auto& f : port->forwards) ++producers[f.link];
        }
        EXPECT_EQ(total, p->incomingLinks.count);
        EXPECT_EQ(p->incomingLinks.array.data[p->incomingLinks.count], nullptr);
        if (p->hasOwnOutput) {
            for (std::int32_t i = 0; i < p->outputConnections.count; ++i) ++producers[p->outputLinks[i]];
            for (std::int32_t i = p->outputConnections.count; i < CAudioProcessBase::kMaxOutputLinks; ++i) {
                EXPECT_EQ(p->outputLinks[i], nullptr);
            }
        }
    }
    for (const auto& [link, n] : incoming) {
        EXPECT_EQ(n, 1) << "link in more than one incoming list";
        EXPECT_EQ(producers[link], 1) << "link without exactly one producer";
    }
    for (const auto& [link, n] : producers) EXPECT_EQ(incoming.count(link), 1u) << "producer of a lost link";
}

class CTestNode : public CAudioProcessBase {
public:
    // With a constant the node ignores its input and writes `outputChannels`
    // channels of that value; else it passes port 0 on by reference.
    explicit CTestNode(CBlockBufferRow* row, double constant = 0.0, std::int32_t outputChannels = 0,
                       std::int32_t outputLatency = 0)
        : mConstant(constant), mConstantChannels(outputChannels), mExtraLatency(outputLatency) {
        bufferLists = row;
    }

    void update() override {
        ++updates;
        if (inputFormatChanged) {
            ++formatChanges;
            if (mConstantChannels > 0) {
                const auto t = channelTable(mConstantChannels, mExtraLatency);
                setOutputFormat(t.data(), mConstantChannels, inputRate);
            } else {
                std::vector<CAudioChannelInfo> t(static_cast<std::size_t>(port0->channelCount));
                for (std::int32_t i = 0; i < port0->channelCount; ++i) {
                    t[i].id = port0->channels[i].id;
                    t[i].channelGroup = port0->channels[i].channelGroup;
                    t[i].latency = inputLatency + mExtraLatency;
                }
                setOutputFormat(t.data(), port0->channelCount, inputRate);
            }
        }
    }

    void processBlock() override {
        ++runs;
        gatherInputs();
        seen.assign(static_cast<std::size_t>(port0->channelCount), {});
        for (std::int32_t c = 0; c < port0->channelCount; ++c) {
            const double* d = port0->channelPtrs[c]->data;
            seen[c].assign(d, d + blockLength);
        }
        double* out[32] = {};
        for (std::int32_t c = 0; c < outputChannelCount; ++c) {
            if (mConstantChannels > 0) {
                out[c] = allocBlockBuffer(bufferLists, blockLength * 8);
                for (std::int32_t i = 0; i < blockLength; ++i) out[c][i] = mConstant;
            } else {
                out[c] = port0->channelPtrs[c]->data;
                retainBlockBuffer(out[c]);
            }
        }
        writeOutputs(out);
        releaseInputs();
    }

    // Latency the node adds to what it passes on.
    void setExtraLatency(std::int32_t samples) { mExtraLatency = samples; }

    std::int32_t updates = 0;
    std::int32_t formatChanges = 0;
    std::int32_t runs = 0;
    std::vector<std::vector<double>> seen;  // port 0 channels of the last block

private:
    double mConstant;
    std::int32_t mConstantChannels;
    std::int32_t mExtraLatency;
};

}  // namespace qor::test

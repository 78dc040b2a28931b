#pragma once
// One channel as the graph describes it: in a process's output table, in a
// port and in a link's copy of its producer's table. The data pointer is the
// channel's block buffer for the current block only. Owned by the table that
// holds it; audio thread.
#include <cstdint>

namespace qor {

struct CAudioChannelInfo {
    // Output tables: output port * 16 + channel. Link copies: the channel
    // (id % 16). Ports: the channel number; -1 marks a free position.
    std::int32_t id = -1;
    std::int32_t channelGroup = 0;  // 0..7
    std::int32_t latency = 0;       // samples
    union {
        std::int32_t sourcePort;   // link copy: the producer's output port (id / 16)
        std::int32_t sourceCount;  // port channel: how many sources are mixed into it
    };
    CAudioChannelInfo* next = nullptr;  // port channel: next entry of the process's mix list
    double* data = nullptr;             // block buffer of this block, or null

    CAudioChannelInfo() : sourcePort(0) {}

    static constexpr std::int32_t kChannelsPerPort = 16;
    static constexpr std::int32_t kMaxOutputIds = 32;
};

}  // namespace qor

#pragma once
// The module of "audio:modMeter": measures its channel (and, for the
// difference meter, a second one) with the statistics engine and sends one
// meter record per frame to its visualisation source, at a rate tied to the
// editor's frame rate or fixed by "fps". Writes no audio. Audio thread only;
// made and owned by its terminal.
#include <cstdint>

#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizRepeatFilter.h"
#include "Audio/Processes/CModStatsModule.h"

namespace qor {

class CAudioEnv;

class CModMeterModule : public CModStatsModule {
public:
    // Records per second when "fps" does not parse or a rate is 0.
    static constexpr double kDefaultRecordRate = 30.0;
    // Shortest frame, in samples.
    static constexpr std::int32_t kMinFrame = 32;

    void initialize() override;
    void reset() override;
    void updateParams() override;
    void process() override;
    void bindParams() override;

    // Samples per record at `rate` for `recordsPerSecond`: even, at least 32.
    static std::int32_t frameLength(double rate, double recordsPerSecond);

    std::int32_t getFrameLength() const { return mFrameLength; }
    double getRecordRate() const { return mRecordRate; }
    bool isFixedRate() const { return mFixedRate; }

private:
    CAudioEnv* environment() const;
    CAudioVizCollector* collector() const;
    void submitRecord();

    double mRecordRate = kDefaultRecordRate;
    bool mFixedRate = false;
    CAudioVizCollector::CSource* mSource = nullptr;
    CAudioVizRepeatFilter mRepeats;
    double mModuleTime = 0.0;  // stream seconds at the end of the last consumed sample
    std::int32_t mFrameLength = kMinFrame;
    std::int32_t mToRecord = 0;  // samples left to the next record
    CAudioChannelInfo** mSecond = nullptr;
    bool mPrepared = false;
};

}  // namespace qor

#pragma once
// Delays one channel so that its output latency is the target of its
// sample rate in the definition's table, through a crossfading delay line
// set up whenever the terminal places the module. Owned by its terminal;
// audio thread.
#include <cstdint>

#include "Audio/CAudioModule.h"
#include "Audio/CDSPModDelay.h"

namespace qor {

class CLatencyDef;

class CModLatencyUniformerModule : public CAudioModule {
public:
    static constexpr std::int32_t kLineBlockSize = 512;

    void initialize() override;
    void reset() override;
    void updateParams() override;
    void process() override;

    const CDSPModDelay& getLine() const { return mLine; }

private:
    void logAboutDefinition(const char* text);

    const CLatencyDef* mTable = nullptr;
    CDSPModDelay mLine;
};

}  // namespace qor

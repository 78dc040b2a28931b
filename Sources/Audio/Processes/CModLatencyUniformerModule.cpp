/*
 * Pads one channel up to the latency its sample rate should have. initialize() finds the table in
 * the owner's definition, updateParams() turns target minus input latency into the delay of the
 * line, and process() then just feeds the line. A rate without an entry and an input already above
 * its target are both logged and run with a delay of 0.
 */
#include "Audio/Processes/CModLatencyUniformerModule.h"

#include <cmath>
#include <cstdio>

#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/Processes/CLatencyDef.h"
#include "Core/CClassicLocale.h"
#include "Core/CConsole.h"

namespace qor {

void CModLatencyUniformerModule::initialize() {
    // A definition that is no CLatencyDef gives null here, and updateParams() then treats its
    // sample rate as unsupported.
    mTable = owner ? dynamic_cast<const CLatencyDef*>(owner->def) : nullptr;
}

void CModLatencyUniformerModule::reset() { mLine.reset(); }

void CModLatencyUniformerModule::logAboutDefinition(const char* text) {
    if (owner && owner->def) {
        CConsole::printAboutObject(text, owner->def->getFullName());
    } else {
        CConsole::printAboutObject(text, static_cast<const char*>(nullptr));
    }
}

void CModLatencyUniformerModule::updateParams() {
    // Rate, block set-up and input latency change only with a placement.
    if (!needsUpdate) return;
    mLine.init(bufferLists, kLineBlockSize, CDSPModDelayBase::crossfadeLengthFor(sampleRate), false, 0);
    const double rounded = std::floor(sampleRate + 0.5);
    // The range test comes before the cast because converting a double outside int32 is undefined.
    // NaN fails both comparisons and also becomes -1, which skips the lookup; 44099.6 has been
    // rounded to 44100 by now.
    const auto rate = static_cast<std::int32_t>(rounded >= 0.0 && rounded < 2147483647.0 ? rounded : -1.0);
    const CLatencyDef::CEntry* entry = mTable && rate >= 0 ? mTable->findEntry(rate) : nullptr;
    char text[CConsole::kLineBytes];
    const CClassicLocale classic;
    if (!entry) {
        std::snprintf(text, sizeof text, "Unsupported sample rate %f in LatencyUniformer", sampleRate);
        logAboutDefinition(text);
        mLine.setDelay(mLine.getOutputTap(), 0, CDSPModDelay::kLinkGain);
        return;
    }
    const std::int32_t target = entry->latency;
    if (inputLatency <= target) {
        // With a target of 512 and an input latency of 200 the line adds 312 samples.
        mLine.setDelay(mLine.getOutputTap(), target - inputLatency, CDSPModDelay::kLinkGain);
    } else {
        std::snprintf(text, sizeof text, "Too high latency %i at sample rate %f in LatencyUniformer", inputLatency,
                      sampleRate);
        logAboutDefinition(text);
        mLine.setDelay(mLine.getOutputTap(), 0, CDSPModDelay::kLinkGain);
    }
    for (std::int32_t i = 0; i < outputCount; ++i) outputChannels[i].latency = target;
}

void CModLatencyUniformerModule::process() {
    if (inputCount < 1 || outputCount < 1) return;
    const double* in = inputData(0);
    double* out = newOutputBuffer(0);
    if (!in) return;
    mLine.startBlock(in, blockLength);
    mLine.process(in, out, blockLength);
}

}  // namespace qor

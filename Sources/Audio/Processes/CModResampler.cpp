#include "Audio/Processes/CModResampler.h"

#include <algorithm>
#include <bit>
#include <cstdlib>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CBlockBuffer.h"
#include "Audio/Processes/CModDecimator.h"
#include "Audio/Processes/CModFilterIIR.h"
#include "Audio/Processes/CModInterpolator.h"
#include "Audio/Processes/ModConventions.h"
#include "Core/CError.h"

namespace qor {

CModResampler::CModResampler() { mNumberedNames = true; }

CError* CModResampler::init() {
    const CString& own = name ? *name : CString::empty;
    if (CError* error = CModProcessSeq::init()) return CError::add(error, QOR_ERR_LOC, own);
    if (!def) return nullptr;
    mUpsampler = def->getAttrBool("is-upsampler");
    mRoundTrip = def->getAttrBool("is-round-trip");
    const bool up = mUpsampler || mRoundTrip;
    struct Lookup {
        const char* path;
        CAudioProcessDefBase** out;
    };
    const Lookup lookups[] = {
        {up ? "shared::audio.modUpsamplerInterpolator" : "shared::audio.modDownsamplerDecimator",
         up ? &mInterpolator : &mDecimator},
        {"shared::audio.modUpsamplerFilterSteep", &mSteepUp},
        {"shared::audio.modDownsamplerFilterSteep", &mSteepDown},
        {"shared::audio.modResamplerFilterSoft", &mSoft},
    };
    for (const Lookup& lookup : lookups) {
        if (CError* error = def->findObjectChecked(lookup.path, *lookup.out)) return CError::add(error, QOR_ERR_LOC, own);
    }
    if (mRoundTrip) {
        if (CError* error = def->findObjectChecked("shared::audio.modDownsamplerDecimator", mDecimator)) {
            return CError::add(error, QOR_ERR_LOC, own);
        }
    }
    if (mRoundTrip && def->getRestStateId() != 0) mHistory.assign(2 * static_cast<std::size_t>(kHistory), 0.0);
    // Every pair the keys' ranges can ask for is made now; the audio thread
    // then only wires them. One that cannot be made is reported when asked.
    const std::int32_t stages = maxStages();
    for (std::int32_t i = 0; i < stages; ++i) {
        if (up && !addSparePair(true, i == 0)) break;
        if ((mRoundTrip || !up) && !addSparePair(false, i == 0)) break;
    }
    return nullptr;
}

bool CModResampler::addSparePair(bool up, bool steep) {
    if (up) return addSpare("modInterpInterp", mInterpolator) && addSpare("modFilter", steep ? mSteepUp : mSoft);
    return addSpare("modInterpDecim", mDecimator) && addSpare("modFilter", steep ? mSteepDown : mSoft);
}

bool CModResampler::keyRange(std::int32_t key, std::int32_t& lo, std::int32_t& hi) const {
    const CAudioParamAllocDef* entry = def ? def->findModuleParam(key) : nullptr;
    CAudioParamCollector* collector = context ? context->paramCollector : nullptr;
    if (!entry || !collector || !name) return false;
    CString fullName = *name;
    fullName.appendChar('.');
    fullName += entry->getParamName();
    // Only a renamed key is a parameter of its own; the others keep their default.
    if (!collector->isParamRemapped(fullName)) return false;
    const CAudioParamInfo* info = collector->getParamRemapped(fullName)->getInfo();
    if (!info) return false;
    // Past kMaxStages every value asks for the same.
    lo = std::clamp(roundKey(info->getMinValue(0)), -kMaxStages - 1, kMaxStages + 1);
    hi = std::clamp(roundKey(info->getMaxValue(0)), lo, kMaxStages + 1);
    return true;
}

std::int32_t CModResampler::maxStages() const {
    std::int32_t lo0 = 1, hi0 = 1, lo1 = 0, hi1 = 0;
    if (!keyRange(kStageSelector, lo0, hi0)) {
        lo0 = hi0 = roundKey(mKeys.read(kStageSelector, groupIndex, elementIndex, 1.0));
    }
    if (!keyRange(kStageCount, lo1, hi1)) {
        lo1 = hi1 = roundKey(mKeys.read(kStageCount, groupIndex, elementIndex, 0.0));
    }
    std::int32_t most = 0;
    for (std::int32_t k0 = lo0; k0 <= hi0; ++k0) {
        for (std::int32_t k1 = lo1; k1 <= hi1; ++k1) most = std::max(most, stagesFor(k0, k1));
    }
    return most;
}

void CModResampler::bindParams() { mKeys.bind(*this); }

std::int32_t CModResampler::stagesFor(std::int32_t k0, std::int32_t k1) {
    const std::int64_t stages = k0 != 0 && k1 >= 0 ? std::int64_t{k0} - 1 : std::llabs(k1);
    // A negative count (k0 below 0) asks for no stage.
    if (stages < 0) return 0;
    return stages > kMaxStages ? kMaxStages : static_cast<std::int32_t>(stages);
}

bool CModResampler::addPair() {
    const std::int32_t before = getCount();
    return insertPair(mUpsampler, mUpsampler ? before : 0, before == 0);
}

bool CModResampler::insertPair(bool up, std::int32_t index, bool steep) {
    if (up) {
        if (!insert(index, "modInterpInterp", mInterpolator)) return false;
        if (!insert(index + 1, "modFilter", steep ? mSteepUp : mSoft)) {
            remove(index);
            return false;
        }
    } else {
        if (!insert(index, "modInterpDecim", mDecimator)) return false;
        if (!insert(index, "modFilter", steep ? mSteepDown : mSoft)) {
            remove(index);
            return false;
        }
    }
    // Templates of other kinds simply run at the full rate.
    if (auto* iir = dynamic_cast<CModFilterIIR*>(getEntry(up ? index + 1 : index).process)) {
        iir->setRateRole(up ? CModFilterIIRModule::RateRole::kAfterInterpolator
                            : CModFilterIIRModule::RateRole::kBeforeDecimator);
    }
    return true;
}

// Up pairs fill [0, 2s) and down pairs [2s, 4s) for s stages: both chains
// grow and shrink where they meet.
bool CModResampler::growRoundTrip() {
    const std::int32_t at = getCount() / 2;
    const bool first = at == 0;
    if (!insertPair(true, at, first)) return false;
    if (!insertPair(false, at + 2, first)) {
        remove(at + 1);
        remove(at);
        return false;
    }
    return true;
}

void CModResampler::shrinkRoundTrip() {
    const std::int32_t at = getCount() / 2;
    remove(at);
    remove(at);
    remove(at - 1);
    remove(at - 2);
}

void CModResampler::update() {
    const std::int32_t k0 = roundKey(mKeys.read(kStageSelector, groupIndex, elementIndex, 1.0));
    const std::int32_t k1 = roundKey(mKeys.read(kStageCount, groupIndex, elementIndex, 0.0));
    if (mRoundTrip) {
        const std::int32_t stages = stagesFor(k0, k1);
        while (getCount() / 4 > stages) shrinkRoundTrip();
        // A stage that cannot be made stops the growth until the next update.
        while (getCount() / 4 < stages && growRoundTrip()) {
        }
        return;
    }
    const std::int32_t children = 2 * stagesFor(k0, k1);
    while (getCount() > children) remove(mUpsampler ? getCount() - 1 : 0);
    // A pair that cannot be made stops the growth until the next update.
    while (getCount() < children && addPair()) {
    }
}

namespace {

// A child with nothing to update: its own block would only move samples;
// `paired`: of two channels, both present.
bool isSettled(const CAudioProcessBase& process, bool paired = true) {
    if (process.linkChangeCount != 0 || process.paramChanged != 0 || process.inputFormatChanged ||
        process.allParamsChanged || process.getActiveTimerCount() != 0 || !process.port0) {
        return false;
    }
    return !paired || (process.port0->channelCount == 2 && process.port0->channelPtrs[0] && process.port0->channelPtrs[1]);
}

}  // namespace

void CModResampler::reset() {
    CModProcessSeq::reset();
    mHistoryCount = 0;
    mResting = false;
    mSettleOwed = true;
    mHeld = false;
}

// A reset leaves the filters empty while the input may rest at a value
// other than 0 (a gain of 1): their start would ring for thousands of
// samples where an instance that ran on silence has long settled. So the
// first block after a reset (the silent sample of a processing start, or
// the first block after a rest) starts from the filters settled on its
// first sample, as if the input had held that value: a reset instance goes
// on from the state of one that ran on silence. Children that run one by
// one (one channel) are settled stage by stage the same way; children with
// something to update start empty. Blocks that follow at that value are
// held (see mHeld), so the signal meets the settled state however long
// the silence before it lasted.
void CModResampler::processBlock() {
    gatherInputs();
    if (mSettleOwed) keepFirstInput();
    CChain chain;
    const bool chained = findChain(chain);
    if (!chained && !mHistory.empty()) {
        // A chain that changes starts afresh from here, also for a later
        // replay, which then also has this block's input, as has the delay
        // of a rest that follows.
        mHistoryCount = 0;
        const CAudioChannelInfo* const* channels = port0 ? port0->channelPtrs : nullptr;
        if (channels && port0->channelCount == 2 && channels[0] && channels[1] && channels[0]->data &&
            channels[1]->data) {
            const double* in[2] = {channels[0]->data, channels[1]->data};
            keepHistory(in, std::max(blockLength, 0));
        }
    }
    const bool settling = mSettleOwed || mHeld;
    const bool atHeldValue = settling && inputAtHeldValue();
    releaseInputs();
    if (!chained) {
        // While resting, its stale filters restart now.
        if (mResting) resetChildren();
        mResting = false;
        std::int32_t ups = 0;
        std::int32_t downs = 0;
        const bool runsOneByOne = settling && oneByOneShape(ups, downs);
        if (mSettleOwed && runsOneByOne) settleOneByOne(ups, downs);
        mSettleOwed = false;
        const std::int32_t shift = ups == 0 ? downs : 0;
        if (!holdsSettledState(runsOneByOne, atHeldValue, shift, downs == 0 ? ups : 0)) runChildren();
        return;
    }
    const bool rest = restRequested && !mHistory.empty();
    if (mResting && !rest) replayHistory(chain);
    if (mSettleOwed && !rest) settle(chain);
    mResting = rest;
    if (!holdsSettledState(!rest, atHeldValue, chain.inShift, chain.outShift)) runChainBlock(chain, rest);
}

bool CModResampler::inputAtHeldValue() const {
    const CAudioChannelInfo* const* channels = port0 ? port0->channelPtrs : nullptr;
    const std::int32_t count = port0 ? port0->channelCount : 0;
    if (!channels || count < 1 || count > 2 || blockLength <= 0) return false;
    for (std::int32_t c = 0; c < count; ++c) {
        if (!channels[c] || !channels[c]->data) return false;
        // Bit for bit: -0 is not the 0 the filters settled on.
        const auto held = std::bit_cast<std::uint64_t>(mFirstInput[c]);
        const double* data = channels[c]->data;
        for (std::int32_t i = 0; i < blockLength; ++i) {
            if (std::bit_cast<std::uint64_t>(data[i]) != held) return false;
        }
    }
    return true;
}

bool CModResampler::holdsSettledState(bool eligible, bool atHeldValue, std::int32_t inShift, std::int32_t outShift) {
    mHeld = mHeld && eligible && atHeldValue && getCount() == mHeldCount;
    if (!mHeld) return false;
    CAudioProcessBase* first = getEntry(0).process;
    CAudioProcessBase* last = getEntry(getCount() - 1).process;
    first->gatherInputs();
    const std::int32_t n = ((first->blockLength > 0 ? first->blockLength : 0) >> inShift) << outShift;
    const std::int32_t bytes = (n + 1) * static_cast<std::int32_t>(sizeof(double));
    double* out[kMaxOutputChannels] = {};
    const std::int32_t pattern = 1 << outShift;
    for (std::int32_t c = 0; c < std::min(last->outputChannelCount, 2); ++c) {
        out[c] = allocBlockBuffer(last->bufferLists, bytes);
        for (std::int32_t i = 0; i < n; ++i) out[c][i] = mHeldOutput[c][i & (pattern - 1)];
    }
    last->writeOutputs(out, n);
    first->releaseInputs();
    ++mHeldBlocks;
    return true;
}

bool CModResampler::oneByOneShape(std::int32_t& ups, std::int32_t& downs) const {
    const std::int32_t count = getCount();
    ups = 0;
    downs = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        CAudioProcessBase* child = getEntry(i).process;
        if (!isSettled(*child, false)) return false;
        if (dynamic_cast<CModInterpolator*>(child)) {
            ++ups;
        } else if (dynamic_cast<CModDecimator*>(child)) {
            ++downs;
        } else if (!dynamic_cast<CModFilterIIR*>(child)) {
            return false;
        }
    }
    // settleOneByOne's chunks hold one base-rate sample at least.
    return count > 0 && (kOneByOnePart >> std::max(ups, downs)) >= 1;
}

void CModResampler::settleOneByOne(std::int32_t ups, std::int32_t downs) {
    const std::int32_t count = getCount();
    const std::int32_t channels = port0 ? std::min(port0->channelCount, 2) : 0;
    constexpr std::int32_t kPart = kOneByOnePart;
    const std::int32_t stages = std::max(ups, downs);
    if (channels == 0) return;
    resetChildren();
    const std::int32_t inShift = ups == 0 ? downs : 0;
    const std::int32_t outShift = downs == 0 ? ups : 0;
    const std::int32_t chunk = (kPart >> stages) << inShift;
    constexpr std::int32_t kBytes = kPart * static_cast<std::int32_t>(sizeof(double));
    double* buffers[3] = {allocBlockBuffer(bufferLists, kBytes), allocBlockBuffer(bufferLists, kBytes),
                          allocBlockBuffer(bufferLists, kBytes)};
    bool settled = true;
    for (std::int32_t c = 0; c < channels && settled; ++c) {
        for (std::int32_t done = 0; done < (kHistory << inShift) && settled; done += chunk) {
            double* from = buffers[0];
            double* to = buffers[1];
            std::fill(from, from + chunk, mFirstInput[c]);
            std::int32_t length = chunk;
            for (std::int32_t i = 0; i < count && settled; ++i) {
                CAudioProcessBase* child = getEntry(i).process;
                if (dynamic_cast<CModInterpolator*>(child)) {
                    for (std::int32_t j = 0; j < length; ++j) {
                        to[2 * j] = 2.0 * from[j];
                        to[2 * j + 1] = 0.0;
                    }
                    length *= 2;
                } else if (auto* decimator = dynamic_cast<CModDecimator*>(child)) {
                    settled = decimator->decimateInto(c, from, to, length);
                    length /= 2;
                } else {
                    auto* filter = static_cast<CModFilterIIR*>(child);
                    auto* module = c < filter->getRunCount()
                                       ? static_cast<CModFilterIIRModule*>(filter->getRunModule(c))
                                       : nullptr;
                    settled = module && module->inputChannels[0] == &filter->port0->channelPtrs[c];
                    if (settled) module->filterInto(from, to, buffers[2], length);
                }
                std::swap(from, to);
            }
            // The last base-rate sample's outputs are what it gives while held.
            if (settled && outShift <= kMaxChunkedStages) {
                std::copy(from + length - (1 << outShift), from + length, mHeldOutput[c]);
            }
        }
    }
    // A child that could not be run as its block would run it starts empty.
    if (!settled) resetChildren();
    for (double* buffer : buffers) releaseBlockBuffer(buffer);
    hold(settled && mHistory.empty() && outShift <= kMaxChunkedStages);
}

void CModResampler::hold(bool settled) {
    mHeld = settled;
    mHeldCount = getCount();
}

void CModResampler::keepFirstInput() {
    const CAudioChannelInfo* const* channels = port0 ? port0->channelPtrs : nullptr;
    if (!channels || blockLength <= 0) return;
    for (std::int32_t c = 0; c < 2 && c < port0->channelCount; ++c) {
        if (channels[c] && channels[c]->data) mFirstInput[c] = channels[c]->data[0];
    }
}

void CModResampler::settle(const CChain& chain) {
    mSettleOwed = false;
    resetChildren();
    constexpr std::int32_t kPart = 256;
    double held[2][kPart];
    for (std::int32_t c = 0; c < 2; ++c) std::fill(held[c], held[c] + kPart, mFirstInput[c]);
    const double* in[2] = {held[0], held[1]};
    // A downsampler's input is at the high rate.
    const std::int32_t step = kPart >> chain.inShift;
    for (std::int32_t done = 0; done < kHistory - 1; done += step) {
        runChain(chain, in, std::min(step, kHistory - 1 - done), nullptr, done == 0);
    }
    // The last sample's outputs (after a decimator's carried one) are what
    // it gives while held.
    double last[2][(1 << kMaxChunkedStages) + 1];
    double* const out[2] = {last[0], last[1]};
    runChain(chain, in, 1, out, false);
    for (std::int32_t c = 0; c < 2; ++c) std::copy(last[c], last[c] + (1 << chain.outShift), mHeldOutput[c]);
    hold(mHistory.empty());
}

bool CModResampler::findChain(CChain& chain) {
    const std::int32_t count = getCount();
    // Up pairs come first, down pairs after them.
    const std::int32_t ups = mRoundTrip ? count / 4 : (mUpsampler ? count / 2 : 0);
    const std::int32_t downs = count / 2 - ups;
    const std::int32_t stages = std::max(ups, downs);
    if (stages < 1 || stages > kMaxChunkedStages || (count & 1) || (mRoundTrip && ups != downs)) return false;
    // A downsampler's input is at the high rate and must hold whole base-rate
    // samples; an upsampler's output is.
    chain.ups = ups;
    chain.downs = downs;
    chain.inShift = ups == 0 ? downs : 0;
    chain.outShift = downs == 0 ? ups : 0;
    if (blockLength < 0 || (blockLength & ((1 << chain.inShift) - 1)) != 0) return false;
    // Everything is checked before the first child is touched: once it has
    // taken its input, the block can no longer run child by child.
    CAudioProcessBase* first = getEntry(0).process;
    if (!isSettled(*first)) return false;
    const std::int32_t ids[2] = {first->port0->channels[0].id, first->port0->channels[1].id};
    for (std::int32_t i = 1; i < count; ++i) {
        const CAudioProcessBase& child = *getEntry(i).process;
        if (!isSettled(child) || child.port0->channels[0].id != ids[0] || child.port0->channels[1].id != ids[1]) {
            return false;
        }
    }
    const CAudioProcessBase* last = getEntry(count - 1).process;
    if (last->outputChannelCount != 2 || last->outputChannels[0].id != ids[0] ||
        last->outputChannels[1].id != ids[1]) {
        return false;
    }
    for (std::int32_t j = 0; j < ups + downs; ++j) {
        const bool up = j < ups;
        const std::int32_t at = up ? 2 * j + 1 : 2 * j;
        if (up && !dynamic_cast<CModInterpolator*>(getEntry(at - 1).process)) return false;
        auto* filter = dynamic_cast<CModFilterIIR*>(getEntry(at).process);
        const auto role = up ? CModFilterIIRModule::RateRole::kAfterInterpolator
                             : CModFilterIIRModule::RateRole::kBeforeDecimator;
        if (!filter || filter->getRateRole() != role || filter->getRunCount() != 2 ||
            filter->getCrossfadeCount() != 0) {
            return false;
        }
        auto* a = static_cast<CModFilterIIRModule*>(filter->getRunModule(0));
        auto* b = static_cast<CModFilterIIRModule*>(filter->getRunModule(1));
        if (a->inputChannels[0] != &filter->port0->channelPtrs[0] ||
            b->inputChannels[0] != &filter->port0->channelPtrs[1] || a->outputChannels[0].id != ids[0] ||
            b->outputChannels[0].id != ids[1]) {
            return false;
        }
        // Inside the chain every block is of even length, which picks the
        // same kernel whatever its length. The up chain's filters read their
        // interpolator's input and the down chain's write only what their
        // decimator keeps, so no sample is stuffed or dropped.
        const ZOLMAHalfBandPairFn kernel = a->pairKernel(*b, 2, true);
        if (!kernel) return false;
        chain.filters[j] = {a, b, kernel};
        if (!up) {
            auto* decimator = dynamic_cast<CModDecimator*>(getEntry(at + 1).process);
            // Odd kept samples go with the lines that carry one sample over.
            const std::int32_t lines = a->keepsOddSamples() ? 2 : 0;
            if (!decimator || b->keepsOddSamples() != a->keepsOddSamples() || decimator->getLineCount() != lines ||
                !decimator->hasSteadyLines() || decimator->outputChannelCount != 2 ||
                decimator->outputChannels[0].id != ids[0] || decimator->outputChannels[1].id != ids[1]) {
                return false;
            }
            chain.decimators[j - ups] = decimator;
        }
    }
    return true;
}

void CModResampler::runChain(const CChain& chain, const double* const in[2], std::int32_t n,
                             double* const out[2], bool start) {
    // Each step reads one of these and writes the other; a channel's part
    // holds a chunk and the sample past it.
    constexpr std::int32_t kPart = kChunkAtHighRate + 1;
    double* ping = allocBlockBuffer(bufferLists, 2 * kPart * static_cast<std::int32_t>(sizeof(double)));
    double* pong = allocBlockBuffer(bufferLists, 2 * kPart * static_cast<std::int32_t>(sizeof(double)));
    const std::int32_t steps = chain.ups + chain.downs;
    const std::int32_t chunk = kChunkAtHighRate >> std::max(chain.ups, chain.downs);
    for (std::int32_t at = 0; at < n; at += chunk) {
        // Samples of the chunk at the rate of the step at hand.
        std::int32_t length = std::min(chunk, n - at) << chain.inShift;
        const double* from[2] = {in[0] + (at << chain.inShift), in[1] + (at << chain.inShift)};
        double* const x[2] = {ping, ping + kPart};
        double* const y[2] = {pong, pong + kPart};
        for (std::int32_t j = 0; j < steps; ++j) {
            const CChainPair& pair = chain.filters[j];
            const bool up = j < chain.ups;
            const bool toOutput = out && j + 1 == steps;
            const std::int32_t outAt = at << chain.outShift;
            double* const to[2] = {toOutput ? out[0] + outAt : (from[0] == x[0] ? y[0] : x[0]),
                                   toOutput ? out[1] + outAt : (from[1] == x[1] ? y[1] : x[1])};
            CModDecimator* decimator = up ? nullptr : chain.decimators[j - chain.ups];
            const std::int32_t carry = decimator && decimator->getLineCount() > 0 ? 1 : 0;
            double* const written[2] = {to[0] + carry, to[1] + carry};
            if (up) length *= 2;
            if (start && at == 0) {
                pair.a->runPairKernel(*pair.b, pair.kernel, length, from, written);
            } else {
                pair.a->continuePairKernel(*pair.b, pair.kernel, length, from, written);
            }
            if (!up) {
                length /= 2;
                if (carry) {
                    for (std::int32_t c = 0; c < 2; ++c) decimator->carryInto(c, to[c], length);
                }
            }
            from[0] = to[0];
            from[1] = to[1];
        }
    }
    releaseBlockBuffer(ping);
    releaseBlockBuffer(pong);
}

void CModResampler::runChainBlock(const CChain& chain, bool rest) {
    CAudioProcessBase* first = getEntry(0).process;
    CAudioProcessBase* last = getEntry(getCount() - 1).process;
    first->gatherInputs();
    // Samples at the base rate.
    const std::int32_t n = (first->blockLength > 0 ? first->blockLength : 0) >> chain.inShift;
    const double* in[2] = {first->port0->channelPtrs[0]->data, first->port0->channelPtrs[1]->data};
    // One more than the block: a decimator's carried sample comes first,
    // and its last kept one lands past the end before it is carried on.
    const std::int32_t bytes = ((n << chain.outShift) + 1) * static_cast<std::int32_t>(sizeof(double));
    double* out[kMaxOutputChannels] = {allocBlockBuffer(last->bufferLists, bytes),
                                       allocBlockBuffer(last->bufferLists, bytes)};
    if (in[0] && in[1] && rest) {
        delayedInput(in, n, last->outputChannels[0].latency - first->inputLatency, out);
    } else if (in[0] && in[1]) {
        runChain(chain, in, n, out, true);
    } else {
        for (std::int32_t c = 0; c < 2; ++c) std::fill(out[c], out[c] + (n << chain.outShift), 0.0);
    }
    if (!mHistory.empty()) {
        if (in[0] && in[1]) {
            keepHistory(in, n);
        } else {
            mHistoryCount = 0;
        }
    }
    last->writeOutputs(out, n << chain.outShift);
    first->releaseInputs();
    ++(rest ? mRestedBlocks : mChunkedBlocks);
}

void CModResampler::delayedInput(const double* const in[2], std::int32_t n, std::int32_t delay,
                                 double* const out[2]) const {
    if (delay < 0 || delay > kHistory) {
        for (std::int32_t c = 0; c < 2; ++c) std::fill(out[c], out[c] + n, 0.0);
        return;
    }
    const std::int32_t fromHistory = std::min(delay, n);
    for (std::int32_t c = 0; c < 2; ++c) {
        // Past what is kept, the input counts as silence.
        const double* ring = mHistory.data() + c * kHistory;
        for (std::int32_t i = 0; i < fromHistory; ++i) {
            const std::int32_t back = delay - i;
            out[c][i] = back <= mHistoryCount ? ring[(mHistoryAt - back + kHistory) % kHistory] : 0.0;
        }
        std::copy(in[c], in[c] + (n - fromHistory), out[c] + fromHistory);
    }
}

void CModResampler::keepHistory(const double* const in[2], std::int32_t n) {
    // Of a block longer than the history, only its end.
    const std::int32_t skip = std::max(0, n - kHistory);
    for (std::int32_t done = skip; done < n;) {
        const std::int32_t part = std::min(n - done, kHistory - mHistoryAt);
        for (std::int32_t c = 0; c < 2; ++c) {
            std::copy(in[c] + done, in[c] + done + part, mHistory.begin() + c * kHistory + mHistoryAt);
        }
        done += part;
        mHistoryAt = (mHistoryAt + part) % kHistory;
    }
    mHistoryCount = std::min(kHistory, mHistoryCount + n);
}

void CModResampler::resetChildren() {
    // Not the container's own input delays: they keep running while it rests.
    for (std::int32_t i = 0; i < getCount(); ++i) getEntry(i).process->reset();
}

void CModResampler::replayHistory(const CChain& chain) {
    mSettleOwed = false;
    resetChildren();
    const std::int32_t oldest = (mHistoryAt - mHistoryCount + kHistory) % kHistory;
    const std::int32_t head = std::min(mHistoryCount, kHistory - oldest);
    const double* older[2] = {mHistory.data() + oldest, mHistory.data() + kHistory + oldest};
    const double* newer[2] = {mHistory.data(), mHistory.data() + kHistory};
    runChain(chain, older, head, nullptr, true);
    runChain(chain, newer, mHistoryCount - head, nullptr, false);
}

}  // namespace qor

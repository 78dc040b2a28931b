/*
 * Builds and runs a small graph of filter and band processes behind one process. init binds the
 * crossover and count parameters and finds the filter definitions; update, when the input format
 * or a parameter changed, aligns the ports of the existing bands, then the number of bands, then
 * rebuilds runList; processBlock runs that list in order. With a high-pass definition the bands
 * form a chain, each fed by the previous band's high-pass; without one they all read the input in
 * parallel. Parts are created and destroyed only through the band methods, which keep links,
 * children and per-port lists in step.
 */
#include "Audio/CAudioProcessMB.h"

#include <cmath>

#include "Audio/CAudioProcess.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Core/CError.h"
#include "Core/CStringList.h"
#include "Core/QorRounding.h"

namespace qor {

namespace {

// Element 0 of the parameter's group (its default when the group holds no
// element); `fallback` while the storage has no layout.
double firstValue(const CAudioParamStorage* values, std::int32_t group, double fallback) {
    if (!values || !values->isLayoutSet()) return fallback;
    const std::int32_t g = values->isSingleGroup() ? 0 : group;
    if (values->getElementCount(g) > 0) return values->getGroupValues(g)[0];
    const double* def = values->getDefaultElement(0);
    return def ? def[0] : fallback;
}

// Reads any index outside the list as `fallback`, so lists of different lengths compare as if
// padded. That lets alignBandPorts take flags shorter or longer than a band's wiring, down to the
// empty list of removeLastBand.
template <class T>
T entryOr(const CPoolList<T>& list, std::int32_t index, T fallback) {
    return index >= 0 && index < list.count ? list[index] : fallback;
}

}  // namespace

CAudioProcessMB::CAudioProcessMB() { hasOwnOutput = false; }

CAudioProcessMB::~CAudioProcessMB() {
    // Only what this process made is touched here: its neighbours may be
    // gone already, and destructors leave the links they feed alone.
    for (CBand* band : bands) {
        // Slots of ports without filters hold null, and deleting null does nothing.
        for (CAudioProcessBase* p : band->lowPass) delete p;
        for (CAudioProcessBase* p : band->pre) delete p;
        for (CAudioProcessBase* p : band->highPass) delete p;
        delete band->process;
        delete band;
    }
    bands.clear();
}

CAudioProcessBase* CAudioProcessMB::create(CAudioProcessDefBase*) { return new CAudioProcessMB; }

CError* CAudioProcessMB::init() {
    const CString& processName = name ? *name : CString::empty;
    if (CError* error = CAudioProcessBase::init()) return CError::add(error, QOR_ERR_LOC, processName);
    if (!def) return CError::add(nullptr, QOR_ERR_LOC, processName);
    const CString& freqParam = def->getMultibandFreqParam();
    if (freqParam.length() == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, processName,
                           "@qorstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' attribute "
                           "defined.");
    }
    const CString& countParam = def->getMultibandCountParam();
    if (countParam.length() == 0) {
        return CError::add(nullptr, QOR_ERR_LOC, processName,
                           "@qorstr_CAudioProcessMB_init_NoMBCountParamDefined No 'multiband-count-param' attribute "
                           "defined.");
    }
    bindParamByName(CAudioProcessDefBase::resolveName(processName, freqParam), &freqValues, &freqMask, false, true);
    bindParamByName(CAudioProcessDefBase::resolveName(processName, countParam), &countValues, &countMask, false,
                    false);
    runList.clear();

    const CString& prePath = def->getAttrString("multiband-pre");
    // An object of another type casts to null, and addBandPort then leaves the pre stage out just
    // as if no path were given.
    preDef = prePath.length() > 0 ? dynamic_cast<CAudioProcessDefBase*>(def->findObject(prePath)) : nullptr;
    lowPassDef = nullptr;
    if (CError* error = def->findObjectByAttr("multiband-lp", lowPassDef, true)) {
        return CError::add(error, QOR_ERR_LOC, processName);
    }
    highPassDef = nullptr;
    if (CError* error = def->findObjectByAttr("multiband-hp", highPassDef, false)) {
        return CError::add(error, QOR_ERR_LOC, processName);
    }

    lowPassName = CString(processName, ".lp");
    highPassName = CString(processName, ".hp");
    preName = CString(processName, ".pre");
    bandName = CString(processName, ".mod");

    CStringList pieces;
    def->getAttrString("multiband-pt-ports").split(pieces, ',', true, true);
    // Pieces that are not port numbers are skipped without an error: "1, x, -3, 2" keeps 1 and 2.
    for (std::int32_t i = 0; i < pieces.count(); ++i) {
        bool ok = false;
        const std::int32_t port = pieces[i]->trim().toInt(-1, &ok);
        if (ok && port >= 0) passThroughPorts.append(port);
    }
    return nullptr;
}

// Each usable crossover adds one band to the first, up to `count`. The list ends at the first
// frequency that is negative, falls below its predecessor or reaches half the rate, even if later
// ones would fit. With count 4, frequencies 200, 2000, 30000 and rate 48000, the third is not
// below 24000, so k stops at 2 and the result is 3. A count of 1 or less gives 1.
std::int32_t CAudioProcessMB::computeBandCount(std::int32_t count, const double* freqs, std::int32_t freqCount,
                                               double rate, std::int32_t stride) {
    std::int32_t k = 0;
    double previous = 0.0;
    while (k < freqCount && k + 1 < count) {
        const double f = freqs[static_cast<std::int64_t>(k) * stride];
        // Written so that NaN ends the list as well.
        if (!(f < rate * 0.5) || !(f >= previous)) break;
        previous = f;
        ++k;
    }
    return 1 + k;
}

bool CAudioProcessMB::isPassThrough(std::int32_t port) const {
    for (std::int32_t i = 0; i < passThroughPorts.count; ++i) {
        if (passThroughPorts[i] == port) return true;
    }
    return false;
}

// update has no way to return an error, so a failure is printed and destroyed here. The result is
// null when nothing was made, and the wiring code then leaves that filter or pre stage out.
CAudioProcessBase* CAudioProcessMB::createPart(CAudioProcessDefBase* partDef, const CString& partName,
                                               std::int32_t band) {
    if (!partDef) return nullptr;
    CAudioProcessBase* process = nullptr;
    if (CError* error = CAudioProcess::createProcess(partDef, &process, partName, context, groupIndex, band,
                                                     bufferLists, true, true)) {
        CError::printAndDestroy(error);
    }
    return process;
}

// Takes the list slot by reference and nulls it, because a null slot is how the other methods see
// that a port has no such part.
void CAudioProcessMB::destroyPart(CAudioProcessBase*& process) {
    if (!process) return;
    process->disconnectAll();
    delete process;
    process = nullptr;
}

CAudioProcessBase* CAudioProcessMB::highPassOf(std::int32_t band, std::int32_t port) const {
    if (band < 0 || band >= bands.count) return nullptr;
    return entryOr<CAudioProcessBase*>(bands[band]->highPass, port, nullptr);
}

void CAudioProcessMB::update() {
    if (!inputFormatChanged && freqMask == 0 && countMask == 0) return;

    const std::int32_t count =
        countValues && countValues->isLayoutSet() ? roundHalfAwayPinned(firstValue(countValues, groupIndex, 1.0)) : 1;

    // The crossover frequencies: the group's elements, else its defaults.
    const double* freqs = nullptr;
    std::int32_t freqCount = 0;
    std::int32_t stride = 1;
    if (freqValues && freqValues->isLayoutSet()) {
        const std::int32_t g = freqValues->isSingleGroup() ? 0 : groupIndex;
        stride = freqValues->getElementSize() > 0 ? freqValues->getElementSize() : 1;
        freqCount = freqValues->getElementCount(g);
        if (freqCount > 0) {
            freqs = freqValues->getGroupValues(g);
        } else {
            // Values are counted one by one, elements in strides: 6 default values with an element
            // size of 2 are 3 frequencies, at indices 0, 2 and 4.
            freqCount = freqValues->getDefaultCount() / stride;
            freqs = freqCount > 0 ? freqValues->getDefaultList().array.data : nullptr;
        }
    }
    const std::int32_t bandCount = computeBandCount(count, freqs, freqCount, inputRate, stride);

    // portFlags is indexed by port number, not by position in `ports`: ports 0 and 3 give 1, 0, 0,
    // 1. With no ports it holds a single 0.
    std::uint32_t highest = 0;
    for (CAudioProcessPort* port : ports) highest = port->number > highest ? port->number : highest;
    portFlags.clear();
    for (std::uint32_t i = 0; i <= highest; ++i) portFlags.append(0);
    for (CAudioProcessPort* port : ports) portFlags[static_cast<std::int32_t>(port->number)] = 1;

    // The existing bands are aligned as they stand, the old last band still counting as last.
    // setBandCount then changes their number and wires new bands from the same portFlags.
    for (std::int32_t k = bands.count - 1; k >= 0; --k) {
        alignBandPorts(bands[k], portFlags, k == bands.count - 1, false);
    }
    for (std::int32_t k = 0; k < bands.count; ++k) {
        alignBandPorts(bands[k], portFlags, k == bands.count - 1, true);
    }
    setBandCount(bandCount);
    // The steps above may have deleted parts that runList still points at. processBlock, reset and
    // disconnectAll all walk that list, so it must be rebuilt before update returns.
    rebuildRunList();
}

// The four per-port lists of a band always have the same length and share the port number as
// index, so they grow and shrink together here. A port whose wiring already matches its flag is
// left untouched, which keeps its filters and their history across an update.
void CAudioProcessMB::alignBandPorts(CBand* band, const CPoolList<std::uint8_t>& flags, bool last, bool adding) {
    const std::int32_t n = flags.count > band->wiring.count ? flags.count : band->wiring.count;
    for (std::int32_t i = 0; i < n; ++i) {
        const bool want = entryOr<std::uint8_t>(flags, i, 0) != 0;
        if (i >= band->wiring.count) {
            band->wiring.append(kNotWired);
            band->lowPass.append(nullptr);
            band->pre.append(nullptr);
            band->highPass.append(nullptr);
        }
        const bool have = band->wiring[i] != kNotWired;
        if (adding && want && !have) addBandPort(band, i, last);
        if (!adding && have && !want) removeBandPort(band, i);
    }
    if (adding) return;
    // Cuts unused ports off the end only; a gap in the middle stays as kNotWired, since removing
    // it would shift the port numbers behind it. Setting the counts drops no live part, because
    // removeBandPort has already nulled these slots.
    std::int32_t used = band->wiring.count;
    while (used > 0 && band->wiring[used - 1] == kNotWired) --used;
    band->wiring.count = used;
    band->lowPass.count = used;
    band->pre.count = used;
    band->highPass.count = used;
}

// Wires one port into the band and records how, so that removeBandPort can undo exactly that. With
// a high-pass definition and three bands, band 0 filters the input, band 1 filters the high-pass
// output of band 0, and band 2 takes the high-pass output of band 1 unfiltered. The previous band
// must therefore have this port wired first.
void CAudioProcessMB::addBandPort(CBand* band, std::int32_t port, bool last) {
    const std::int32_t k = band->index;
    CAudioProcessBase* target = band->process;
    const auto portNumber = static_cast<std::uint32_t>(port);
    if (isPassThrough(port)) {
        connectPort(portNumber, target, port);
        band->wiring[port] = kPassThrough;
        return;
    }
    // The single band is unfiltered in either layout. Without a high-pass definition the last of
    // several bands is filtered too, because no neighbour hands it a remainder.
    const bool filtered = !(last && (highPassDef || k == 0));
    if (filtered) {
        CAudioProcessBase* lp = createPart(lowPassDef, lowPassName, k);
        CAudioProcessBase* hp = highPassDef ? createPart(highPassDef, highPassName, k) : nullptr;
        band->lowPass[port] = lp;
        band->highPass[port] = hp;
        // With a high-pass chain every band splits what the previous band's
        // high-pass left; without one each band filters the input itself.
        CAudioProcessBase* feed = highPassDef && k > 0 ? highPassOf(k - 1, port) : nullptr;
        for (CAudioProcessBase* filter : {lp, hp}) {
            if (!filter) continue;
            if (highPassDef && k > 0) {
                if (feed) feed->addInput(filter, 0, 0);
            } else {
                connectPort(portNumber, filter, 0);
            }
        }
        CAudioProcessBase* pre = preDef ? createPart(preDef, preName, k) : nullptr;
        band->pre[port] = pre;
        // The pre stage sits between the low-pass and the band's process. If it is defined but
        // could not be made, the port gets no link rather than an unprocessed signal.
        if (preDef) {
            if (lp && pre) lp->addInput(pre, 0, 0);
            if (pre) pre->addInput(target, port, 0);
        } else if (lp) {
            lp->addInput(target, port, 0);
        }
        band->wiring[port] = kFiltered;
        return;
    }
    if (highPassDef && k > 0) {
        if (CAudioProcessBase* feed = highPassOf(k - 1, port)) feed->addInput(target, port, 0);
        band->wiring[port] = kFromHighPass;
        return;
    }
    connectPort(portNumber, target, port);
    band->wiring[port] = kFromInput;
}

// Undoes addBandPort by the recorded wiring, using the same feed that was chosen there. The
// following band must have let go of this port already, since it may read the high-pass destroyed
// here.
void CAudioProcessMB::removeBandPort(CBand* band, std::int32_t port) {
    const std::int32_t k = band->index;
    CAudioProcessBase* target = band->process;
    const auto portNumber = static_cast<std::uint32_t>(port);
    switch (band->wiring[port]) {
        case kPassThrough:
        case kFromInput:
            disconnectPort(portNumber, target, port);
            break;
        case kFromHighPass:
            if (CAudioProcessBase* feed = highPassOf(k - 1, port)) feed->removeInput(target, port, 0);
            break;
        case kFiltered: {
            CAudioProcessBase* feed = highPassDef && k > 0 ? highPassOf(k - 1, port) : nullptr;
            for (CAudioProcessBase* filter : {band->lowPass[port], band->highPass[port]}) {
                if (!filter) continue;
                if (highPassDef && k > 0) {
                    if (feed) feed->removeInput(filter, 0, 0);
                } else {
                    disconnectPort(portNumber, filter, 0);
                }
            }
            // Every part lets go of its consumers while they all still exist.
            for (CAudioProcessBase* part : {band->lowPass[port], band->pre[port], band->highPass[port]}) {
                if (part) part->disconnectAll();
            }
            destroyPart(band->pre[port]);
            destroyPart(band->highPass[port]);
            destroyPart(band->lowPass[port]);
            break;
        }
        default:
            break;
    }
    band->wiring[port] = kNotWired;
}

// The index is taken before the append, so it equals the band's position, which highPassOf relies
// on. The band's process is made before the ports are aligned, because addBandPort links into it.
void CAudioProcessMB::addBand(bool last) {
    auto* band = new CBand;
    band->index = bands.count;
    bands.append(band);
    band->process = createPart(def, bandName, band->index);
    alignBandPorts(band, portFlags, last, true);
    addChild(band->process);
}

void CAudioProcessMB::removeLastBand() {
    if (bands.count == 0) return;
    CBand* band = bands[bands.count - 1];
    // An empty flag list marks every port as unwanted, so the removing pass tears all of them down
    // while the band's process, their consumer, still exists.
    CPoolList<std::uint8_t> none;
    alignBandPorts(band, none, true, false);
    if (band->process) {
        removeChild(band->process);
        band->process->disconnectAll();
        delete band->process;
    }
    delete band;
    --bands.count;
}

// `count` is at least 1, as computeBandCount returns. Growing and shrinking go through the end of
// the list, so the bands before it keep their processes and filter state.
void CAudioProcessMB::setBandCount(std::int32_t count) {
    const std::int32_t current = bands.count;
    if (count == current) return;
    if (count < current) {
        // The last band reads the rest of the chain, so the band that becomes
        // last is made anew unless it filters like the others anyway.
        const std::int32_t keep = highPassDef || count < 2 ? count - 1 : count;
        while (bands.count > keep) removeLastBand();
        if (count == 1 || highPassDef) addBand(true);
        return;
    }
    // The old last band was wired without filters here, so it is made again as a filtered one.
    // Without a high-pass definition that holds only for a single band.
    if (current == 1 || (highPassDef && current > 0)) removeLastBand();
    while (bands.count < count) addBand(bands.count == count - 1);
}

// The order puts every producer before its consumers: low-pass, pre and band process within a
// band, and a band's high-pass ahead of the next band's parts that read it. Null slots are left
// out, so users of the list need no check.
void CAudioProcessMB::rebuildRunList() {
    runList.clear();
    for (CBand* band : bands) {
        for (CAudioProcessBase* p : band->lowPass) {
            if (p) runList.append(p);
        }
        for (CAudioProcessBase* p : band->pre) {
            if (p) runList.append(p);
        }
        for (CAudioProcessBase* p : band->highPass) {
            if (p) runList.append(p);
        }
        if (band->process) runList.append(band->process);
    }
}

void CAudioProcessMB::processBlock() {
    gatherInputs();
    releaseInputs();
    for (CAudioProcessBase* p : runList) {
        // A part whose feed could not be made has nothing to read.
        if (p->hasIncomingLinks()) p->processBlock();
    }
}

void CAudioProcessMB::reset() {
    CAudioProcessBase::reset();
    for (CAudioProcessBase* p : runList) p->reset();
}

// The parts let go of their consumers first, then the base class handles the links of this process
// itself.
void CAudioProcessMB::disconnectAll() {
    for (CAudioProcessBase* p : runList) p->disconnectAll();
    CAudioProcessBase::disconnectAll();
}

}  // namespace qor

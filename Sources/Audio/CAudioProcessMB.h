#pragma once
// Splits its input into frequency bands with crossover filter processes and
// runs one copy of its definition's process per band, the band count and
// crossovers following two parameters. Audio thread (bands change at the
// start of a block); owned by its container, it owns every part it makes.
#include <cstdint>

#include "Audio/CAudioProcessBase.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioParamStorage;
class CAudioProcessDefBase;
class CError;

class CAudioProcessMB : public CAudioProcessBase {
public:
    // How a band receives one of the process's input ports.
    enum PortWiring : std::uint8_t {
        kNotWired = 0,
        kPassThrough = 1,  // the process's own input port, unfiltered
        kFiltered = 2,     // through the band's low-pass (and pre) process
        kFromInput = 3,    // the process's own input port (the single band)
        kFromHighPass = 4, // the previous band's high-pass output (the last band)
    };

    // One band: per input port number, how it is wired and its filter
    // processes; and the band's own process.
    struct CBand : CCheckedObject {
        std::int32_t index = 0;
        CPoolList<std::uint8_t> wiring;  // PortWiring per port number
        CPoolList<CAudioProcessBase*> lowPass;
        CPoolList<CAudioProcessBase*> pre;
        CPoolList<CAudioProcessBase*> highPass;
        CAudioProcessBase* process = nullptr;
    };

    CAudioProcessMB();
    ~CAudioProcessMB() override;

    // What process creation makes for a definition of this kind.
    static CAudioProcessBase* create(CAudioProcessDefBase* def);

    [[nodiscard]] CError* init() override;
    void reset() override;
    void update() override;
    void processBlock() override;
    void disconnectAll() override;

    std::int32_t getBandCount() const { return bands.count; }
    const CBand* getBand(std::int32_t i) const { return bands[i]; }
    std::int32_t getRunCount() const { return runList.count; }
    CAudioProcessBase* getRunEntry(std::int32_t i) const { return runList[i]; }
    const CString& getLowPassName() const { return lowPassName; }
    const CString& getHighPassName() const { return highPassName; }
    const CString& getPreName() const { return preName; }
    const CString& getBandName() const { return bandName; }

    // The band count that `count` and the ascending crossover frequencies
    // below half of `rate` allow (at least 1); frequency i is freqs[i * stride].
    static std::int32_t computeBandCount(std::int32_t count, const double* freqs, std::int32_t freqCount,
                                         double rate, std::int32_t stride = 1);

private:
    bool isPassThrough(std::int32_t port) const;
    CAudioProcessBase* createPart(CAudioProcessDefBase* partDef, const CString& partName, std::int32_t band);
    static void destroyPart(CAudioProcessBase*& process);
    // The high-pass process of band `band` for port `port`, or null.
    CAudioProcessBase* highPassOf(std::int32_t band, std::int32_t port) const;
    // Aligns a band's ports with `flags`; `adding` selects the half of the
    // work done (ports are removed last band first, added first band first,
    // because a band reads its predecessor's high-pass output).
    void alignBandPorts(CBand* band, const CPoolList<std::uint8_t>& flags, bool last, bool adding);
    void addBandPort(CBand* band, std::int32_t port, bool last);
    void removeBandPort(CBand* band, std::int32_t port);
    void addBand(bool last);
    void removeLastBand();
    void setBandCount(std::int32_t count);
    void rebuildRunList();

public:
    CString lowPassName;
    CString highPassName;
    CString preName;
    CString bandName;
    const CAudioParamStorage* freqValues = nullptr;
    std::int32_t freqMask = 0;
    const CAudioParamStorage* countValues = nullptr;
    std::int32_t countMask = 0;
    CAudioProcessDefBase* lowPassDef = nullptr;
    CAudioProcessDefBase* highPassDef = nullptr;
    CAudioProcessDefBase* preDef = nullptr;
    CPoolList<std::int32_t> passThroughPorts;
    CPoolList<std::uint8_t> portFlags;  // 1 per input port number the process has
    CPoolList<CBand*> bands;
    CPoolList<CAudioProcessBase*> runList;
};

}  // namespace qor

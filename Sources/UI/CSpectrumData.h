#pragma once
// One analysed spectrum in storable form: the analysis header, a name and a
// channel text, and every bin's level as a 12-bit code packed two bins to
// three bytes. Kept by spectrum displays (UI thread) in parameter data,
// buffers and files; owned by whoever holds it.
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CDataSet.h"
#include "Core/CString.h"

namespace qor {

class CAudioVizDataSpectrum;

class CSpectrumData : public CDataSet {
public:
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::int32_t kMaxCode = 4095;
    static constexpr std::int32_t kDefaultFftSize = 2048;
    // Far more bins than any analysis produces; a larger count is damage.
    static constexpr std::int32_t kMaxBins = 1 << 20;
    // The range conversions use, in dB.
    static constexpr double kLowestDb = -300.0;
    static constexpr double kHighestDb = 20.0;

    CSpectrumData() = default;
    CSpectrumData(const CSpectrumData&) = default;
    CSpectrumData& operator=(const CSpectrumData&) = default;
    ~CSpectrumData() override;

    std::uint32_t getTypeId() const override { return kTypeSpectrum; }
    // The set changes only when the whole record reads; an unknown version
    // gives the default spectrum (1025 silent bins) and is no error.
    [[nodiscard]] CError* read(CInputStream& stream) override;
    [[nodiscard]] CError* write(COutputStream& stream) const override;

    // `linear`: the values are magnitudes, else levels in dB.
    void fromVizSpectrum(const CAudioVizDataSpectrum& spectrum, const CString& spectrumName,
                         const CString& channels, bool linear);
    // Fills `spectrum` with linear magnitudes.
    void toVizSpectrum(CAudioVizDataSpectrum& spectrum, CString& spectrumName, CString& channels) const;

    std::int32_t getBinCount() const { return mBinCount; }
    // Bin 0 <= bin < getBinCount().
    std::int32_t getCode(std::int32_t bin) const;
    // The code a level in dB gets in this set's range (NaN gives 0).
    std::int32_t codeOf(double levelDb) const;
    double getLowestDb() const { return mLowestDb; }
    double getHighestDb() const { return mHighestDb; }
    double getCodeStep() const { return mCodeStep; }
    const CByteBuffer& getPacked() const { return mPacked; }

    static std::int32_t packedSize(std::int32_t binCount) { return binCount * 3 / 2 + binCount % 2; }

    double sampleRate = 0.0;
    std::int32_t fftSize = 0;
    std::int32_t mode = 0;
    std::int32_t windowType = 0;
    double timeSpan = 0.0;
    CString name;
    CString channelText;

private:
    [[nodiscard]] CError* readFields(CInputStream& stream);
    void setDefault();
    void setRange(double lowestDb, double highestDb);
    void setCode(std::int32_t bin, std::int32_t code);

    double mLowestDb = kLowestDb;
    double mHighestDb = kHighestDb;
    double mCodeScale = kMaxCode / (kHighestDb - kLowestDb);
    double mCodeStep = (kHighestDb - kLowestDb) / kMaxCode;
    CByteBuffer mPacked;
    std::int32_t mBinCount = 0;
};

}  // namespace qor

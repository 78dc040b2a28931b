/*
 * Turns CSV tables and spectrum files into the serialised bytes of a CSpectrumData, and writes a
 * spectrum record out as such a file. The CSV reader builds a CAudioVizDataSpectrum from the rows
 * and serialises it through CSpectrumData, as the writer does. The file reader checks the declared
 * size, unpacks the block and loads it once as a trial. Two thin wrappers store the resulting
 * bytes in a parameter, and only after the reader has succeeded.
 */
#include "UI/SpectrumFiles.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioVizData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CFileWriter.h"
#include "Core/CInputStream.h"
#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Core/QorMath.h"
#include "Other/CCSVTable.h"
#include "UI/CSpectrumData.h"
#include "UI/CUIParam.h"

namespace qor {

namespace {

// Taken when neither the parameter row nor the listed frequencies give a usable rate.
constexpr double kDefaultSampleRate = 48000.0;

// The largest written data set: header, two strings of the longest length,
// the codes of the most bins and the range.
constexpr std::int64_t kMaxSpectrumBytes =
    4 + 8 + 4 + 4 + 8 + 2 * (4 + CInputStream::kMaxStringBytes) + 4 +
    (static_cast<std::int64_t>(CSpectrumData::kMaxBins) * 3 / 2 + 1) + 4 + 8 + 8;

CString errorContextName(CObject* context) { return context ? context->getFullName() : CString::empty; }

// A cell past the end of a short row counts as empty, so rows of one or two cells can be tested
// for cells 2 and 3.
bool cellIsEmpty(const CStringList& row, std::int32_t index) {
    return index >= row.count() || row.item(index)->isEmpty();
}

bool readNumber(const CStringList& row, std::int32_t index, double& value) {
    if (index >= row.count()) return false;
    bool ok = false;
    value = row.item(index)->toDouble(0.0, &ok);
    return ok;
}

double numberOr0(const CStringList& row, std::int32_t index) {
    double value = 0.0;
    return readNumber(row, index, value) ? value : 0.0;
}

// Settings of the parameter row. The zeros remain when the table has no such row;
// readSpectrumCSVBytes then replaces the sample rate and the FFT size.
struct CSVParams {
    double sampleRate = 0.0;
    std::int32_t fftSize = 0;
    std::int32_t mode = 0;
    double timeSpan = 0.0;
    std::int32_t windowType = 0;
    CString name;
};

void readParamRow(const CStringList& row, CSVParams& params) {
    // Rows of up to six cells start with the sample rate, longer ones have two cells before it.
    // The caller passes at least five cells, so the last required index exists: five cells give
    // first = 0 and read cells 0 to 4, seven give first = 2 and read cells 2 to 6.
    const std::int32_t first = row.count() <= 6 ? 0 : 2;
    params.sampleRate = numberOr0(row, first);
    params.fftSize = row.item(first + 1)->toInt(0);
    params.mode = row.item(first + 2)->toInt(0);
    params.timeSpan = numberOr0(row, first + 3);
    params.windowType = row.item(first + 4)->toInt(0);
    if (first + 5 < row.count()) params.name = *row.item(first + 5);
}

}  // namespace

CError* readSpectrumCSVBytes(CObject* context, const CString& path, CByteBuffer& bytes) {
    CCSVTable table;
    if (CError* err = table.load(path)) return CError::add(err, QOR_ERR_LOC, errorContextName(context));

    CPoolList<double> values;
    double highestHz = 0.0;
    CSVParams params;
    for (std::int32_t r = 0; r < table.rowCount(); ++r) {
        const CStringList& row = *table.row(r);
        // With cells 2 and 3 empty the row holds a level, alone in cell 0 or in cell 1 after its
        // frequency: "1000,-20" is -20 at 1000 Hz. A caption fails readNumber and is skipped.
        if (cellIsEmpty(row, 2) && cellIsEmpty(row, 3)) {
            const bool levelSecond = !cellIsEmpty(row, 1);
            double level = 0.0;
            if (!readNumber(row, levelSecond ? 1 : 0, level)) continue;
            // Tested before the append, so the list never grows past kMaxBins.
            if (values.count >= CSpectrumData::kMaxBins) {
                return CError::add(nullptr, QOR_ERR_LOC, errorContextName(context),
                                   "@qorstr_CSpectrum_readFromCSVFile_LongFile The CSV file has more than %1 values.",
                                   CString::fromInt(CSpectrumData::kMaxBins));
            }
            // Levels come in decibels; the record holds linear magnitudes.
            values.append(std::exp(level * kNeperPerDbUlpBelow));
            double hz = 0.0;
            if (levelSecond && readNumber(row, 0, hz) && hz > highestHz) highestHz = hz;
        } else if (row.count() >= 5) {
            // A later parameter row overwrites the settings of an earlier one, except that the
            // name stays when the later row has no cell for it.
            readParamRow(row, params);
        }
    }
    const std::int32_t n = values.count;
    if (n < kSpectrumCSVMinValues) {
        return CError::add(nullptr, QOR_ERR_LOC, errorContextName(context),
                           "@qorstr_CSpectrum_readFromCSVFile_ShortFile The CSV file is too short.");
    }

    // A rate that no stored spectrum may carry counts as none given.
    double sampleRate = params.sampleRate;
    // Written as a negated comparison so that NaN is caught as well. Bins are taken as rate / (2n)
    // apart, which puts the last one at (n - 1) · rate / (2n); solved for the rate, 1025 values up
    // to 24000 Hz give 2 · 24000 · 1025 / 1024 = 48046.875. The minimum count above keeps n - 1
    // from being zero.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) {
        // The last of the n values then lies at the largest listed frequency.
        sampleRate = 2.0 * highestHz * n / (n - 1);
        // Without listed frequencies highestHz is 0 and so is the estimate, which leads here.
        if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) sampleRate = kDefaultSampleRate;
    }

    CAudioVizDataSpectrum record;
    record.sampleRate = sampleRate;
    record.fftSize = params.fftSize > 0 ? params.fftSize : CSpectrumData::kDefaultFftSize;
    record.mode = params.mode;
    record.timeSpan = params.timeSpan;
    record.windowType = params.windowType;
    // The count is set first, so that getValues has room for the n doubles copied next.
    record.setValueCount(n);
    std::memcpy(record.getValues(), values.array.data, static_cast<std::size_t>(n) * sizeof(double));

    CSpectrumData set;
    set.fromVizSpectrum(record, CString::empty, params.name, true);
    if (CError* err = set.saveToBuffer(bytes)) return CError::add(err, QOR_ERR_LOC, errorContextName(context));
    return nullptr;
}

CError* readFromCSVFile(CObject* context, const CString& path, CUIParam* param, std::int32_t element) {
    CByteBuffer bytes;
    if (CError* err = readSpectrumCSVBytes(context, path, bytes)) return CError::add(err, QOR_ERR_LOC);
    param->setRawValue(element, 0, bytes);
    return nullptr;
}

CError* readSpectrumFileBytes(CObject* context, const CString& path, CByteBuffer& bytes) {
    CFileReader file;
    if (CError* err = file.open(path)) return CError::add(err, QOR_ERR_LOC, errorContextName(context));
    // The declared size is checked before the block reader sizes its storage.
    std::uint32_t tag = 0;
    // These two words are read only to learn the size; the tag is left to readCompressedData,
    // which is given the expected one.
    std::uint32_t size = 0;
    if (CError* err = file.readUInt32(tag)) return CError::add(err, QOR_ERR_LOC, errorContextName(context));
    if (CError* err = file.readUInt32(size)) return CError::add(err, QOR_ERR_LOC, errorContextName(context));
    if (size > kMaxSpectrumBytes) {
        return CError::add(
            nullptr, QOR_ERR_LOC, errorContextName(context),
            "@qorstr_CSpectrum_readSpectrumFile_TooLarge The spectrum file declares %1 bytes; a spectrum "
            "has at most %2.",
            CString::fromInt64(size), CString::fromInt64(kMaxSpectrumBytes));
    }
    // Back to the start, because the block reader reads the tag and size itself.
    if (CError* err = file.setPosition(0)) return CError::add(err, QOR_ERR_LOC, errorContextName(context));
    CByteBuffer content;
    if (CError* err = file.readCompressedData(content, kSpectrumFileTag))
        return CError::add(err, QOR_ERR_LOC, errorContextName(context));
    // A parameter item is loaded whenever a view shows it; damage stops here.
    CSpectrumData set;
    // The loaded set is thrown away; only whether the load succeeds matters.
    if (CError* err = set.loadFromMemory(content)) return CError::add(err, QOR_ERR_LOC, errorContextName(context));
    // Handed over after the last check, so an error leaves the caller's buffer as it was.
    bytes = std::move(content);
    return nullptr;
}

CError* readSpectrumFile(CObject* context, const CString& path, CUIParam* param, std::int32_t element) {
    CByteBuffer bytes;
    if (CError* err = readSpectrumFileBytes(context, path, bytes)) return CError::add(err, QOR_ERR_LOC);
    param->setRawValue(element, 0, bytes);
    return nullptr;
}

CError* writeSpectrumFile(CObject* context, const CAudioVizDataSpectrum* spectrum, const CString& firstName,
                          const CString& secondName, const CString& path) {
    // An empty slot would give a file that no reader takes back.
    if (!spectrum || spectrum->getValueCount() <= 0 || spectrum->fftSize <= 0 || !(spectrum->sampleRate > 0.0) ||
        !std::isfinite(spectrum->sampleRate)) {
        return CError::add(nullptr, QOR_ERR_LOC, errorContextName(context),
                           "@qorstr_CSpectrum_writeSpectrumFile_NoSpectrumData No spectrum to write.");
    }
    CSpectrumData set;
    set.fromVizSpectrum(*spectrum, firstName, secondName, true);
    CByteBuffer bytes;
    if (CError* err = set.saveToBuffer(bytes)) return CError::add(err, QOR_ERR_LOC, errorContextName(context));
    CFileWriter file;
    // The file is opened only once the data is serialised, so a failure up to there does not touch
    // an existing file.
    if (CError* err = file.open(path, false)) return CError::add(err, QOR_ERR_LOC, errorContextName(context));
    if (CError* err = file.writeCompressedData(bytes, kSpectrumFileTag))
        return CError::add(err, QOR_ERR_LOC, errorContextName(context));
    return nullptr;
}

}  // namespace qor

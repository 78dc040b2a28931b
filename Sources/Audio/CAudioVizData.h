#pragma once
// One packet of display data from an audio module to the editor (a meter
// reading, a spectrum frame, a text item, a vector-scope image) with its
// stream form and its frame. Filled by one thread (its module's audio
// thread), then owned by the collector's queue or an export slot and never
// changed again; `refCount` changes only under the lock of the export slot
// that holds the record. Pool objects.
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"

namespace qor {

class CAudioVizValueRecycler;
class CError;
class CInputStream;
class COutputStream;

class CAudioVizData : public CCheckedObject {
public:
    enum Kind : std::int32_t {
        kMeter = 0,
        kInfo = 1,
        kPlain = 2,
        kSpectrum = 3,
        kVScope = 4,
    };

    // A plain record (kind 2): the base fields alone.
    CAudioVizData() : CAudioVizData(kPlain) {}
    CAudioVizData(const CAudioVizData&) = delete;
    CAudioVizData& operator=(const CAudioVizData&) = delete;
    virtual ~CAudioVizData() = default;

    // The body: the base fields, then the kind's. The first failing write
    // or read ends it. A reader refuses negative counts and counts whose
    // bytes exceed what a positioned stream has left before it sizes
    // anything.
    [[nodiscard]] virtual CError* write(COutputStream& stream) const;
    [[nodiscard]] virtual CError* read(CInputStream& stream);

    // One framed record: i32 kind, i32 body length, body. A known kind reads
    // its body inside the frame (reading past it is an error, bytes it
    // leaves are skipped); other kinds are skipped by length and give null.
    // On success the record `record` held is deleted and replaced; on
    // failure `record` is unchanged.
    [[nodiscard]] static CError* readRecord(CInputStream& stream, CAudioVizData*& record);
    [[nodiscard]] static CError* writeRecord(COutputStream& stream, const CAudioVizData& record);

    // A full copy of kinds 0, 1, 3 and 4 (a spectrum copy takes its storage
    // from the same recycler); of any other kind a plain record with the
    // base fields. The copy has one reference.
    static CAudioVizData* clone(const CAudioVizData& record);

    // Shared holders (export slot entries and their readers), under the
    // slot's data lock: true when this was the last reference and the
    // caller deletes the record, else one reference fewer.
    void addReference() { ++refCount; }
    bool dropReference() {
        if (refCount < 2) return true;
        --refCount;
        return false;
    }

    std::int32_t kind;
    std::int32_t channel = 0;
    std::int32_t group = 0;    // channel group; selects the export slot (0..7)
    std::int32_t element = 0;
    double time = 0.0;          // stream seconds of the centre of the analysed frame
    std::int32_t exportSlot = -1;
    std::int32_t refCount = 1;  // not streamed

protected:
    explicit CAudioVizData(std::int32_t recordKind) : kind(recordKind) {}
    void copyBaseFrom(const CAudioVizData& other);
};

// Kind 0: a meter reading (linear values).
class CAudioVizDataMeter : public CAudioVizData {
public:
    CAudioVizDataMeter() : CAudioVizData(kMeter) {}
    [[nodiscard]] CError* write(COutputStream& stream) const override;
    [[nodiscard]] CError* read(CInputStream& stream) override;

    double level = 0.0;  // smoothed
    double peak = 0.0;   // held
};

// Kind 1: a text item.
class CAudioVizDataInfo : public CAudioVizData {
public:
    CAudioVizDataInfo() : CAudioVizData(kInfo) {}
    [[nodiscard]] CError* write(COutputStream& stream) const override;
    [[nodiscard]] CError* read(CInputStream& stream) override;

    CString text;
    std::int32_t value = 0;
};

// Kind 3: the magnitudes of bins 0..N/2 of one analysis channel.
class CAudioVizDataSpectrum : public CAudioVizData {
public:
    static constexpr std::int32_t kInlineValues = 8;

    // With a recycler, value arrays beyond the pool's classes come from it
    // and go back to it (the record holds a reference).
    explicit CAudioVizDataSpectrum(CAudioVizValueRecycler* recycler = nullptr);
    ~CAudioVizDataSpectrum() override;
    [[nodiscard]] CError* write(COutputStream& stream) const override;
    [[nodiscard]] CError* read(CInputStream& stream) override;

    // Replaces the value storage by room for `count` values (inline up to
    // 8; a negative count is 0); the caller fills them.
    void setValueCount(std::int32_t count);
    std::int32_t getValueCount() const { return mValueCount; }
    double* getValues() { return mValues; }
    const double* getValues() const { return mValues; }
    CAudioVizValueRecycler* getRecycler() const { return mRecycler; }

    double sampleRate = 0.0;
    std::int32_t fftSize = 0;     // N
    std::int32_t mode = 0;        // accumulation mode
    double timeSpan = 0.0;        // seconds: accumulated (modes 1, 2) or averaging time constant
    std::int32_t windowType = 0;

private:
    void freeValues();

    std::int32_t mValueCount = 0;
    double* mValues = mInlineValues;
    double mInlineValues[kInlineValues] = {};
    CAudioVizValueRecycler* mRecycler;
};

// Kind 4: square grids of raw 4-byte cells, stored one after the other.
class CAudioVizDataVScope : public CAudioVizData {
public:
    static constexpr std::int32_t kInlineCells = 16;

    CAudioVizDataVScope() : CAudioVizData(kVScope) {}
    ~CAudioVizDataVScope() override;
    [[nodiscard]] CError* write(COutputStream& stream) const override;
    [[nodiscard]] CError* read(CInputStream& stream) override;

    // Offsets and cell pointers follow `gridSizes`; with `reallocate` the
    // cells are replaced by zeroed room for all grids. Without it the cells
    // must cover the grids (the reader checks that they do).
    void rebuildLayout(bool reallocate);

    std::int32_t getCellCount() const { return mCellCount; }
    std::uint32_t* getCells() { return mCells; }
    const std::uint32_t* getCells() const { return mCells; }
    std::int32_t getGridCount() const { return mGridOffsets.count; }
    // First cell of grid j (offset Σ k_i² over the grids before it).
    std::int32_t getGridOffset(std::int32_t j) const { return mGridOffsets[j]; }
    std::uint32_t* getGrid(std::int32_t j) { return mGridCells[j]; }

    // Side length of each grid.
    CPoolList<std::int32_t> gridSizes;

private:
    friend class CAudioVizData;
    // Room for `count` cells, contents left as they come.
    void setCellCount(std::int32_t count);

    std::int32_t mCellCount = 0;
    std::uint32_t* mCells = mInlineCells;
    std::uint32_t mInlineCells[kInlineCells] = {};
    CPoolList<std::int32_t> mGridOffsets;
    CPoolList<std::uint32_t*> mGridCells;
};

}  // namespace qor

#pragma once
// "ui:filter-response": the magnitude responses of the audio side's filters,
// computed on the editor side for the response graph. Spline filters (one
// points parameter each) come first, then the parameter-driven filters, one
// per element of the generator parameters. Each filter's stages come from a
// filter generator and are evaluated over a logarithmic grid of angular
// frequencies omega0 * r^p, lazily: a change marks the filters it can affect
// and emits "update"; a getter recomputes what is marked. Sections use a
// cached table of the grid's cosines and sines; direct-form stages are split
// into chunks that the calling thread and worker-pool threads take in turn.
// Band levels of level-meter listeners weight the filters' responses.
// UI thread only, apart from the chunk workers of one evaluation.
#include <cstdint>

#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Core/CObject.h"
#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"
#include "Core/CTarget.h"
#include "Core/CWorkerThreadPool.h"
#include "Platform/UnfairLock.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CWindowSharedData.h"

namespace qor {

class CUIParam;
struct CFilterStage;

class CFilterResponse : public CObject, public CUIParamUpdateHandler, public CLevelMeterListenerOwner {
public:
    // The rate curves are computed for while the monitor knows none.
    static constexpr double kFallbackSampleRate = 44100.0;
    // Weights from here up show the plain response.
    static constexpr double kFullWeight = 0.99;

    // Chunks of one direct-form evaluation.
    static constexpr std::int32_t kFIRChunkCount = 32;
    // Threads of one direct-form evaluation, the caller included.
    static constexpr std::int32_t kMaxFIRThreads = 9;
    // Lowest power a stage gives (-2000 dB), so no curve reaches -inf.
    static constexpr double kPowerFloor = 1e-200;

    // Cosines and sines of one grid, reused while the grid stays the same.
    struct CTrigTable {
        CPoolArray<double> cosW;
        CPoolArray<double> sinW;
        CPoolArray<double> cos2W;
        CPoolArray<double> sin2W;
        std::int32_t pointCount = 0;
        double firstFrequency = 0.0;  // radians per sample
        double ratio = 0.0;
    };

    // One direct-form evaluation, shared by the caller and its workers. Only
    // the next-chunk counter changes while they run; each chunk writes its
    // own points of the two outputs.
    struct CFIRJob {
        os_unfair_lock lock;  // guards nextChunk
        std::int32_t chunkCount = kFIRChunkCount;
        std::int32_t nextChunk = 0;
        const double* coefficients = nullptr;
        std::int32_t coefficientCount = 0;
        double* power = nullptr;
        double* dB = nullptr;
        double firstFrequency = 0.0;
        double ratio = 0.0;
        std::int32_t pointCount = 0;
        bool first = false;
    };

    // A worker's share of a job: chunks until none is left.
    class CFIRThread : public CWorkerThread {
    public:
        explicit CFIRThread(CFIRJob* job) : mJob(job) {}
        [[nodiscard]] CError* run() override;

    private:
        CFIRJob* mJob;
    };

    // One filter's curves; pool block owned by the record list.
    struct CFilterRecord : CCheckedObject {
        bool dirty = true;           // power and dB are stale
        bool weightChanged = false;  // the weighted dB is stale
        double lastLevelTime = 0.0;  // of the last level update taken
        double levelStamp = 0.0;     // window time when it came
        double weight = 1.0;
        CPoolList<double> power;       // |H|^2 per grid point
        CPoolList<double> dB;          // 10 log10 |H|^2
        CPoolList<double> weightedDb;  // 20 log10(|H| w + 1 - w), only while w < 0.99
    };

    CFilterResponse() = default;
    ~CFilterResponse() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* init() override;
    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] virtual CError* onSampleRateChange();

    // ---- the update-handler part ----
    void onUIParamRegistered(CUIParam* param) override;
    void onUIParamActivated(CUIParam* param) override;
    void onUIParamDeactivated(CUIParam* param) override;
    [[nodiscard]] CError* onUIParamChanged(CUIParam* param, std::int32_t firstElement,
                                           std::int32_t elementCount) override;

    // ---- the level-listener part ----
    // Raw linear band values: 0 shows a filter flat, 1 fully.
    bool isRawData() override { return true; }
    void onBandValue(std::int32_t listener, std::int32_t band, double time) override;

    // ---- for the graph; arrays stay the calculator's until its next call.
    // Virtual so that a graph can be shown curves it did not compute. ----
    virtual std::int32_t getFilterCount() const { return mRecords.count; }
    // `lowest` > 0 and `highest` > `lowest`, in Hz; `points` per curve.
    virtual void setGrid(std::int32_t points, double lowest, double highest);
    // The filter's dB values, or null (no such filter, or no points).
    virtual const CPoolList<double>* getFilterResponse(std::int32_t filter);
    // The level-weighted dB values while the filter's level is fresh and
    // below full weight, else as getFilterResponse; null when not fresh.
    virtual const CPoolList<double>* getWeightedResponse(std::int32_t filter);
    // The filters in series (sum of dB), optionally without the last one;
    // null without filters.
    virtual const CPoolList<double>* getSumResponse(bool withoutLast);
    virtual void invalidateSum() { mSumDirty = true; }
    // Full weight, and a level stamp that goes stale as the window's time moves on.
    virtual void resetFilterWeight(std::int32_t filter);
    // Marks every curve and emits "update".
    void invalidateAll();
    // The weighted dB of a computed record, whatever its freshness.
    void computeWeightedResponse(std::int32_t filter);

    std::int32_t getPointCount() const { return mPointCount; }
    std::int32_t getSplineCount() const { return mSplineNames.count(); }
    const CFilterRecord* getRecord(std::int32_t filter) const {
        return filter >= 0 && filter < mRecords.count ? mRecords[filter] : nullptr;
    }

    // Stores (first) or multiplies into power[] the stage's |H|^2 at the n
    // points omega0 * r^p, and stores or adds its dB. Allpass chains go by
    // their kernel's layout, whatever their counts. Sections use the
    // calculator's trig table (n >= 2) or direct cosines (n = 1); a stage
    // that is neither a section nor a direct form is skipped. A null
    // calculator evaluates sections without caching the table.
    static void addStageResponse(CFilterResponse* calculator, const CFilterStage& stage, double* power, double* dB,
                                 std::int32_t n, bool first, double omega0, double ratio);
    // Brings the table to the grid (n, omega0, ratio).
    static void updateTrigTable(CTrigTable& table, std::int32_t n, double omega0, double ratio);
    // Takes the next chunk and evaluates it; false when none was left.
    static bool runFIRChunk(CFIRJob& job);
    // Threads (caller included) for a direct-form stage on `processors`
    // online processors: ceil(0.37 x processors), at most 9.
    static std::int32_t firThreadCount(std::int32_t processors);
    // Test seam: the processor count direct-form stages plan with; 0 goes
    // back to the online processors.
    static void setProcessorCountOverride(std::int32_t processors);
    static std::int32_t getProcessorCount();

    const CTrigTable& getTrigTable() const { return mTrigTable; }

private:
    void updateFilterCount();
    void resizeFilterRecords(std::int32_t count);
    void computeFilterResponse(std::int32_t filter);
    // Recomputes a dirty record for a getter.
    void refresh(CFilterRecord& record, std::int32_t filter);
    void emitUpdate();
    // The first component of element `element` of the ui-param's current group.
    static double valueOf(CUIParam* param, std::int32_t element);
    double currentTime();

    // A chain of first-order allpass sections, or a half-band stage of two
    // such branches in z^2 (list A, list B).
    static void addAllpassResponse(const CFilterStage& stage, bool halfBand, double* power, double* dB,
                                   std::int32_t n, bool first, double omega0, double ratio);
    static void addDirectFormResponse(CFilterResponse* calculator, const CFilterStage& stage, double* power, double* dB,
                                      std::int32_t n, bool first, double omega0, double ratio);

    std::int32_t mDefaultFilterCount = 1;
    bool mSumDirty = true;
    CUIParam* mFilterCountParam = nullptr;
    COrderedMap<CString, std::int32_t> mParamIndex;  // genname -> generator parameter
    CPoolList<CFilterRecord*> mRecords;              // owned; spline filters first
    CUIParam* mFilterTypeParam = nullptr;
    CTarget<CAudioFilterGenArray*> mGenArray;
    CTarget<CAudioFilterGenArray*> mGenArrayPoints;
    double mInactiveTimeout = 0.0;
    CPoolList<bool> mSplineFlags;
    double mHighest = 1.0;
    double mLowest = 0.1;
    CPoolList<CUIParam*> mGenParams;  // the tree owns them
    std::int32_t mPointCount = 0;
    CStringList mSplineNames;
    CTarget<CSampleRateMonitor*> mSampleRateMonitor;
    CPoolList<double> mSum;
    CTarget<CWindowSharedData*> mWindowSharedData;
    CPoolList<double> mValues;  // of the filter being generated
    CTrigTable mTrigTable;
};

}  // namespace qor

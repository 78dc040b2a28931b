/*
 * Turns generated filter stages into dB curves for the response graph and keeps them current.
 * Changes to parameters, sample rate or grid only set flags on the records and emit "update"; the
 * getters then go through refresh(), where computeFilterResponse() has a generator build a program
 * and addStageResponse() multiplies its stages into the record's curve. onBandValue() touches
 * weights only, so a new level rebuilds a weighted curve without evaluating the stages again.
 * setGrid() has to be called before curves appear, as the point count starts at zero. Spline
 * filters hold the lowest record indices, and the mapping from elements and bands to records
 * depends on that.
 */
#include "UI/CFilterResponse.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "Audio/CAudioParamStorage.h"
#include "Audio/Filters/CAudioFilterGen.h"
#include "Audio/Filters/CAudioFilterGenArray.h"
#include "Audio/Filters/CFilterGenParams.h"
#include "Audio/Filters/CFilterProgram.h"
#include "Audio/Filters/CFilterStage.h"
#include "Audio/ZOLMA/CZOLMAFilterWorkspace.h"
#include "Core/Application.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"
#include "UI/CSampleRateMonitor.h"
#include "UI/CUIParam.h"
#include "UI/CWindowSharedData.h"

namespace qor {

namespace {

// 10 log10 x = this x ln x.
constexpr double kTenLog10E = 4.3429448190325175;
// 20 log10 x = this x ln x.
constexpr double kTwentyLog10E = 8.685889638065035;
// More parameter-driven filters than any parameter holds elements.
constexpr double kMaxFilterCount = 1 << 20;

// Gives no value to added elements, so callers here write the whole list after resizing it.
void resizeList(CPoolList<double>& list, std::int32_t count) {
    list.array.ensure(list.count, count);
    list.count = count;
}

void fill(CPoolList<double>& list, double value) {
    for (double& x : list) x = value;
}

std::int32_t sProcessorOverride = 0;

// Stages in series multiply in power and add in dB, so both forms are kept in step. P must be
// above zero for the logarithm, which is why callers clamp it to kPowerFloor. P = 0.25 gives
// 4.3429 x ln 0.25 = -6.02 dB.
void storePoint(double* power, double* dB, std::int32_t p, double P, bool first) {
    if (first) {
        power[p] = P;
        dB[p] = kTenLog10E * std::log(P);
    } else {
        power[p] *= P;
        dB[p] += kTenLog10E * std::log(P);
    }
}

// |sum b_k e^{jk omega}|^2 by the recurrence z_{k+1} = 2 cos omega z_k - z_{k-1}:
// one cosine and one sine per point, whatever the length.
double directFormPower(const double* b, std::int32_t m, double omega) {
    // The sum uses e^{+jk omega} where the filter has e^{-jk omega}; for real taps that is only
    // the conjugate, with the same magnitude. For b = {1, 1} at omega = pi/2 the loop adds 1 and
    // j, which gives a power of 2.
    const double c = std::cos(omega);
    const double s = std::sin(omega);
    const double twoC = 2.0 * c;
    double hr = 0.0;
    double hi = 0.0;
    // z = z_k, zp = z_{k-1}
    double zr = 1.0;
    double zi = 0.0;
    double zpr = c;
    double zpi = -s;
    std::int32_t k = 0;
    // The loop takes taps in pairs, so an odd count spends b[0] here and starts at k = 1 with z_1
    // and z_0.
    if (m & 1) {
        hr = b[0];
        zpr = 1.0;
        zpi = 0.0;
        zr = c;
        zi = s;
        k = 1;
    }
    for (; k < m; k += 2) {
        const double z1r = twoC * zr - zpr;
        const double z1i = twoC * zi - zpi;
        hr += b[k] * zr + b[k + 1] * z1r;
        hi += b[k] * zi + b[k + 1] * z1i;
        zpr = z1r;
        zpi = z1i;
        // zr and zi still hold z_k here, because only the z_{k-1} pair has been overwritten. That
        // makes this z_{k+2}, as the next pair needs.
        zr = twoC * z1r - zr;
        zi = twoC * z1i - zi;
    }
    return std::max(hr * hr + hi * hi, CFilterResponse::kPowerFloor);
}

// Sections (c + z^-1) / (1 + c z^-1) in series at z = e^{j omega}.
std::complex<double> allpassChainResponse(const double* c, std::int32_t count, double omega) {
    const std::complex<double> zInv = std::polar(1.0, -omega);
    std::complex<double> h = 1.0;
    // With real c each factor has magnitude 1, so the chain changes phase only. An empty chain
    // returns 1.
    for (std::int32_t j = 0; j < count; ++j) h *= (c[j] + zInv) / (1.0 + c[j] * zInv);
    return h;
}

}  // namespace

CFilterResponse::~CFilterResponse() {
    mGenArray.unbind();
    mGenArrayPoints.unbind();
    mSampleRateMonitor.unbind();
    mWindowSharedData.unbind();
    // The list holds plain pointers and the records belong to this object, so they are deleted one
    // by one before the list is cleared.
    for (CFilterRecord* record : mRecords) delete record;
    mRecords.clear();
}

CObject* CFilterResponse::create() { return new CFilterResponse; }

void CFilterResponse::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    // The event name has to match the one init() passes to mSampleRateMonitor.listen().
    QOR_EVENT_HANDLER(table, "sample-rate-change", CFilterResponse, onSampleRateChange);
}

CError* CFilterResponse::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mWindowSharedData.bind(this, "ui.window-shared-data");
    mWindowSharedData.setRequired(true);
    mSampleRateMonitor.bind(this, CString::empty, CString::empty, nullptr, "sample-rate-monitor");
    mSampleRateMonitor.setRequired(true);
    mSampleRateMonitor.listen("update", "sample-rate-change");
    mGenArray.bind(this, CString::empty, CString::empty, nullptr, "gen-array");
    mGenArray.setRequired(true);
    mGenArrayPoints.bind(this, CString::empty, CString::empty, nullptr, "gen-array-points");
    mInactiveTimeout = getAttrDouble("inactive-timeout");
    const std::int32_t count = getAttrInt("filter-count");
    // A missing or small attribute still gives one parameter-driven filter, the count used until
    // an active count parameter supplies another.
    mDefaultFilterCount = count < 2 ? 1 : count;
    mHighest = 1.0;
    mLowest = 0.1;
    mSumDirty = true;
    // Zero points keeps computeFilterResponse() at empty curves until setGrid() is called.
    mPointCount = 0;
    getAttrString("spline-filters").split(mSplineNames, ' ', true, true);
    // Spline filters are known from the attribute alone, so their records can exist before a
    // parameter registers. Without them the first registration creates the records.
    if (mSplineNames.count() > 0) updateFilterCount();
    return nullptr;
}

CError* CFilterResponse::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = CLevelMeterListenerOwner::init(*this)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// The rate feeds both the generator and the conversion from Hz to radians per sample, so no curve
// survives a change.
CError* CFilterResponse::onSampleRateChange() {
    invalidateAll();
    return nullptr;
}

void CFilterResponse::invalidateAll() {
    // Flags are set before the event goes out, so a listener that fetches curves while handling it
    // gets recomputed ones.
    mSumDirty = true;
    for (CFilterRecord* record : mRecords) record->dirty = true;
    emitUpdate();
}

void CFilterResponse::emitUpdate() {
    // The callers have no way to pass an error on, so it is printed and destroyed here.
    if (CError* error = emitEvent("update", false))
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
}

double CFilterResponse::valueOf(CUIParam* param, std::int32_t element) { return param->getValues(element, -1)[0]; }

double CFilterResponse::currentTime() {
    // Without the window's clock every level counts as just arrived.
    CWindowSharedData* shared = mWindowSharedData.get();
    return shared ? shared->uiTime : 0.0;
}

// ---- ui-params ----

void CFilterResponse::onUIParamRegistered(CUIParam* param) {
    const CString name = param->getShortName();
    if (name == "filter-count-param") {
        mFilterCountParam = param;
    } else if (name == "filter-type-param") {
        mFilterTypeParam = param;
    } else {
        const CString genName = param->getAttrString("genname");
        if (!genName.isEmpty()) {
            // The index is the order of registration. It ties mGenParams, mSplineFlags and
            // mParamIndex together, and generators later find a value in mValues by the same
            // index.
            const std::int32_t j = mGenParams.count;
            const bool spline = param->getAttrBool("is-spline");
            mGenParams.append(param);
            mSplineFlags.append(spline);
            mParamIndex.findOrInsert(genName)->value = j;
            const std::int32_t s = mSplineNames.count();
            // Spline parameters have to take the first indices, because onUIParamChanged() uses a
            // spline parameter's index as its record index. With two spline names, indices 0 and 1
            // must be splines and 2 onwards must not. A breach is only reported; the parameter
            // stays registered.
            if (spline ? j >= s : j < s) {
                CConsole::printLineAbout(getFullName(), "Invalid filter '%s' precedence.",
                                         genName.narrowCopy().c_str());
            }
        }
    }
    updateFilterCount();
}

// Activation matters because a single inactive generator parameter brings the filter count to
// zero.
void CFilterResponse::onUIParamActivated(CUIParam* /*param*/) { updateFilterCount(); }

void CFilterResponse::onUIParamDeactivated(CUIParam* /*param*/) { updateFilterCount(); }

CError* CFilterResponse::onUIParamChanged(CUIParam* param, std::int32_t firstElement, std::int32_t elementCount) {
    if (!param) return nullptr;
    if (param == mFilterCountParam) {
        updateFilterCount();
        return nullptr;
    }
    const std::int32_t s = mSplineNames.count();
    const std::int32_t r = mRecords.count;
    if (param != mFilterTypeParam) {
        const std::int32_t j = mGenParams.indexOf(param);
        if (j < 0) return nullptr;
        // The elements of a spline parameter are the points of one curve, so whichever of them
        // changed, one record is marked.
        if (mSplineFlags[j]) {
            if (j < r) mRecords[j]->dirty = true;
            mSumDirty = true;
            emitUpdate();
            return nullptr;
        }
    }
    std::int64_t from = s;
    std::int64_t to = r;
    // An element count of 0 means all elements. Otherwise element e belongs to record s + e, cut
    // to the existing records: with s = 2, r = 10, first element 3 and count 2, records 5 and 6
    // are marked. The 64-bit sums cannot overflow on large arguments.
    if (elementCount != 0) {
        from = std::max<std::int64_t>(std::int64_t{s} + firstElement, s);
        to = std::min<std::int64_t>(std::int64_t{s} + firstElement + elementCount, r);
    }
    for (std::int64_t i = from; i < to; ++i) mRecords[static_cast<std::int32_t>(i)]->dirty = true;
    mSumDirty = true;
    emitUpdate();
    return nullptr;
}

void CFilterResponse::updateFilterCount() {
    // Priority runs from the attribute's default, through an active count parameter with a current
    // group, to the activity check below, which overrides both.
    std::int32_t n = mDefaultFilterCount;
    if (mFilterCountParam && mFilterCountParam->checkActive() && mFilterCountParam->getCurrentGroup() >= 0) {
        // A count below zero leaves the spline filters alone.
        const double v = valueOf(mFilterCountParam, 0);
        // The limit is applied before rounding so that a huge value stays within the integer
        // range. NaN fails the comparison and counts as 0.
        n = v > 0.0 ? CUIParam::roundedInt(std::min(v, kMaxFilterCount)) : 0;
    }
    std::int32_t count = mSplineNames.count() + n;
    for (CUIParam* param : mGenParams) {
        if (!param->checkActive()) {
            // Stages are generated from the values of all generator parameters together, so one
            // inactive parameter removes every filter, splines included.
            count = 0;
            break;
        }
    }
    // An unchanged count ends here without an event, which keeps repeated registrations and
    // activations quiet.
    if (count == mRecords.count) return;
    resizeFilterRecords(count);
    mSumDirty = true;
    emitUpdate();
}

void CFilterResponse::resizeFilterRecords(std::int32_t count) {
    while (mRecords.count > count) delete mRecords[--mRecords.count];
    // Growing and shrinking both happen at the end of the list, so remaining filters keep their
    // index and their curves. A new record starts out dirty and is computed when first asked for.
    while (mRecords.count < count) {
        auto* record = new CFilterRecord;
        if (!record) break;  // no memory: fewer filters
        mRecords.append(record);
    }
}

// ---- curves ----

void CFilterResponse::setGrid(std::int32_t points, double lowest, double highest) {
    // Setting the same grid again neither marks curves nor emits an event, so a graph can call
    // this freely.
    if (points == mPointCount && lowest == mLowest && highest == mHighest) return;
    mPointCount = points;
    mLowest = lowest;
    mHighest = highest;
    invalidateAll();
}

void CFilterResponse::computeFilterResponse(std::int32_t filter) {
    CFilterRecord& record = *mRecords[filter];
    // Empty lists are the sign for "no curve": the getters return null for them.
    const auto empty = [&record] {
        record.power.clear();
        record.dB.clear();
    };
    if (mPointCount <= 0) {
        empty();
        return;
    }
    const std::int32_t s = mSplineNames.count();
    const std::int32_t m = mGenParams.count;
    CAudioFilterGen* gen = nullptr;
    const double* points = nullptr;
    mValues.clear();
    if (filter < s) {
        const auto* entry = mParamIndex.find(*mSplineNames[filter]);
        // The range check also rejects the indices m and m + 1, which the extra names
        // "element-size" and "element-count" receive below and which have no parameter behind
        // them.
        CUIParam* param = entry && entry->value >= 0 && entry->value < m ? mGenParams[entry->value] : nullptr;
        CParamBridge* bridge = param ? param->getBridge() : nullptr;
        if (!bridge || param->getCurrentGroup() < 0) {
            empty();
            return;
        }
        const std::int32_t g = bridge->isSingleGroup() ? 0 : param->getCurrentGroup();
        points = bridge->getCache().getGroupValues(g);
        // A spline filter is a single filter, so it reads element 0 of each generator parameter;
        // its points reach the generator separately through params.extra.
        for (CUIParam* p : mGenParams) mValues.append(valueOf(p, 0));
        mValues.append(bridge->getElementSize());
        mValues.append(bridge->getElementCount(g));
        // The two extra values sit right behind the m parameter values. Their indices are written
        // on each run because m grows when another parameter registers.
        mParamIndex.findOrInsert("element-size")->value = m;
        mParamIndex.findOrInsert("element-count")->value = m + 1;
        CAudioFilterGenArray* array = mGenArrayPoints.find();
        if (!array) {
            CConsole::printAboutObject("CFilterResponse :: GenArrayPoints is NULL", getFullName());
            return;
        }
        gen = array->getItemGen(0);
    } else {
        // Parameter-driven filters start after the splines: with s = 2, record 5 reads element 3
        // of each parameter.
        const std::int32_t k = filter - s;
        // A simple-attribute type is active only once asked.
        if (!mFilterTypeParam || !mFilterTypeParam->checkActive()) {
            empty();
            return;
        }
        for (CUIParam* p : mGenParams) mValues.append(valueOf(p, k));
        CAudioFilterGenArray* array = mGenArray.find();
        if (!array) {
            CConsole::printAboutObject("CFilterResponse :: GenArray is NULL", getFullName());
            return;
        }
        // The type parameter's value, rounded, picks the generator for this element, so filters in
        // one graph can differ in type.
        gen = array->getItemGen(CUIParam::roundedInt(valueOf(mFilterTypeParam, k)));
    }

    CSampleRateMonitor* monitor = mSampleRateMonitor.get();
    double fs = monitor ? monitor->getProcessingRate() : -1.0;
    // The negated comparison catches NaN as well as zero and the -1 that stands for a missing
    // monitor.
    if (!(fs > 0.0)) fs = kFallbackSampleRate;
    // A grid that starts above half the sample rate has no point to show. The negated tests also
    // turn away NaN limits, which would spoil the logarithms below.
    if (!gen || 2.0 * mLowest > fs || !(mLowest > 0.0) || !(mHighest > mLowest)) {
        empty();
        return;
    }

    CFilterGenParams params;
    // params points into this object's own map and value list, so neither may change while the
    // generator runs.
    params.names = &mParamIndex;
    params.valueCount = mValues.count;
    params.values = mValues.begin();
    params.extra = const_cast<double*>(points);
    CFilterProgram program;
    gen->generate(program, params, nullptr, fs);

    // One grid point below fs/2 at least needs a step; a single point has none.
    const double omega0 = 2.0 * M_PI * mLowest / fs;
    // The grid is even in log frequency: 4 points from 20 to 20000 Hz give a ratio of 10, so 20,
    // 200, 2000 and 20000.
    const double mu = std::log(mHighest / mLowest) / (mPointCount - 1);
    const double ratio = std::exp(mu);
    // Counts the points below half the sample rate. In the 4-point example, 32000 Hz gives ceil(ln
    // 800 / ln 10) = ceil(2.903) = 3, so the 20000 Hz point is dropped and the curve is shorter
    // than mPointCount.
    const double k = std::ceil(std::log(M_PI / omega0) / mu);
    const std::int32_t n = mPointCount > 1 && k > 0.0 ? static_cast<std::int32_t>(std::min<double>(mPointCount, k)) : 0;
    resizeList(record.power, n);
    resizeList(record.dB, n);
    // Flat to start with, so that a first stage that cannot be evaluated
    // leaves no stale values behind.
    fill(record.power, 1.0);
    fill(record.dB, 0.0);
    const std::int32_t stages = program.getStageCount();
    for (std::int32_t i = 0; i < stages; ++i) {
        // The lists already hold 1.0 and 0 dB, so the first stage is multiplied in like the others
        // and `first` stays false.
        addStageResponse(this, *program.getStage(i), record.power.begin(), record.dB.begin(), n, false, omega0, ratio);
    }

    // The grid may step over the filter's own frequency (a narrow peak);
    // its exact value goes on the nearest point.
    double f = 0.0;
    if (stages > 0 && params.find("freq", f) && f > 0.0 && std::isfinite(f)) {
        double power = 1.0;
        double dB = 0.0;
        for (std::int32_t i = 0; i < stages; ++i) {
            addStageResponse(this, *program.getStage(i), &power, &dB, 1, false, 2.0 * M_PI * f / fs, 1.0);
        }
        // Inverts the grid formula to find the nearest point. With 4 points from 20 to 20000 Hz,
        // 250 Hz gives 3 x ln 12.5 / ln 1000 = 1.10, so point 1 takes the value. The range test
        // comes before the cast because the frequency may lie off the grid.
        const double p = std::round((mPointCount - 1) * std::log(f / mLowest) / std::log(mHighest / mLowest));
        if (p >= 0.0 && p < n) {
            record.power[static_cast<std::int32_t>(p)] = power;
            record.dB[static_cast<std::int32_t>(p)] = dB;
        }
    }
}

void CFilterResponse::refresh(CFilterRecord& record, std::int32_t filter) {
    if (!record.dirty) return;
    // Cleared before the computation, so a filter that yields no curve is not tried again on each
    // call, only after the next change.
    record.dirty = false;
    // The weighted curve derives from the power values and has to follow them.
    record.weightChanged = true;
    computeFilterResponse(filter);
}

const CPoolList<double>* CFilterResponse::getFilterResponse(std::int32_t filter) {
    if (filter < 0 || filter >= mRecords.count) return nullptr;
    CFilterRecord& record = *mRecords[filter];
    refresh(record, filter);
    return record.dB.count > 0 ? &record.dB : nullptr;
}

const CPoolList<double>* CFilterResponse::getWeightedResponse(std::int32_t filter) {
    if (filter < 0 || filter >= mRecords.count) return nullptr;
    CFilterRecord& record = *mRecords[filter];
    // Freshness is tested first, so a filter without recent levels costs no evaluation and keeps
    // its dirty flag for later. With a timeout of 2 at window time 10, a stamp of 8 still passes
    // and 7.9 does not.
    if (record.levelStamp < currentTime() - mInactiveTimeout) return nullptr;
    refresh(record, filter);
    if (record.weightChanged) {
        record.weightChanged = false;
        computeWeightedResponse(filter);
    }
    // An empty weighted list means full weight, where the plain dB curve serves unchanged.
    if (record.weightedDb.count > 0) return &record.weightedDb;
    return record.dB.count > 0 ? &record.dB : nullptr;
}

void CFilterResponse::computeWeightedResponse(std::int32_t filter) {
    if (filter < 0 || filter >= mRecords.count) return;
    CFilterRecord& record = *mRecords[filter];
    // A level outside 0..1 would take the logarithm of a negative.
    const double w = std::isnan(record.weight) ? 1.0 : std::clamp(record.weight, 0.0, 1.0);
    if (w >= kFullWeight || record.power.count == 0) {
        record.weightedDb.clear();
        return;
    }
    resizeList(record.weightedDb, record.power.count);
    for (std::int32_t p = 0; p < record.power.count; ++p) {
        // Blends the magnitude with a flat 1, so weight 0 gives 0 dB. Power 4 at weight 0.5 gives
        // 2 x 0.5 + 0.5 = 1.5, or 3.52 dB. Since w is below kFullWeight here, the argument stays
        // above zero.
        record.weightedDb[p] = kTwentyLog10E * std::log(std::sqrt(record.power[p]) * w + 1.0 - w);
    }
}

const CPoolList<double>* CFilterResponse::getSumResponse(bool withoutLast) {
    const std::int32_t r = mRecords.count;
    if (r == 0) return nullptr;
    // The refresh comes before the sum reads any dB list. It marks the weighted curves too, so a
    // later getWeightedResponse() still rebuilds them.
    for (std::int32_t i = 0; i < r; ++i) refresh(*mRecords[i], i);
    // The cached sum does not remember `withoutLast`, so a caller that switches it has to call
    // invalidateSum() first.
    if (mSumDirty) {
        mSumDirty = false;
        const std::int32_t n = withoutLast ? r - 1 : r;
        std::int32_t count = mRecords[0]->dB.count;
        for (std::int32_t j = 1; j < n; ++j) {
            const std::int32_t c = mRecords[j]->dB.count;
            // Curves can differ in length, and the sum covers only the points they share. An empty
            // later curve does not shorten it and is skipped below, as if flat.
            if (c > 0 && c < count) count = c;
        }
        resizeList(mSum, count);
        for (std::int32_t p = 0; p < count; ++p) mSum[p] = mRecords[0]->dB[p];
        for (std::int32_t j = 1; j < n; ++j) {
            const CPoolList<double>& dB = mRecords[j]->dB;
            if (dB.count == 0) continue;
            for (std::int32_t p = 0; p < count; ++p) mSum[p] += dB[p];
        }
    }
    return &mSum;
}

void CFilterResponse::resetFilterWeight(std::int32_t filter) {
    if (filter < 0 || filter >= mRecords.count) return;
    // The stamp lies exactly on the limit, so the filter still passes the freshness test now and
    // fails it once the window's time advances.
    mRecords[filter]->levelStamp = currentTime() - mInactiveTimeout;
    mRecords[filter]->weight = 1.0;
}

// ---- levels ----

void CFilterResponse::onBandValue(std::int32_t listener, std::int32_t band, double time) {
    const std::int32_t s = mSplineNames.count();
    const std::int32_t r = mRecords.count;
    // Band -1 stands for all bands at once: each parameter-driven filter returns to full weight,
    // and spline filters are left alone.
    if (band == -1) {
        for (std::int32_t i = s; i < r; ++i) {
            mRecords[i]->weight = 1.0;
            mRecords[i]->weightChanged = true;
        }
        emitUpdate();
        return;
    }
    const std::int64_t j = std::int64_t{s} + band;
    const bool own = band >= 0 && j < r;
    if (own) {
        CFilterRecord& record = *mRecords[static_cast<std::int32_t>(j)];
        // A value older than the last one taken is dropped whole, so late arrivals cannot turn a
        // weight back.
        if (time < record.lastLevelTime) return;
        record.lastLevelTime = time;
        record.levelStamp = currentTime();
    }
    CLevelMeterListener* source = listener >= 0 && listener < listeners.count ? listeners[listener] : nullptr;
    const std::int32_t q = source ? source->getBandCount() : 0;
    if (q == 0) return;
    for (std::int32_t x = 0; x < q && s + x < r; ++x) {
        const bool fresh = x < source->bandLive.count && source->bandLive[x];
        // Weights are copied for all of the meter's bands, but only the reporting band is flagged
        // below. The others show their new weight when their own value arrives or their curve is
        // recomputed.
        mRecords[s + x]->weight = fresh ? source->bandLevel[x] : 1.0;
    }
    // Filters beyond the meter's bands have no level and are shown at full weight.
    for (std::int32_t i = std::max(s + q, s); i < r; ++i) mRecords[i]->weight = 1.0;
    if (own) mRecords[static_cast<std::int32_t>(j)]->weightChanged = true;
    emitUpdate();
}

std::int32_t CFilterResponse::firThreadCount(std::int32_t processors) {
    if (processors < 1) processors = 1;
    // 8 processors give ceil(2.96) = 3 threads and 16 give 6; 32 would give 12 and are held at
    // kMaxFIRThreads.
    const auto w = static_cast<std::int32_t>(std::ceil(0.37 * static_cast<double>(processors)));
    return std::clamp(w, 1, kMaxFIRThreads);
}

void CFilterResponse::setProcessorCountOverride(std::int32_t processors) {
    sProcessorOverride = std::max(processors, 0);
}

std::int32_t CFilterResponse::getProcessorCount() {
    return sProcessorOverride > 0 ? sProcessorOverride : getCpuCount();
}

void CFilterResponse::updateTrigTable(CTrigTable& table, std::int32_t n, double omega0, double ratio) {
    // The arrays are resized only when the point count changes, and then always refilled.
    // Otherwise an exact match of start and ratio lets the old values stand, so the stages of one
    // curve share a single fill.
    if (n != table.pointCount) {
        table.pointCount = n;
        const std::int32_t room = std::max(n, 0);
        table.cosW.ensure(0, room);
        table.sinW.ensure(0, room);
        table.cos2W.ensure(0, room);
        table.sin2W.ensure(0, room);
    } else if (omega0 == table.firstFrequency && ratio == table.ratio) {
        return;
    }
    table.firstFrequency = omega0;
    table.ratio = ratio;
    double omega = omega0;
    for (std::int32_t p = 0; p < n; ++p) {
        table.cosW.data[p] = std::cos(omega);
        table.sinW.data[p] = std::sin(omega);
        table.cos2W.data[p] = std::cos(2.0 * omega);
        table.sin2W.data[p] = std::sin(2.0 * omega);
        omega *= ratio;
    }
}

void CFilterResponse::addStageResponse(CFilterResponse* calculator, const CFilterStage& stage, double* power,
                                       double* dB, std::int32_t n, bool first, double omega0, double ratio) {
    // Allpass chains carry section coefficients, not taps: their counts
    // alone would read them as either.
    const std::int32_t key = stage.layout - 1;
    if (key == CZOLMAFilterWorkspace::kAllpass6 ||
        (key >= CZOLMAFilterWorkspace::kHalfBand1 &&
         key < CZOLMAFilterWorkspace::kHalfBand1 + CZOLMAFilterWorkspace::kMaxHalfBandCoefficients)) {
        addAllpassResponse(stage, key != CZOLMAFilterWorkspace::kAllpass6, power, dB, n, first, omega0, ratio);
        return;
    }
    // List B holds the feedback coefficients without the leading 1, which the denominators below
    // add. No feedback at all means a direct-form stage.
    const std::int32_t d = stage.listB.count;
    const std::int32_t m = stage.listA.count;
    if (d == 0) {
        addDirectFormResponse(calculator, stage, power, dB, n, first, omega0, ratio);
        return;
    }
    const bool biquad = d == 2 && m == 3;
    const bool firstOrder = d == 1 && m == 2;
    // A skipped stage leaves power and dB as the stages before it made them.
    if ((!biquad && !firstOrder) || n <= 0) return;

    // One point (the exact value at a filter's frequency) leaves the grid's
    // table alone.
    double single[4];
    const double* cosW = single;
    const double* sinW = single + 1;
    const double* cos2W = single + 2;
    const double* sin2W = single + 3;
    // With a step of 0 the table index stays at 0, so the loops below read the four single values
    // without a branch of their own.
    std::int32_t step = 0;
    // Has to outlive the loops, because without a calculator the pointers set below refer to its
    // arrays.
    CTrigTable local;
    if (n < 2) {
        single[0] = std::cos(omega0);
        single[1] = std::sin(omega0);
        single[2] = std::cos(2.0 * omega0);
        single[3] = std::sin(2.0 * omega0);
    } else {
        CTrigTable& table = calculator ? calculator->mTrigTable : local;
        updateTrigTable(table, n, omega0, ratio);
        cosW = table.cosW.data;
        sinW = table.sinW.data;
        cos2W = table.cos2W.data;
        sin2W = table.sin2W.data;
        step = 1;
    }

    const double* b = stage.listA.begin();
    const double* a = stage.listB.begin();
    if (biquad) {
        for (std::int32_t p = 0, t = 0; p < n; ++p, t += step) {
            // Numerator and denominator both use e^{+j omega}, and the conjugation cancels in the
            // squared magnitudes. cos2W and sin2W supply the second-order terms.
            const double nr = b[0] + b[1] * cosW[t] + b[2] * cos2W[t];
            const double ni = b[1] * sinW[t] + b[2] * sin2W[t];
            const double dr = 1.0 + a[0] * cosW[t] + a[1] * cos2W[t];
            const double di = a[0] * sinW[t] + a[1] * sin2W[t];
            storePoint(power, dB, p, std::max((nr * nr + ni * ni) / (dr * dr + di * di), kPowerFloor), first);
        }
    } else {
        for (std::int32_t p = 0, t = 0; p < n; ++p, t += step) {
            const double ni = b[1] * sinW[t];
            // For b = {0.5, 0.5} and a = {0}, omega = pi/2 gives 0.25 + 0.25 = 0.5, or -3.01 dB.
            const double nr = b[0] + b[1] * cosW[t];
            const double di = a[0] * sinW[t];
            const double dr = 1.0 + a[0] * cosW[t];
            storePoint(power, dB, p, std::max((ni * ni + nr * nr) / (di * di + dr * dr), kPowerFloor), first);
        }
    }
}

void CFilterResponse::addAllpassResponse(const CFilterStage& stage, bool halfBand, double* power, double* dB,
                                         std::int32_t n, bool first, double omega0, double ratio) {
    const std::int32_t k = stage.listA.count;
    // Both branches are read with the same count k, so unequal lists would run past the shorter
    // one. Such a stage is skipped.
    if (halfBand && stage.listB.count != k) return;
    double omega = omega0;
    for (std::int32_t p = 0; p < n; ++p, omega *= ratio) {
        std::complex<double> h = allpassChainResponse(stage.listA.begin(), k, halfBand ? 2.0 * omega : omega);
        if (halfBand) {
            // 0.5 (A(z^2) + z^-1 B(z^2)): the output averages branch A with branch B one sample late.
            h = 0.5 * (h + std::polar(1.0, -omega) * allpassChainResponse(stage.listB.begin(), k, 2.0 * omega));
        }
        storePoint(power, dB, p, std::max(std::norm(h), kPowerFloor), first);
    }
}

bool CFilterResponse::runFIRChunk(CFIRJob& job) {
    // The lock covers only the claim of a chunk number. Evaluation runs outside it, as no two
    // chunks write the same point.
    os_unfair_lock_lock(&job.lock);
    if (job.nextChunk >= job.chunkCount) {
        os_unfair_lock_unlock(&job.lock);
        return false;
    }
    const std::int32_t c = job.nextChunk++;
    os_unfair_lock_unlock(&job.lock);

    const std::int64_t n = job.pointCount;
    // One chunk's end is computed like the next one's start, so the chunks leave no gap or
    // overlap. 100 points in 32 chunks begin 0..3, 3..6 and finish 96..100. With fewer points than
    // chunks some are empty, yet still return true because others may remain. The product is
    // 64-bit to avoid overflow.
    const auto p0 = static_cast<std::int32_t>(n * c / job.chunkCount);
    const auto p1 = static_cast<std::int32_t>(n * (c + 1) / job.chunkCount);
    if (p1 > p0) {
        // Each chunk starts from its own power of r, so chunks need no order.
        double omega = job.firstFrequency * std::pow(job.ratio, p0);
        for (std::int32_t p = p0; p < p1; ++p) {
            storePoint(job.power, job.dB, p, directFormPower(job.coefficients, job.coefficientCount, omega), job.first);
            omega *= job.ratio;
        }
    }
    return true;
}

CError* CFilterResponse::CFIRThread::run() {
    // Chunks are claimed one at a time, so a slow thread simply takes fewer of them.
    while (runFIRChunk(*mJob)) {
    }
    return nullptr;
}

void CFilterResponse::addDirectFormResponse(CFilterResponse* calculator, const CFilterStage& stage, double* power,
                                            double* dB, std::int32_t n, bool first, double omega0, double ratio) {
    // The job lives on this stack frame and the workers hold its address, so the function must not
    // return before waitForAll().
    CFIRJob job;
    job.coefficients = stage.listA.begin();
    job.coefficientCount = stage.listA.count;
    job.power = power;
    job.dB = dB;
    job.firstFrequency = omega0;
    job.ratio = ratio;
    job.pointCount = std::max(n, 0);
    job.first = first;

    const CString context = calculator ? calculator->getFullName() : CString("CFilterResponse");
    CWorkerThreadPool pool;
    const std::int32_t threads = firThreadCount(getProcessorCount());
    // Starts at 1 because the calling thread counts as one of the threads.
    for (std::int32_t i = 1; i < threads; ++i) {
        auto* worker = new CFIRThread(&job);
        if (!worker) break;  // no memory: fewer helpers
        if (CError* error = pool.addWorkerThread(worker)) {
            // The caller takes every chunk that no worker takes.
            CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, context));
            // A worker the pool did not accept still belongs to this function.
            delete worker;
        }
    }
    pool.wakeAll();
    // The caller works through chunks as well, so the curve is completed even with no helper at
    // all.
    while (runFIRChunk(job)) {
    }
    // An exhausted counter only means that every chunk was claimed. Workers may still be writing
    // their last points, so the results are complete only after this wait.
    if (CError* error = pool.waitForAll(true)) {
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, context));
    }
}

}  // namespace qor

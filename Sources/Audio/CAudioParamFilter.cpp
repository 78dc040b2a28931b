/*
 * Recomputes destination parameters whenever a source parameter changes. init() checks and
 * resolves the names, and attach() refuses feedback loops before it registers the filter with its
 * sources. From then on a change takes one of two paths: onSourceChanged() locks all parameters
 * and works on their values, while deriveAudio() works on the audio copies without locks. Both
 * fill parameter records and call apply(), which collects the results of computeElement() and
 * hands one change per destination to writeDestination(). The context passed along decides there
 * which of the two targets is written.
 */
#include "Audio/CAudioParamFilter.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CStringList.h"

namespace qor {

namespace {

// Allows at most 9 names, which equals kMaxParams, so the fixed arrays sized by that constant
// cannot overrun.
constexpr std::int32_t kNameLimit = 10;  // names from here on are too many

// The tokens of one run or attachment: each parameter locked once (a
// parameter met again, or the one the caller holds, gets a nested token),
// released last first.
class CLockSet {
public:
    explicit CLockSet(CAudioParamLock* held) : mHeld(held) {}
    ~CLockSet() { releaseAll(); }
    CLockSet(const CLockSet&) = delete;
    CLockSet& operator=(const CLockSet&) = delete;

    // Looks for a token already covering the parameter, first the caller's and then those taken
    // here, and passes it on as the outer one. Each call uses up a slot even for a repeated
    // parameter, so one set serves at most 2 * kMaxParams calls.
    CAudioParamLock* lock(CAudioParam* param) {
        CAudioParamLock* outer = mHeld && mHeld->getParam() == param ? mHeld : nullptr;
        for (std::int32_t i = 0; i < mCount && !outer; ++i) {
            if (mTokens[i]->getParam() == param) outer = &*mTokens[i];
        }
        mTokens[mCount].emplace(param, outer);
        return &*mTokens[mCount++];
    }
    void releaseAll() {
        while (mCount > 0) mTokens[--mCount].reset();
    }

private:
    CAudioParamLock* mHeld;
    // Tokens sit in place and never move, so the pointers handed out, and those nested tokens were
    // given as their outer one, stay valid until release. Releasing from the end frees a nested
    // token before its outer one.
    std::optional<CAudioParamLock> mTokens[2 * CAudioParamFilter::kMaxParams];
    std::int32_t mCount = 0;
};

// NaN differs from itself under ==, so without the second test a stored NaN rewritten as NaN would
// count as a change each time.
bool sameValue(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

// Answers without writing anything. The loops compare one double per element, which fits the
// element size of 1 that writeDestination() has checked before it asks.
bool CAudioParamFilter::changesValues(const CAudioParamStorage& values, const CAudioParamChange& change) {
    if (!values.acceptsChange(change)) return false;  // it would be dropped whole
    const std::int32_t len = change.count;
    if (change.group == CAudioParamChange::kLayoutGroup) {
        // Sets the layout and the default list, empties every group, writes group 0.
        if (!values.isLayoutSet() ||
            !change.sameLayout(values.getElementSize(), values.getDataType(), values.isSingleGroup(),
                               values.isSingleElement()) ||
            values.getGroupCount() != 1 || change.first != 0 || values.getDefaultCount() != len ||
            values.getElementCount(0) != len) {
            return true;
        }
        const double* group0 = values.getGroupValues(0);
        for (std::int32_t i = 0; i < len; ++i) {
            if (!sameValue(values.getDefaultList()[i], change.values[i]) || !sameValue(group0[i], change.values[i])) {
                return true;
            }
        }
        return false;
    }
    // A group that does not exist yet counts as changed even when the run is empty.
    if (change.group < 0 || change.group >= values.getGroupCount()) return true;
    const std::int32_t n = values.getElementCount(change.group);
    const std::int32_t end = change.first + len;
    // A run reaching past the stored end adds elements, and a truncating run that stops short
    // removes some. With 4 stored elements, a truncating run of first 1 and count 2 ends at 3 and
    // is a change; with count 3 it ends at 4 and the values decide.
    if (change.first > n || end > n || (change.truncate && end != n)) return true;
    const double* stored = values.getGroupValues(change.group);
    for (std::int32_t i = 0; i < len; ++i) {
        if (!sameValue(stored[change.first + i], change.values[i])) return true;
    }
    return false;
}

CAudioParamFilter::~CAudioParamFilter() { detach(); }

CError* CAudioParamFilter::init(CObject* owner, CAudioParamCollector* collector, const CStringList& sourceNames,
                                const CStringList& destinationNames) {
    mOwner = owner;
    mCollector = collector;
    const std::int32_t sources = sourceNames.count();
    const std::int32_t destinations = destinationNames.count();
    if (sources < minSourceCount()) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source parameters %1 defined "
                           "in the param filter (required %2).",
                           CString::fromInt(sources), CString::fromInt(minSourceCount()));
    }
    if (sources >= kNameLimit) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamFilter_init_TooManySrcParams Too many source parameters %1 defined in "
                           "the param filter.",
                           CString::fromInt(sources));
    }
    if (destinations < minDestinationCount()) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination parameters %1 "
                           "defined in the param filter (required %2).",
                           CString::fromInt(destinations), CString::fromInt(minDestinationCount()));
    }
    if (destinations >= kNameLimit) {
        return CError::add(nullptr, QOR_ERR_LOC, CString::empty,
                           "@qorstr_CAudioParamFilter_init_TooManyDstParams Too many destination parameters %1 defined "
                           "in the param filter.",
                           CString::fromInt(destinations));
    }
    // The lists stay frozen while attached, because detach() walks them to undo what attach()
    // registered. Without a collector no name can be resolved, and attach() then returns without
    // an error and leaves the filter detached.
    if (mAttached || !collector) return nullptr;
    mSources.clear();
    mDestinations.clear();
    for (const CString* name : sourceNames) mSources.append(collector->getParamRemapped(*name));
    for (const CString* name : destinationNames) mDestinations.append(collector->getParamRemapped(*name));
    return nullptr;
}

// ---------------------------------------------------------------------------
// Attaching

CAudioParam* CAudioParamFilter::findFeedback() const {
    // Walk every parameter the destinations feed through attached filters;
    // reaching a source closes a loop that would never settle.
    CPoolList<CAudioParam*> pending;
    // Parameters already expanded are skipped, so the walk ends even when several filters lead to
    // the same parameter.
    CPoolList<CAudioParam*> visited;
    for (std::int32_t i = 0; i < mDestinations.count; ++i) pending.append(mDestinations[i]);
    while (pending.count > 0) {
        // Example: this filter derives B from A, and attached filters lead from B to C and from C
        // to A. The walk takes B, then C, then A, which is a source, and returns A. A destination
        // that is itself a source is found at once.
        CAudioParam* param = pending[--pending.count];
        for (std::int32_t i = 0; i < mSources.count; ++i) {
            if (mSources[i] == param) return param;
        }
        bool seen = false;
        for (CAudioParam* v : visited) seen = seen || v == param;
        if (seen) continue;
        visited.append(param);
        for (std::int32_t i = 0; i < param->getFilterCount(); ++i) {
            const CAudioParamFilter* filter = param->getFilter(i);
            if (filter == this) continue;
            for (std::int32_t j = 0; j < filter->getDestinationCount(); ++j) pending.append(filter->getDestination(j));
        }
    }
    return nullptr;
}

CError* CAudioParamFilter::attach() {
    if (mAttached || !mCollector) return nullptr;
    // Held from the loop search until the filter is registered. Otherwise two filters that close a
    // loop only together could both pass the search and then both attach.
    mCollector->lockFilterOrder();
    if (CAudioParam* looped = findFeedback()) {
        mCollector->unlockFilterOrder();
        return CError::add(nullptr, QOR_ERR_LOC, mOwner ? mOwner->getFullName() : CString::empty,
                           "@qorstr_CAudioParamFilter_attach_Cycle The param filter feeds parameter '%1' back into "
                           "its own sources.",
                           looped->getName());
    }
    {
        CLockSet locks(nullptr);
        CAudioParamLock* sourceLocks[kMaxParams];
        for (std::int32_t i = 0; i < mSources.count; ++i) sourceLocks[i] = locks.lock(mSources[i]);
        for (CAudioParam* param : mDestinations) locks.lock(param);
        CAudioParam* linked[2 * kMaxParams];
        std::int32_t linkedCount = 0;
        // Remembers each distinct parameter and returns false for a repeat. A source named twice
        // is therefore registered with the filter once, and each parameter gets one filter link
        // however often it is named.
        auto link = [&](CAudioParam* param) {
            for (std::int32_t i = 0; i < linkedCount; ++i) {
                if (linked[i] == param) return false;
            }
            linked[linkedCount++] = param;
            return true;
        };
        for (std::int32_t i = 0; i < mSources.count; ++i) {
            if (link(mSources[i])) mSources[i]->addFilter(this, sourceLocks[i]);
        }
        for (CAudioParam* param : mDestinations) {
            link(param);
            // Counted per entry, not per distinct parameter: a destination named twice is counted
            // twice here and taken back twice in detach().
            param->addDerivingFilter();
        }
        for (std::int32_t i = 0; i < linkedCount; ++i) linked[i]->addFilterLink();
        mAttached = true;
    }
    // Reached after the block above has released the parameter locks, so the order lock is taken
    // first and given back last. detach() keeps the same nesting.
    mCollector->unlockFilterOrder();
    return nullptr;
}

// Mirrors attach() step by step over the same lists, so that each registration and count is taken
// back exactly as often as it was made. It still uses the collector and all parameters, so they
// must outlive an attached filter.
void CAudioParamFilter::detach() {
    if (!mAttached) return;
    mCollector->lockFilterOrder();
    {
        CLockSet locks(nullptr);
        CAudioParam* linked[2 * kMaxParams];
        std::int32_t linkedCount = 0;
        auto link = [&](CAudioParam* param) {
            for (std::int32_t i = 0; i < linkedCount; ++i) {
                if (linked[i] == param) return false;
            }
            linked[linkedCount++] = param;
            return true;
        };
        for (CAudioParam* param : mSources) {
            CAudioParamLock* token = locks.lock(param);
            if (link(param)) param->removeFilter(this, token);
        }
        for (CAudioParam* param : mDestinations) {
            link(param);
            param->removeDerivingFilter();
        }
        for (std::int32_t i = 0; i < linkedCount; ++i) linked[i]->removeFilterLink();
        mAttached = false;
    }
    mCollector->unlockFilterOrder();
}

// ---------------------------------------------------------------------------
// Running

void CAudioParamFilter::onSourceChanged(CAudioParamLock* lock, const CAudioParamChange& change,
                                        CAudioParamChangeContext* context) {
    // The changed parameter is already locked by the caller; handing its token in makes the lock
    // taken on it below a nested one.
    CLockSet locks(lock);
    CParamRecord sources[kMaxParams];
    CParamRecord destinations[kMaxParams];
    auto fill = [&](CPoolList<CAudioParam*>& params, CParamRecord* records) {
        for (std::int32_t i = 0; i < params.count; ++i) {
            CParamRecord& record = records[i];
            record.param = params[i];
            record.lock = locks.lock(record.param);
            record.info = record.param->getInfo();
            record.values = &record.param->getValues();
            // Without a layout there is nothing to read or compare against, so one parameter
            // lacking it cancels the whole run, sources and destinations alike.
            if (!record.values->isLayoutSet()) return false;
        }
        return true;
    };
    if (!fill(mSources, sources) || !fill(mDestinations, destinations)) return;
    // Only the thread holding every lock of this filter can be inside a run;
    // coming back into it means a loop attach() could not see.
    if (mRunning) return;

    // Derived changes travel like the triggering one but record no undo.
    CAudioParamChangeContext derived;
    // These settings are taken over from the triggering change, and fall back to null or false
    // when it came without a context.
    derived.pendingList = context ? context->pendingList : nullptr;
    derived.applyNow = context ? context->applyNow : false;
    derived.overtaken = context && context->overtaken;
    derived.inAudioCopy = derived.overtaken;
    mRunning = true;
    apply(sources, destinations, change, &derived);
    mRunning = false;
}

void CAudioParamFilter::deriveAudio(CAudioParamCollector* collector, const CAudioParamChange& change) {
    // A chain of filters that comes back here is refused at attach; this is
    // the second line of defence.
    if (mAudioRunning) return;
    CParamRecord sources[kMaxParams];
    CParamRecord destinations[kMaxParams];
    auto fill = [](CPoolList<CAudioParam*>& params, CParamRecord* records) {
        for (std::int32_t i = 0; i < params.count; ++i) {
            CParamRecord& record = records[i];
            record.param = params[i];
            record.info = record.param->getInfo();
            record.values = &record.param->getAudioCopy();
            if (!record.values->isLayoutSet()) return false;
        }
        return true;
    };
    if (!fill(mSources, sources) || !fill(mDestinations, destinations)) return;
    CAudioParamChangeContext derived;
    // Setting the collector is what sends the results to the audio copies in writeDestination().
    // The records carry no lock on this path, so an override of apply() or computeElement() must
    // not count on one.
    derived.audioCollector = collector;
    mAudioRunning = true;
    apply(sources, destinations, change, &derived);
    mAudioRunning = false;
}

// Yields only the first double of an element: with an element size of 2, element 3 is read at
// index 6. A negative group skips the stored values and goes to the defaults.
double CAudioParamFilter::valueOf(const CParamRecord& record, std::int32_t group, std::int32_t element) {
    const CAudioParamStorage* values = record.values;
    if (!values || element < 0) return 0.0;
    if (group >= 0 && group < values->getGroupCount() && element < values->getElementCount(group)) {
        return values->getGroupValues(group)[static_cast<std::int64_t>(element) * values->getElementSize()];
    }
    const double* def = values->getDefaultElement(element);
    return def ? def[0] : 0.0;
}

void CAudioParamFilter::apply(const CParamRecord* sources, const CParamRecord* destinations,
                              const CAudioParamChange& change, CAudioParamChangeContext* context) {
    // A layout change writes group 0, so the sources are read there, while the outgoing change
    // keeps the layout group it came with.
    const std::int32_t group = change.group == CAudioParamChange::kLayoutGroup ? 0 : change.group;
    const std::int32_t first = std::max(0, change.first);
    std::int32_t end = first + std::max(0, change.count);
    if (change.truncate) {
        // A truncating change leaves the other sources' longer runs in force:
        // the destinations follow them to their end.
        for (std::int32_t s = 0; s < mSources.count; ++s) {
            if (sources[s].values && sources[s].values->isLayoutSet()) {
                // Example: a truncating change of 2 elements from 0, with another source holding
                // 5, gives end 5, so the destinations get 5 elements instead of being cut to 2.
                end = std::max(end, sources[s].values->getElementCount(group));
            }
        }
    }
    const std::int32_t len = end - first;
    const std::int32_t count = mDestinations.count;

    CPoolArray<double> buffer;
    buffer.reserve(std::max(1, len * count));
    double computed[kMaxParams];
    for (std::int32_t e = first; e < end; ++e) {
        // Limits how many results are used, not how many are written: computeElement() itself must
        // stay within the kMaxParams entries of its output array.
        const std::int32_t n = std::clamp(computeElement(sources, group, e, computed), 0, count);
        for (std::int32_t d = 0; d < count; ++d) {
            // Results are stored run after run, one per destination, so each can be passed on as a
            // contiguous array. With first 2 and len 3, element 4 of destination 1 lands at 1 * 3
            // + 2 = 5. Destinations without a result are refilled with their present value.
            buffer.data[d * len + (e - first)] = d < n ? computed[d] : valueOf(destinations[d], group, e);
        }
    }

    for (std::int32_t d = 0; d < count; ++d) {
        // Starts from the triggering change so that group, truncation and source carry over; only
        // the run and the values are replaced. The values point into the local buffer, which lives
        // until all destinations are written.
        CAudioParamChange out = change;
        out.first = first;
        out.count = len;
        out.values = len > 0 ? buffer.data + d * len : nullptr;
        writeDestination(destinations[d], out, context);
    }
}

void CAudioParamFilter::writeDestination(const CParamRecord& destination, CAudioParamChange out,
                                         CAudioParamChangeContext* context) {
    const CAudioParamStorage& values = *destination.values;
    // The computed values are one double per element of float data.
    if (values.getElementSize() != 1 || values.getDataType() != CAudioParamStorage::kFloat) return;
    // The copied change still describes the layout of the source. It must match the destination
    // before the comparison below, or a harmless difference in layout would get the change
    // rejected or taken for a new layout.
    out.elementSize = 1;
    out.dataType = CAudioParamStorage::kFloat;
    out.singleGroup = values.isSingleGroup();
    out.singleElement = values.isSingleElement();
    // Float values refer to no items, so the item set of the triggering change is not passed on.
    out.data = nullptr;
    // A write that changes nothing would only wake listeners and other
    // filters for nothing.
    if (!changesValues(values, out)) return;
    if (context && context->audioCollector) {
        context->audioCollector->applyDerivedToAudio(destination.param, out);
        return;
    }
    destination.param->setValues(out, destination.lock, context);
}

void CAudioParamFilter::writeSingleValue(const CParamRecord& destination, std::int32_t group, void* source,
                                         double value, CAudioParamChangeContext* context) {
    CAudioParamChange out;
    out.group = group;
    out.first = 0;
    out.count = 1;
    // Truncation removes whatever follows, so a group of 5 elements shrinks to this one.
    out.truncate = true;
    out.source = source;
    // Points at the parameter of this call, so it is valid only until the write below returns.
    out.values = &value;
    writeDestination(destination, out, context);
}

// Returning 0 lets apply() refill each destination from its own values or defaults. A kind that
// overrides apply() need not supply this.
std::int32_t CAudioParamFilter::computeElement(const CParamRecord* /*sources*/, std::int32_t /*group*/,
                                               std::int32_t /*element*/, double* /*out*/) {
    return 0;
}

}  // namespace qor

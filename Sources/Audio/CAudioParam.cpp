/*
 * Holds one parameter's values and carries a change from its writer to the audio side, the
 * listeners and the filters. Setters, resets and most loads build a CAudioParamChange and pass it
 * to applyLocked, which checks it, fills gaps, records undo, stores it and then calls announce. A
 * load of all groups swaps the storage instead and announces group by group. Both paths run under
 * the values lock, which comes after the collector's filter-order lock when the parameter is
 * linked to a filter. mGroupDefaults keeps what reset goes back to; setInfo fills it, and a load
 * into the defaults replaces it.
 */
#include "Audio/CAudioParam.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamWatch.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutexGuard.h"
#include "Core/CObject.h"
#include "Core/CStringList.h"
#include "Core/CWriteSeqBuffer.h"

namespace qor {

namespace {

// A change laid out like `layout`, pointing at `values` and `data`.
CAudioParamChange changeLike(const CAudioParamStorage& layout, std::int32_t group, std::int32_t first,
                             std::int32_t count, bool truncate, void* source, const double* values,
                             const CAudioParamData* data) {
    // The change only points at `values` and `data`, so both must stay alive and unmoved until the
    // call that receives it returns. A count of 0 carries a null values pointer, whatever was
    // passed in.
    CAudioParamChange change;
    change.group = group;
    change.first = first;
    change.count = count;
    change.truncate = truncate;
    change.source = source;
    change.elementSize = layout.getElementSize();
    change.dataType = layout.getDataType();
    change.singleGroup = layout.isSingleGroup();
    change.singleElement = layout.isSingleElement();
    change.values = count > 0 ? values : nullptr;
    change.data = data;
    return change;
}

// Takes the layout from the definition, so it works before mValues has a layout, as setInfo needs
// for its first change.
CAudioParamChange changeLike(const CAudioParamInfo& info, std::int32_t group, std::int32_t first,
                             std::int32_t count, bool truncate, void* source, const double* values,
                             const CAudioParamData* data) {
    CAudioParamChange change;
    change.group = group;
    change.first = first;
    change.count = count;
    change.truncate = truncate;
    change.source = source;
    change.elementSize = info.elementSize;
    change.dataType = info.dataType;
    change.singleGroup = info.isSingleGroup;
    change.singleElement = info.isSingleElement;
    change.values = count > 0 ? values : nullptr;
    change.data = data;
    return change;
}

// Room for `n` doubles: 8 inside, more from the pool.
struct CValueBuffer {
    explicit CValueBuffer(std::int32_t n) { values.reserve(std::max(n, 1)); }
    double* data() { return values.data; }
    CPoolArray<double> values;
};

}  // namespace

CAudioParam::CAudioParam() : mName(&CString::empty) {
    // Recursive, so a thread that already holds a lock can take it again, for example when a
    // filter called from announce writes back to this parameter.
    initRecursiveMutex(&mValuesLock);
    initRecursiveMutex(&mRegistryLock);
}

CAudioParam::~CAudioParam() {
    pthread_mutex_destroy(&mRegistryLock);
    pthread_mutex_destroy(&mValuesLock);
}

// The name is kept by pointer, so the string has to outlive the parameter. A null name becomes the
// shared empty string, which keeps *mName readable everywhere.
void CAudioParam::setOwner(CAudioParamCollector* collector, const CString* name) {
    mCollector = collector;
    mName = name ? name : &CString::empty;
}

void CAudioParam::lockValues() {
    // Parameters tied to a filter are locked after the collector's
    // filter-order lock: a filter run locks all its parameters while the
    // changed one is held, and two runs started from different sources
    // would otherwise wait for each other.
    if (mCollector && isFilterLinked()) {
        lockOrdered();
        return;
    }
    lockMutex(&mValuesLock);
    if (!mCollector || !isFilterLinked()) return;
    // Linked while this thread waited (links change under this lock): start
    // again in order.
    pthread_mutex_unlock(&mValuesLock);
    lockOrdered();
}

void CAudioParam::lockOrdered() {
    mCollector->lockFilterOrder();
    // Under the filter-order lock the values lock is held elsewhere only by
    // a thread that took it before it saw the link and is about to let go,
    // so it is tried, never waited for: every wait of a linked parameter is
    // on the filter-order lock, the order filters rely on (and the one
    // ThreadSanitizer's lock graph then shows). Between tries it sleeps: a
    // yield at real-time priority would not let a lower-priority holder run.
    while (pthread_mutex_trylock(&mValuesLock) != 0) {
        // 50,000 ns, so 50 microseconds between tries. A sleep cut short by a signal only brings
        // the next try forward, so the remaining time is not asked for.
        const timespec pause{0, 50'000};
        nanosleep(&pause, nullptr);
    }
    // Counted while the values lock is held. unlockValues goes by this count and not by the filter
    // link, which may have changed in the meantime.
    ++mFilterOrderHolds;
}

// The count is read and lowered before the values lock is released, because that lock protects it.
// The filter-order lock is released last, the reverse of how lockOrdered took the two.
void CAudioParam::unlockValues() {
    const bool ordered = mFilterOrderHolds > 0;
    if (ordered) --mFilterOrderHolds;
    pthread_mutex_unlock(&mValuesLock);
    if (ordered) mCollector->unlockFilterOrder();
}

// ---------------------------------------------------------------------------
// Changes

bool CAudioParam::setValues(const CAudioParamChange& change, CAudioParamLock* lock,
                            CAudioParamChangeContext* context) {
    // One guard spans the store and the announcements, so no other thread can change the values
    // between them.
    CAudioParamLock guard(this, lock);
    return applyLocked(change, &guard, context);
}

// Expects the values lock to be held. Returns false with nothing changed when the values refuse
// the change, true once it is stored and announced.
bool CAudioParam::applyLocked(const CAudioParamChange& change, CAudioParamLock* lock,
                              CAudioParamChangeContext* context) {
    // A change the values would not take must not travel on as if it had
    // happened: the audio copy, the listeners and the filters would follow
    // a change the values never saw.
    if (!mValues.acceptsChange(change)) return false;

    const std::int32_t n = mValues.getElementCount(change.group);
    // With 2 elements present and one written at position 5, the gap is 3 and the extended change
    // starts at 2 with a count of 4. The layout group is left out, because its elements are the
    // default list itself, from which gaps are filled.
    if (change.group != kLayoutGroup && change.first > n) {
        // Fill the gap up to the change from the default list, in one change.
        const std::int32_t gap = change.first - n;
        const std::int32_t esize = change.elementSize;
        CAudioParamChange extended = change;
        extended.first = n;
        extended.count = change.count + gap;
        CValueBuffer buffer(extended.count * esize);
        CAudioParamData items;
        double* out = buffer.data();
        // For item types the values are indices into a CAudioParamData. The change's own items are
        // assigned first, so its indices keep their meaning and can be copied below unchanged; the
        // items of the defaults are added after them and get new indices.
        if (change.hasItems()) {
            if (change.data) items.assign(*change.data);
            for (std::int32_t j = n; j < change.first; ++j) {
                const double* def = mValues.getDefaultElement(j);
                *out++ = items.copyItem(mValues.getData(), def ? CAudioParamData::indexOf(def[0]) : 0,
                                        change.dataType);
            }
            extended.data = &items;
        } else {
            for (std::int32_t j = n; j < change.first; ++j, out += esize) {
                const double* def = mValues.getDefaultElement(j);
                if (def) {
                    std::memcpy(out, def, static_cast<std::size_t>(esize) * sizeof(double));
                } else {
                    // Positions without a default element become zeros.
                    std::fill(out, out + esize, 0.0);
                }
            }
        }
        // A change with a count of 0 has no values to copy and then only extends the group by the
        // gap.
        if (change.count > 0) {
            std::memcpy(out, change.values, static_cast<std::size_t>(change.count) * esize * sizeof(double));
        }
        extended.values = buffer.data();
        // The recursion goes one level deep: the extended change starts exactly at n, so the gap
        // test fails the second time. `buffer` and `items` live in this frame until the call
        // returns.
        return applyLocked(extended, lock, context);
    }

    CAudioParamUndoData* undo = context ? context->undoData : nullptr;
    // Undo is recorded only for storable or persistent parameters. The first capture has to come
    // before applyChange, which overwrites the old values, and the second after it.
    if (undo && mInfo && (mInfo->isStorable || mInfo->isPersistent)) {
        CAudioParamUndoData::captureBefore(undo, *mName, change.group, mValues, false);
        mValues.applyChange(change);
        CAudioParamUndoData::captureAfter(undo, *mName, change.group, mValues, false);
    } else {
        mValues.applyChange(change);
    }
    // Announced only after the store, so a listener or filter that reads the parameter finds the
    // new values.
    announce(change, lock, context, true);
    return true;
}

// Passes on a change that mValues already holds, with the values lock held. The audio side gets it
// by one route at most: none if its copy has it already, else the context's pending list, else the
// collector's queue. The selector registry, the listeners and the filters follow, in that order.
void CAudioParam::announce(const CAudioParamChange& change, CAudioParamLock* lock, CAudioParamChangeContext* context,
                           bool toSelector) {
    if (context && context->inAudioCopy) {
        // Host automation that the audio thread wrote there first.
    } else if (context && context->pendingList) {
        context->pendingList->appendCopy(this, change);
        ++mSentToAudio;
    } else if (mCollector) {
        const bool now = context && context->applyNow;
        // mSentToAudio counts changes put into a list or the queue; one applied at once is not
        // counted.
        if (!now) ++mSentToAudio;
        mCollector->queueChange(this, change, now);
    }
    // Only a parameter that setInfo gave a registry selects presets. `toSelector` is false for
    // groups that a load dropped, since they have no value left to select by.
    if (toSelector && mSelectorRegistry) mSelectorRegistry->selectStorePresets(change, context);
    if (mCollector) {
        // The record sits on the stack and points at the caller's change, so a listener can use it
        // only during notify and has to copy what it wants to keep.
        CAudioParamCollector::CChangeRecord record;
        record.source = change.source;
        record.key = mCollector->makeKey(this);
        record.param = this;
        record.change = &change;
        record.lock = lock;
        record.context = context;
        mCollector->notify(&record);
    }
    // A filter may attach or detach filters of its own: walk by index.
    for (std::int32_t i = 0; i < mFilters.count; ++i) mFilters[i]->onSourceChanged(lock, change, context);
}

// Writes element 0 with truncate set, so the group ends up with this one element. Does nothing
// when the layout is not set yet or the type is not float. A null source is replaced by the
// parameter itself, so listeners still get one to compare with.
void CAudioParam::setValue(std::int32_t group, void* source, CAudioParamLock* lock, double value) {
    CAudioParamLock guard(this, lock);
    if (!mValues.isLayoutSet() || mValues.getDataType() != CAudioParamStorage::kFloat) return;
    CAudioParamChangeContext context;
    const CAudioParamChange change =
        changeLike(mValues, group, 0, 1, true, source ? source : this, &value, &mValues.getData());
    applyLocked(change, &guard, &context);
}

void CAudioParam::setString(std::int32_t group, std::int32_t element, const CString& text, void* source,
                            CAudioParamLock* lock, CAudioParamChangeContext* context) {
    const CAudioParamInfo* info = mInfo;
    if (!info || info->dataType != CAudioParamInfo::kString) return;
    // The text goes into a local item list and the value written is its index there. The list has
    // to live until applyLocked returns, because the change only points at it.
    CAudioParamData items;
    const double index = items.addString(text);
    CAudioParamLock guard(this, lock);
    // truncate is false, so the group's other elements stay. An element past the end makes
    // applyLocked fill the gap with defaults first.
    applyLocked(changeLike(*info, group, element, 1, false, source ? source : this, &index, &items), &guard,
                context);
}

void CAudioParam::setRaw(std::int32_t group, std::int32_t element, CByteBuffer& bytes, void* source,
                         CAudioParamLock* lock, CAudioParamChangeContext* context) {
    const CAudioParamInfo* info = mInfo;
    if (!info || info->dataType != CAudioParamInfo::kRaw) return;
    // Works like setString, with the bytes as a raw item. `bytes` is handed on as a non-const
    // reference, so a caller should not count on its contents afterwards.
    CAudioParamData items;
    const double index = items.addRaw(bytes);
    CAudioParamLock guard(this, lock);
    applyLocked(changeLike(*info, group, element, 1, false, source ? source : this, &index, &items), &guard,
                context);
}

// Takes no lock of its own; markPresetNameUser, for one, holds the parameter's lock around the
// call. An element outside the group reads the default element, and without a default the index
// stays 0. A parameter of another type or without a layout gives an empty string.
CString CAudioParam::getString(std::int32_t group, std::int32_t element) const {
    if (!mInfo || mInfo->dataType != CAudioParamInfo::kString || !mValues.isLayoutSet()) return CString();
    double value = 0.0;
    if (element >= 0 && element < mValues.getElementCount(group)) {
        value = mValues.getValue(group, element);
    } else if (const double* def = mValues.getDefaultElement(element)) {
        value = def[0];
    }
    return mValues.getData().getString(CAudioParamData::indexOf(value));
}

// ---------------------------------------------------------------------------
// Defaults

void CAudioParam::reset(std::int32_t group, std::int32_t element, CAudioParamLock* lock,
                        CAudioParamChangeContext* context, bool firstDefault) {
    CAudioParamLock guard(this, lock);
    // A negative group means all groups, and kAllElements means one whole group. A group the
    // values do not have is left alone.
    if (!mInfo || group >= mValues.getGroupCount()) return;

    // Replaces the whole group by its saved defaults. With truncate set, elements beyond the saved
    // ones are dropped.
    auto resetGroup = [&](std::int32_t g) {
        const std::int32_t count = mGroupDefaults.getElementCount(g);
        applyLocked(changeLike(mGroupDefaults, g, 0, count, true, this, mGroupDefaults.getGroupValues(g),
                               &mGroupDefaults.getData()),
                    &guard, context);
    };
    if (group < 0) {
        // The larger of the two counts is used, so groups added since the defaults were saved are
        // reset too and lost ones come back. With 4 groups now and 2 in the defaults, the loop
        // visits groups 0 to 3.
        const std::int32_t groups = std::max(mValues.getGroupCount(), mGroupDefaults.getGroupCount());
        for (std::int32_t g = 0; g < groups; ++g) resetGroup(g);
        return;
    }
    if (element == kAllElements) {
        resetGroup(group);
        return;
    }

    if (element < 0) return;
    // One element: the ones missing before it first, each from the default
    // list (a position the values cannot hold ends the walk).
    const std::int32_t esize = mValues.getElementSize();
    CValueBuffer one(esize);
    // With 1 element present and element 3 asked for, elements 1 and 2 are written here, each as a
    // change of its own, and element 3 below.
    for (std::int32_t i = mValues.getElementCount(group); i < element; ++i) {
        const double* def = mValues.getDefaultElement(i);
        if (!def) break;
        // Copied out because `def` points into mValues, the storage the change is about to modify.
        std::memcpy(one.data(), def, static_cast<std::size_t>(esize) * sizeof(double));
        if (!applyLocked(changeLike(mValues, group, i, 1, false, this, one.data(), &mValues.getData()), &guard,
                         context)) {
            break;
        }
    }
    // firstDefault changes only where the value is read, the first element of group 0; the write
    // still goes to `group` and `element`.
    const std::int32_t g = firstDefault ? 0 : group;
    const std::int32_t e = firstDefault ? 0 : element;
    // `from` stays paired with `value`: it supplies the layout and the items of the change, and an
    // item index means something only with the list it came from. The saved defaults come first,
    // then the default list of the current values.
    const CAudioParamStorage* from = &mGroupDefaults;
    const double* value = nullptr;
    if (e < mGroupDefaults.getElementCount(g)) {
        value = mGroupDefaults.getGroupValues(g) + static_cast<std::int64_t>(e) * mGroupDefaults.getElementSize();
    } else {
        from = &mValues;
        value = mValues.getDefaultElement(e);
    }
    // With no default in either place the element keeps its value.
    if (!value) return;
    const std::int32_t fromSize = from->getElementSize();
    CValueBuffer copy(fromSize);
    std::memcpy(copy.data(), value, static_cast<std::size_t>(fromSize) * sizeof(double));
    applyLocked(changeLike(*from, group, element, 1, false, this, copy.data(), &from->getData()), &guard, context);
}

void CAudioParam::loadDefault(std::int32_t group, std::int32_t element, bool truncate, CAudioParamLock* lock,
                              CAudioParamChangeContext* context) {
    // Goes back to the default list the values hold now, while reset uses mGroupDefaults. Only
    // changes to the layout group, which replace that list, take their values from the definition.
    CAudioParamLock guard(this, lock);
    if (!mInfo) return;
    const CAudioParamStorage& infoDefaults = mInfo->defaultValues;
    const std::int32_t defaultElements = mValues.getDefaultElementCount();

    // The default list is copied out: the changes below may replace it.
    const CAudioParamStorage::ValueList& list = mValues.getDefaultList();
    CValueBuffer defaults(list.count);
    if (list.count > 0) std::memcpy(defaults.data(), list.array.data, static_cast<std::size_t>(list.count) * sizeof(double));
    CAudioParamData defaultItems;
    // The items are copied along with the list, since the indices in it refer to them.
    if (mValues.hasItems()) defaultItems.assign(mValues.getData());

    auto writeList = [&](std::int32_t g) {
        applyLocked(changeLike(mValues, g, 0, defaultElements, true, this, defaults.data(), &defaultItems), &guard,
                    context);
    };
    // A count of 0 with truncate set empties the group. Reads such as getString then fall back to
    // the default list, so the later groups need no copy of it.
    auto writeEmpty = [&](std::int32_t g) {
        applyLocked(changeLike(mValues, g, 0, 0, true, this, nullptr, &mValues.getData()), &guard, context);
    };
    // Writes the definition's group 0 to the layout group, the same mapping setInfo uses, and so
    // replaces the default list.
    auto writeInfoGroup0 = [&](std::int32_t count) {
        applyLocked(changeLike(infoDefaults, kLayoutGroup, 0, count, true, this, infoDefaults.getGroupValues(0),
                               &infoDefaults.getData()),
                    &guard, context);
    };

    if (group < 0) {
        // At least one group, so group 0 gets the default list even when the values have no groups
        // yet.
        const std::int32_t groups = std::max(mValues.getGroupCount(), 1);
        for (std::int32_t g = 0; g < groups; ++g) {
            if (g == 0) {
                writeList(0);
            } else {
                writeEmpty(g);
            }
        }
        return;
    }
    if (element == kAllElements) {
        if (group == 0) {
            writeList(0);
        } else if (group == kLayoutGroup) {
            writeInfoGroup0(infoDefaults.getElementCount(0));
        } else {
            writeEmpty(group);
        }
        return;
    }
    if (group != kLayoutGroup) {
        if (defaultElements > 0) {
            applyLocked(changeLike(mValues, group, element, 1, truncate, this, defaults.data(), &defaultItems), &guard,
                        context);
        }
        return;
    }
    // The default list is rebuilt one element at a time. Element 0 starts it afresh, cut down to a
    // single element or to none if the definition has none; the following ones have to arrive in
    // rising order.
    if (element < 1) {
        writeInfoGroup0(std::min(1, infoDefaults.getElementCount(0)));
        return;
    }
    // Only the position right after the end fits: a list of 2 elements takes element 2, while
    // element 4 is logged and ignored.
    if (element != defaultElements) {
        logUnexpectedElement(false, element, defaultElements);
        return;
    }
    // The default list grows by one element, taken from the definition.
    const std::int32_t esize = mValues.getElementSize();
    // With 2 elements of 3 doubles each, the new list has room for 9 doubles and the added element
    // starts at index 6.
    CValueBuffer grown((defaultElements + 1) * esize);
    if (list.count > 0) std::memcpy(grown.data(), defaults.data(), static_cast<std::size_t>(list.count) * sizeof(double));
    double* added = grown.data() + static_cast<std::int64_t>(defaultElements) * esize;
    // A definition with fewer elements lends its element 0. If it has none at all, `from` is null
    // and the new element becomes an empty index or zeros.
    const std::int32_t source = element < infoDefaults.getElementCount(0) ? element : 0;
    const double* from = infoDefaults.getElementCount(0) > 0
                             ? infoDefaults.getGroupValues(0) + static_cast<std::int64_t>(source) * esize
                             : nullptr;
    if (mValues.hasItems()) {
        // The new item joins the copied ones, so the indices in the grown list all refer to
        // defaultItems.
        added[0] = defaultItems.copyItem(infoDefaults.getData(), from ? CAudioParamData::indexOf(from[0]) : 0,
                                         mValues.getDataType());
    } else if (from && infoDefaults.getElementSize() == esize) {
        // Copied only when both element sizes agree; otherwise the new element is filled with
        // zeros.
        std::memcpy(added, from, static_cast<std::size_t>(esize) * sizeof(double));
    } else {
        std::fill(added, added + esize, 0.0);
    }
    // The grown list is written as a whole, so the audio side and the listeners see one change
    // with the complete default list.
    applyLocked(changeLike(mValues, kLayoutGroup, 0, defaultElements + 1, true, this, grown.data(), &defaultItems),
                &guard, context);
}

void CAudioParam::logUnexpectedElement(bool loading, std::int32_t element, std::int32_t expected) {
    if (loading) {
        CConsole::printLineAbout(*mName, "Unexpected LoadElement %i (expected %i).", element, expected);
    } else {
        // Held in a local so that the pointer given to the %s stays valid until the line is
        // printed.
        const CString name = mName->narrowCopy();
        CConsole::printLineAbout(*mName, "Unexpected Element %i (expected %i), param '%s'.", element, expected,
                                 name.c_str());
    }
}

// ---------------------------------------------------------------------------
// Data blocks

void CAudioParam::save(CByteBuffer& out, CAudioParamLock* lock, std::int32_t group) {
    // A block is the definition's full name followed by the values. readBlock expects the same
    // order, so the two have to change together.
    CAudioParamLock guard(this, lock);
    if (!mInfo) return;
    CWriteSeqBuffer buffer;
    CError* error = buffer.writeString(mInfo->fullName);
    if (!error) error = mValues.save(buffer, group);
    // A write error is printed, not returned, and what was written up to then still goes to `out`.
    if (error) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, *mName));
    buffer.moveToBuffer(out);
}

CError* CAudioParam::readBlock(const CByteBuffer& block, bool intoDefaults, std::int32_t group,
                               CAudioParamStorage& loaded) const {
    // Fills only `loaded` and leaves the parameter untouched. Callers hold the lock and have
    // checked mInfo, which the single-group branch reads.
    CMemoryReader reader(block.data(), block.size());
    CString defName;
    // Read to get past the name to the values; it is not compared with the definition.
    if (CError* error = reader.readString(defName)) return CError::add(error, QOR_ERR_LOC, *mName);
    // Defaults and whole-parameter blocks use the layout of the storage they will replace. A block
    // for one group uses the layout of the definition.
    if (intoDefaults || group == kAllGroups) {
        loaded.setLayoutOf(intoDefaults ? mGroupDefaults : mValues);
    } else {
        loaded.setLayout(mInfo->elementSize, mInfo->dataType, mInfo->isSingleGroup, mInfo->isSingleElement);
    }
    if (CError* error = loaded.load(reader)) return CError::add(error, QOR_ERR_LOC, *mName);
    return nullptr;
}

CError* CAudioParam::checkBlock(const CByteBuffer& block, CAudioParamLock* lock, bool intoDefaults,
                                std::int32_t group) {
    // Reads the block as load would, into a storage that is then thrown away, so a caller can
    // learn of a bad block before anything changes. A parameter without a definition reports no
    // error.
    CAudioParamLock guard(this, lock);
    if (!mInfo) return nullptr;
    CAudioParamStorage loaded;
    return readBlock(block, intoDefaults, group, loaded);
}

// The arguments choose the target: the saved defaults, all groups in one swap, one group, one
// element, or the default list through kLayoutGroup. Errors come only from reading the block,
// before the parameter is touched.
CError* CAudioParam::load(const CByteBuffer& block, CAudioParamLock* lock, bool intoDefaults,
                          CAudioParamChangeContext* context, std::int32_t group, std::int32_t element, bool truncate) {
    CAudioParamLock guard(this, lock);
    if (!mInfo) return nullptr;
    // Every record is read into a storage of its own and takes effect only
    // once it was read whole: a corrupt preset or state leaves the
    // parameter as it was.
    CAudioParamStorage loaded;
    if (CError* error = readBlock(block, intoDefaults, group, loaded)) return error;
    // Clamped ahead of the branches, so defaults and values go through the same limits.
    loaded.clampToRange(*mInfo);

    if (intoDefaults) {
        // The swap replaces the whole storage, so the default list in use is carried over first.
        // Nothing is announced, because the current values do not change; only a later reset will
        // show the difference.
        loaded.setDefaultsFromList(mGroupDefaults.getDefaultList(), &mGroupDefaults.getData());
        mGroupDefaults.swap(loaded);
        return nullptr;
    }

    if (group == kAllGroups) {
        CAudioParamUndoData* undo = context ? context->undoData : nullptr;
        // Taken before the swap, after which `loaded` holds the old values.
        const std::int32_t oldGroups = mValues.getGroupCount();
        const std::int32_t newGroups = loaded.getGroupCount();
        if (undo) {
            for (std::int32_t g = 0; g < oldGroups; ++g)
                CAudioParamUndoData::captureBefore(undo, *mName, g, mValues, false);
        }
        loaded.setDefaultsFromList(mValues.getDefaultList(), &mValues.getData());
        mValues.swap(loaded);
        // The last argument is true for a group that did not exist on that side of the change.
        // Going from 2 groups to 4, groups 0 and 1 were captured before the swap and groups 2 and
        // 3 are marked here. Going from 4 to 2, groups 2 and 3 are marked in the last loop.
        if (undo) {
            for (std::int32_t g = oldGroups; g < newGroups; ++g)
                CAudioParamUndoData::captureBefore(undo, *mName, g, mValues, true);
            for (std::int32_t g = 0; g < newGroups; ++g)
                CAudioParamUndoData::captureAfter(undo, *mName, g, mValues, false);
            for (std::int32_t g = newGroups; g < oldGroups; ++g)
                CAudioParamUndoData::captureAfter(undo, *mName, g, mValues, true);
        }
        // The swap has stored the values already, so the changes go straight to announce and not
        // through applyLocked, which would store and record them again.
        for (std::int32_t g = 0; g < newGroups; ++g) announce(mValues.makeGroupChange(g, this), &guard, context, true);
        // Dropped groups are announced as empty ones, so that the audio side, the listeners and
        // the filters let go of their values too.
        for (std::int32_t g = newGroups; g < oldGroups; ++g) {
            announce(changeLike(mValues, g, 0, 0, true, this, nullptr, &mValues.getData()), &guard, context, false);
        }
        return nullptr;
    }

    // A block that was read whole but holds no values stands for the default.
    if (loaded.getGroupCount() < 1 || loaded.getElementCount(0) < 1) {
        loadDefault(group, element, truncate, &guard, context);
        return nullptr;
    }
    // The values of a one-group block are taken from group 0 of `loaded`; `group` only says where
    // they go.
    const double* values = loaded.getGroupValues(0);
    if (element == kAllElements) {
        applyLocked(changeLike(loaded, group, 0, loaded.getElementCount(0), true, this, values, &loaded.getData()),
                    &guard, context);
    } else if (group != kLayoutGroup) {
        applyLocked(changeLike(loaded, group, element, 1, truncate, this, values, &loaded.getData()), &guard,
                    context);
    } else if (element < 1) {
        // Follows loadDefault: element 0 starts a new default list of one element, and later ones
        // are appended below.
        applyLocked(changeLike(loaded, kLayoutGroup, 0, 1, true, this, values, &loaded.getData()), &guard, context);
    } else {
        const std::int32_t defaultElements = mValues.getDefaultElementCount();
        if (element != defaultElements) {
            logUnexpectedElement(true, element, defaultElements);
            // An element out of order is logged and skipped, but the load still counts as done
            // without error.
            return nullptr;
        }
        const std::int32_t esize = loaded.getElementSize();
        const CAudioParamStorage::ValueList& list = mValues.getDefaultList();
        CValueBuffer grown((defaultElements + 1) * esize);
        // Here the old list's items are added to the loaded ones, the other way round from
        // loadDefault. The index in `values` therefore stays valid, and only the old indices are
        // renumbered.
        CAudioParamData& items = loaded.getData();
        if (loaded.hasItems()) {
            for (std::int32_t i = 0; i < list.count; ++i) {
                grown.data()[i] = items.copyItem(mValues.getData(), CAudioParamData::indexOf(list.array.data[i]),
                                                 loaded.getDataType());
            }
        } else if (list.count > 0) {
            // The smaller count keeps the copy within the room in front of the added element.
            std::memcpy(grown.data(), list.array.data,
                        static_cast<std::size_t>(std::min(list.count, defaultElements * esize)) * sizeof(double));
        }
        std::memcpy(grown.data() + static_cast<std::int64_t>(defaultElements) * esize, values,
                    static_cast<std::size_t>(esize) * sizeof(double));
        applyLocked(changeLike(loaded, kLayoutGroup, 0, defaultElements + 1, true, this, grown.data(), &items), &guard,
                    context);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Binding

void CAudioParam::setInfo(const CAudioParamInfo* info, CAudioParamLock* lock, CAudioParamChangeContext* context) {
    if (!info) return;
    CAudioParamLock guard(this, lock);
    // The same name and layout count as the same definition. Returning here keeps the current
    // values, which the defaults below would overwrite; mInfo goes on pointing at the earlier
    // object.
    if (mInfo && mInfo->fullName == info->fullName && mInfo->elementSize == info->elementSize &&
        mInfo->dataType == info->dataType && mInfo->isSingleGroup == info->isSingleGroup &&
        mInfo->isSingleElement == info->isSingleElement) {
        return;
    }
    mInfo = info;
    // Cleared first, so that the registry of an earlier definition does not stay when the new one
    // has none. Only a parameter with one float per element can select from a registry.
    mSelectorRegistry = nullptr;
    if (!info->registryPath.isEmpty() && info->elementSize == 1 && info->dataType == CAudioParamInfo::kFloat &&
        mCollector) {
        mSelectorRegistry = dynamic_cast<CAudioParamRegistry*>(mCollector->findObject(info->registryPath));
    }

    // Takes over how the change reaches the audio side but not the undo data, so binding a
    // definition does not become an undo step.
    CAudioParamChangeContext defaultsContext;
    defaultsContext.pendingList = context ? context->pendingList : nullptr;
    defaultsContext.applyNow = context ? context->applyNow : false;
    const CAudioParamStorage& defaults = info->defaultValues;
    // A definition with 3 groups is written to kLayoutGroup, 1 and 2. The layout group goes first
    // because it sets up the layout and the default list that the other groups build on.
    for (std::int32_t g = 0; g < defaults.getGroupCount(); ++g) {
        const CAudioParamChange change =
            changeLike(*info, g == 0 ? kLayoutGroup : g, 0, defaults.getElementCount(g), true, this,
                       defaults.getGroupValues(g), &defaults.getData());
        applyLocked(change, &guard, &defaultsContext);
        // The same change goes into the saved defaults, so a reset right after binding gives the
        // definition's values.
        mGroupDefaults.applyChange(change);
    }
}

bool CAudioParam::bindDef(const CStringList& namePrefixes, const CStringList& defPrefixes, CAudioParamLock* lock,
                          CAudioParamChangeContext* context) {
    CAudioParamLock guard(this, lock);
    // A parameter that is already bound keeps its definition and counts as success.
    if (mInfo) return true;
    CObject* shared = CObject::getSharedRoot();
    if (!shared) return false;
    const std::int32_t pairs = std::min(namePrefixes.count(), defPrefixes.count());
    for (std::int32_t i = 0; i < pairs; ++i) {
        const CString& prefix = *namePrefixes[i];
        // The matching prefix is exchanged for its partner in defPrefixes: with the pair "a/" and
        // "defs/", the name "a/gain" is looked up as "defs/gain".
        if (!mName->startsWith(prefix)) continue;
        CString path(*defPrefixes[i]);
        path += CString(*mName, prefix.length(), -1);
        auto* def = dynamic_cast<CAudioParamDef*>(shared->findObject(path));
        // A prefix that matches without a definition behind it does not end the search; a later
        // pair may still fit, and the first definition found wins.
        if (!def) continue;
        setInfo(&def->getInfo(), &guard, context);
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Filters and registries

void CAudioParam::addFilter(CAudioParamFilter* filter, CAudioParamLock* lock) {
    CAudioParamLock guard(this, lock);
    mFilters.append(filter);
    // Without a definition there is nothing to show the filter yet. setInfo announces the defaults
    // later, and the filter receives them from there.
    if (!mInfo) return;
    CAudioParamChangeContext now;
    now.applyNow = true;
    // The filter's view of the values refers to the items of the values.
    const CAudioParamData* items = &mValues.getData();
    const CAudioParamStorage::ValueList& list = mValues.getDefaultList();
    // Brings the new filter up to date by replaying the present state as changes: the default list
    // first, then the groups, the order setInfo uses. The other filters and the listeners are not
    // called.
    filter->onSourceChanged(&guard,
                            changeLike(*mInfo, kLayoutGroup, 0, mValues.getDefaultElementCount(), true, this,
                                       list.array.data, items),
                            &now);
    for (std::int32_t g = 0; g < mValues.getGroupCount(); ++g) {
        filter->onSourceChanged(&guard,
                                changeLike(*mInfo, g, 0, mValues.getElementCount(g), true, this,
                                           mValues.getGroupValues(g), items),
                                &now);
    }
}

void CAudioParam::removeFilter(CAudioParamFilter* filter, CAudioParamLock* lock) {
    CAudioParamLock guard(this, lock);
    for (std::int32_t i = 0; i < mFilters.count; ++i) {
        if (mFilters[i] != filter) continue;
        // The later filters move down by one, which keeps the order in which announce calls them.
        // Only the first match is removed, and an unknown filter changes nothing.
        for (std::int32_t j = i + 1; j < mFilters.count; ++j) mFilters[j - 1] = mFilters[j];
        --mFilters.count;
        return;
    }
}

void CAudioParam::addPresetNameRegistry(CAudioParamRegistry* registry) {
    lockMutex(&mRegistryLock);
    // A registry is kept once however often it is added, so one removal is enough.
    bool present = false;
    for (CAudioParamRegistry* r : mRegistries) present = present || r == registry;
    if (!present) mRegistries.append(registry);
    pthread_mutex_unlock(&mRegistryLock);
}

void CAudioParam::removePresetNameRegistry(CAudioParamRegistry* registry) {
    lockMutex(&mRegistryLock);
    for (std::int32_t i = 0; i < mRegistries.count; ++i) {
        if (mRegistries[i] != registry) continue;
        for (std::int32_t j = i + 1; j < mRegistries.count; ++j) mRegistries[j - 1] = mRegistries[j];
        --mRegistries.count;
        break;
    }
    pthread_mutex_unlock(&mRegistryLock);
}

void CAudioParam::markPresetNameUser(CAudioParamLock* /*lock*/, std::int32_t group, CAudioParamUndoData* undo) {
    // Held for the whole walk, so a registry cannot be taken off the list while it is in use. The
    // name parameters are locked inside it.
    lockMutex(&mRegistryLock);
    for (CAudioParamRegistry* registry : mRegistries) {
        CAudioParam* nameParam = registry->getPresetNameParam();
        if (!nameParam || !mInfo || isSharedStorage()) continue;
        // The name changes only where the registry's presets cover this parameter: a storable one,
        // or a global one if the registry stores global parameters.
        if (!(mInfo->isStorable || (registry->isGlobalParamStorable() && mInfo->isGlobal))) continue;
        // Taken before the name is read, so the comparison with "User" and the write below form
        // one step for other threads.
        CAudioParamLock nameLock(nameParam);
        const CAudioParamInfo* nameInfo = nameParam->getInfo();
        if (!nameInfo || nameInfo->dataType != CAudioParamInfo::kString) continue;
        // Already "User": no change, and so no undo entry and no announcement.
        if (nameParam->getString(group, 0).equals("User")) continue;
        CAudioParamData items;
        const double index = items.addString("User");
        CAudioParamChangeContext context;
        // Shares the caller's undo data, so the old preset name is recorded along with the edit
        // that replaced it.
        context.undoData = undo;
        nameParam->setValues(changeLike(*nameInfo, group, 0, 1, false, this, &index, &items), &nameLock, &context);
    }
    pthread_mutex_unlock(&mRegistryLock);
}

// ---------------------------------------------------------------------------
// Audio-side listeners

CAudioParamWatch* CAudioParam::addListener(const CAudioParamStorage** audioValues, std::uint8_t* flag,
                                           std::int32_t* groupMask, std::int32_t group, std::int32_t element) {
    // Watches come from the collector, so a parameter without one returns null and leaves the
    // output arguments untouched.
    if (!mCollector) return nullptr;
    mCollector->lockWatches();
    CAudioParamWatch* watch = mCollector->allocWatch();
    watch->param = this;
    watch->flag = flag;
    watch->groupMask = groupMask;
    watch->group = group;
    watch->element = element;
    watch->prev = mWatchTail;
    watch->next = nullptr;
    if (mWatchTail) {
        mWatchTail->next = watch;
    } else {
        mWatchHead = watch;
    }
    mWatchTail = watch;
    // The caller gets the address of the audio copy itself, so later changes show through it
    // without another call; it must not be used after the parameter is gone.
    if (audioValues) *audioValues = &mAudioCopy;
    if (groupMask) {
        // One bit per group. With 3 groups and a negative `group` the mask is 1 + 2 + 4 = 7, and
        // with more than 32 groups all bits are set. A single group wraps around: group 35 uses
        // bit 3, so the mask is 8. Groups that do not exist yet give 0.
        std::int32_t mask = 0;
        const std::int32_t groups = mAudioCopy.isLayoutSet() ? mAudioCopy.getGroupCount() : 0;
        if (group < 0) {
            for (std::int32_t g = 0; g < groups && g < 32; ++g) mask |= static_cast<std::int32_t>(1u << g);
            if (groups > 32) mask = -1;
        } else if (group < groups) {
            mask = static_cast<std::int32_t>(1u << (static_cast<std::uint32_t>(group) % 32u));
        }
        *groupMask = mask;
    }
    mCollector->unlockWatches();
    return watch;
}

// The watch has to come from this parameter's addListener, because unlinking may move this
// parameter's head or tail. Null is ignored.
void CAudioParam::removeListener(CAudioParamWatch* watch) {
    if (!watch || !mCollector) return;
    mCollector->lockWatches();
    if (watch->prev) {
        watch->prev->next = watch->next;
    } else {
        mWatchHead = watch->next;
    }
    if (watch->next) {
        watch->next->prev = watch->prev;
    } else {
        mWatchTail = watch->prev;
    }
    // Returned to the collector while the watches are still locked and after it has been unlinked,
    // so a walk under that lock does not meet it. The caller must not use the pointer again.
    mCollector->freeWatch(watch);
    mCollector->unlockWatches();
}

}  // namespace qor

/*
 * Keeps one parameter value and one stored item in step, in both directions. A change of the
 * parameter arrives in update, which only queues a deferred call; onDeferredCall then reads the
 * value under the parameter's lock and writes it to the store after releasing it. A save by
 * another writer arrives through the data listener and ends in loadFromAppData, which sets the
 * parameter. Both directions name this object as the sender and drop records that carry it, so a
 * load is not saved back and a save is not loaded back. setup has to run first, as it fills in the
 * pointers the rest relies on.
 */
#include "Audio/CAudioParamCollectorSharedParam.h"

#include <cstring>

#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CAppData.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"

namespace qor {

CAudioParamCollector::CSharedParam::~CSharedParam() {
    mDataListener.detach();
    detach();
}

void CAudioParamCollector::CSharedParam::setup(CAudioParamCollector* collector, const CString& paramName,
                                               CAppData* store, const CString& itemName) {
    mCollector = collector;
    mStore = store;
    mItemName = itemName;
    mParam = collector->getParam(paramName);
    mParam->markSharedStorage();
    // The store's listener joins before the parameter is locked: the store
    // notifies under its own lock and loading then takes the parameter's,
    // so taking them the other way round here could deadlock. A save that
    // arrives before the load below is simply loaded twice.
    mDataListener.setOwner(this);
    mDataListener.attachItem(mStore, mItemName);
    CAudioParamLock lock(mParam);
    const CAudioParamStorage& values = mParam->getValues();
    const CAudioParamInfo* info = mParam->getInfo();
    if (values.isLayoutSet() && info && values.getDefaultCount() > 0) {
        const double v = values.getDefaultList()[0];
        if (info->dataType == CAudioParamInfo::kFloat) {
            if (const CAudioParamConverter* converter = info->getConverter(0)) {
                mValueText = converter->valueToText(*info, 0, &values.getData(), CAudioParamConverter::kTextNormal, v);
            }
        } else if (info->dataType == CAudioParamInfo::kString) {
            // For a string parameter the number is an index into the data set, so a default of 3.0
            // means the text stored under index 3.
            mValueText = values.getData().getString(CAudioParamData::indexOf(v));
        }
    }
    // Joined before the load, so no change of the parameter slips between the two. The cast picks
    // the collector's notifier base, with the parameter as the key to listen on.
    attach(static_cast<CUpdateNotifier*>(collector), mParam);
    loadFromAppData();
}

// setup calls this while it already holds the parameter's lock, so the lock taken here has to be
// one the same thread can take again.
void CAudioParamCollector::CSharedParam::loadFromAppData() {
    if (!mParam || !mStore) return;
    CAudioParamLock lock(mParam);
    const CAudioParamInfo* info = mParam->getInfo();
    if (!info || !mParam->getValues().isLayoutSet()) return;
    CAudioParamChangeContext context;
    if (info->dataType == CAudioParamInfo::kRaw) {
        CByteBuffer bytes;
        mStore->loadItem(mItemName, bytes, CAppData::kDataTag, false);
        // Zero bytes count as nothing to load: the parameter keeps its current block instead of
        // being emptied.
        if (bytes.size() > 0) mParam->setRaw(0, 0, bytes, this, &lock, &context);
        return;
    }
    const CString text = CAppData::loadString(mStore, mItemName, mValueText);
    if (info->dataType == CAudioParamInfo::kString) {
        mParam->setString(0, 0, text, this, &lock, &context);
        return;
    }
    const CAudioParamConverter* converter = info->getConverter(0);
    if (!converter) return;
    bool ok = false;
    const double value = converter->textToValue(*info, 0, text, &ok);
    // Text the converter cannot read leaves the parameter at its present value.
    if (ok) mParam->setValue(0, this, &lock, value);
}

void CAudioParamCollector::CSharedParam::update(const CUpdateRecord* record) {
    if (!record || record->source == this || !mParam || !mStore || !mCollector) return;
    // exchange returns the earlier state, so only the first change queues a call. Ten changes
    // within one section lead to a single deferred call, which reads the last value.
    if (!mSavePending.exchange(true)) mCollector->addDeferredCall(this, 0, 0.0);
}

bool CAudioParamCollector::CSharedParam::readItem(CString& text, CByteBuffer& bytes, bool& raw) {
    const CAudioParamInfo* info = mParam->getInfo();
    const CAudioParamStorage& values = mParam->getValues();
    if (!info || !values.isLayoutSet() || values.getGroupCount() < 1 || values.getElementCount(0) < 1) return false;
    const double v = values.getGroupValues(0)[0];
    const std::int32_t index = CAudioParamData::indexOf(v);
    raw = info->dataType == CAudioParamInfo::kRaw;
    if (raw) {
        bytes = values.getData().getRaw(index);
    } else if (info->dataType == CAudioParamInfo::kString) {
        text = values.getData().getString(index);
    } else if (const CAudioParamConverter* converter = info->getConverter(0)) {
        text = converter->valueToText(*info, 0, &values.getData(), CAudioParamConverter::kTextNormal, v);
    } else {
        return false;
    }
    return true;
}

void CAudioParamCollector::CSharedParam::onDeferredCall(std::int32_t /*value*/, double /*number*/) {
    // Cleared before the value is read. A change that lands later then queues a call of its own;
    // cleared after the save, the flag would swallow a change made in between.
    mSavePending.store(false);
    // The value is read under the lock and saved after it. A load from
    // another instance can land between the read and the save; the value is
    // then read again, so the item ends with what the parameter holds.
    constexpr std::int32_t kMaxRounds = 8;
    CString savedText;
    CByteBuffer savedBytes;
    // Round 0 always saves; a later round saves only if the value differs from the one just saved.
    // If "A" is saved and a load puts "B" in meanwhile, round 1 saves "B" and round 2 finds it
    // unchanged and returns. The limit ends the exchange when two writers keep overwriting each
    // other.
    for (std::int32_t round = 0; round < kMaxRounds; ++round) {
        CString text;
        CByteBuffer bytes;
        bool raw = false;
        {
            CAudioParamLock lock(mParam);
            if (!readItem(text, bytes, raw)) return;
        }
        if (round > 0) {
            const bool same =
                raw ? bytes.size() == savedBytes.size() &&
                          (bytes.size() == 0 ||
                           std::memcmp(bytes.data(), savedBytes.data(), static_cast<std::size_t>(bytes.size())) == 0)
                    : text.equals(savedText);
            if (same) return;
        }
        CError* error = raw ? mStore->saveItem(mItemName, bytes, this, CAppData::kDataTag)
                            : CAppData::saveString(mStore, mItemName, text, this);
        if (error) {
            // A deferred call has no caller to hand the error to, so it is printed and destroyed
            // here, and the remaining rounds are dropped.
            CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, mItemName));
            return;
        }
        savedText = text;
        savedBytes = bytes;
    }
}

void CAudioParamCollector::CSharedParam::CDataListener::update(const CUpdateRecord* record) {
    CSharedParam* owner = getOwner();
    if (!owner || senderOf(record) == owner) return;
    owner->loadFromAppData();
}

}  // namespace qor

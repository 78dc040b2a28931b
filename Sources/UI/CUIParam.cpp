/*
 * Gives a UI control one value to read and write, whether it comes from a parameter bridge or from
 * the text of an attribute. Getters and setters ask the bridge first, shifted by the base element,
 * and fall back to the attribute text only when there is no bridge. Change events are filtered and
 * passed to the owner as an element run, or collected in mPending while mDeferring is set, until
 * flushUpdates() sends them. An edit only records an undo request; the first write after it opens
 * the undo step on the bridge, and endEdit() submits it. init() must have found the owner before
 * initChilds() subscribes and delivers the first update.
 */
#include "UI/CUIParam.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CSharedAttribute.h"
#include "Core/QorMath.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qor {

namespace {

// Four digits after the point, rounded half away from zero.
CString fixedText(double x) {
    // For 1.23456 the product is 12345.6, which rounds to 12346 and is printed with four decimals
    // as 1.2346.
    const double scaled = std::round(x * 10000.0);
    // Written as a negated comparison so that NaN fails it too. Values that pass stay below the
    // 64-bit limit of about 9.22e18, which keeps the cast defined.
    if (!(std::fabs(scaled) < 9.0e18)) return CString::fromDouble(x, 4);
    return CString::fromFixedPoint(static_cast<std::int64_t>(scaled), 4);
}

}  // namespace

CUIParam::~CUIParam() {
    mPending.destroy();
    mRequestGroups.array.release();
}

CObject* CUIParam::create() { return new CUIParam; }

void CUIParam::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "bridge", CUIParam, attrBridge);
    QOR_ATTR_HANDLER(table, "element", CUIParam, attrElement);
    QOR_ATTR_HANDLER(table, "shared-attribute-value", CUIParam, attrSharedAttributeValue);
    QOR_EVENT_HANDLER_ARGS(table, "group-change", CUIParam, onGroupChange);
    QOR_EVENT_HANDLER_ARGS(table, "param-change", CUIParam, onParamChange);
}

// Rounds half away from zero and saturates: 2.5 gives 3, -2.5 gives -3, 1e10 gives INT32_MAX, and
// NaN gives 0. The limits are tested before the cast because converting an out-of-range double to
// an integer is undefined.
std::int32_t CUIParam::roundedInt(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r <= -2147483648.0) return INT32_MIN;
    if (r >= 2147483647.0) return INT32_MAX;
    return static_cast<std::int32_t>(r);
}

// Chooses the source in a fixed order: a non-empty "shared-attribute" wins, and only without one
// are the bridge, element and group looked up. Registration with the owner and the first activity
// report come last, when the source is known.
CError* CUIParam::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mUpdateOnAnyGroup = getAttrBool("is-update-on-any-group");
    mSimpleAttribute = getAttrBool("is-simple-attr");
    // Without the simple flag the range is 0 to 1, whatever the two range attributes hold.
    mSimpleMin = mSimpleAttribute ? getAttrDouble("simple-min-value") : 0.0;
    mSimpleMax = mSimpleAttribute ? getAttrDouble("simple-max-value") : 1.0;
    // The parent must implement the handler interface. The rest of init() and initChilds() call
    // mOwner without a null check, so init() has to fail here otherwise.
    mOwner = dynamic_cast<CUIParamUpdateHandler*>(getParent());
    if (!mOwner) {
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CUIParam_init_InvalidParent Parent object does not support ui-param.");
    }
    const CString& sharedPath = getAttrString("shared-attribute");
    if (!sharedPath.isEmpty()) {
        mSharedAttribute = dynamic_cast<CSharedAttribute*>(findObject(sharedPath));
        if (!mSharedAttribute) {
            return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                               "@qorstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'.",
                               sharedPath);
        }
        // A shared attribute counts as active for good; checkActive() also returns true for it, so
        // no later change of activity is reported.
        mActive = true;
    } else {
        // The lookup may end without an error and still leave mBridge null. init() then carries
        // on, but sends no activity report.
        if (CError* error = resolveBridge()) return CError::add(error, QOR_ERR_LOC, getFullName());
        mBaseElement = getAttrInt("element");
        bool fixed = false;
        // The attribute holds either a number or a reference to a selector object. Text that reads
        // as a number, such as "2", pins the parameter to that group and no selector is followed.
        const std::int32_t group = getAttrString("group-selector").toInt(0, &fixed);
        if (fixed) {
            mCurrentGroup = group;
        } else {
            CParamGroupSelector* selector = nullptr;
            if (CError* error = findObjectByAttr("group-selector", selector, false))
                return CError::add(error, QOR_ERR_LOC, getFullName());
            mGroupSelector = selector;
            if (selector) {
                mCurrentGroup = selector->getSelectedGroup();
                listenObject(selector->getFullName(), "group-change", "group-change");
            }
        }
    }
    // The owner has to know this parameter before it receives an activity report about it.
    if (CError* error = mOwner->performRegisterUIParam(this)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (mBridge) {
        // Set directly instead of through checkActive(), which stays silent when nothing changed;
        // the owner must get a first report even if the bridge starts out inactive.
        mActive = mBridge->hasInfo();
        if (CError* error = notifyActivity()) return CError::add(error, QOR_ERR_LOC, getFullName());
    } else if (mSharedAttribute) {
        if (CError* error = mOwner->notifyUIParamActive(this)) return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    return nullptr;
}

// Subscribes before the first delivery, and emits the ready event only after the owner has handled
// the parameter. The count of 0 names no element run; the same call is used whenever the source,
// element or group changes as a whole.
CError* CUIParam::initChilds() {
    if (CError* error = CObject::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    listenBridge(true);
    if (CError* error = mOwner->handleUIParam(this, 0, 0)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = emitEvent("ui-param-ready", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// Tells the owner first, while the pointer is still set. Clearing it afterwards turns later calls
// of notifyActivity() and deliver() into no-ops. The pointer can already be null if init() failed.
void CUIParam::detachFromParent() {
    if (mOwner) mOwner->forgetUIParam(this);
    mOwner = nullptr;
    CObject::detachFromParent();
}

CError* CUIParam::resolveBridge() {
    CParamBridge* bridge = nullptr;
    CError* error = findObjectByAttr("bridge", bridge, false);
    // Stored even when the lookup failed, so that the previous bridge is not kept.
    mBridge = bridge;
    return error ? CError::add(error, QOR_ERR_LOC) : nullptr;
}

// The subscription is tied to the full name of the current bridge, so it must be switched off
// before mBridge is replaced.
void CUIParam::listenBridge(bool on) {
    if (!mBridge) return;
    if (on) {
        listenObject(mBridge->getFullName(), "param-change", "param-change");
    } else {
        unlistenObject(mBridge->getFullName(), "param-change");
    }
}

CError* CUIParam::notifyActivity() {
    if (!mOwner) return nullptr;
    CError* error = mActive ? mOwner->notifyUIParamActive(this) : mOwner->notifyUIParamInactive(this);
    return error ? CError::add(error, QOR_ERR_LOC) : nullptr;
}

CError* CUIParam::deliver(std::int32_t first, std::int32_t count) {
    if (!mOwner) return nullptr;
    CError* error = mOwner->handleUIParam(this, first, count);
    return error ? CError::add(error, QOR_ERR_LOC, getFullName()) : nullptr;
}

// Recomputes the activity and reports it to the owner only when it differs from the last known
// state. Most getters come through here, so a plain read can call into the owner.
bool CUIParam::checkActive() {
    const bool active =
        mSharedAttribute || mSimpleAttribute || (mBridge && mBaseElement >= 0 && mBridge->hasInfo());
    if (active != mActive) {
        // Updated before the notification: an owner that reads a value from inside its handler
        // gets here again and must not trigger the same report twice.
        mActive = active;
        // An owner's failure while a value is only read has no caller to go to.
        if (CError* error = notifyActivity()) CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
    }
    return active;
}

// mBridge is tested separately because checkActive() is also true for attribute sources, where
// there is no bridge to dereference.
bool CUIParam::bridgeActive() { return mBridge && checkActive(); }

// ---------------------------------------------------------------------------
// Handlers

CError* CUIParam::attrBridge(CAttrValue& /*value*/) {
    // Before the object is complete, init() and initChilds() take care of finding the bridge and
    // subscribing to it.
    if (getState() < kComplete) return nullptr;
    // Has to run before resolveBridge(), while mBridge still names the old bridge.
    listenBridge(false);
    if (CError* error = resolveBridge()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mActive = mBridge && mBridge->hasInfo();
    if (CError* error = notifyActivity()) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (CError* error = deliver(0, 0)) return CError::add(error, QOR_ERR_LOC);
    listenBridge(true);
    return nullptr;
}

CError* CUIParam::attrElement(CAttrValue& value) {
    const std::int32_t element = value.getInt(0);
    if (element == mBaseElement) return nullptr;
    mBaseElement = element;
    if (CError* error = deliver(0, 0)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CUIParam::attrSharedAttributeValue(CAttrValue& value) {
    const CString& text = value.getString();
    // Booleans are kept as "0" and "1" so that attributeNumber() can read them as numbers.
    mAttributeText = text == "false" ? CString("0") : (text == "true" ? CString("1") : text);
    if (mDeferring) {
        // The key -1 stands for a full update; flushUpdates() turns it into a single deliver(0,
        // 0).
        mPending.findOrInsert(-1);
        return nullptr;
    }
    if (CError* error = deliver(0, 0)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CUIParam::onGroupChange(CAttrMap& args) {
    const std::int32_t index = args.getInt("index", -1);
    if (index == mCurrentGroup) return nullptr;
    mCurrentGroup = index;
    checkActive();
    if (mDeferring) {
        mPending.findOrInsert(-1);
        return nullptr;
    }
    if (CError* error = deliver(0, 0)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

// Lets an event through if it concerns the layout group or the current group, if updates on any
// group are wanted, or if the bridge has a single group. With current group 2, a change in group 5
// is dropped unless one of the last two applies. An event without a group counts as group 0.
CError* CUIParam::onParamChange(CAttrMap& args) {
    const std::int32_t group = args.getInt("group", 0);
    if (group != CAudioParamChange::kLayoutGroup && group != mCurrentGroup && !mUpdateOnAnyGroup &&
        !(mBridge && mBridge->isSingleGroup()))
        return nullptr;
    checkActive();
    const bool replacing = args.getBool("is-replacing");
    const std::int32_t first = args.getInt("element-offset", 0);
    // A replacement can change the number of elements, so its count is forced to 0 and it is
    // treated as a full update instead of a run.
    const std::int32_t count = replacing ? 0 : args.getInt("element-count", 0);
    if (mDeferring) {
        if (count <= 0) {
            mPending.findOrInsert(-1);
        } else {
            // Offset 4 with count 3 stores 4, 5 and 6. As mPending is a set, overlapping events
            // add each element once.
            for (std::int32_t e = first; e < first + count; ++e) mPending.findOrInsert(e);
        }
        return nullptr;
    }
    if (CError* error = deliver(first, count)) return CError::add(error, QOR_ERR_LOC);
    return nullptr;
}

CError* CUIParam::flushUpdates() {
    if (!mDeferring) return nullptr;
    // Cleared before anything is delivered: a change caused by the owner's handler then goes out
    // directly and does not alter mPending while it is being walked.
    mDeferring = false;
    // A full update covers the single elements as well, so they are discarded.
    if (mPending.contains(-1)) {
        mPending.destroy();
        if (CError* error = deliver(0, 0)) return CError::add(error, QOR_ERR_LOC);
        return nullptr;
    }
    // Runs of consecutive elements go out as one notification each.
    auto* node = mPending.first();
    // The set is ordered, which makes neighbours easy to join: 3, 4, 5 and 9 become deliver(3, 3)
    // and deliver(9, 1). The node is moved past the run before the owner is called.
    while (node) {
        const std::int32_t start = node->key;
        std::int32_t end = start + 1;
        node = COrderedSet<std::int32_t>::next(node);
        while (node && node->key == end) {
            ++end;
            node = COrderedSet<std::int32_t>::next(node);
        }
        // The first failure ends the flush, and the runs not yet sent are dropped with the set.
        if (CError* error = deliver(start, end - start)) {
            mPending.destroy();
            return CError::add(error, QOR_ERR_LOC);
        }
    }
    mPending.destroy();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Queries

double CUIParam::attributeNumber() const { return mAttributeText.toDouble(0.0); }

// Maps the simple range to 0..1 and clamps: with -12 to 12, 6 gives 18 / 24 = 0.75. A reversed
// range works too: with 10 to 0, 7.5 gives 0.25. Equal ends would divide by zero and give 0
// instead.
double CUIParam::normalizeSimple(double value) const {
    if (mSimpleMax == mSimpleMin) return 0.0;
    return clamp01((value - mSimpleMin) / (mSimpleMax - mSimpleMin));
}

CUIParamValues CUIParam::getValues(std::int32_t offset, std::int32_t group) {
    CUIParamValues out;
    if (mBridge) {
        // An inactive bridge leaves the result as it was constructed; the attribute text is not
        // used in its place.
        if (checkActive()) mBridge->getValues(groupOf(group), mBaseElement + offset, out);
    } else if (isAttributeBound()) {
        out[0] = attributeNumber();
    }
    return out;
}

CUIParamValues CUIParam::getNormalizedValues(std::int32_t offset, std::int32_t group) {
    CUIParamValues out;
    if (mBridge) {
        if (checkActive()) mBridge->getNormalizedValues(groupOf(group), mBaseElement + offset, out);
    } else if (isAttributeBound()) {
        // Only a simple attribute has a range to normalize with; other attribute numbers are
        // returned unchanged and unclamped.
        out[0] = mSimpleAttribute ? normalizeSimple(attributeNumber()) : attributeNumber();
    }
    return out;
}

void CUIParam::getValueText(std::int32_t offset, CString& out, std::int32_t decimals, std::int32_t group,
                            std::int32_t component) {
    out = CString();
    if (mBridge) {
        if (checkActive())
            mBridge->getValueText(groupOf(group), mBaseElement + offset, component, out, std::max(decimals, 0));
    } else if (isAttributeBound()) {
        // The stored text is returned as it is, so the decimals argument has no effect for
        // attributes.
        out = mAttributeText;
    }
}

const CByteBuffer* CUIParam::getRawValue(std::int32_t offset, std::int32_t component) {
    if (!bridgeActive()) return nullptr;
    const std::int32_t element = mBaseElement + offset;
    // Checked here because the bridge returns a reference and could not express a missing element.
    // With base element 4, offset 3 and 7 elements, the index is 7 and the result is null.
    if (element < 0 || element >= mBridge->getElementCount(mCurrentGroup)) return nullptr;
    return &mBridge->getRawValue(mCurrentGroup, element, component);
}

std::int32_t CUIParam::getElementCount(std::int32_t group) {
    if (mBridge) return checkActive() ? mBridge->getElementCount(groupOf(group)) : 0;
    return isAttributeBound() ? 1 : 0;
}

std::int32_t CUIParam::getComponentCount() {
    if (mBridge) return checkActive() ? mBridge->getElementSize() : 0;
    return isAttributeBound() ? 1 : 0;
}

double CUIParam::getMaxValue(std::int32_t component) {
    if (mBridge) return checkActive() ? mBridge->getInfo()->getMaxValue(component) : 0.0;
    // A simple attribute reports the top of its normalized range, not mSimpleMax; getMinValue()
    // gives the matching 0.
    return mSimpleAttribute ? 1.0 : 0.0;
}

double CUIParam::getMinValue(std::int32_t component) {
    if (mBridge && checkActive()) return mBridge->getInfo()->getMinValue(component);
    return 0.0;
}

double CUIParam::getDefaultValue(std::int32_t offset, std::int32_t component) {
    // Does not go through checkActive(), so asking for a default never notifies the owner.
    return mBridge ? mBridge->getDefaultValue(mBaseElement + offset, component) : 0.0;
}

double CUIParam::getDefaultNormalized(std::int32_t offset, std::int32_t component) {
    return mBridge ? mBridge->getDefaultNormalized(mBaseElement + offset, component) : 0.0;
}

CString CUIParam::getDefaultText(std::int32_t offset, std::int32_t component, std::int32_t decimals) {
    CString text;
    if (mBridge && mBridge->hasInfo())
        mBridge->normalizedToText(text, component, decimals, getDefaultNormalized(offset, component));
    return text;
}

double CUIParam::normalizedToDisplay(std::int32_t component, double value) {
    return mBridge ? mBridge->normalizedToDisplay(component, value) : 0.0;
}

double CUIParam::displayToNormalized(std::int32_t component, double value) {
    return mBridge ? mBridge->displayToNormalized(component, value) : 0.0;
}

// ---------------------------------------------------------------------------
// Writes

void CUIParam::setNormalizedValue(std::int32_t offset, std::int32_t group, const CUIParamValues& values) {
    // The write must fall inside the undo step, so a request left by beginEdit() is turned into a
    // real step first. Later writes of the same edit find no request and go straight on.
    applyPendingUndo();
    if (mBridge) {
        if (checkActive()) mBridge->setNormalizedValue(groupOf(group), mBaseElement + offset, values);
    } else if (isAttributeBound()) {
        // Setters return nothing, so a failure to store the text can only be printed.
        CError::printAndDestroy(writeAttributeValue(values[0]));
    }
}

void CUIParam::setNormalizedValues(std::int32_t firstOffset, std::int32_t count, const CUIParamValues* values,
                                   bool replacing, std::int32_t group) {
    applyPendingUndo();
    if (mBridge) {
        if (checkActive())
            mBridge->setNormalizedValues(groupOf(group), mBaseElement + firstOffset, count, values, replacing);
    } else if (isAttributeBound() && count > 0) {
        // An attribute holds one number: the first component of the first entry is used and the
        // rest ignored. The count test above keeps an empty array from being read.
        CError::printAndDestroy(writeAttributeValue(values[0][0]));
    }
}

void CUIParam::setValue(std::int32_t offset, std::int32_t group, const CUIParamValues& values) {
    applyPendingUndo();
    if (mBridge) {
        if (checkActive()) mBridge->setValue(groupOf(group), mBaseElement + offset, values);
        return;
    }
    if (!isAttributeBound()) return;
    double value = values[0];
    if (mSimpleAttribute) {
        // Unlike setNormalizedValue(), this takes the value in the attribute's own units. The
        // inner min and max put the bounds in order, which std::clamp requires; with a range of 10
        // to 0, 12 becomes 10.
        value = mSimpleMax == mSimpleMin ? mSimpleMin
                                         : std::clamp(value, std::min(mSimpleMin, mSimpleMax),
                                                      std::max(mSimpleMin, mSimpleMax));
    }
    CError::printAndDestroy(storeAttributeText(fixedText(value)));
}

void CUIParam::setValueText(std::int32_t offset, const CString& text, std::int32_t component) {
    applyPendingUndo();
    if (mBridge) {
        if (checkActive()) mBridge->setValueText(mCurrentGroup, mBaseElement + offset, component, text);
    } else if (isAttributeBound()) {
        CError::printAndDestroy(storeAttributeText(text));
    }
}

void CUIParam::setRawValue(std::int32_t offset, std::int32_t component, CByteBuffer& bytes) {
    applyPendingUndo();
    if (bridgeActive()) mBridge->setRawValue(mCurrentGroup, mBaseElement + offset, component, bytes);
}

void CUIParam::resetValue(std::int32_t offset, bool doCreateUndo, bool useFirstElement, std::int32_t group,
                          std::int32_t undoId) {
    applyPendingUndo();
    if (mBridge) {
        if (checkActive())
            mBridge->resetParam(groupOf(group), mBaseElement + offset, undoId, doCreateUndo, useFirstElement);
        return;
    }
    if (!isAttributeBound()) return;
    double def = mSharedAttribute ? mSharedAttribute->getAttrDouble("def-value") : getAttrDouble("simple-def-value");
    // The default is given in the attribute's own units, while writeAttributeValue() expects a
    // normalized number for simple attributes. With a range of 0 to 20, a default of 5 becomes
    // 0.25 and is expanded back to 5.
    if (mSimpleAttribute) def = normalizeSimple(def);
    CError::printAndDestroy(writeAttributeValue(def));
}

CError* CUIParam::writeAttributeValue(double normalized) {
    double x = normalized;
    // The inverse of normalizeSimple(): with -10 to 10, 0.75 gives -10 + 20 * 0.75 = 5. Values
    // outside 0..1 end up at the nearest end of the range.
    if (mSimpleAttribute) x = mSimpleMin + (mSimpleMax - mSimpleMin) * clamp01(x);
    if (CError* error = storeAttributeText(fixedText(x))) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// A shared attribute takes precedence over the simple one and only receives the text;
// mAttributeText is left alone on that path and is updated by attrSharedAttributeValue().
CError* CUIParam::storeAttributeText(const CString& text) {
    if (mSharedAttribute) {
        if (CError* error = mSharedAttribute->storeValue(text)) return CError::add(error, QOR_ERR_LOC, getFullName());
        return nullptr;
    }
    if (!mSimpleAttribute) return nullptr;
    if (CError* error = setAttribute("shared-attribute-value", text, false))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    // Set before the event is emitted, so that listeners reading the parameter see the new value.
    mAttributeText = text;
    if (CError* error = emitEvent("value-changed", false)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

// ---------------------------------------------------------------------------
// Edits and groups

void CUIParam::clearUndoRequest() {
    mUndoRequestPending = false;
    mRequestMergeable = false;
    mRequestKeepBridgeUndo = false;
    mRequestMergeId = -1;
    mRequestGroups.clear();
}

void CUIParam::beginEdit(bool mergeable, std::int32_t mergeId, const CPoolList<std::int32_t>* groups,
                         bool keepBridgeUndo) {
    // Only the outermost edit sets the options; nested calls just raise the count. The groups are
    // copied, so the caller's list need not outlive this call.
    if (mEditNesting == 0) {
        mUndoRequestPending = true;
        mRequestMergeable = mergeable;
        mRequestMergeId = mergeId;
        mRequestKeepBridgeUndo = keepBridgeUndo;
        mRequestGroups.clear();
        if (groups) {
            for (std::int32_t group : *groups) mRequestGroups.append(group);
        }
    }
    ++mEditNesting;
}

void CUIParam::applyPendingUndo() {
    if (!mUndoRequestPending) return;
    if (bridgeActive()) {
        mBridge->beginUndo(mCurrentGroup, mRequestMergeable, mRequestMergeId, &mRequestGroups, mRequestKeepBridgeUndo);
        // Remembers that there is a step for endEdit() to submit. With an inactive bridge none is
        // opened, and the request is dropped all the same.
        mEditUndoOpened = true;
    }
    clearUndoRequest();
}

void CUIParam::endEdit(bool dropUndo) {
    // The count never goes below zero, so a surplus call cannot unbalance the next edit.
    if (mEditNesting > 0) --mEditNesting;
    // Only the outermost end submits, and only if a write has actually opened a step.
    if (mEditNesting != 0 || !mEditUndoOpened) return;
    if (!dropUndo && bridgeActive()) mBridge->submitUndo();
    mEditUndoOpened = false;
    clearUndoRequest();
}

void CUIParam::copyGroupValues(std::int32_t source, std::int32_t target) {
    // A negative group would be taken for "every group" further down.
    if (source < 0 || target < 0 || source == target || !bridgeActive()) return;
    // The copy forms its own undo step on the target group, independent of beginEdit() and its
    // recorded options.
    mBridge->beginUndo(target, false, -1, nullptr, false);
    const std::int32_t n = mBridge->getElementCount(source);
    CPoolArray<CUIParamValues> values;
    values.reserve(std::max(n, 1));
    // Runs over the whole source group from element 0, regardless of mBaseElement. The values are
    // written by index, so the room reserved above must cover all n of them.
    for (std::int32_t e = 0; e < n; ++e) mBridge->getNormalizedValues(source, e, values.data[e]);
    mBridge->setNormalizedValues(target, 0, n, values.data, true);
    mBridge->submitUndo();
}

void CUIParam::copyToGroup(std::int32_t group) { copyGroupValues(mCurrentGroup, group); }

void CUIParam::copyFromGroup(std::int32_t group) { copyGroupValues(group, mCurrentGroup); }

}  // namespace qor

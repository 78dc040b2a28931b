/*
 * Mirrors one audio parameter for the editor: onParamInfo brings its description, onParamChange
 * its values, and the reads answer from the cache these fill. The value setters all end in
 * sendChange, which pads and clamps the values, sends them through the interface client and
 * applies the same change to the cache at once, so a read right after a write sees the new value.
 * copyGroup and resetParam only send a request and leave the cache to later reports. The id set by
 * beginUndo or setUndoId goes with every sendChange until submitUndo or setUndoId clears it.
 * Without mInfo the value setters do nothing.
 */
#include "UI/CParamBridge.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CByteBuffer.h"
#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/QorMath.h"
#include "Other/CParamInterface.h"

namespace qor {

CParamBridge::CParamBridge() = default;

CParamBridge::~CParamBridge() {
    mClient.unbind();
    mCache.clear();
    delete mInfo;
}

CObject* CParamBridge::create() { return new CParamBridge; }

void CParamBridge::initHandlerTable(CHandlerTable* table) {
    CObject::initHandlerTable(table);
    QOR_ATTR_HANDLER(table, "param", CParamBridge, attrParam);
    QOR_EVENT_HANDLER_ARGS(table, "reset", CParamBridge, onReset);
}

CError* CParamBridge::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mClient.bind(this, CString::empty, CString::empty, nullptr, "interface-client");
    mClient.setRequired(true);
    return nullptr;
}

// An open undo step is removed here, not submitted. Both ids return to -1 even when no client is
// found, so a second call has nothing left to take back.
CError* CParamBridge::unbindAll() {
    if (CAudioInterfaceClient* client = mClient.find()) {
        if (mListenerId != -1) client->unlistenParam(mListenerId);
        if (mOpenUndoId != -1) client->removeUndoData(mOpenUndoId);
    }
    mListenerId = -1;
    mOpenUndoId = -1;
    return CObject::unbindAll();
}

CAudioInterfaceClient* CParamBridge::getClient() { return mClient.get(); }

// Description and cache go together, because cached doubles can only be split into elements with
// the element size that belongs to them.
void CParamBridge::dropInfo() {
    delete mInfo;
    mInfo = nullptr;
    mCache.clear();
}

// The old listening ends before a new one starts, so one bridge follows one parameter at a time.
// An empty name stops after that first half and leaves the bridge without a parameter.
CError* CParamBridge::attrParam(CAttrValue& value) {
    CAudioInterfaceClient* client = nullptr;
    if (mListenerId != -1) {
        client = getClient();
        if (client) client->unlistenParam(mListenerId);
        // The id is forgotten even when the client did not resolve; the second lookup below then
        // tries again for the new name.
        mListenerId = -1;
        dropInfo();
    }
    const CString name = value.getString();
    if (name.isEmpty()) return nullptr;
    if (!client) client = getClient();
    if (client) mListenerId = client->listenParam(name, this);
    return nullptr;
}

// The record starts with a flag: 0 means there is no information and drops what is held, any other
// value is followed by the description itself.
CError* CParamBridge::onParamInfo(CMemoryReader& reader) {
    std::int32_t flag = 0;
    if (CError* error = reader.readInt32(flag)) return CError::add(error, QOR_ERR_LOC, getFullName());
    if (flag == 0) {
        dropInfo();
        return nullptr;
    }
    // The code below reads mInfo without a null check, so a successful loadNew has to leave it
    // set. On failure the cache goes, as its layout can no longer be matched to a description.
    if (CError* error = CAudioParamInfo::loadNew(mInfo, reader)) {
        mCache.clear();
        return CError::add(error, QOR_ERR_LOC, getFullName());
    }
    // Later code relies on both limits: sendChange divides by the element size, and setValue hands
    // it a CUIParamValues from which it reads that many doubles.
    if (mInfo->elementSize < 1 || mInfo->elementSize > CUIParamValues::kComponents) {
        // A ui-param's value record holds four components at most.
        CConsole::printLineAbout(getFullName(), "Parameter '%s' has %d components per element; not shown",
                                 mInfo->fullName.narrowCopy().c_str(), mInfo->elementSize);
        dropInfo();
        return nullptr;
    }
    // Values cached in another shape would be read with this one's element
    // size; the audio side's next layout change fills the cache again.
    if (mCache.isLayoutSet() &&
        (mCache.getElementSize() != mInfo->elementSize || mCache.getDataType() != mInfo->dataType ||
         mCache.isSingleGroup() != mInfo->isSingleGroup || mCache.isSingleElement() != mInfo->isSingleElement))
        mCache.clear();
    return nullptr;
}

void CParamBridge::onParamChange(const CAudioParamChange& change) {
    // A change in another layout than the description's is dropped, since its doubles would be
    // split into the wrong elements.
    if (!mInfo ||
        !change.sameLayout(mInfo->elementSize, mInfo->dataType, mInfo->isSingleGroup, mInfo->isSingleElement))
        return;
    // The audio side confirms each write with the values the cache took at
    // once; the echo is no change and is not announced again.
    if (change.source != this && holdsAlready(change)) return;
    mCache.applyChange(change);
    CAttrMap args;
    args.setInt("group", change.group);
    args.setInt("element-offset", change.first);
    args.setInt("element-count", change.count);
    args.setBool("is-replacing", change.truncate);
    // This method returns nothing, so an error from a handler is printed and ends here; the cache
    // keeps the change.
    if (CError* error = emitEvent("param-change", args, false))
        CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
}

// Answers true only when comparing doubles proves that nothing would change; each doubtful case
// gives false and the change is applied as usual.
bool CParamBridge::holdsAlready(const CAudioParamChange& change) const {
    // With items in the cache a double may be an index into them, and equal indexes do not prove
    // equal contents. A truncating change can alter the element count even when its values match.
    if (change.truncate || change.group == CAudioParamChange::kLayoutGroup || mCache.hasItems() || change.count <= 0 ||
        change.first < 0 || !change.values)
        return false;
    const std::int32_t g = mapGroup(change.group);
    // The sum is formed in 64 bits so that it cannot overflow. With 8 cached elements, first 6 and
    // count 3 give 9, which is past the end, so the change adds something new.
    if (g < 0 || g >= mCache.getGroupCount() || change.first + static_cast<std::int64_t>(change.count) >
                                                    mCache.getElementCount(g))
        return false;
    const std::int32_t es = mCache.getElementSize();
    // Elements lie back to back: with element size 3, element 2 starts at double 6.
    const double* cached = mCache.getGroupValues(g) + static_cast<std::int64_t>(change.first) * es;
    const std::int64_t n = static_cast<std::int64_t>(change.count) * es;
    for (std::int64_t i = 0; i < n; ++i) {
        // The comparison is exact, and a NaN differs even from itself, so a change that holds one
        // counts as new.
        if (cached[i] != change.values[i]) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Information and conversions

bool CParamBridge::isSingleGroup() const { return mInfo && mInfo->isSingleGroup; }

std::int32_t CParamBridge::getElementSize() const { return mInfo ? mInfo->elementSize : 0; }

// Null without mInfo, which is why the conversions below may dereference mInfo once they have a
// converter.
const CAudioParamConverter* CParamBridge::converterOf(std::int32_t c) const {
    return mInfo ? mInfo->getConverter(c) : nullptr;
}

// For a single-group parameter both 3 and -5 become 0. The -1 passes through so that the writes
// can refuse it and resetParam can hand it on.
std::int32_t CParamBridge::mapGroup(std::int32_t g) const { return g != -1 && isSingleGroup() ? 0 : g; }

double CParamBridge::normalizedToPlain(std::int32_t c, double x) const {
    const CAudioParamConverter* converter = converterOf(c);
    return converter ? converter->normalizedToPlain(*mInfo, c, x) : 0.0;
}

double CParamBridge::plainToNormalized(std::int32_t c, double v) const {
    const CAudioParamConverter* converter = converterOf(c);
    return converter ? converter->plainToNormalized(*mInfo, c, v) : 0.0;
}

double CParamBridge::normalizedToDisplay(std::int32_t c, double x) const {
    const CAudioParamConverter* converter = converterOf(c);
    return converter ? converter->normalizedToDisplay(*mInfo, c, x) : 0.0;
}

double CParamBridge::displayToNormalized(std::int32_t c, double d) const {
    const CAudioParamConverter* converter = converterOf(c);
    return converter ? converter->displayToNormalized(*mInfo, c, d) : 0.0;
}

void CParamBridge::valueToText(CString& out, std::int32_t c, std::int32_t /*decimals*/, double value) const {
    const CAudioParamConverter* converter = converterOf(c);
    // The converters choose their decimals themselves.
    out = converter ? converter->valueToText(*mInfo, c, &mCache.getData(), CAudioParamConverter::kTextNormal, value)
                    : CString();
}

void CParamBridge::normalizedToText(CString& out, std::int32_t c, std::int32_t decimals, double x) const {
    valueToText(out, c, decimals, normalizedToPlain(c, x));
}

// Without a converter `ok` turns false, which lets the caller tell the returned 0 from a text that
// really means 0.
double CParamBridge::textToValue(const CString& text, std::int32_t c, bool* ok) const {
    const CAudioParamConverter* converter = converterOf(c);
    if (!converter) {
        if (ok) *ok = false;
        return 0.0;
    }
    return converter->textToValue(*mInfo, c, text, ok);
}

// ---------------------------------------------------------------------------
// Reads

const double* CParamBridge::defaultElement(std::int32_t e) const {
    // An element outside the defaults uses the first one: with 4 default elements, 3 gives its
    // own, while 4 and -1 give element 0.
    return mCache.getDefaultElement(e >= 0 && e < mCache.getDefaultElementCount() ? e : 0);
}

// Any miss, be it no layout, an unknown group, an element past the end or -1, ends in the default
// element. The result may be null and points to memory this method does not own; callers here read
// it at once.
const double* CParamBridge::lookUp(std::int32_t g, std::int32_t e) const {
    g = mapGroup(g);
    if (mCache.isLayoutSet() && g >= 0 && g < mCache.getGroupCount() && e >= 0 && e < mCache.getElementCount(g)) {
        const double* values = mCache.getGroupValues(g);
        if (values) return values + static_cast<std::int64_t>(e) * mCache.getElementSize();
    }
    return defaultElement(e);
}

// A group the cache does not have counts as empty, and sendChange then pads it from element 0.
std::int32_t CParamBridge::getElementCount(std::int32_t g) const {
    g = mapGroup(g);
    if (g < 0 || g >= mCache.getGroupCount()) return 0;
    return mCache.getElementCount(g);
}

void CParamBridge::getValues(std::int32_t g, std::int32_t e, CUIParamValues& out) const {
    // Components past the element size keep what a fresh CUIParamValues holds, and without mInfo
    // all of them do.
    out = CUIParamValues();
    const double* element = lookUp(g, e);
    if (!element) return;
    const std::int32_t n = std::min(getElementSize(), CUIParamValues::kComponents);
    for (std::int32_t c = 0; c < n; ++c) out[c] = element[c];
}

// Converts in place: getValues puts plain values in `out`, and each used component is then
// replaced by its normalized one.
void CParamBridge::getNormalizedValues(std::int32_t g, std::int32_t e, CUIParamValues& out) const {
    getValues(g, e, out);
    const std::int32_t n = std::min(getElementSize(), CUIParamValues::kComponents);
    for (std::int32_t c = 0; c < n; ++c) out[c] = plainToNormalized(c, out[c]);
}

void CParamBridge::getValueText(std::int32_t g, std::int32_t e, std::int32_t c, CString& out,
                                std::int32_t decimals) const {
    out = CString();
    if (c < 0 || c >= getElementSize()) return;
    const double* element = lookUp(g, e);
    // With no element at all the text is that of the plain value 0, not an empty one.
    valueToText(out, c, decimals, element ? element[c] : 0.0);
}

const CByteBuffer& CParamBridge::getRawValue(std::int32_t g, std::int32_t e, std::int32_t c) const {
    // Static because the method returns a reference, which must outlive the call.
    static CByteBuffer kEmpty;
    if (c < 0 || c >= getElementSize()) return kEmpty;
    const double* element = lookUp(g, e);
    if (!element) return kEmpty;
    // For raw parameters the cached double is not the value but an index into the cache's items.
    return mCache.getData().getRaw(CAudioParamData::indexOf(element[c]));
}

double CParamBridge::getDefaultValue(std::int32_t e, std::int32_t c) const {
    if (!mInfo || c < 0 || c >= getElementSize()) return 0.0;
    const double* element = defaultElement(e);
    return element ? element[c] : 0.0;
}

double CParamBridge::getDefaultNormalized(std::int32_t e, std::int32_t c) const {
    // Without information this gives the middle of the normalized range, unlike the conversions,
    // which give 0.
    if (!mInfo) return 0.5;
    return plainToNormalized(c, getDefaultValue(e, c));
}

// ---------------------------------------------------------------------------
// Writes

void CParamBridge::sendChange(std::int32_t g, std::int32_t first, std::int32_t count, const double* values,
                              bool replacing, const CAudioParamData* data) {
    // `g` must already be mapped by the caller. Returning before any state is touched means that a
    // refused change leaves cache and undo flag alone.
    if (!mInfo || count < 0 || first < 0) return;
    CAudioInterfaceClient* client = getClient();
    if (!client) return;
    const std::int32_t es = mInfo->elementSize;
    const std::int32_t existing = getElementCount(g);
    std::int32_t start = first;
    std::int64_t total = count;
    // A write past the end may not leave a hole, so it is widened to begin at the current end.
    // With 2 existing elements, first 5 and count 1, start becomes 2 and total 4: elements 2, 3
    // and 4 get defaults and element 5 the value.
    if (existing < first) {
        start = existing;
        total = static_cast<std::int64_t>(first) + count - existing;
    }
    // Checked after widening, because padding counts too. With element size 4 the limit is 262144
    // elements, so the narrowing casts of total below lose nothing.
    if (total * es > kMaxChangeDoubles) {
        CConsole::printLineAbout(getFullName(), "Change of %lld elements not sent: larger than the audio side takes",
                                 static_cast<long long>(total));
        return;
    }
    // Set whether or not an undo step is open; beginUndo and setUndoId clear it when a new step
    // starts.
    mChangedUnderOpenUndo = true;
    CPoolArray<double> buffer;
    // Storage is reserved once and then filled through a raw pointer, so the size must cover
    // padding and values together. An empty change still asks for one double.
    buffer.reserve(static_cast<std::int32_t>(std::max<std::int64_t>(total * es, 1)));
    double* out = buffer.data;
    for (std::int32_t e = start; e < first; ++e) {
        const double* element = defaultElement(e);
        for (std::int32_t c = 0; c < es; ++c) *out++ = element ? element[c] : 0.0;
    }
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(count) * es; ++i) {
        // Each component has its own range. With element size 2, value 3 is component 1 of the
        // second element. The default elements copied above are not clamped.
        const auto c = static_cast<std::int32_t>(i % es);
        *out++ = CAudioParamConverter::clampBetween(mInfo->getMinValue(c), mInfo->getMaxValue(c), values[i]);
    }
    CAudioParamChange change;
    change.group = g;
    change.first = start;
    change.count = static_cast<std::int32_t>(total);
    change.truncate = replacing;
    change.source = this;
    change.elementSize = es;
    change.dataType = mInfo->dataType;
    change.singleGroup = mInfo->isSingleGroup;
    change.singleElement = mInfo->isSingleElement;
    // Points into the local buffer, which dies with this call, so no receiver may keep the
    // pointer.
    change.values = buffer.data;
    change.data = data ? data : &mCache.getData();
    client->changeParam(mListenerId, mOpenUndoId, change);
    // The cache takes the change without waiting for the audio side, and "param-change" handlers
    // run before this method returns.
    onParamChange(change);
    if (CParamInterfaceClientConnector* connector = client->getConnector()) {
        // Processes the queue now rather than leaving the request to wait for a later pass.
        if (CError* error = connector->processQueue())
            CError::printAndDestroy(CError::add(error, QOR_ERR_LOC, getFullName()));
    }
}

void CParamBridge::setNormalizedValue(std::int32_t g, std::int32_t e, const CUIParamValues& values) {
    setNormalizedValues(g, e, 1, &values, false);
}

void CParamBridge::setNormalizedValues(std::int32_t g, std::int32_t first, std::int32_t count,
                                       const CUIParamValues* values, bool replacing) {
    // Mapping comes before the range test; otherwise a single-group parameter would refuse
    // negative groups that map to 0.
    g = mapGroup(g);
    if (!mInfo || g < 0 || count < 0) return;
    const std::int32_t es = mInfo->elementSize;
    // Needed although sendChange checks again: it keeps count * es within 32 bits for the buffer
    // below. sendChange repeats the test because padding can enlarge the change.
    if (static_cast<std::int64_t>(count) * es > kMaxChangeDoubles) {
        CConsole::printLineAbout(getFullName(), "Change of %d elements not sent: larger than the audio side takes",
                                 count);
        return;
    }
    CPoolArray<double> plain;
    plain.reserve(std::max(count * es, 1));
    for (std::int32_t i = 0; i < count; ++i) {
        // Input records have a fixed width, the output is packed: with element size 2, component 1
        // of element 3 goes to double 7.
        for (std::int32_t c = 0; c < es; ++c) plain.data[i * es + c] = normalizedToPlain(c, clamp01(values[i][c]));
    }
    sendChange(g, first, count, plain.data, replacing);
}

void CParamBridge::setValue(std::int32_t g, std::int32_t e, const CUIParamValues& values) {
    g = mapGroup(g);
    if (!mInfo || g < 0) return;
    // The values are plain already, so there is no conversion; sendChange clamps them.
    sendChange(g, e, 1, values.v, false);
}

void CParamBridge::setValueText(std::int32_t g, std::int32_t e, std::int32_t c, const CString& text) {
    g = mapGroup(g);
    if (!mInfo || g < 0 || c < 0 || c >= mInfo->elementSize) return;
    CUIParamValues element;
    // Only component c changes, but a change carries whole elements, so the others are read first.
    // For an element past the end they come from the defaults.
    getValues(g, e, element);
    if (mInfo->dataType == CAudioParamInfo::kFloat) {
        bool ok = false;
        const double value = textToValue(text, c, &ok);
        // Text that cannot be read leaves the value as it was, and nothing is sent.
        if (!ok) return;
        element[c] = value;
        sendChange(g, e, 1, element.v, false);
    } else if (mInfo->dataType == CAudioParamInfo::kString) {
        // The new text goes into a copy of all items: the other components still refer to existing
        // ones, and the cache must stay as it is until the change is applied.
        CAudioParamData items(mCache.getData());
        element[c] = items.addString(text);
        sendChange(g, e, 1, element.v, false, &items);
    }
}

void CParamBridge::setRawValue(std::int32_t g, std::int32_t e, std::int32_t c, CByteBuffer& bytes) {
    g = mapGroup(g);
    // A call refused here leaves `bytes` untouched, since they only move in addRaw below.
    if (!mInfo || g < 0 || mInfo->dataType != CAudioParamInfo::kRaw || c < 0 || c >= mInfo->elementSize) return;
    CUIParamValues element;
    getValues(g, e, element);
    CAudioParamData items(mCache.getData());
    element[c] = items.addRaw(bytes);
    sendChange(g, e, 1, element.v, false, &items);
}

// ---------------------------------------------------------------------------
// Group copy, undo, reset

void CParamBridge::copyGroup(std::int32_t source, std::int32_t target, std::int32_t undoId) {
    // Needs a parameter with several groups, and -1 is refused on both sides. The undo step is the
    // caller's `undoId`, not the open one.
    if (!mInfo || mInfo->isSingleGroup || source < 0 || target < 0) return;
    CAudioInterfaceClient* client = getClient();
    if (!client) return;
    CAudioParamChange change = mCache.makeGroupChange(source, this);
    // A source the cache lacks is copied as an empty group: the replacing change then carries no
    // elements.
    if (source >= mCache.getGroupCount()) change.count = 0;
    change.group = target;
    change.first = 0;
    change.truncate = true;
    // Layout fields come from mInfo because the cache may have no layout yet.
    change.elementSize = mInfo->elementSize;
    change.dataType = mInfo->dataType;
    change.singleGroup = mInfo->isSingleGroup;
    change.singleElement = mInfo->isSingleElement;
    client->changeParam(mListenerId, undoId, change);
}

CString CParamBridge::groupName(std::int32_t group) {
    CAudioInterfaceClient* client = getClient();
    // Groups count from 0 but are shown from 1, so without a client group 0 is named "1".
    return client ? client->getGroupName(group) : CString::fromInt(group + 1);
}

void CParamBridge::beginUndo(std::int32_t group, bool mergeable, std::int32_t mergeId,
                             const CPoolList<std::int32_t>* groups, bool keep) {
    if (!mInfo) return;
    // Continues with the open step, if there is one, and only clears the flag, so the caller can
    // see whether anything changes from here on.
    if (keep) {
        mChangedUnderOpenUndo = false;
        return;
    }
    CAudioInterfaceClient* client = getClient();
    if (!client) return;
    // A step that was never submitted is discarded, not closed, before the new one is made.
    if (mOpenUndoId != -1) client->removeUndoData(mOpenUndoId);
    mOpenUndoId = -1;
    // A parameter called Gain gives "Gain change" with a single group, else "Gain change (A, B)".
    // The `groups` list, when not empty, takes precedence over `group`.
    CString title(mInfo->visualName);
    if (mInfo->isSingleGroup) {
        title += " change";
    } else {
        title += " change (";
        if (groups && groups->count > 0) {
            for (std::int32_t i = 0; i < groups->count; ++i) {
                if (i > 0) title += ", ";
                title += groupName((*groups)[i]);
            }
        } else {
            title += groupName(group);
        }
        title += ")";
    }
    mOpenUndoId = client->createUndoData(title, mergeable, mergeId);
    mChangedUnderOpenUndo = false;
}

// Submits even when nothing was changed; a caller that cares asks isChangedUnderOpenUndo first.
// The id is forgotten even without a client.
void CParamBridge::submitUndo() {
    if (mOpenUndoId == -1) return;
    if (CAudioInterfaceClient* client = getClient()) client->submitUndoData(mOpenUndoId, CString());
    mOpenUndoId = -1;
}

// Takes over a step created elsewhere. Passing -1 only lets go of the id, neither removing nor
// submitting the step, while a different id removes the one held before.
void CParamBridge::setUndoId(std::int32_t undoId) {
    if (undoId == mOpenUndoId) return;
    if (undoId == -1) {
        mOpenUndoId = -1;
        return;
    }
    if (!mInfo) return;
    if (mOpenUndoId != -1) {
        if (CAudioInterfaceClient* client = getClient()) client->removeUndoData(mOpenUndoId);
    }
    mOpenUndoId = undoId;
    mChangedUnderOpenUndo = false;
}

void CParamBridge::resetParam(std::int32_t group, std::int32_t element, std::int32_t undoId, bool doCreateUndo,
                              bool useFirstElement) {
    CAudioInterfaceClient* client = getClient();
    if (!client) return;
    const std::int32_t g = mapGroup(group);
    // A given id is used as it is. With none given and none wanted, -1 goes along and the open
    // step is not used either.
    if (undoId != -1 || !doCreateUndo) {
        client->resetParam(mListenerId, g, element, undoId, useFirstElement);
        return;
    }
    std::int32_t id = mOpenUndoId;
    bool created = false;
    if (id != -1) {
        // The reset joins the open step, which whoever opened it will submit.
        mChangedUnderOpenUndo = true;
    } else {
        CString title(mInfo ? mInfo->visualName : CString());
        // With -1 there is no one group to name in the title.
        if (g == -1 || isSingleGroup()) {
            title += " reset";
        } else {
            title += " reset (";
            title += groupName(g);
            title += ")";
        }
        id = client->createUndoData(title, false, -1);
        created = true;
    }
    client->resetParam(mListenerId, g, element, id, useFirstElement);
    // Only a step created here is closed here, and only after the reset request that carries its
    // id.
    if (created) client->submitUndoData(id, CString());
}

CError* CParamBridge::onReset(CAttrMap& args) {
    if (!mInfo) return nullptr;
    // A missing group or element means 0, and a missing "undo-id" means that none is given.
    resetParam(args.getInt("group", 0), args.getInt("element", 0), args.getInt("undo-id", -1),
               args.getBool("do-create-undo"), args.getBool("use-first-element"));
    return nullptr;
}

}  // namespace qor

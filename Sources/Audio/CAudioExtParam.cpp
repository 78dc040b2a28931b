#include "Audio/CAudioExtParam.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CError.h"
#include "Core/CPoolArray.h"

namespace qor {

namespace {

const CAudioParamConverter* converterOf(const CAudioParam* param) {
    const CAudioParamInfo* info = param ? param->getInfo() : nullptr;
    return info ? info->getConverter(0) : nullptr;
}

double clampUnit(double x) {
    // NaN from a host goes to the lower end rather than into the values.
    if (!(x >= 0.0)) return 0.0;
    return std::min(x, 1.0);
}

}  // namespace

CAudioExtParam::~CAudioExtParam() {
    if (mCollector && CUpdateNotifier::isAlive(mCollector, mCollectorSerial)) mCollector->removeAutomationTarget(this);
    detach();
}

CObject* CAudioExtParam::create() { return new CAudioExtParam; }

CError* CAudioExtParam::init() {
    if (CError* error = CObject::init()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mBridge = nullptr;
    mNormalized.store(0.0, std::memory_order_relaxed);
    if (CError* error = findObjectByAttr("param-collector", mCollector, true))
        return CError::add(error, QOR_ERR_LOC, getFullName());
    mCollectorSerial = mCollector->getSerial();
    mExtName = getAttrString("ext-name");
    if (mExtName.isEmpty() || mExtName.length() > kMaxExtNameLength)
        return CError::add(nullptr, QOR_ERR_LOC, getFullName(),
                           "@qorstr_CAudioExtParam_attrExtName_LongName Externalized parameter name '%1' is too long",
                           mExtName);
    mElement = getAttrInt("element-index");
    mGroup = getAttrInt("group");
    mParam = mCollector->getParam(getAttrString("param-name"));
    mCollector->addAutomationTarget(this);
    attach(mCollector, mParam);
    CAudioParamLock lock(mParam);
    refreshValue(&lock);
    return nullptr;
}

CError* CAudioExtParam::unbindAll() {
    if (mCollector && CUpdateNotifier::isAlive(mCollector, mCollectorSerial)) mCollector->removeAutomationTarget(this);
    detach();
    return CObject::unbindAll();
}

void CAudioExtParam::setHostBridge(CAudioExtParamHostBridge* bridge, std::int32_t hostIndex) {
    mBridge = bridge;
    mHostIndex = hostIndex;
}

double CAudioExtParam::defaultValue(std::int32_t element) const {
    const double* d = mParam->getValues().getDefaultElement(element);
    return d ? d[0] : 0.0;
}

double CAudioExtParam::elementValue() const {
    const CAudioParamStorage& values = mParam->getValues();
    if (!values.isLayoutSet()) return 0.0;
    if (mElement >= 0 && mElement < values.getElementCount(mGroup)) return values.getValue(mGroup, mElement, 0);
    return defaultValue(mElement);
}

void CAudioExtParam::refreshValue(CAudioParamLock* /*lock*/) {
    const CAudioParamConverter* converter = converterOf(mParam);
    if (!converter) return;
    const double normalized = converter->plainToNormalized(*mParam->getInfo(), 0, elementValue());
    mNormalized.store(normalized, std::memory_order_relaxed);
    if (mBridge) mCollector->addDeferredCall(mBridge, mHostIndex, normalized);
}

void CAudioExtParam::update(const CUpdateRecord* record) {
    const auto* changed = static_cast<const CAudioParamCollector::CChangeRecord*>(record);
    if (!changed || !changed->change || changed->param != mParam) return;
    const CAudioParamChange& change = *changed->change;
    if (change.group != CAudioParamChange::kLayoutGroup) {
        if (change.source == static_cast<void*>(this) || change.group != mGroup) return;
        const std::int64_t end = static_cast<std::int64_t>(change.first) + change.count;
        if (mElement < change.first || mElement >= end) return;
    }
    refreshValue(changed->lock);
}

void CAudioExtParam::setNormalizedValue(double x) {
    if (!mParam) return;
    const double unit = clampUnit(x);
    if (mCollector && mCollector->isAudioThread()) {
        automate(unit);
        return;
    }
    CAudioParamLock lock(mParam);
    mNormalized.store(unit, std::memory_order_relaxed);
    // Host automation is not an undo step.
    CAudioParamChangeContext context;
    writeValues(unit, &lock, &context);
}

CAudioParamChange CAudioExtParam::elementChange(const CAudioParamStorage& values, double plain,
                                                CPoolArray<double>& buffer) {
    const std::int32_t es = std::max(1, values.getElementSize());
    const std::int32_t n = values.isLayoutSet() ? std::max(0, values.getElementCount(mGroup)) : 0;
    const std::int32_t first = std::min(n, mElement);
    const std::int32_t count = mElement - first + 1;
    // One element of one component fits the array's inline room, so the
    // audio thread allocates nothing in the usual case.
    buffer.reserve(count * es);
    if (count == 1 && es == 1) {
        // The element alone, one component (every automation point, as a
        // rule): nothing to copy that it would overwrite.
        buffer.data[0] = plain;
    } else {
        for (std::int32_t e = first; e <= mElement; ++e) {
            double* out = buffer.data + static_cast<std::int64_t>(e - first) * es;
            const double* from = e < n ? values.getGroupValues(mGroup) + static_cast<std::int64_t>(e) * es
                                       : values.getDefaultElement(e);
            for (std::int32_t c = 0; c < es; ++c) out[c] = from ? from[c] : 0.0;
        }
        buffer.data[static_cast<std::int64_t>(count - 1) * es] = plain;
    }

    CAudioParamChange change;
    change.group = mGroup;
    change.first = first;
    change.count = count;
    change.truncate = false;
    change.source = static_cast<void*>(this);
    change.elementSize = values.getElementSize();
    change.dataType = values.getDataType();
    change.singleGroup = values.isSingleGroup();
    change.singleElement = values.isSingleElement();
    change.values = buffer.data;
    change.data = &values.getData();
    return change;
}

void CAudioExtParam::writeValues(double unit, CAudioParamLock* lock, CAudioParamChangeContext* context) {
    const CAudioParamConverter* converter = converterOf(mParam);
    if (!converter || mElement < 0) return;
    const double plain = converter->normalizedToPlain(*mParam->getInfo(), 0, unit);
    CPoolArray<double> buffer;
    mParam->setValues(elementChange(mParam->getValues(), plain, buffer), lock, context);
}

void CAudioExtParam::automate(double unit) {
    mNormalized.store(unit, std::memory_order_relaxed);
    // The information is bound before processing starts and stays.
    const CAudioParamConverter* converter = converterOf(mParam);
    if (!converter || mElement < 0) return;
    const double plain = converter->normalizedToPlain(*mParam->getInfo(), 0, unit);
    const std::uint32_t stamp = mCollector->beginAutomation(mParam);
    CPoolArray<double> buffer;
    const CAudioParamChange change = elementChange(mParam->getAudioCopy(), plain, buffer);
    mCollector->sendAutomation(this, mParam, change, unit, stamp);
}

void CAudioExtParam::foldAutomation(double unit, std::uint32_t stamp, bool overtaken) {
    CAudioParamLock lock(mParam);
    CAudioParamChangeContext context;
    // Nothing reached the values since the audio thread wrote the audio copy
    // (the usual case): the copy holds this value already and the values
    // catch up. Otherwise a change of the values is still on its way to the
    // audio copy and will land after this value there: this value then goes
    // the ordinary way after it, so both end equal. The host made this value
    // and never hears it back: late, it would undo the host's next write.
    // A value the audio thread has overtaken goes no further than the
    // values, nor do the values filters derive from it: sent on, it would
    // take the audio copies back behind the later value, whose fold follows.
    context.overtaken = overtaken;
    context.inAudioCopy = overtaken || mParam->isAudioCopyCurrent(stamp);
    writeValues(unit, &lock, &context);
    if (context.inAudioCopy) return;
    if (const CAudioParamConverter* converter = converterOf(mParam))
        mNormalized.store(converter->plainToNormalized(*mParam->getInfo(), 0, elementValue()), std::memory_order_relaxed);
}

double CAudioExtParam::getDefaultNormalizedValue() {
    if (!mParam) return 0.5;
    CAudioParamLock lock(mParam);
    const CAudioParamConverter* converter = converterOf(mParam);
    if (!converter) return 0.5;
    return converter->plainToNormalized(*mParam->getInfo(), 0, defaultValue(mElement));
}

CString CAudioExtParam::getUnitLabel() {
    if (!mParam) return CString();
    CAudioParamLock lock(mParam);
    const CAudioParamConverter* converter = converterOf(mParam);
    return converter ? converter->getLabel() : CString();
}

CString CAudioExtParam::textOf(double x) {
    const CAudioParamConverter* converter = converterOf(mParam);
    if (!converter) return CString();
    const CAudioParamInfo& info = *mParam->getInfo();
    const double plain = converter->normalizedToPlain(info, 0, clampUnit(x));
    return converter->valueToText(info, 0, &mParam->getValues().getData(), CAudioParamConverter::kTextShort, plain);
}

CString CAudioExtParam::normalizedToText(double x) {
    if (!mParam) return CString();
    CAudioParamLock lock(mParam);
    return textOf(x);
}

CString CAudioExtParam::getValueText() {
    if (!mParam) return CString();
    CAudioParamLock lock(mParam);
    return textOf(mNormalized.load(std::memory_order_relaxed));
}

double CAudioExtParam::textToNormalized(const CString& text, bool* ok) {
    if (ok) *ok = false;
    if (!mParam) return 0.5;
    CAudioParamLock lock(mParam);
    const CAudioParamConverter* converter = converterOf(mParam);
    if (!converter) return 0.5;
    const CAudioParamInfo& info = *mParam->getInfo();
    bool parsed = false;
    double value = converter->textToValue(info, 0, text, &parsed);
    if (ok) *ok = parsed;
    if (!parsed) value = defaultValue(mElement);
    return converter->plainToNormalized(info, 0, value);
}

}  // namespace qor

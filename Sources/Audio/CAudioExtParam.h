#pragma once
// "audio:ext-param": exports one element (component 0) of one group of an
// audio parameter to the host as a normalised value with text and units.
// Host threads set it: the audio thread's automation goes into the audio
// copy at once and reaches the values through the collector's hand-off;
// other threads write the values under the parameter's lock. Every other
// change of the element is reported back through the host bridge once the
// change section closes. A tree object, child of the host-visible list.
#include <atomic>
#include <cstdint>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamChange.h"
#include "Core/CObject.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CUpdateListener.h"

namespace qor {

class CAudioExtParamHostBridge;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamLock;

class CAudioParamStorage;
struct CAudioParamChangeContext;

class CAudioExtParam : public CObject, public CUpdateListener, public CAudioParamCollector::CAutomationTarget {
public:
    // Host titles are at most this long.
    static constexpr std::int32_t kMaxExtNameLength = 7;

    CAudioExtParam() = default;
    ~CAudioExtParam() override;

    static CObject* create();

    [[nodiscard]] CError* init() override;
    CError* unbindAll() override;

    // Host automation and host edits: x is clamped into 0..1 and written
    // into the element (not recorded for undo, not reported back). On the
    // audio thread (CAudioParamCollector::isAudioThread) it takes no lock
    // and allocates nothing: the audio copy takes the value at once, the
    // values when the collector's hand-off is drained on another thread.
    void setNormalizedValue(double x);
    double getDefaultNormalizedValue();
    CString getUnitLabel();
    CString normalizedToText(double x);
    // Text the converter cannot read gives the element's default and
    // clears *ok.
    double textToNormalized(const CString& text, bool* ok = nullptr);
    CString getValueText();

    // Under the parameter's lock: recomputes the kept value and, once the
    // core has bound the entry, queues the host notification.
    void refreshValue(CAudioParamLock* lock);
    // A change of the parameter (the collector's notifier, lock held).
    void update(const CUpdateRecord* record) override;
    // The collector's drain: the audio thread's value into the values.
    void foldAutomation(double unit, std::uint32_t stamp, bool overtaken) override;

    // Set by the plug-in core once the instance is built.
    void setHostBridge(CAudioExtParamHostBridge* bridge, std::int32_t hostIndex);
    CAudioExtParamHostBridge* getHostBridge() const { return mBridge; }
    std::int32_t getHostIndex() const { return mHostIndex; }
    // The host's read-back, any thread: the last value the host set (on any
    // thread) or that another change of the element gave it.
    double getNormalizedValue() const { return mNormalized.load(std::memory_order_relaxed); }
    const CString& getExtName() const { return mExtName; }
    CAudioParam* getParam() const { return mParam; }
    std::int32_t getGroup() const { return mGroup; }
    std::int32_t getElementIndex() const { return mElement; }

private:
    // Component 0 of the exported element (lock held).
    double elementValue() const;
    // Component 0 of element `element` of the default list (element 0
    // beyond the list).
    double defaultValue(std::int32_t element) const;
    CString textOf(double x);
    // The change that puts `plain` into component 0 of the exported element
    // of `values`: elements missing before it from the default list, its
    // other components as they are. The values go to `buffer`.
    CAudioParamChange elementChange(const CAudioParamStorage& values, double plain, CPoolArray<double>& buffer);
    // Writes the host's value into the values (lock held).
    void writeValues(double unit, CAudioParamLock* lock, CAudioParamChangeContext* context);
    // The audio thread's path of setNormalizedValue.
    void automate(double unit);

    std::int32_t mGroup = 0;
    std::int32_t mElement = 0;
    CString mExtName;
    CAudioParamCollector* mCollector = nullptr;
    CAudioParam* mParam = nullptr;
    std::int32_t mHostIndex = 0;
    CAudioExtParamHostBridge* mBridge = nullptr;
    std::atomic<double> mNormalized{0.0};  // host threads and the changing thread write, the core reads
    std::uint64_t mCollectorSerial = 0;
};

}  // namespace qor

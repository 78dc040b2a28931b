#pragma once
// Ties element 0 of group 0 of one live parameter to one application-data
// item, both ways: a change of the parameter is saved to the item, a save of
// the item by any other writer is loaded into the parameter. Owned by the
// collector; runs on whichever thread changed the parameter or the item.
#include <atomic>

#include "Audio/CAudioParamCollector.h"
#include "Core/CAppDataListener.h"
#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "Core/CUpdateListener.h"

namespace qor {

class CAudioParamCollector::CSharedParam : public CUpdateListener, public CAudioParamCollector::CDeferredTarget {
public:
    // Hears the saves of the item.
    class CDataListener : public CAppDataListener<CSharedParam> {
    public:
        ~CDataListener() override { detach(); }
        void update(const CUpdateRecord* record) override;
    };

    CSharedParam() = default;
    ~CSharedParam() override;

    // Takes the parameter from the collector, works out the text of its
    // default, loads the item and starts listening on both sides.
    void setup(CAudioParamCollector* collector, const CString& paramName, CAppData* store, const CString& itemName);
    // Item to parameter; nothing while the parameter has no layout.
    void loadFromAppData();
    // Parameter to item, for changes this object did not make itself: the
    // save waits for the end of the change section, so no parameter lock is
    // held while the store notifies the other instances (which lock theirs).
    void update(const CUpdateRecord* record) override;
    void onDeferredCall(std::int32_t value, double number) override;

    CAudioParam* getParam() const { return mParam; }
    const CString& getItemName() const { return mItemName; }
    // The default as text, loaded when the item does not exist.
    const CString& getValueText() const { return mValueText; }

private:
    // Under the parameter's lock: the item's form of the current value;
    // false when there is nothing to save.
    bool readItem(CString& text, CByteBuffer& bytes, bool& raw);

    CDataListener mDataListener;
    CAudioParamCollector* mCollector = nullptr;
    std::atomic<bool> mSavePending{false};
    CAudioParam* mParam = nullptr;
    CAppData* mStore = nullptr;
    CString mItemName;
    CString mValueText;
};

}  // namespace qor

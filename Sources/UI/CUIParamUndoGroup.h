#pragma once
// One undo step over the changes of several ui-params: keeps one record
// open with the audio side, switches each participant's bridge to it, and
// closes the step under a title naming the parameters that changed. A plain
// record embedded in an owner that edits several ui-params; UI thread only.
#include <cstdint>

#include "Core/COrderedMap.h"
#include "Core/CPoolArray.h"
#include "Core/CString.h"
#include "Core/CStringList.h"

namespace qor {

class CAudioInterfaceClient;
class CUIParam;

class CUIParamUndoGroup {
public:
    CUIParamUndoGroup() = default;
    CUIParamUndoGroup(const CUIParamUndoGroup&) = delete;
    CUIParamUndoGroup& operator=(const CUIParamUndoGroup&) = delete;
    ~CUIParamUndoGroup();

    // Comes first: stores the client and opens the first record.
    void start(CAudioInterfaceClient* client);
    // Only ui-params bound to a bridge take part, each once.
    void addParam(CUIParam* param);
    void submit(const CString& title);
    // Submits, then opens a mergeable record for what follows.
    void restart();
    void cancel();
    void openUndo(bool mergeable);
    // Releases the participants; the open record stays.
    void detachAll();

    std::int32_t getOpenUndoId() const { return mOpenUndoId; }
    std::int32_t getParamCount() const { return mParams.count; }

private:
    void openRecord(bool mergeable);

    CPoolList<CUIParam*> mParams;
    CAudioInterfaceClient* mClient = nullptr;
    COrderedMap<CString, CStringList> mChangedNames;
    bool mAllSingleGroup = true;
    std::int32_t mOpenUndoId = -1;
};

}  // namespace qor

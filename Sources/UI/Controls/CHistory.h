#pragma once
// The undo and redo panel: mirrors the step names and the position the
// interface client last heard from the audio side into its list, its undo
// and redo buttons and an optional step selector, and asks the audio side
// for new positions. UI thread only; the view tree owns it.
#include "Audio/CAudioInterfaceClient.h"
#include "Core/CTarget.h"
#include "UI/CValueList.h"
#include "UI/CView.h"

namespace qor {

class CHistory : public CView {
public:
    ~CHistory() override;
    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] CError* onPopupResult(CAttrMap& args) override;

    [[nodiscard]] virtual CError* onHistoryChange();
    [[nodiscard]] virtual CError* onRedoClicked();
    [[nodiscard]] virtual CError* onUndoClicked();

private:
    [[nodiscard]] CError* updateButtons(std::int32_t position);

    CObject* mUndoButton = nullptr;
    CObject* mSelectButton = nullptr;
    CObject* mRedoButton = nullptr;
    CValueList* mHistoryList = nullptr;
    CTarget<CAudioInterfaceClient*> mClient;
};

}  // namespace qor

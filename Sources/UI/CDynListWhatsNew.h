#pragma once
// Tree object "ui:dynlist-whats-new": the version-history records of the
// shared root ("whatsnew*" children) as text-view paragraphs, a bold heading
// per version and a marked line per change. Reads the shared root anew on
// every request; UI thread only; owned by its parent.
#include "UI/CDynListObject.h"

namespace qor {

class CDynListWhatsNew : public CDynListObject {
public:
    static CObject* create();
    void getItemTexts(std::int32_t listId, CStringList& texts) override;
};

}  // namespace qor

/*
 * Builds the text of a version history by walking three levels below the shared root: the records,
 * their groups and the entries of each group.
 */
#include "UI/CDynListWhatsNew.h"

#include "Core/CStringList.h"
#include "Core/CSystem.h"

namespace qor {

CObject* CDynListWhatsNew::create() { return new CDynListWhatsNew; }

void CDynListWhatsNew::getItemTexts(std::int32_t /*listId*/, CStringList& texts) {
    // Cleared first, so a missing shared root gives an empty list, not the caller's old texts.
    texts.clear();
    CObject* shared = getSharedRoot();
    if (!shared) return;
    for (std::int32_t j = 0; j < shared->getChildCount(); ++j) {
        CObject* record = shared->getChild(j);
        if (!CSystem::matchWildcard(record->getShortName(), "whatsnew*")) continue;
        // Kept as shipped: a list whose first record is not the first child opens with a rule.
        if (j != 0) texts.appendCString("[IMG=is.button#HR:Action]");
        CString heading("[B]Version ", record->getAttrString("version"));
        heading += ", ";
        heading += record->getAttrString("date");
        heading += "[/B]";
        texts.append(heading);
        // Groups add no line of their own: their entries follow one another directly under the
        // heading, and an empty group adds nothing.
        for (std::int32_t g = 0; g < record->getChildCount(); ++g) {
            CObject* group = record->getChild(g);
            for (std::int32_t k = 0; k < group->getChildCount(); ++k)
                texts.append(CString("[IMG=is.button#DynListCircle:ListItemMarker] ",
                                     group->getChild(k)->getAttrString("value")));
        }
    }
}

}  // namespace qor

#pragma once
// A text view showing when the user last looked for a new version; its
// event "check" opens the page through the child "url-opener" and records
// today's date in the product's local store. UI thread; the view tree owns it.
#include <ctime>

#include "Core/CTarget.h"
#include "UI/CURLOpener.h"
#include "UI/Controls/CTextView.h"

namespace qor {

class CLastCheckDate : public CTextView {
public:
    using Clock = std::time_t (*)();

    static CObject* create();
    static void initHandlerTable(CHandlerTable* table);

    ~CLastCheckDate() override;

    [[nodiscard]] CError* initChilds() override;
    [[nodiscard]] virtual CError* onCheck();
    // Shows the template with every "%date%" replaced, or nothing before the
    // first check.
    [[nodiscard]] CError* updateTitle();

    const CString& getLastCheckDate() const { return mLastCheckDate; }
    // The source of "now" for the next checks (the system clock by default).
    void setClock(Clock clock) { mClock = clock; }

    // "Jan 9, 2027" in English whatever the locale; empty when the time has
    // no local form.
    static CString formatDate(std::time_t time);

private:
    CString mLastCheckDate;
    CString mTitleTemplate;
    CTarget<CURLOpener*> mUrlOpener;
    Clock mClock = nullptr;
};

}  // namespace qor

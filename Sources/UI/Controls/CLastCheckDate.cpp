#include "UI/Controls/CLastCheckDate.h"

#include "Core/Application.h"
#include "Core/CAppDataLocal.h"
#include "Core/CAttrMap.h"
#include "Core/CError.h"
#include "Core/CHandlerTable.h"

namespace qor {

namespace {

const char* const kItem = "last-check-date";
constexpr char kPlaceholder[] = "%date%";

}  // namespace

CObject* CLastCheckDate::create() { return new CLastCheckDate(); }

void CLastCheckDate::initHandlerTable(CHandlerTable* table) {
    CTextView::initHandlerTable(table);
    QOR_EVENT_HANDLER(table, "check", CLastCheckDate, onCheck);
}

CLastCheckDate::~CLastCheckDate() { mUrlOpener.unbind(); }

CString CLastCheckDate::formatDate(std::time_t time) {
    // The C library's names follow the locale; the stored text must not.
    static const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm local{};
    if (!localtime_r(&time, &local) || local.tm_mon < 0 || local.tm_mon > 11) return CString();
    CString text(kMonths[local.tm_mon]);
    text += " ";
    text += CString::fromInt(local.tm_mday);
    text += ", ";
    text += CString::fromInt(local.tm_year + 1900);
    return text;
}

CError* CLastCheckDate::initChilds() {
    if (CError* error = CTextView::initChilds()) return CError::add(error, QOR_ERR_LOC, getFullName());
    mUrlOpener.bind(this, ".url-opener");
    mUrlOpener.setRequired(true);
    mTitleTemplate = getAttrString("title");
    mLastCheckDate = CAppData::loadString(getAppDataLocal(), kItem, CString());
    if (CError* error = updateTitle()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CLastCheckDate::updateTitle() {
    CString title;
    if (!mLastCheckDate.isEmpty()) {
        title = mTitleTemplate;
        // Searching on after the inserted text keeps a date that itself
        // holds the placeholder from being expanded again.
        for (std::int32_t at = title.find(kPlaceholder); at >= 0;
             at = title.find(kPlaceholder, at + mLastCheckDate.length())) {
            title.replace(at, sizeof(kPlaceholder) - 1, mLastCheckDate);
        }
    }
    if (CError* error = setAttribute("title", title, true)) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

CError* CLastCheckDate::onCheck() {
    // Opening runs later on the opener's thread; the date is recorded
    // whether or not the page opens.
    if (CURLOpener* opener = mUrlOpener.get()) {
        CAttrMap args;
        opener->postEvent(getFullName(), "open-url", args);
    }
    const std::time_t now = mClock ? mClock() : std::time(nullptr);
    if (CString date = formatDate(now); !date.isEmpty()) {
        mLastCheckDate = date;
        // A store that cannot write leaves the shown date for this session.
        CError::destroy(CAppData::saveString(getAppDataLocal(), kItem, mLastCheckDate, this));
    }
    if (CError* error = updateTitle()) return CError::add(error, QOR_ERR_LOC, getFullName());
    return nullptr;
}

}  // namespace qor

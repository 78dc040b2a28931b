#include "UI/Controls/CLastCheckDate.h"

#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <string>

#include "Core/CAppDataLocal.h"
#include "Core/CHandlerTable.h"
#include "Core/CQueuedEventBridge.h"
#include "UI/AppDataTestSupport.h"
#include "UI/CURLOpener.h"
#include "UI/Controls/TextViewTestSupport.h"
#include "UI/LayoutTestSupport.h"

namespace qor {
namespace {

using test::CTextViewTree;

// Counts the pages it was asked to open instead of asking the desktop.
class CCountingOpener : public CURLOpener {
public:
    static CObject* create() { return new CCountingOpener(); }
    CError* onOpenUrl() override {
        ++opened;
        return nullptr;
    }
    std::int32_t opened = 0;
};

std::time_t gNow = 0;
std::time_t fakeNow() { return gNow; }

std::time_t localNoon(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 12;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

void registerDateCreators() {
    static std::once_flag once;
    std::call_once(once, [] {
        test::registerTextViewCreators();
        test::registerCreator("ui:last-check-date", &CLastCheckDate::create, &CLastCheckDate::initHandlerTable);
        test::registerCreator("test:url-opener", &CCountingOpener::create, &CURLOpener::initHandlerTable);
    });
}

std::string dateView(const std::string& title, bool withOpener = true) {
    return R"(<ui:last-check-date name="d" placement="overlay" font-name="shared::text-font" title=")" + title + R"(">)" +
           (withOpener ? R"(<test:url-opener name="url-opener" url="https://example.org/news"/>)" : "") +
           "</ui:last-check-date>";
}

struct CDateTree : CTextViewTree {
    explicit CDateTree(const std::string& body) : CTextViewTree((registerDateCreators(), body)) {}
    CLastCheckDate* date() { return dynamic_cast<CLastCheckDate*>(text("d")); }
    std::string title() { return date()->getAttrString("title").c_str(); }
    std::int32_t opened() { return dynamic_cast<CCountingOpener*>(root->findObject("win.d.url-opener"))->opened; }
    std::int32_t pump() { return dynamic_cast<CQueuedEventBridge*>(root->getEventBridge())->pump(); }
};

TEST(CLastCheckDate, DatesAreEnglishWithoutLeadingZeros) {
    struct Case {
        int year, month, day;
        const char* text;
    };
    const Case cases[] = {
        {2027, 1, 9, "Jan 9, 2027"},
        {2026, 12, 5, "Dec 5, 2026"},
        {1999, 10, 31, "Oct 31, 1999"},
        {2028, 2, 29, "Feb 29, 2028"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(CLastCheckDate::formatDate(localNoon(c.year, c.month, c.day)).c_str()), c.text);
    }
}

TEST(CLastCheckDate, CheckPostsTheOpenerRecordsTheDateAndLaterViewsShowIt) {
    test::CScopedAppData store;
    gNow = localNoon(2027, 1, 9);
    {
        CDateTree t(dateView("Checked %date% (%date%)"));
        ASSERT_EQ(t.loadText(), "");
        EXPECT_EQ(t.title(), "") << "nothing recorded yet, whatever the template";
        t.date()->setClock(&fakeNow);
        ASSERT_EQ(test::errorText(t.date()->runEvent("check")), "");
        EXPECT_EQ(t.title(), "Checked Jan 9, 2027 (Jan 9, 2027)");
        EXPECT_EQ(t.opened(), 0) << "the page opens through the bridge, later";
        EXPECT_EQ(t.pump(), 1);
        EXPECT_EQ(t.opened(), 1);
    }
    EXPECT_EQ(std::string(CAppData::loadString(getAppDataLocal(), "last-check-date", "").c_str()), "Jan 9, 2027");
    CDateTree again(dateView("Last check: %date%"));
    ASSERT_EQ(again.loadText(), "");
    EXPECT_EQ(again.title(), "Last check: Jan 9, 2027");
}

TEST(CLastCheckDate, TemplatesAndDatesThatHoldThePlaceholder) {
    test::CScopedAppData store;
    struct Case {
        const char* stored;
        const char* title;
        const char* shown;
    };
    const Case cases[] = {
        {"", "Checked %date%", ""},
        {"Mar 3, 2026", "No placeholder", "No placeholder"},
        {"Mar 3, 2026", "%date%%date%", "Mar 3, 2026Mar 3, 2026"},
        // The inserted text is not searched again.
        {"%date%!", "[%date%]", "[%date%!]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(test::errorText(CAppData::saveString(getAppDataLocal(), "last-check-date", c.stored, nullptr)), "");
        CDateTree t(dateView(c.title));
        ASSERT_EQ(t.loadText(), "");
        EXPECT_EQ(t.title(), c.shown);
    }
}

TEST(CLastCheckDate, WithoutAnOpenerTheCheckStillRecordsTheDate) {
    test::CScopedAppData store;
    gNow = localNoon(2026, 12, 5);
    CDateTree t(dateView("%date%", false));
    ASSERT_EQ(t.loadText(), "");
    t.date()->setClock(&fakeNow);
    test::CLogCapture log;
    EXPECT_EQ(test::errorText(t.date()->runEvent("check")), "");
    EXPECT_EQ(t.title(), "Dec 5, 2026");
    EXPECT_GE(log.countContaining("url-opener"), 1) << "the missing child is named in the log";
    EXPECT_EQ(t.pump(), 0);
}

}  // namespace
}  // namespace qor

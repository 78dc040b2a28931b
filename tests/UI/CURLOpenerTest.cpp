#include "UI/CURLOpener.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

#include "DesktopTestSupport.h"
#include "LayoutTestSupport.h"
#include "Platform/StubProgramSupport.h"
#include "ViewTreeTestSupport.h"

namespace qor {
namespace {

void registerOpener() {
    static std::once_flag once;
    std::call_once(once, [] { test::registerCreator("ui:url-opener", &CURLOpener::create, &CURLOpener::initHandlerTable); });
}

std::string openerXml() {
    return "<document><test:group name=\"ui\"><ui:url-opener name=\"link\"/></test:group></document>";
}

TEST(CURLOpener, BlanksAreEscapedAndTheLinkArrivesWhole) {
    registerOpener();
    test::StubProgram stub("xdg-open");
    test::CDesktopWindowSystem system;
    test::CViewTree tree(openerXml(), &system);
    ASSERT_EQ(tree.loadText(), "");
    test::CLogCapture log;
    struct Case {
        const char* url;
        const char* arrives;  // null: refused
    };
    const Case cases[] = {
        {"https://a b?x=1&y=2", "https://a%20b?x=1&y=2"},
        {"mailto:a@b.c?subject=two words", "mailto:a@b.c?subject=two%20words"},
        {"https://x.org/\xC3\xA4\xF0\x9F\x8E\xB5", "https://x.org/\xC3\xA4\xF0\x9F\x8E\xB5"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"-x", nullptr},
        {"", nullptr},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        CString url;
        url.assignUTF8(c.url);
        ASSERT_EQ(tree.root->findObject("ui.link")->setAttribute("url", url, true), nullptr);
        log.lines.clear();
        EXPECT_EQ(tree.root->findObject("ui.link")->runEvent("open-url"), nullptr) << "never an error";
        if (c.arrives) {
            const std::vector<std::string> args = stub.waitForRun(runs++);
            ASSERT_EQ(args.size(), 2u);
            EXPECT_EQ(args[1], c.arrives);
            EXPECT_EQ(log.lines.size(), 0u);
        } else {
            EXPECT_EQ(log.countContaining("Link not opened"), 1);
        }
    }
    EXPECT_EQ(stub.runCount(), runs);
}

TEST(CURLOpener, WithoutADesktopItOnlyLogs) {
    registerOpener();
    test::CViewTree tree(openerXml());
    ASSERT_EQ(tree.loadText(), "");
    ASSERT_EQ(tree.set("ui.link", "url", "https://example.org"), "");
    test::CLogCapture log;
    EXPECT_EQ(tree.root->findObject("ui.link")->runEvent("open-url"), nullptr);
    EXPECT_EQ(log.countContaining("No desktop"), 1);
}

}  // namespace
}  // namespace qor

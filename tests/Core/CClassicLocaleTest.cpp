// Numbers the framework prints and parses read the same under a host's
// decimal-comma locale as under the C locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Core/CClassicLocale.h"
#include "Core/CConsole.h"
#include "Core/CString.h"
#include "Core/CommaLocaleSupport.h"

namespace qor {
namespace {

// snprintf takes its decimal separator from the locale in force on the calling thread, so the
// result shows which locale that is.
std::string printed(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

class PrintedLinesConsole : public CConsole {
public:
    void clear() override {}
    void write(const char* text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

TEST(CClassicLocale, FormattingInsideTheScopeUsesTheDecimalPointOnlyThereAndOnItsThread) {
    test::CCommaLocale comma;
    // A machine may lack a locale with a decimal comma; the test is then skipped with the reason,
    // as it could prove nothing.
    if (!comma.active()) GTEST_SKIP() << comma.why;
    ASSERT_EQ(printed(0.5), "0,50") << "the host's locale is in force outside the scope";
    {
        const CClassicLocale classic;
        EXPECT_EQ(printed(0.5), "0.50");
        {
            // The inner scope must put back the locale it found, which is the outer scope's and
            // not the host's.
            const CClassicLocale nested;
            EXPECT_EQ(printed(-1.25), "-1.25");
        }
        EXPECT_EQ(printed(0.5), "0.50") << "an inner scope's end keeps the outer one's locale";
        std::string other;
        // The join comes before the result is read and while the outer scope is still open, so the
        // thread really runs during that scope.
        std::thread([&] { other = printed(0.5); }).join();
        EXPECT_EQ(other, "0,50") << "another thread keeps the host's locale";
    }
    EXPECT_EQ(printed(0.5), "0,50") << "the scope's end gives the host its locale back";
}

TEST(CClassicLocale, LogLinesAndStringNumbersIgnoreACommaLocale) {
    test::CCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why;
    PrintedLinesConsole console;
    CConsole::install(&console);
    CConsole::printLine("time %.4f s", 0.5);
    CConsole::printLineAbout(CString("ui.knob"), "gain %g dB", -3.5);
    // The console is a local object, so it is uninstalled before it goes out of scope.
    CConsole::install(nullptr);
    EXPECT_EQ(console.texts, (std::vector<std::string>{"time 0.5000 s", "gain -3.5 dB // ui.knob"}));

    EXPECT_EQ(std::string(CString::fromDouble(-12.25, 2).c_str()), "-12.25");
    bool ok = false;
    EXPECT_EQ(CString("0.5").toDouble(0.0, &ok), 0.5);
    EXPECT_TRUE(ok);
    EXPECT_EQ(parseDouble("-1e-3", &ok), -1e-3);
    EXPECT_TRUE(ok);
}

}  // namespace
}  // namespace qor

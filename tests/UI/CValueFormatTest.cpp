#include "UI/CValueFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "Core/CString.h"

namespace qor {
namespace {

std::string formatted(const char* format, double value, std::int32_t room = 64) {
    CValueFormat f;
    f.set(format, "%.1f");
    char out[64];
    const std::int32_t n = f.format(value, out, room);
    EXPECT_EQ(n, static_cast<std::int32_t>(std::string(out).size()));
    return out;
}

TEST(CValueFormat, DocumentFormatsAreCheckedBeforePrintfSeesThem) {
    struct Case {
        const char* format;
        double value;
        const char* text;  // "%.1f" of the value when the format is refused
    };
    const Case cases[] = {
        {"%.1f", -0.04, "-0.0"},
        {"%.2f dB", 1.5, "1.50 dB"},
        {"%%%.0f", 2.0, "%2"},
        {"gain %+08.3lf", 1.25, "gain +001.250"},
        {"%g", 1e-7, "1e-07"},
        {"%32.17e", 1.0, "         1.00000000000000000e+00"},
        {"%E", 1.0, "1.000000E+00"},
        // Refused: each would read an argument that is not a double, more
        // than one, or write without bound.
        {"%s", 3.25, "3.2"},
        {"%d", 3.25, "3.2"},
        {"%n", 3.25, "3.2"},
        {"%x", 3.25, "3.2"},
        {"%.1f / %.1f", 3.25, "3.2"},
        {"%*f", 3.25, "3.2"},
        {"%.*f", 3.25, "3.2"},
        {"%33f", 3.25, "3.2"},
        {"%100f", 3.25, "3.2"},
        {"%.18f", 3.25, "3.2"},
        {"%Lf", 3.25, "3.2"},
        {"%", 3.25, "3.2"},
        {"no conversion", 3.25, "3.2"},
        {"%%", 3.25, "3.2"},
        {"", 3.25, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(formatted(c.format, c.value), c.text);
    }
}

TEST(CValueFormat, OutputStaysInsideTheRoomGiven) {
    EXPECT_EQ(formatted("%.17e", -1.0, 8), "-1.0000");
    EXPECT_EQ(formatted("%.1f", 123.0, 1), "");
    CValueFormat f;
    f.set("%.1f", "%g");
    char out[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(f.format(1.0, out, 0), 0);
    EXPECT_EQ(out[0], 'x') << "no room, nothing written";
}

TEST(CValueFormat, WideFormatsAreNarrowedAndAnEmbeddedZeroIsRefused) {
    CValueFormat f;
    CString wide("%.1f");
    wide.appendCodePoint(0x20AC);  // narrowed to 0xAC
    f.set(wide, "%g");
    EXPECT_FALSE(f.usesFallback());
    char out[32];
    f.format(2.0, out, sizeof out);
    EXPECT_EQ(std::string(out), "2.0\xAC");

    CString cut("%s");
    cut.appendCodePoint(0x100);  // narrows to 0: "%s" must not slip through
    cut.appendCodePoint('%');
    cut.appendCodePoint('f');
    f.set(cut, "%g");
    EXPECT_TRUE(f.usesFallback());
}

TEST(CValueFormat, DecimalPointIgnoresTheProcessLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE"};
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    bool set = false;
    for (const char* name : names) {
        if (std::setlocale(LC_NUMERIC, name)) {
            set = true;
            break;
        }
    }
    if (!set) GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string text = formatted("%.2f", 0.5);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(text, "0.50");
}

}  // namespace
}  // namespace qor

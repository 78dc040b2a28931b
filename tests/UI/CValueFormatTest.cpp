#include "Core/CommaLocaleSupport.h"
#include "UI/CValueFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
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

// Two values with the same key must print the same text, else a readout
// keeps a stale text; keys must differ where texts do.
TEST(CValueFormat, EqualTextKeysMeanEqualTexts) {
    struct Case {
        const char* format;
        double a;
        double b;
        bool sameText;
    };
    const Case cases[] = {
        {"%.1f", -6.02, -6.04, true},
        {"%.1f", -6.04, -6.06, false},
        {"%.1f", -0.04, 0.04, false},  // "-0.0" and "0.0"
        {"%.1f", -0.0, 0.0, false},
        {"%.1f", 0.25, 0.26, false},   // 0.25 is a tie printf rounds to even
        {"%.1f", 0.35, 0.36, false},   // 0.35 is stored below the tie
        {"%.0f", 2.5, 2.4, true},
        {"%.0f", 2.51, 2.4, false},
        {"%+.2f dB", 1.004, 0.996, true},
        {"%#8.0lf", 7.2, 6.7, true},
        {"%f", 1.0000004, 1.0000001, true},
        {"%.17f", 0.1, 0.1, true},
        {"", 3.0, -4.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.a) + " " + std::to_string(c.b));
        CValueFormat f;
        f.set(c.format, "%g");
        char textA[64];
        char textB[64];
        f.format(c.a, textA, sizeof textA);
        f.format(c.b, textB, sizeof textB);
        ASSERT_EQ(std::string(textA) == textB, c.sameText) << textA << " " << textB;
        std::uint64_t keyA = 0;
        std::uint64_t keyB = 0;
        if (!f.textKey(c.a, keyA) || !f.textKey(c.b, keyB)) continue;  // formatted anyway
        EXPECT_EQ(keyA == keyB, c.sameText);
    }

    // A sweep across readout values, many near rounding boundaries.
    for (const char* format : {"%.1f", "%.0f", "%.3f", "%6.2f dB"}) {
        SCOPED_TRACE(format);
        CValueFormat f;
        f.set(format, "%g");
        std::uint64_t lastKey = 0;
        std::string lastText;
        bool hasLast = false;
        std::int32_t keyed = 0;
        for (double v = -130.0; v < 30.0; v += 0.00137) {
            char text[64];
            f.format(v, text, sizeof text);
            std::uint64_t key = 0;
            if (!f.textKey(v, key)) {
                hasLast = false;
                continue;
            }
            ++keyed;
            if (hasLast && (key == lastKey) != (lastText == text)) {
                ADD_FAILURE() << v << " gives " << text << " after " << lastText;
                break;
            }
            hasLast = true;
            lastKey = key;
            lastText = text;
        }
        EXPECT_GT(keyed, 110000) << "most values get a key";
    }
}

TEST(CValueFormat, NoTextKeyWhereTheTextCannotBeToldWithoutPrintf) {
    struct Case {
        const char* format;
        double value;
    };
    const Case cases[] = {
        {"%g", 1.0},         {"%.3e", 1.0},         {"%.1f", NAN},     {"%.1f", INFINITY},
        {"%.1f", 1e300},     {"%.1f", 0.05},        {"%.0f", 0.5},     {"%.1f", 1e11 + 0.05},
        {"%.2f", -1.005},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.value));
        CValueFormat f;
        f.set(c.format, "%g");
        std::uint64_t key = 0;
        EXPECT_FALSE(f.textKey(c.value, key));
    }
}

TEST(CValueFormat, DecimalPointIgnoresTheProcessLocale) {
    test::CCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << comma.why;
    EXPECT_EQ(formatted("%.2f", 0.5), "0.50");
    EXPECT_EQ(formatted("%g dB", -1.5), "-1.5 dB");
    EXPECT_EQ(formatted("%e", 1234.5), "1.234500e+03");
}

}  // namespace
}  // namespace qor

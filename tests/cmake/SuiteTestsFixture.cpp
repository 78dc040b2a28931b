// A test program whose suites end in each way a suite can: the registration
// of suites as CTest tests (cmake/QorSuiteTests.cmake) is checked against it.
// QOR_FIXTURE_FAIL makes a few tests fail or leak; QOR_FIXTURE_LIST_FAILS
// makes the program fail before it lists anything.
#include <cstdlib>

#include <gtest/gtest.h>

namespace {

bool failing() { return std::getenv("QOR_FIXTURE_FAIL") != nullptr; }

void* volatile gLost = nullptr;

template <typename T>
struct Typed : ::testing::Test {};
using Types = ::testing::Types<int, char>;
TYPED_TEST_SUITE(Typed, Types);
TYPED_TEST(Typed, Runs) {}

struct Param : ::testing::TestWithParam<const char*> {};
TEST_P(Param, Runs) {}
// Values whose printed form holds a list separator and brackets.
INSTANTIATE_TEST_SUITE_P(Inst, Param, ::testing::Values("a;b", "[c]"));

} // namespace

TEST(Passing, First) {}
TEST(Passing, Second) {}

TEST(AllSkipped, First) { GTEST_SKIP(); }
TEST(AllSkipped, Second) { GTEST_SKIP(); }
TEST(AllSkipped, DISABLED_Third) {}

TEST(PartlySkipped, Runs) {}
TEST(PartlySkipped, Skips) { GTEST_SKIP(); }

TEST(DISABLED_Off, Runs) {}

TEST(FailsInTheMiddle, First) {}
TEST(FailsInTheMiddle, Middle) { EXPECT_FALSE(failing()); }
TEST(FailsInTheMiddle, Last) {}

TEST(SkipsThenFails, Skips) { GTEST_SKIP(); }
TEST(SkipsThenFails, Fails) { EXPECT_FALSE(failing()); }

TEST(LeaksThenSkips, Skips)
{
    if (failing()) {
        gLost = new int[4];
        gLost = nullptr;
    }
    GTEST_SKIP();
}

int main(int argc, char** argv)
{
    if (std::getenv("QOR_FIXTURE_LIST_FAILS"))
        return 3;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

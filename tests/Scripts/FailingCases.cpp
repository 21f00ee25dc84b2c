// Cases that fail in each way GoogleTest prints a failure, for the test of the
// load script's reading of its output. Never run as a test of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(Plain, Passes) {}
TEST(Plain, Fails) { ADD_FAILURE() << "a plain case"; }

// Tables of cases, numbered and named; a printed parameter holds a comma
// and parentheses, as GoogleTest's own text after a name does.
class Table : public testing::TestWithParam<std::string> {};
TEST_P(Table, FailsOnB) { EXPECT_NE(GetParam().substr(0, 1), "b"); }
INSTANTIATE_TEST_SUITE_P(Rows, Table, testing::Values("a", "b, (1 ms)", "c"));
INSTANTIATE_TEST_SUITE_P(Named, Table, testing::Values("a", "b"),
                         [](const testing::TestParamInfo<std::string>& row) { return row.param + "_row"; });

// Typed cases, and type-parameterised ones instantiated under a name.
template <class T>
class Typed : public testing::Test {};
using Types = testing::Types<int, long>;
TYPED_TEST_SUITE(Typed, Types);
TYPED_TEST(Typed, FailsOnLong) { EXPECT_NE(sizeof(TypeParam), sizeof(long)); }

template <class T>
class TypedP : public testing::Test {};
TYPED_TEST_SUITE_P(TypedP);
TYPED_TEST_P(TypedP, FailsOnInt) { EXPECT_NE(sizeof(TypeParam), sizeof(int)); }
REGISTER_TYPED_TEST_SUITE_P(TypedP, FailsOnInt);
INSTANTIATE_TYPED_TEST_SUITE_P(Sizes, TypedP, Types);

// A case that ends the program, and a table case that does.
TEST(Crash, Aborts) { std::abort(); }
class CrashTable : public testing::TestWithParam<int> {};
TEST_P(CrashTable, AbortsOnTwo) {
    if (GetParam() == 2) std::abort();
}
INSTANTIATE_TEST_SUITE_P(Rows, CrashTable, testing::Values(1, 2, 3));

// A suite whose set-up fails while its cases pass.
class SetUpFails : public testing::Test {
protected:
    static void SetUpTestSuite() { ADD_FAILURE() << "the suite's set-up"; }
};
TEST_F(SetUpFails, Passes) {}

}  // namespace

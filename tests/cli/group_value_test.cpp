#include "cli/group_value.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace is6cab {
namespace {

constexpr std::int32_t MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t MIN = std::numeric_limits<std::int32_t>::min();

struct GroupValueCase {
    std::string text;
    std::optional<std::int32_t> expected;  // nullopt: not a number, so a name
};

void PrintTo(const GroupValueCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class ParseGroupValue : public ::testing::TestWithParam<GroupValueCase> {};

TEST_P(ParseGroupValue, ReadsAWholeBaseTenNumberOrNothing) {
    EXPECT_EQ(parse_group_value(GetParam().text), GetParam().expected)
        << "text \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Values, ParseGroupValue,
    ::testing::Values(
        // Empty and blank texts are the number 0.
        GroupValueCase{"", 0}, GroupValueCase{"  ", 0}, GroupValueCase{"\t\n", 0},
        // Plain numbers, one sign, leading white space and leading zeros.
        GroupValueCase{"0", 0}, GroupValueCase{"12", 12}, GroupValueCase{"+2", 2},
        GroupValueCase{"-3", -3}, GroupValueCase{" 7", 7}, GroupValueCase{"\t-07", -7},
        GroupValueCase{"007", 7},
        // Clamped to the signed 32-bit range, also far beyond it.
        GroupValueCase{"2147483647", MAX}, GroupValueCase{"2147483648", MAX},
        GroupValueCase{"99999999999", MAX}, GroupValueCase{"-2147483648", MIN},
        GroupValueCase{"-2147483649", MIN}, GroupValueCase{"-99999999999", MIN},
        GroupValueCase{"123456789012345678901234567890", MAX},
        // Anything else is not a number.
        GroupValueCase{"2x", std::nullopt}, GroupValueCase{"1 ", std::nullopt},
        GroupValueCase{"x2", std::nullopt}, GroupValueCase{"+", std::nullopt},
        GroupValueCase{"-", std::nullopt}, GroupValueCase{" - 3", std::nullopt},
        GroupValueCase{"+-3", std::nullopt}, GroupValueCase{"--3", std::nullopt},
        GroupValueCase{"1.5", std::nullopt}, GroupValueCase{"0x10", std::nullopt},
        GroupValueCase{"Program Files", std::nullopt}));

}  // namespace
}  // namespace is6cab

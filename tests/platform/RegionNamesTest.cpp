// English names of region codes; codes without a real name have none.
#include <gtest/gtest.h>

#include "platform/RegionNames.h"

namespace {

struct RegionCase {
    const char* code;
    std::optional<std::string> name;
};
void PrintTo(const RegionCase& row, std::ostream* out) { *out << (*row.code ? row.code : "empty"); }

class RegionNames : public ::testing::TestWithParam<RegionCase> {};

TEST_P(RegionNames, AreEnglishOrAbsent) { EXPECT_EQ(platform::regionDisplayName(GetParam().code), GetParam().name); }

INSTANTIATE_TEST_SUITE_P(Table, RegionNames,
                         ::testing::Values(RegionCase{"DE", std::string("Germany")},
                                           RegionCase{"us", std::string("United States")},
                                           RegionCase{"GB", std::string("United Kingdom")},
                                           RegionCase{"JP", std::string("Japan")},
                                           RegionCase{"419", std::string("Latin America")},
                                           RegionCase{"ZZ", std::nullopt},
                                           RegionCase{"123", std::nullopt},
                                           RegionCase{"", std::nullopt},
                                           RegionCase{"XX", std::nullopt},
                                           RegionCase{"de_DE", std::nullopt},
                                           RegionCase{"D E", std::nullopt}));

}  // namespace

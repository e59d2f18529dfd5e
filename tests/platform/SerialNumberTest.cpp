// The machine identifier: DMI serial, else machine id, else empty; never a stopped process.
#include <gtest/gtest.h>

#include "platform/SerialNumber.h"
#include "support/TestEnv.h"

namespace {

struct SerialCase {
    const char* name;
    std::optional<std::string> productSerial;  // file content, or no file
    std::optional<std::string> machineId;
    std::string expected;
};
void PrintTo(const SerialCase& row, std::ostream* out) { *out << row.name; }

class SerialNumber : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialNumber, FallsBackInOrder) {
    testsupport::ScratchDir dir;
    const auto& row = GetParam();
    if (row.productSerial) testsupport::writeFile(dir.file("product_serial"), *row.productSerial);
    if (row.machineId) testsupport::writeFile(dir.file("machine-id"), *row.machineId);
    EXPECT_EQ(platform::serialNumberFrom(dir.file("product_serial"), dir.file("machine-id")), row.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SerialNumber,
    ::testing::Values(SerialCase{"dmiSerial", std::string("C02XYZ123\n"), std::string("abc\n"), "C02XYZ123"},
                      SerialCase{"dmiBlankUsesMachineId", std::string("  \n"), std::string("3d12c7\n"), "3d12c7"},
                      SerialCase{"noDmiUsesMachineId", std::nullopt, std::string("3d12c7\n"), "3d12c7"},
                      SerialCase{"nothingIsEmpty", std::nullopt, std::nullopt, ""},
                      SerialCase{"emptyFiles", std::string(""), std::string(""), ""}));

TEST(SerialNumberOfThisMachine, IsStableAcrossCalls) {
    EXPECT_EQ(platform::serialNumber(), platform::serialNumber());
}

}  // namespace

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
                      SerialCase{"emptyFiles", std::string(""), std::string(""), ""},
                      SerialCase{"serialWithSpacesKept", std::string("  PF2 ABC 9  \n"), std::string("m\n"), "PF2 ABC 9"},
                      SerialCase{"zeroInsideKept", std::string("0A0\n"), std::string("m\n"), "0A0"}));

// Placeholders that firmware leaves in the DMI serial: many machines would share one id, so the
// machine id is used instead. Compared without surrounding blanks and ignoring case.
class SerialPlaceholder : public ::testing::TestWithParam<const char*> {};

TEST_P(SerialPlaceholder, FallsThroughToTheMachineId) {
    testsupport::ScratchDir dir;
    testsupport::writeFile(dir.file("product_serial"), std::string(GetParam()) + "\n");
    testsupport::writeFile(dir.file("machine-id"), "3d12c7\n");
    EXPECT_EQ(platform::serialNumberFrom(dir.file("product_serial"), dir.file("machine-id")), "3d12c7");
    EXPECT_EQ(platform::serialNumberFrom(dir.file("product_serial"), dir.file("absent")), "");
}

INSTANTIATE_TEST_SUITE_P(Table, SerialPlaceholder,
                         ::testing::Values("To be filled by O.E.M.", "TO BE FILLED BY O.E.M.", "To Be Filled By OEM",
                                           "Default string", "  default STRING\t", "0", "00000000", "None",
                                           "System Serial Number", "Chassis Serial Number", "Not Specified",
                                           "Not Applicable", "Not Available", "N/A", "0123456789", "OEM",
                                           "O.E.M.", "\t \t"));

TEST(SerialNumberOfThisMachine, IsStableAcrossCalls) {
    EXPECT_EQ(platform::serialNumber(), platform::serialNumber());
}

}  // namespace

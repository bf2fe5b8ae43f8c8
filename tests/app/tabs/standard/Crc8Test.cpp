// The table-driven CRC-8 of the segment table (polynomial 0x97).

#include "Crc8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class Crc8Check : public ::testing::Test {
protected:
    // Rebuilt before each test, because the table is global and TableFollowsThePolynomial fills it
    // from another polynomial.
    void SetUp() override { BuildCrc8Table(0x97); }
};

TEST_F(Crc8Check, FirstTableEntries)
{
    // Entry 2 is entry 1 shifted and reduced: 0x97 << 1 is 0x12E, and dropping bit 8 and XORing
    // 0x97 gives 0xB9. Entry 3 is 0xB9 ^ 0x97 = 0x2E.
    const uint8_t first[] = {0x00, 0x97, 0xB9, 0x2E, 0xE5, 0x72, 0x5C, 0xCB};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Crc8Table[i], first[i]) << i;
}

struct CheckValue {
    const char* what;
    std::vector<uint8_t> bytes;
    uint8_t crc;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in place of
// the raw bytes.
void PrintTo(const CheckValue& c, std::ostream* os) { *os << c.what; }

class Crc8Values : public Crc8Check, public ::testing::WithParamInterface<CheckValue> {};

TEST_P(Crc8Values, MatchTheCheckValue)
{
    EXPECT_EQ(Crc8(GetParam().bytes), GetParam().crc);
}

std::vector<uint8_t> Text(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

INSTANTIATE_TEST_SUITE_P(
    Values, Crc8Values,
    ::testing::Values(CheckValue{"nine digits", Text("123456789"), 0x64},
                      CheckValue{"entry of value 2", {0x02, 0x00, 0x00}, 0x49},
                      CheckValue{"cleared entry", {0x00, 0x00, 0x00}, 0x87},
                      CheckValue{"entry of value 10", {0x0A, 0x00, 0x00}, 0x5F},
                      CheckValue{"erased entry", {0xFF, 0xFF, 0xFF}, 0xDD},
                      CheckValue{"nothing: the initial value", {}, 0xFF}));

TEST_F(Crc8Check, TableFollowsThePolynomial)
{
    BuildCrc8Table(0x07);
    EXPECT_EQ(Crc8Table[1], 0x07);
    EXPECT_EQ(Crc8Table[0x80], 0x89);
    // Building again must replace the 0x07 entries completely, or the check value would come out
    // different.
    BuildCrc8Table(0x97);
    EXPECT_EQ(Crc8(Text("123456789")), 0x64) << "built again with 0x97";
}

} // namespace

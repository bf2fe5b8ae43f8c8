/*
 * Checks the health percentages that HealthValues computes from named register and EEPROM reads,
 * using a sensor whose reads come from two tables. TableSensor::GetHealth passes itself to
 * HealthValues::Compute, which calls back into ReadRegister and ReadEEProm; these log the name and
 * answer from the tables. One parameterized suite checks value and availability, a second the
 * sequence of reads, and a single test the gain correction. A test fills the tables first, because
 * a name left out counts as unreadable.
 */
#include "HealthValues.h"
#include "app/core/StubSensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// Serves named reads from two tables; a name missing from a table fails
// like an unreadable parameter (an empty text).
class TableSensor : public StubSensor {
public:
    std::map<QString, unsigned> registers;
    std::map<QString, unsigned> eeprom;

    // Every named read in call order, "R:" for registers and "E:" for the EEPROM.
    std::vector<std::string> reads;

    QVariant ReadRegister(const QString& name) override
    {
        reads.push_back("R:" + name.toStdString());
        return Lookup(registers, name);
    }
    QVariant ReadEEProm(const QString& name) override
    {
        reads.push_back("E:" + name.toStdString());
        return Lookup(eeprom, name);
    }

    float GetHealth(const QString& name, bool* available) override { return HealthValues::Compute(*this, name, available); }

private:
    // Gives an unsigned variant on a hit. On a miss the empty text makes a later toUInt(&ok)
    // report false, which tells a failed read from a stored 0.
    static QVariant Lookup(const std::map<QString, unsigned>& table, const QString& name)
    {
        const auto i = table.find(name);
        return i == table.end() ? QVariant("") : QVariant(i->second);
    }
};

// One row of the value table. A parameter absent from registers or eeprom is a failed read in that
// row, so an empty map makes that whole memory unreadable.
struct HealthCase {
    const char* what;
    const char* name;
    std::map<QString, unsigned> registers;
    std::map<QString, unsigned> eeprom;
    double expected;
    bool available;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// HealthCase.
void PrintTo(const HealthCase& c, std::ostream* os) { *os << c.name << ": " << c.what; }

// In the rows below, overflow 1 gives 100 and overflow 3 gives -100 without looking at the value.
// A low phase register is turned round first: 10 becomes 255 - 10 = 245, and (245 - 200) / (511 -
// 200) * 100 = 14.469, while 300 is used as it is.
class Health : public ::testing::TestWithParam<HealthCase> {};

} // namespace

TEST_P(Health, Value)
{
    TableSensor sensor;
    sensor.registers = GetParam().registers;
    sensor.eeprom = GetParam().eeprom;
    // Starts as the opposite of the expected flag, so a Compute that leaves it untouched fails the
    // check.
    bool available = !GetParam().available;
    const float value = sensor.GetHealth(GetParam().name, &available);
    EXPECT_NEAR(value, GetParam().expected, 1e-4);
    EXPECT_EQ(available, GetParam().available);
    // A zero divisor must not leak out as infinity or NaN.
    EXPECT_TRUE(std::isfinite(value));
}

// An amplitude v within 70 of its reference e gives (v - e) / 70 * 60, so 200 against 150 gives
// 42.857. Beyond the band the remaining 40 percent stretch to the end of the range: 250 gives 60 +
// (250 - 220) / (255 - 220) * 40 = 94.286, and 50 gives (50 - 80) / 80 * 40 - 60 = -75. With a
// reference of 185 or 70 one of these divisors is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Health,
    ::testing::Values(
        HealthCase{"inside the band", "AmplitudeCos", {{"OvFIAC", 0}, {"KGVPREC", 200}}, {{"KGVPREC", 150}}, 42.857143, true},
        HealthCase{"above the band", "AmplitudeCos", {{"OvFIAC", 0}, {"KGVPREC", 250}}, {{"KGVPREC", 150}}, 94.285714, true},
        HealthCase{"below the band", "AmplitudeCos", {{"OvFIAC", 0}, {"KGVPREC", 50}}, {{"KGVPREC", 150}}, -75, true},
        HealthCase{"overflow 2 computes like 0", "OffsetSin", {{"OvFIOS", 2}, {"KOMPS", 200}}, {{"KOMPS", 150}}, 42.857143, true},
        HealthCase{"positive overflow", "OffsetCos", {{"OvFIOC", 1}}, {}, 100, true},
        HealthCase{"negative overflow", "OffsetCos", {{"OvFIOC", 3}}, {}, -100, true},
        HealthCase{"overflow unreadable", "OffsetCos", {}, {}, -100, true},
        HealthCase{"value unreadable", "AmplitudeSin", {{"OvFIAS", 0}, {"KGVPRES", 10}}, {}, -100, true},
        HealthCase{"gain correction 78 added", "AmplitudeSin",
                   {{"Factor", 0}, {"OvFIAS", 0}, {"KGVPRES", 100}}, {{"KETAVINI", 128}, {"KGVPRES", 150}},
                   (100 + 78 - 150) / 70.0 * 60, true},
        HealthCase{"phase below reference", "Phase", {{"OvFIPH", 0}, {"KDTAPHIF", 10}}, {{"KDTAPHIF", 200}}, 14.469454, true},
        HealthCase{"phase register above 255 kept", "Phase", {{"OvFIPH", 0}, {"KDTAPHIF", 300}}, {{"KDTAPHIF", 200}},
                   (300 - 200) / 311.0 * 100, true},
        HealthCase{"phase overflow", "Phase", {{"OvFIPH", 3}}, {}, -100, true},
        HealthCase{"reserve with deviations 10 and -20", "FunctionalReserve",
                   {{"OvFIAC", 0}, {"OvFIAS", 0}, {"KGVPREC", 140}, {"KGVPRES", 170}},
                   {{"KGVPREC", 150}, {"KGVPRES", 150}}, 96.5625, true},
        HealthCase{"reserve with an overflow", "FunctionalReserve", {{"OvFIAC", 1}, {"OvFIAS", 0}}, {}, 0, true},
        HealthCase{"reserve, EEPROM unreadable", "FunctionalReserve", {{"KGVPREC", 1}, {"KGVPRES", 1}}, {}, 0, true},
        HealthCase{"other letter case", "amplitudeSin", {}, {}, 0, true},
        // References at which a divisor of the formulas reaches zero or below.
        HealthCase{"reference 185 above the band", "AmplitudeSin",
                   {{"Factor", 0}, {"OvFIAS", 0}, {"KGVPRES", 255}}, {{"KETAVINI", 128}, {"KGVPRES", 185}}, 0, false},
        HealthCase{"reference 70 below the band", "AmplitudeSin",
                   {{"Factor", 128}, {"OvFIAS", 0}, {"KGVPRES", 0}}, {{"KETAVINI", 0}, {"KGVPRES", 70}}, 0, false},
        HealthCase{"phase reference 511", "Phase", {{"OvFIPH", 0}, {"KDTAPHIF", 511}}, {{"KDTAPHIF", 511}}, 0, false},
        HealthCase{"phase reference 0, register 255", "Phase", {{"OvFIPH", 0}, {"KDTAPHIF", 0}}, {{"KDTAPHIF", 0}},
                   255 / 511.0 * 100, true}));

// The correction is 0 when Factor equals KETAVINI, and also when the EEPROM read fails. Here it
// keeps its fraction, 78.747, while the amplitude row above adds only the whole part, 78.
TEST(HealthValues, GainCorrection)
{
    TableSensor sensor;
    sensor.registers = {{"Factor", 0}};
    sensor.eeprom = {{"KETAVINI", 128}};
    EXPECT_NEAR(HealthValues::GainCorrection(sensor), 78.7472125984252, 1e-9);
    sensor.registers["Factor"] = 128;
    EXPECT_EQ(HealthValues::GainCorrection(sensor), 0.0);
    sensor.eeprom.clear();
    sensor.registers["Factor"] = 0;
    EXPECT_EQ(HealthValues::GainCorrection(sensor), 0.0);
}

namespace {

struct ReadOrderCase {
    const char* name;
    std::vector<std::string> reads;
};

void PrintTo(const ReadOrderCase& c, std::ostream* os) { *os << c.name; }

class HealthReadOrder : public ::testing::TestWithParam<ReadOrderCase> {};

} // namespace

// A recording replays the reads in the order they were made, so the order is
// part of the behaviour. All inputs readable, no overflow.
TEST_P(HealthReadOrder, ReadsTheInputsInTheirOrder)
{
    TableSensor sensor;
    // Both tables are filled completely, because an unreadable input could end the computation
    // early and shorten the log.
    for (const char* name : {"Factor", "OvFIAS", "OvFIAC", "OvFIOS", "OvFIOC", "OvFIPH", "KGVPRES", "KGVPREC", "KOMPS",
                             "KOMPC", "KDTAPHIF"})
        sensor.registers[name] = 0;
    for (const char* name : {"KETAVINI", "KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"})
        sensor.eeprom[name] = 100;
    // The availability pointer may be null; only the log matters here.
    sensor.GetHealth(GetParam().name, nullptr);
    EXPECT_EQ(sensor.reads, GetParam().reads);
}

// The amplitudes read the gain inputs before the overflow flag. FunctionalReserve reads them last
// and takes both EEPROM references before the registers. The offsets and the phase do not read
// them.
INSTANTIATE_TEST_SUITE_P(
    Names, HealthReadOrder,
    ::testing::Values(
        ReadOrderCase{"AmplitudeSin", {"R:Factor", "E:KETAVINI", "R:OvFIAS", "R:KGVPRES", "E:KGVPRES"}},
        ReadOrderCase{"AmplitudeCos", {"R:Factor", "E:KETAVINI", "R:OvFIAC", "R:KGVPREC", "E:KGVPREC"}},
        ReadOrderCase{"OffsetSin", {"R:OvFIOS", "R:KOMPS", "E:KOMPS"}},
        ReadOrderCase{"OffsetCos", {"R:OvFIOC", "R:KOMPC", "E:KOMPC"}},
        ReadOrderCase{"Phase", {"R:OvFIPH", "R:KDTAPHIF", "E:KDTAPHIF"}},
        ReadOrderCase{"FunctionalReserve",
                      {"R:OvFIAC", "R:OvFIAS", "E:KGVPREC", "E:KGVPRES", "R:KGVPREC", "R:KGVPRES", "R:Factor",
                       "E:KETAVINI"}}));

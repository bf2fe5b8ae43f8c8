/*
 * Pins the byte layout of recordings and the way the reader treats bad input. Records built in
 * code are saved to a string and compared with fixture files, and fixtures are loaded back, cut
 * short, damaged at random or patched at known offsets. Most of this stays in memory through
 * LoadBytes and SaveBytes. A refused load must leave the record without chips; an accepted one
 * must have logs that match the chip count and are sorted by time.
 */
#include "SensorRecord.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <algorithm>
#include <sstream>

namespace {

// Binary mode keeps line-end bytes unchanged, as sizes and offsets matter here. A missing fixture
// fails the test and gives an empty string; ASSERT cannot be used in a function that returns a
// value.
std::string Fixture(const char* name)
{
    std::ifstream in(std::string(VANTORA_CORE_FIXTURES) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.is_open()) << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Passes the true size along, a limit against which counts in the file can be checked.
bool LoadBytes(SensorRecord& record, const std::string& bytes, std::string* error = nullptr)
{
    std::istringstream in(bytes);
    return record.Load(in, bytes.size(), error);
}

std::string SaveBytes(const SensorRecord& record)
{
    std::ostringstream out;
    record.Save(out);
    return out.str();
}

template <class T>
void Put(std::string& bytes, size_t offset, T value)
{
    // Overwrites bytes in place without changing the length. memcpy is used because offsets such
    // as 12 are not aligned for 8-byte values.
    ASSERT_LE(offset + sizeof(T), bytes.size());
    std::memcpy(&bytes[offset], &value, sizeof(T));
}

// Has 16 characters, which the sizes and offsets below count on.
const char* const Date = "14:07 05.03.2016";

// The record that dual_head.vtr was built from by hand.
SensorRecord DualHead()
{
    // Creates the logs of each chip, which must exist before the lines below index them.
    SensorRecord r;
    r.ResizeChips(2);
    r.RegisterLog[0][0x20] = {{1.0, true, 100}, {2.0, true, 110}};
    r.RegisterLog[1][0x20] = {{1.5, true, 200}};
    r.EEPromLog[0][5] = {{0.1, true, 7}};
    r.EEPromLog[1][5] = {{0.1, true, 9}};
    r.FpgaLog[0x10] = {{0.2, true, 0x1234}};
    r.CaptureLog[0].push_back({1.0, true, {RawSample(1, 2, NotRead, 0.999)}});
    r.ParameterNames = {"KGVPRES", "KGVPREC"};
    r.Date = Date;
    r.StartTime = 0.5;
    r.ExtEEPromLog[3] = {{0.3, true, 0xAB}};
    return r;
}

SensorRecord EmptySingle()
{
    SensorRecord r;
    r.ResizeChips(1);
    r.Date = Date;
    return r;
}

SensorRecord FailedReads()
{
    SensorRecord r;
    r.ResizeChips(1);
    // A failed read is kept with its time and value, so the flag must survive next to 0xFFFF or 0;
    // a failed capture has no samples.
    r.RegisterLog[0][0x08] = {{0.010, false, 0xFFFF}, {0.020, true, 211}};
    r.FpgaLog[0x02] = {{0.030, false, 0}};
    r.CaptureLog[0].push_back({0.040, false, {}});
    r.Date = Date;
    r.ExtEEPromLog[7] = {{0.050, false, 0}};
    return r;
}

bool Same(const std::vector<RecordedValue>& a, const std::vector<RecordedValue>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].Time != b[i].Time || a[i].Ok != b[i].Ok || a[i].Value != b[i].Value)
            return false;
    return true;
}

bool Same(const ValueLog& a, const ValueLog& b)
{
    if (a.size() != b.size())
        return false;
    // Walks both logs in step, which needs equal logs to iterate in the same order; the size check
    // above keeps j from running past its end.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !Same(i->second, j->second))
            return false;
    return true;
}

void ExpectSame(const SensorRecord& a, const SensorRecord& b)
{
    // Equal counts come first, because the loop indexes both records by chip. The ASSERT leaves
    // only this helper, not the calling test.
    ASSERT_EQ(a.ChipCount(), b.ChipCount());
    for (size_t chip = 0; chip < a.ChipCount(); ++chip) {
        EXPECT_TRUE(Same(a.RegisterLog[chip], b.RegisterLog[chip])) << chip;
        EXPECT_TRUE(Same(a.EEPromLog[chip], b.EEPromLog[chip])) << chip;
        ASSERT_EQ(a.CaptureLog[chip].size(), b.CaptureLog[chip].size());
        for (size_t i = 0; i < a.CaptureLog[chip].size(); ++i) {
            EXPECT_EQ(a.CaptureLog[chip][i].Time, b.CaptureLog[chip][i].Time);
            EXPECT_EQ(a.CaptureLog[chip][i].Ok, b.CaptureLog[chip][i].Ok);
            EXPECT_EQ(a.CaptureLog[chip][i].Samples, b.CaptureLog[chip][i].Samples);
        }
    }
    EXPECT_TRUE(Same(a.FpgaLog, b.FpgaLog));
    EXPECT_TRUE(Same(a.ExtEEPromLog, b.ExtEEPromLog));
    EXPECT_EQ(a.ParameterNames, b.ParameterNames);
    EXPECT_EQ(a.Date, b.Date);
    EXPECT_EQ(a.StartTime, b.StartTime);
}

struct FixtureCase {
    const char* file;
    SensorRecord (*record)();
};

void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.file; }

class RecordFixture : public ::testing::TestWithParam<FixtureCase> {};

} // namespace

// The hand-built files pin the layout: the writer must produce them byte for
// byte and the reader must give back the record they were built from.
TEST_P(RecordFixture, WriterMatchesTheHandBuiltBytesAndReaderRestoresTheRecord)
{
    const std::string bytes = Fixture(GetParam().file);
    const SensorRecord expected = GetParam().record();
    // Checked apart from the reader, since a writer and a reader with the same mistake would still
    // agree in a round trip.
    EXPECT_EQ(SaveBytes(expected), bytes);

    SensorRecord loaded;
    std::string error;
    ASSERT_TRUE(LoadBytes(loaded, bytes, &error)) << error;
    ExpectSame(loaded, expected);
}

INSTANTIATE_TEST_SUITE_P(Files, RecordFixture,
                         ::testing::Values(FixtureCase{"empty_single.vtr", EmptySingle},
                                           FixtureCase{"dual_head.vtr", DualHead},
                                           FixtureCase{"failed_reads.vtr", FailedReads}));

TEST(SensorRecord, EmptySingleAsicFileIs108Bytes)
{
    // Version 4, register and EEPROM logs 16 each (chip count and address count), FPGA log 8,
    // captures 16, parameter names 8, date 8 + 16, start time 8, external EEPROM log 8: 108 in
    // all.
    EXPECT_EQ(Fixture("empty_single.vtr").size(), 108u);
}

TEST(SensorRecord, VersionOneLoadsAsOneAsicWithoutExternalEeprom)
{
    SensorRecord record;
    std::string error;
    ASSERT_TRUE(LoadBytes(record, Fixture("version1.vtr"), &error)) << error;
    ASSERT_EQ(record.ChipCount(), 1u);
    ASSERT_EQ(record.RegisterLog.size(), 1u);
    ASSERT_EQ(record.CaptureLog.size(), 1u);
    EXPECT_TRUE(Same(record.RegisterLog[0].at(0x08), {{0.001, true, 211}}));
    EXPECT_TRUE(Same(record.EEPromLog[0].at(130), {{0.002, true, 0x4142}}));
    ASSERT_EQ(record.CaptureLog[0].size(), 1u);
    EXPECT_EQ(record.CaptureLog[0][0].Samples, (std::vector<RawSample>{RawSample(1000, -1000, 512, 0.499)}));
    EXPECT_EQ(record.ParameterNames, std::vector<std::string>{"KGVPRES"});
    EXPECT_EQ(record.Date, Date);
    EXPECT_EQ(record.StartTime, 0.25);
    EXPECT_TRUE(record.ExtEEPromLog.empty());
}

TEST(SensorRecord, EveryTruncationFailsCleanly)
{
    for (const char* file : {"dual_head.vtr", "version1.vtr", "failed_reads.vtr", "empty_single.vtr"}) {
        const std::string bytes = Fixture(file);
        // Stops one byte short of the full file, which is the first length that loads.
        for (size_t length = 0; length < bytes.size(); ++length) {
            // Starts filled, so that a chip count of 0 shows that the failed load cleared the old
            // content.
            SensorRecord record = DualHead();
            std::string error;
            EXPECT_FALSE(LoadBytes(record, bytes.substr(0, length), &error)) << file << " cut to " << length;
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(record.ChipCount(), 0u) << "a failed load leaves the record empty";
        }
    }
}

// Random damage anywhere in a file: the reader may accept or refuse it, but
// never crashes, and what it accepts keeps the record's invariants.
TEST(SensorRecord, RandomDamageNeverBreaksTheReader)
{
    // A fixed seed gives the same damage in each run, so a failure can be repeated.
    std::mt19937 random(20261231);
    for (const char* file : {"dual_head.vtr", "version1.vtr", "failed_reads.vtr"}) {
        const std::string original = Fixture(file);
        for (int round = 0; round < 3000; ++round) {
            std::string bytes = original;
            // Gives 1 to 4 changes: round 0 makes one, round 3 four, round 4 one again. A byte may
            // be hit twice or get its old value, so the file may stay valid.
            const int flips = 1 + round % 4;
            for (int i = 0; i < flips; ++i)
                bytes[random() % bytes.size()] = static_cast<char>(random() & 0xFF);
            SensorRecord record;
            if (!LoadBytes(record, bytes))
                continue;
            ASSERT_TRUE(record.ChipCount() == 1 || record.ChipCount() == 2);
            ASSERT_EQ(record.RegisterLog.size(), record.ChipCount());
            ASSERT_EQ(record.CaptureLog.size(), record.ChipCount());
            for (const auto& entry : record.RegisterLog[0])
                ASSERT_TRUE(std::is_sorted(entry.second.begin(), entry.second.end(),
                                           [](const RecordedValue& a, const RecordedValue& b) { return a.Time < b.Time; }));
        }
    }
}

namespace {

// Offsets into dual_head.vtr (see make_fixtures.py).
constexpr size_t RegisterChipCount = 4;
constexpr size_t FirstAddressCount = 12;
// The address count at 12 takes 8 bytes and the first address 4: 12 + 8 + 4 = 24.
constexpr size_t FirstValueCount = 24;
// A recorded value takes 13 bytes: the time (8) at 32, the flag (1) at 40 and the value (4) at 41.
constexpr size_t FirstOkFlag = 40;
constexpr size_t FirstTime = 32;
// Version, chip count, then the register logs of the two chips with 46 and 33 bytes: 4 + 8 + 46 +
// 33 = 91.
constexpr size_t EEPromChipCount = 4 + 8 + (8 + 4 + 8 + 2 * 13) + (8 + 4 + 8 + 13);

struct Damage {
    const char* what;
    void (*apply)(std::string&);
};

void PrintTo(const Damage& c, std::ostream* os) { *os << c.what; }

class HostileRecord : public ::testing::TestWithParam<Damage> {};

} // namespace

TEST_P(HostileRecord, IsRejectedWithAReason)
{
    std::string bytes = Fixture("dual_head.vtr");
    GetParam().apply(bytes);
    SensorRecord record;
    std::string error;
    EXPECT_FALSE(LoadBytes(record, bytes, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(record.ChipCount(), 0u);
}

// Addresses numbering 1 << 62, at 12 bytes or more each, make 3 * 2^64 bytes, which wraps to 0 in
// 64 bits, so a size check by plain multiplication would pass. 27 values ask for 27 * 13 = 351
// bytes. The date length lies 65 bytes before the end: 8 for itself, 16 characters, 8 for the
// start time and 33 for the external EEPROM log (8 + 4 + 8 + 13).
INSTANTIATE_TEST_SUITE_P(
    Damages, HostileRecord,
    ::testing::Values(
        Damage{"version 3", [](std::string& b) { Put<uint32_t>(b, 0, 3); }},
        Damage{"version 0", [](std::string& b) { Put<uint32_t>(b, 0, 0); }},
        Damage{"no ASIC", [](std::string& b) { Put<uint64_t>(b, RegisterChipCount, 0); }},
        Damage{"three ASICs", [](std::string& b) { Put<uint64_t>(b, RegisterChipCount, 3); }},
        Damage{"huge ASIC count", [](std::string& b) { Put<uint64_t>(b, RegisterChipCount, ~0ull); }},
        Damage{"EEPROM log for one ASIC only", [](std::string& b) { Put<uint64_t>(b, EEPromChipCount, 1); }},
        Damage{"address count beyond the file", [](std::string& b) { Put<uint64_t>(b, FirstAddressCount, 1ull << 62); }},
        Damage{"value count beyond the file", [](std::string& b) { Put<uint64_t>(b, FirstValueCount, 1ull << 40); }},
        Damage{"value count just too large", [](std::string& b) { Put<uint64_t>(b, FirstValueCount, 27); }},
        Damage{"ok flag 2", [](std::string& b) { b[FirstOkFlag] = 2; }},
        Damage{"time stamp NaN",
               [](std::string& b) { Put<double>(b, FirstTime, std::numeric_limits<double>::quiet_NaN()); }},
        Damage{"time stamp infinite",
               [](std::string& b) { Put<double>(b, FirstTime, std::numeric_limits<double>::infinity()); }},
        Damage{"trailing bytes", [](std::string& b) { b += '\0'; }},
        Damage{"date length beyond the file",
               [](std::string& b) { Put<uint64_t>(b, b.size() - 65, 1ull << 50); }}));

TEST(SensorRecord, DuplicateAddressesAreRejected)
{
    SensorRecord r = EmptySingle();
    r.RegisterLog[0][1] = {{0.1, true, 1}};
    r.RegisterLog[0][2] = {{0.2, true, 2}};
    // A log holds an address once, so the duplicate has to be patched into the saved bytes: the
    // write at 45 turns address 2 into 1.
    std::string bytes = SaveBytes(r);
    // the second address follows the first entry (address 4, count 8, one value 13)
    Put<uint32_t>(bytes, 4 + 8 + 8 + 4 + 8 + 13, 1);
    SensorRecord loaded;
    EXPECT_FALSE(LoadBytes(loaded, bytes));
}

TEST(SensorRecord, TimeStampsThatDoNotRiseAreSortedKeepingEqualOnesInOrder)
{
    SensorRecord r = EmptySingle();
    // The two values at 0.2 differ in flag and value, so a sort that is not stable could show as
    // 22 before 21.
    r.RegisterLog[0][1] = {{0.3, true, 3}, {0.1, true, 1}, {0.2, true, 21}, {0.2, false, 22}};
    r.CaptureLog[0] = {{0.5, true, {}}, {0.4, true, {RawSample(1, 1, 1, 0.4)}}};
    SensorRecord loaded;
    ASSERT_TRUE(LoadBytes(loaded, SaveBytes(r)));
    EXPECT_TRUE(Same(loaded.RegisterLog[0].at(1), {{0.1, true, 1}, {0.2, true, 21}, {0.2, false, 22}, {0.3, true, 3}}));
    ASSERT_EQ(loaded.CaptureLog[0].size(), 2u);
    EXPECT_EQ(loaded.CaptureLog[0][0].Time, 0.4);
}

TEST(SensorRecord, FileRoundTripAndMissingFile)
{
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("roundtrip.vtr").toStdWString();
    const SensorRecord record = DualHead();
    std::string error;
    ASSERT_TRUE(record.SaveFile(path, &error)) << error;
    SensorRecord loaded;
    ASSERT_TRUE(loaded.LoadFile(path, &error)) << error;
    ExpectSame(loaded, record);

    // Both paths lie in folders that do not exist; SaveFile must report that instead of creating
    // them.
    EXPECT_FALSE(loaded.LoadFile(L"does/not/exist.vtr", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(record.SaveFile(L"does/not/exist/x.vtr", &error));
    EXPECT_FALSE(error.empty());
}

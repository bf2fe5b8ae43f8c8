// The JUNO5 register, EEPROM and sample protocol against the bench's ASIC.

#include "BridgeFixture.h"

#include <string>

namespace {

using Lines = std::vector<std::string>;

class AsicTest : public BridgeTest {
protected:
    void SetUp() override
    {
        Start("rdx", IncPlatine);
        Select(CS_J5);
    }
};

// ---------------------------------------------------------------------------
// Registers

TEST_F(AsicTest, RegisterReadSendsTheAddressAndTakesTheAnswerOneFrameLater)
{
    bench.SetAsicRegister(0, 0, 0xFE, 0xA55A);
    uint16_t value = 0;
    ASSERT_TRUE(bridge.ReadRegister16(0x1FE, &value)); // cut to 8 bits
    EXPECT_EQ(value, 0xA55A);
    EXPECT_EQ(Log(), (Lines{"w C0FE", "r 2 rel"}));
}

TEST_F(AsicTest, MultiWordReadsStepByTwoAndWrap)
{
    bench.SetAsicRegister(0, 0, 0xFE, 0x1111);
    bench.SetAsicRegister(0, 0, 0x00, 0x2222);
    bench.SetAsicRegister(0, 0, 0x02, 0x3333);
    std::vector<uint16_t> words = {9, 9, 9, 9, 9};
    ASSERT_EQ(bridge.Read_JUNO5_Reg_16bit(0xFE, 3, words), 0);
    EXPECT_EQ(words, (std::vector<uint16_t>{0x1111, 0x2222, 0x3333}));
    EXPECT_EQ(Log(), (Lines{"w C0FE", "r 2 rel", "w C000", "r 2 rel", "w C002", "r 2 rel"}));
}

TEST_F(AsicTest, ThirtyTwoBitReadFromTheAlignedAddress)
{
    bench.SetAsicRegister(0, 0, 0x84, 0x5678);
    bench.SetAsicRegister(0, 0, 0x86, 0x1234);
    std::vector<uint32_t> values;
    ASSERT_EQ(bridge.Read_JUNO5_Reg_32bit(0x87, 1, values), 0);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], 0x12345678u);
    EXPECT_EQ(Log(), (Lines{"w C084", "r 2", "r 2 rel"}));

    uint32_t value = 0;
    ASSERT_TRUE(bridge.ReadRegister32(0x185, &value));
    EXPECT_EQ(value, 0x12345678u);
}

TEST_F(AsicTest, RegisterWriteAddressesEveryByte)
{
    std::vector<uint8_t> bytes = {0x34, 0x12, 0x99};
    ASSERT_EQ(bridge.Write_JUNO5_Reg(0x90, 2, bytes), 0);
    EXPECT_EQ(Log(), (Lines{"w 8090", "w A034 rel", "w 8091", "w A012 rel"}));
    EXPECT_EQ(bench.AsicRegister(0, 0, 0x90), 0x1234);
}

TEST_F(AsicTest, RefusedArgumentsSendNothing)
{
    std::vector<uint16_t> words;
    std::vector<uint32_t> longs;
    std::vector<uint8_t> bytes = {1, 2};
    std::vector<int16_t> s, c;
    std::vector<uint16_t> r;
    EXPECT_EQ(bridge.Read_JUNO5_Reg_16bit(0, 0, words), -1);
    EXPECT_EQ(bridge.Read_JUNO5_Reg_32bit(0, 0, longs), -1);
    EXPECT_EQ(bridge.Write_JUNO5_Reg(0, 0, bytes), -1);
    EXPECT_EQ(bridge.Write_JUNO5_Reg(0, 3, bytes), -1);
    EXPECT_EQ(bridge.Read_JUNO5_EEPROM(0, 0, words), -1);
    EXPECT_EQ(bridge.Write_JUNO5_EEPROM(0, 0, words), -1);
    EXPECT_EQ(bridge.Write_JUNO5_EEPROM(0, 1, words), -1);
    EXPECT_EQ(bridge.Erase_JUNO5_EEPROM(0, 0), -1);
    EXPECT_EQ(bridge.Read_JUNO5_Reg_SinCos(0x50, 0, s, c), -1);
    EXPECT_EQ(bridge.Read_JUNO5_SCRI(0x50, 0, 3, 0, s, c, r), -1);
    EXPECT_EQ(bridge.Read_JUNO5_RI(0, r), 0);
    EXPECT_TRUE(Log().empty());
}

// A failing or short transfer: the library's code or -1, and the output
// holds zeros rather than whatever the vector held before.
struct FaultCase {
    const char* name;
    bool shortTransfer;
    int expected;
};

class AsicFaults : public AsicTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    void Inject(int count)
    {
        if (GetParam().shortTransfer)
            bench.ShortTransfers(count);
        else
            bench.FailTransfers(count, 0x04);
    }
};

TEST_P(AsicFaults, ReadsReportTheFailureAndKeepNoStaleValues)
{
    const FaultCase& f = GetParam();
    bench.SetAsicRegister(0, 0, 0x90, 0x1234);
    std::vector<uint16_t> words = {7, 7, 7};
    Inject(1);
    EXPECT_EQ(bridge.Read_JUNO5_Reg_16bit(0x90, 3, words), f.expected);
    EXPECT_EQ(words, (std::vector<uint16_t>{0, 0, 0}));

    std::vector<int16_t> s = {7}, c = {7};
    Inject(1);
    EXPECT_EQ(bridge.Read_JUNO5_Reg_SinCos(0x50, 1, s, c), f.expected);
    EXPECT_EQ(s, (std::vector<int16_t>{0}));

    uint16_t value = 0xFFFF;
    Inject(1);
    EXPECT_FALSE(bridge.ReadRegister16(0x90, &value));
    EXPECT_EQ(value, 0xFFFF) << "a failed read leaves the caller's value alone";
    std::vector<uint8_t> bytes = {1};
    Inject(1);
    EXPECT_EQ(bridge.Write_JUNO5_Reg(0x90, 1, bytes), f.expected);

    // The next call works again.
    ASSERT_TRUE(bridge.ReadRegister16(0x90, &value));
    EXPECT_EQ(value, 0x1234);
}

// A fault in the first frame of a request leaves the chip in the middle of a
// frame: the requests after it must not read shifted words as good ones.
TEST_P(AsicFaults, TheRequestsAfterAFaultReadTheTrueWords)
{
    bench.SetAsicEeprom(0, 0, 1, 0x0F3F);
    bench.SetAsicRegister(0, 0, 0x90, 0x1234);
    uint16_t value = 0;
    Inject(1);
    EXPECT_FALSE(bridge.ReadEEProm(2, &value));
    ASSERT_TRUE(bridge.ReadEEProm(1, &value));
    EXPECT_EQ(value, 0x0F3F);

    Inject(1);
    EXPECT_FALSE(bridge.ReadRegister16(0x90, &value));
    ASSERT_TRUE(bridge.ReadEEProm(1, &value));
    EXPECT_EQ(value, 0x0F3F);
    ASSERT_TRUE(bridge.ReadRegister16(0x90, &value));
    EXPECT_EQ(value, 0x1234);
}

INSTANTIATE_TEST_SUITE_P(Transfers, AsicFaults,
                         ::testing::Values(FaultCase{"failing", false, 0x04}, FaultCase{"short", true, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Pipelined reads

TEST_F(AsicTest, PipelinedReadTakesTheAnswersTwoBytesLate)
{
    bench.SetAsicRegister(0, 0, 0x80, 0xAAAA);
    bench.SetAsicRegister(0, 0, 0x82, 0xBBBB);
    std::vector<uint16_t> words;
    ASSERT_EQ(bridge.Read32Bulk(0x80, 2, words), 0);
    EXPECT_EQ(words, (std::vector<uint16_t>{0xAAAA, 0xBBBB, 0xAAAA, 0xBBBB}));
    EXPECT_EQ(Log(), (Lines{"x C080E000C080E0000000 rel"}));

    bench.ShortTransfers(1);
    EXPECT_EQ(bridge.Read32Bulk(0x80, 2, words), -1);
    EXPECT_EQ(bridge.Read32Bulk(0x80, 0, words), -1);
}

TEST_F(AsicTest, PipelinedSinCosMatchesTheSampledPair)
{
    std::vector<int16_t> sine, cosine;
    ASSERT_EQ(bridge.Read_JUNO5_Reg_SinCosBulk(0x53, 3, sine, cosine), 0);
    ASSERT_EQ(sine.size(), 3u);
    ASSERT_EQ(cosine.size(), 3u);
    EXPECT_EQ(Log(), (Lines{"x C050E000C050E000C050E0000000 rel"}));
    // The last reading is what the ASIC holds now.
    EXPECT_EQ(cosine[2], int16_t(bench.AsicRegister(0, 0, 0x50)));
    EXPECT_EQ(sine[2], int16_t(bench.AsicRegister(0, 0, 0x52)));
}

// ---------------------------------------------------------------------------
// EEPROM

TEST_F(AsicTest, EepromReadCommandsTheWordAndReadsTheDataRegister)
{
    bench.SetAsicEeprom(0, 0, 0x12, 0xC0DE);
    uint16_t value = 0;
    ASSERT_TRUE(bridge.ReadEEProm(0x10012, &value)); // cut to 16 bits
    EXPECT_EQ(value, 0xC0DE);
    EXPECT_EQ(Log(), (Lines{"w 8073", "w A000", "w 8072", "w A012", "w 8074", "w A002", "w C070", "r 2 rel"}));
}

TEST_F(AsicTest, EepromReadAcrossWord256SendsTheHighByteAgain)
{
    bench.SetAsicEeprom(0, 0, 255, 0x0255);
    bench.SetAsicEeprom(0, 0, 256, 0x0256);
    bench.SetAsicEeprom(0, 0, 257, 0x0257);
    std::vector<uint16_t> words;
    ASSERT_EQ(bridge.Read_JUNO5_EEPROM(255, 3, words), 0);
    EXPECT_EQ(words, (std::vector<uint16_t>{0x0255, 0x0256, 0x0257}));
    const Lines perWord = {"w 8074", "w A002", "w C070", "r 2 rel"};
    Lines expected = {"w 8073", "w A000", "w 8072", "w A0FF"};
    expected.insert(expected.end(), perWord.begin(), perWord.end());
    expected.insert(expected.end(), {"w 8073", "w A001", "w 8072", "w A000"});
    expected.insert(expected.end(), perWord.begin(), perWord.end());
    expected.insert(expected.end(), {"w 8072", "w A001"});
    expected.insert(expected.end(), perWord.begin(), perWord.end());
    EXPECT_EQ(Log(), expected);
}

TEST_F(AsicTest, EepromAddressHighByteFollowsEveryWrap)
{
    // Past word 511 and past 0xFFFF the high byte must change as well.
    struct {
        uint16_t first;
        const char* secondHigh;
        const char* secondLow;
    } cases[] = {{0x01FF, "w A002", "w A000"}, {0xFFFF, "w A000", "w A000"}};
    for (const auto& c : cases) {
        std::vector<uint16_t> words;
        ASSERT_EQ(bridge.Read_JUNO5_EEPROM(c.first, 2, words), 0);
        const Lines log = Log();
        ASSERT_EQ(log.size(), 16u);
        EXPECT_EQ(Lines(log.begin() + 8, log.begin() + 12), (Lines{"w 8073", c.secondHigh, "w 8072", c.secondLow}))
            << c.first;
    }
}

TEST_F(AsicTest, EepromWriteWaitsFiveMillisecondsPerWordThroughTheClock)
{
    std::vector<uint16_t> words = {0x1111, 0x2222, 0x3333};
    ASSERT_EQ(bridge.Write_JUNO5_EEPROM(0x40, 3, words), 0);
    EXPECT_EQ(clock.sleeps, (std::vector<unsigned>{5, 5, 5}));
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(bench.AsicEeprom(0, 0, 0x40 + i), words[i]);

    bench.TakeBusLog();
    ASSERT_TRUE(bridge.WriteEEProm(0x41, 0xBEEF));
    EXPECT_EQ(Log(), (Lines{"w 8073", "w A000", "w 8072", "w A041", "w 8071", "w A0BE", "w 8070", "w A0EF",
                            "w 8074", "w A001 rel"}));
    EXPECT_EQ(bench.AsicEeprom(0, 0, 0x41), 0xBEEF);
}

TEST_F(AsicTest, EepromEraseSetsTheWordToOnes)
{
    bench.SetAsicEeprom(0, 0, 0x33, 0x0000);
    ASSERT_TRUE(bridge.EraseEEProm(0x33));
    EXPECT_EQ(bench.AsicEeprom(0, 0, 0x33), 0xFFFF);
    EXPECT_EQ(Log(), (Lines{"w 8073", "w A000", "w 8072", "w A033", "w 8074", "w A004 rel"}));
    EXPECT_TRUE(clock.sleeps.empty());
}

TEST_F(AsicTest, WaitCoversTheEepromWriteTime)
{
    // Real write times on a bench clock that moves only while the library
    // waits: a word written while the previous one is still being programmed
    // would be lost.
    CoupledClock coupled(bench);
    bridge.SetClock(&coupled);
    bench.UseManualClock(true);
    bench.SetTimeScale(1);
    std::vector<uint16_t> words = {0x0101, 0x0202, 0x0303};
    ASSERT_EQ(bridge.Write_JUNO5_EEPROM(0x60, 3, words), 0);
    for (unsigned i = 0; i < 3; ++i)
        EXPECT_EQ(bench.AsicEeprom(0, 0, 0x60 + i), words[i]) << i;
}

TEST_F(AsicTest, EepromFaults)
{
    uint16_t value = 0;
    bench.FailTransfers(1, 0x04);
    EXPECT_FALSE(bridge.ReadEEProm(1, &value));
    bench.ShortTransfers(1);
    EXPECT_FALSE(bridge.WriteEEProm(1, 2));
    bench.FailTransfers(1, 0x04);
    EXPECT_FALSE(bridge.EraseEEProm(1));
    std::vector<uint16_t> words;
    bench.FailTransfers(1, 0x05);
    EXPECT_EQ(bridge.Read_JUNO5_EEPROM(0, 2, words), 0x05);
    EXPECT_EQ(words, (std::vector<uint16_t>{0, 0}));
}

// ---------------------------------------------------------------------------
// Samples

TEST_F(AsicTest, SinCosSampleAppendsSineCosineAndTheTime)
{
    std::vector<RawSample> samples = {RawSample{1, 2, 3, 4.0}};
    clock.AdvanceMs(1234);
    ASSERT_TRUE(bridge.ReadSinCos(&samples));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0], (RawSample{1, 2, 3, 4.0}));
    EXPECT_EQ(std::get<0>(samples[1]), int16_t(bench.AsicRegister(0, 0, 0x52)));
    EXPECT_EQ(std::get<1>(samples[1]), int16_t(bench.AsicRegister(0, 0, 0x50)));
    EXPECT_EQ(std::get<2>(samples[1]), NotRead);
    EXPECT_DOUBLE_EQ(std::get<3>(samples[1]), 1.234);
    EXPECT_EQ(Log(), (Lines{"w C050", "r 2", "r 2 rel"}));
}

TEST_F(AsicTest, SinCosValuesAreSigned)
{
    // Over a scale period both signals swing negative; each reading must
    // match the ASIC's pair as signed 16-bit values.
    bool negativeSine = false, negativeCosine = false;
    std::vector<RawSample> samples;
    for (int i = 0; i < 40; ++i) {
        bench.SetPosition(0, i * 0.05);
        ASSERT_TRUE(bridge.ReadSinCos(&samples));
        const RawSample& s = samples.back();
        EXPECT_EQ(std::get<0>(s), int16_t(bench.AsicRegister(0, 0, 0x52)));
        EXPECT_EQ(std::get<1>(s), int16_t(bench.AsicRegister(0, 0, 0x50)));
        negativeSine |= std::get<0>(s) < 0;
        negativeCosine |= std::get<1>(s) < 0;
    }
    EXPECT_TRUE(negativeSine);
    EXPECT_TRUE(negativeCosine);
}

TEST_F(AsicTest, ReferenceSampleRisesOnTheMark)
{
    std::vector<RawSample> samples;
    bench.SetNoise(0, 0);
    bench.SetPosition(0, 0.0);
    ASSERT_TRUE(bridge.ReadRef(&samples));
    bench.SetPosition(0, 5.0);
    ASSERT_TRUE(bridge.ReadRef(&samples));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(std::get<0>(samples[0]), NotRead);
    EXPECT_EQ(std::get<1>(samples[0]), NotRead);
    const int onMark = std::get<2>(samples[0]), offMark = std::get<2>(samples[1]);
    EXPECT_GT(onMark, 600);
    EXPECT_LT(offMark, 300);
    EXPECT_LE(onMark, 1023);
    EXPECT_EQ(Log(), (Lines{"cs 0", "r 2 rel", "r 2 rel"}));
}

TEST_F(AsicTest, CombinedSampleSwitchesBetweenAsicAndAdc)
{
    std::vector<RawSample> samples;
    bench.SetNoise(0, 0);
    bench.SetPosition(0, 0.0);
    ASSERT_TRUE(bridge.ReadSinCosRef(&samples));
    ASSERT_TRUE(bridge.ReadSinCosRef(&samples));
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(std::get<0>(samples[1]), int16_t(bench.AsicRegister(0, 0, 0x52)));
    EXPECT_EQ(std::get<1>(samples[1]), int16_t(bench.AsicRegister(0, 0, 0x50)));
    EXPECT_GT(std::get<2>(samples[1]), 600);
    const Lines one = {"w C050", "r 2", "r 2 rel", "cs 0", "r 2 rel"};
    Lines expected = one;
    expected.push_back("cs 2");
    expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_EQ(Log(), expected);
}

TEST_F(AsicTest, FailedSampleAppendsNothing)
{
    std::vector<RawSample> samples;
    bench.FailTransfers(1, 0x04);
    EXPECT_FALSE(bridge.ReadSinCos(&samples));
    bench.ShortTransfers(1);
    EXPECT_FALSE(bridge.ReadRef(&samples));
    bench.FailTransfers(3, 0x04);
    EXPECT_FALSE(bridge.ReadSinCosRef(&samples));
    bench.FailTransfers(0, 0);
    EXPECT_TRUE(samples.empty());
    EXPECT_FALSE(bridge.ReadSinCos(nullptr));
}

TEST_F(AsicTest, AdcReadingOnTheCurrentSelect)
{
    Select(CS_ADC);
    bench.SetNoise(0, 0);
    bench.SetPosition(0, 0.0);
    const uint16_t value = bridge.RIANA();
    EXPECT_GT(value, 600);
    EXPECT_LE(value, 1023);
    bench.ShortTransfers(1);
    EXPECT_EQ(bridge.RIANA(), 0xFFFF);
    bench.FailTransfers(1, 0x04);
    EXPECT_EQ(bridge.RIANA(), 0x04);
    bridge.Disconnect();
    EXPECT_EQ(bridge.RIANA(), 0);
}

// ---------------------------------------------------------------------------
// Other boards: two ASICs of a dual head, no ADC on the absolute board

class AsicBoardTest : public BridgeTest {};

TEST_F(AsicBoardTest, IndexChoosesTheAsic)
{
    Start("dvx", DvxPlatine);
    bench.SetAsicRegister(0, 0, 0x90, 0x0A0A);
    bench.SetAsicRegister(0, 1, 0x90, 0x0B0B);
    bench.SetAsicEeprom(0, 1, 0x30, 0x1B1B);
    uint16_t value = 0;
    ASSERT_TRUE(bridge.ReadRegister16(0x90, &value));
    EXPECT_EQ(value, 0x0A0A);
    ASSERT_TRUE(bridge.SetJ5ID(1));
    ASSERT_TRUE(bridge.ReadRegister16(0x90, &value));
    EXPECT_EQ(value, 0x0B0B);
    ASSERT_TRUE(bridge.ReadEEProm(0x30, &value));
    EXPECT_EQ(value, 0x1B1B);
    ASSERT_TRUE(bridge.WriteEEProm(0x31, 0x4321));
    EXPECT_EQ(bench.AsicEeprom(0, 1, 0x31), 0x4321);
    EXPECT_NE(bench.AsicEeprom(0, 0, 0x31), 0x4321);
}

TEST_F(AsicBoardTest, AdcSamplesThrowOnTheAbsoluteBoard)
{
    Start("tsxa", CardoPlatine);
    std::vector<RawSample> samples;
    EXPECT_THROW(bridge.ReadRef(&samples), const char*);
    EXPECT_THROW(bridge.ReadSinCosRef(&samples), const char*);
    EXPECT_TRUE(samples.empty());
    ASSERT_TRUE(bridge.ReadSinCos(&samples));
    EXPECT_EQ(samples.size(), 1u);
}

} // namespace

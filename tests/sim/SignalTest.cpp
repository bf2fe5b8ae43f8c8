// The physical model as the ASIC registers and the reference ADC show it.

#include "BenchFixture.h"

#include <algorithm>
#include <cmath>

namespace {

// Checks the model of scale and head by what a sampling program would read: sine and cosine words,
// gain, offset and phase registers, overflow flags and the reference ADC. Many tests set a state
// through the bench or a register write and then run Sweep, which steps over one signal period and
// derives amplitude and mean from the SinCos readings. Signal stops the scale and switches the
// noise off, so the figures repeat, and the fixtures for the reference mark and the detuned head
// build on it. With the compensation on, registers can change as the scale moves, so the order of
// sweeps and register reads matters there.
const double VoltsPerCount = 5.0 / 65536.0;

// Test mapping: KGVPRES 0x20 low byte, KGVPREC 0x20 high byte, KOMPS 0x22
// low, KOMPC 0x22 high, KDTAPHIF 0x24 (9 bits), overflow flags in 0x2A.
class Signal : public BenchFixture {
protected:
    void SetUp() override
    {
        Use("rdx");
        Route(2, {{3, 0}});
        bench.SetSpeed(0, 0);
        bench.SetNoise(0, 0);
    }

    // One sin/cos reading: cosine is the low half at 0x50, sine at 0x52.
    std::pair<double, double> SinCos()
    {
        // One request serves both reads, because the address moves on to 0x52 by itself while the
        // first read keeps the select. The cosine comes first on the wire, but the pair returned
        // has the sine first.
        Write({0xC0, 0x50});
        std::vector<uint8_t> c = Read(2, false);
        std::vector<uint8_t> s = Read(2, true);
        auto v = [](const std::vector<uint8_t>& b) { return int16_t(b[0] << 8 | b[1]) * VoltsPerCount; };
        return {v(s), v(c)};
    }

    // In volts. The amplitudes are half the distance between the extremes and the means their
    // midpoint, not an average of the samples.
    struct Stats {
        double sinAmp, cosAmp, sinMean, cosMean;
    };
    Stats Sweep()
    {
        double smin = 1e9, smax = -1e9, cmin = 1e9, cmax = -1e9;
        for (int i = 0; i < 64; ++i) {
            // A quarter period is 16 steps, so the peaks of an undistorted signal are hit exactly.
            // The scale is left just short of 4 mm, so a test that needs a fixed position sets it
            // after the sweep.
            bench.SetPosition(0, 3.0 + i / 64.0); // one period of 1 mm
            auto sc = SinCos();
            smin = std::min(smin, sc.first);
            smax = std::max(smax, sc.first);
            cmin = std::min(cmin, sc.second);
            cmax = std::max(cmax, sc.second);
        }
        return {(smax - smin) / 2, (cmax - cmin) / 2, (smax + smin) / 2, (cmax + cmin) / 2};
    }

    void AddToByte(uint8_t address, int delta)
    {
        // The word is read from the bench and one half is written back by a frame. The sum is cut
        // to eight bits with no carry to the other byte, so a delta has to stay in range: 142 +
        // 100 = 242 fits.
        uint16_t word = bench.AsicRegister(0, 0, static_cast<uint8_t>(address & 0xFE));
        int b = address & 1 ? word >> 8 : word & 0xFF;
        WriteByte(address, static_cast<uint8_t>(b + delta));
    }

    unsigned Flags() { return ReadWord(0x2A); }
};

TEST_F(Signal, IdealAtTheFactorySettings)
{
    Stats st = Sweep();
    EXPECT_NEAR(st.sinAmp, 0.5, 0.005);
    EXPECT_NEAR(st.cosAmp, 0.5, 0.005);
    EXPECT_NEAR(st.sinMean, 0, 0.005);
    EXPECT_NEAR(st.cosMean, 0, 0.005);
    EXPECT_EQ(Flags(), 0u);
    bench.SetPosition(0, 3.0);
    EXPECT_NEAR(SinCos().first, 0, 0.002) << "90 degrees between sine and cosine";
}

TEST_F(Signal, AmplitudeFollowsGainRegister)
{
    // 128 steps double the gain, so 64 steps raise 0.5 V by the square root of two to 0.707 V.
    AddToByte(0x20, 64); // KGVPRES: half a doubling
    Stats st = Sweep();
    EXPECT_NEAR(st.sinAmp, 0.5 * std::sqrt(2.0), 0.01);
    EXPECT_NEAR(st.cosAmp, 0.5, 0.005) << "the cosine gain is separate";
    AddToByte(0x21, -64); // KGVPREC
    EXPECT_NEAR(Sweep().cosAmp, 0.5 / std::sqrt(2.0), 0.01);
}

TEST_F(Signal, OffsetRegisterShiftsTheMean)
{
    AddToByte(0x22, 20); // KOMPS
    AddToByte(0x23, -10); // KOMPC
    Stats st = Sweep();
    EXPECT_NEAR(st.sinMean, 0.06, 0.003);
    EXPECT_NEAR(st.cosMean, -0.03, 0.003);
    EXPECT_NEAR(st.sinAmp, 0.5, 0.005);
}

TEST_F(Signal, PhaseRegisterTiltsTheSine)
{
    uint16_t phase = bench.AsicRegister(0, 0, 0x24) & 0x1FF;
    // 40 steps of 0.15 degrees each. Only the low byte is written; 300 has the low byte 44, and 44
    // + 40 causes no carry, so the ninth bit stays right.
    WriteByte(0x24, static_cast<uint8_t>((phase + 40) & 0xFF)); // +6 degrees
    bench.SetPosition(0, 3.0);
    EXPECT_NEAR(SinCos().first, 0.5 * std::sin(6.0 * 3.14159265 / 180), 0.002);
}

TEST_F(Signal, StatusRegistersShowTheMeasuredDeviation)
{
    // Test mapping: dSA 0x90 and dCO 0x92 (11-bit signed), Sin 0xA2, InternalTemp 0xA6.
    EXPECT_EQ(ReadWord(0x90), 0);
    AddToByte(0x20, 40);
    AddToByte(0x23, -25);
    EXPECT_EQ(ReadWord(0x90), 40);
    EXPECT_EQ(ReadWord(0x92), 0x800 - 25) << "negative in 11 bits";
    bench.SetPosition(0, 3.25);
    // The sample must be read first, because 0xA2 repeats the last one.
    auto sc = SinCos();
    EXPECT_EQ(int16_t(ReadWord(0xA2)), std::lround(sc.first / VoltsPerCount)) << "Sin follows the last sample";
    EXPECT_EQ(ReadWord(0xA6) - 64, 38);
}

TEST_F(Signal, ValuesSetFromOutsideHoldAgainstTheModel)
{
    bench.SetAsicRegister(0, 0, 0x92, 0x0401);
    bench.SetAsicRegister(0, 0, 0x2A, 0x0003);
    bench.SetAsicRegister(0, 0, 0x50, 0x1234);
    EXPECT_EQ(ReadWord(0x92), 0x0401);
    EXPECT_EQ(Flags(), 3u);
    EXPECT_EQ(ReadWord(0x50), 0x1234);
    // A reset reloads the registers and the model takes over again.
    Route(2, {{3, 0}, {7, 0}});
    Route(2, {{3, 0}, {7, 1}});
    EXPECT_EQ(ReadWord(0x92), 0);
    EXPECT_EQ(Flags(), 0u);
}

struct FlagCase {
    const char* what;
    uint8_t address;
    int delta;
    double mounting;
    // Each field has two bits, where 1 means too high and 3 too low: a cosine gain that is too low
    // sets 3 << 2 = 0x00C.
    unsigned flags; // OvFIAS | OvFIAC << 2 | OvFIOS << 4 | OvFIOC << 6 | OvFIPH << 8
};

class OverflowFlags : public Signal, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(OverflowFlags, ReportTheSignalState)
{
    const FlagCase& c = GetParam();
    if (c.delta)
        AddToByte(c.address, c.delta);
    bench.SetMountingOffset(0, 0, c.mounting);
    EXPECT_EQ(Flags(), c.flags) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OverflowFlags,
    ::testing::Values(FlagCase{"nominal", 0, 0, 0.0, 0x000},
                      FlagCase{"sine gain far up", 0x20, 100, 0.0, 0x001},
                      FlagCase{"cosine gain far down", 0x21, -120, 0.0, 0x00C},
                      FlagCase{"sine offset far down", 0x22, -90, 0.0, 0x030},
                      FlagCase{"cosine offset up, peak too high", 0x23, 110, 0.0, 0x044},
                      FlagCase{"phase far up", 0x24, 120, 0.0, 0x100},
                      FlagCase{"inside the mounting tolerance", 0, 0, 0.1, 0x000},
                      FlagCase{"outside the mounting tolerance", 0, 0, 0.25, 0x00F}));

TEST_F(Signal, FadesSmoothlyWithMountingOffset)
{
    double last = Sweep().sinAmp;
    for (double off : {0.05, 0.1, 0.2, 0.3}) {
        bench.SetMountingOffset(0, 0, off);
        double a = Sweep().sinAmp;
        EXPECT_LT(a, last) << off;
        last = a;
    }
    bench.SetMountingOffset(0, 0, 0.2);
    EXPECT_NEAR(Sweep().sinAmp, 0.25, 0.01) << "half the amplitude at the tolerance limit";
}

TEST_F(Signal, CompensationRaisesTheGainsOfAFadingHead)
{
    const uint16_t factory = ReadWord(0x20);
    bench.SetCompensation(0, 0, true);
    EXPECT_EQ(ReadWord(0x20), factory) << "nothing to make up at the nominal gap";
    EXPECT_NEAR(Sweep().sinAmp, 0.5, 0.005);

    // Half the amplitude at the tolerance edge: one doubling of gain (128 steps)
    // is more than the sine register has left above its factory value.
    bench.SetMountingOffset(0, 0, 0.1);
    // The signal falls as 2 to the power of minus (offset / 0.2) squared. At 0.1 that is 2^-0.25
    // or 84 %, and a quarter doubling is 32 steps, so the sine gain goes from 142 to 174.
    const int lacking = static_cast<int>(std::lround(-std::log2(std::exp(-std::log(2.0) * 0.25)) * 128));
    const uint16_t raised = ReadWord(0x20);
    EXPECT_EQ((raised & 0xFF) - (factory & 0xFF), lacking);
    EXPECT_EQ((raised >> 8) - (factory >> 8), lacking);
    Stats st = Sweep();
    EXPECT_NEAR(st.sinAmp, 0.5, 0.005) << "the amplitude is held";
    EXPECT_NEAR(st.cosAmp, 0.5, 0.005);
    EXPECT_EQ(Flags(), 0u);

    // This offset would take 2.25 doublings, 288 steps, but the sine register has only 255 - 142 =
    // 113 left.
    bench.SetMountingOffset(0, 0, 0.3);
    EXPECT_EQ(ReadWord(0x20), 0xFFFF) << "both gains at the end of their registers";
    EXPECT_LT(Sweep().sinAmp, 0.45) << "beyond that the signal falls again";

    bench.SetCompensation(0, 0, false);
    bench.SetMountingOffset(0, 0, 0.1);
    EXPECT_EQ(ReadWord(0x20), 0xFFFF) << "without it the registers stay where they are";
}

TEST_F(Signal, PinnedGainsAreNotCompensated)
{
    bench.SetCompensation(0, 0, true);
    bench.SetAsicRegister(0, 0, 0x20, 0x1234);
    bench.SetMountingOffset(0, 0, 0.15);
    EXPECT_EQ(ReadWord(0x20), 0x1234);
}

TEST_F(Signal, NoiseIsSettable)
{
    bench.SetPosition(0, 3.3);
    auto a = SinCos(), b = SinCos();
    EXPECT_EQ(a, b);
    bench.SetNoise(0, 0.01);
    bool differs = false;
    // A noisy reading can round to the same counts, so up to five are tried.
    for (int i = 0; i < 5 && !differs; ++i)
        differs = SinCos() != a;
    EXPECT_TRUE(differs);
}

TEST_F(Signal, ScaleFollowsTheSpeedOnTheModelClock)
{
    bench.SetPosition(0, 10.0);
    bench.SetSpeed(0, 4.0);
    bench.AdvanceTime(2.5);
    EXPECT_DOUBLE_EQ(bench.Position(0), 20.0);
    bench.SetSpeed(0, -1.0);
    bench.AdvanceTime(1.0);
    EXPECT_DOUBLE_EQ(bench.Position(0), 19.0);
}

TEST_F(Signal, DefaultMovementShowsAFewPeriodsPerSecond)
{
    // Loading the preset again brings back its own speed, which SetUp had set to zero.
    Use("rdx");
    bench.SetNoise(0, 0);
    double p0 = bench.Position(0);
    bench.AdvanceTime(1.0);
    double periods = bench.Position(0) - p0; // 1 mm period
    EXPECT_GE(periods, 1.0);
    EXPECT_LE(periods, 5.0);
}

// ---- the reference-mark ADC ------------------------------------------------

class Reference : public Signal {
protected:
    int Adc(uint8_t* first = nullptr)
    {
        std::vector<uint8_t> b = Read(2, true);
        if (first)
            *first = b[0];
        // Four bits of the first byte and the top six of the second make ten bits: 0xAF, 0xC0 is
        // 15 * 64 + 48 = 1008.
        return (b[0] % 16) * 64 + (b[1] >> 2);
    }
};

TEST_F(Reference, OneMarkPerTenMillimetres)
{
    Route(0, {});
    int marks = 0, peak = 0, low = 1023;
    bool high = false;
    // 480 steps of 1/16 mm run from 0.75 to 30.69 mm and so pass the marks at 10, 20 and 30 mm.
    for (int i = 0; i < 30 * 16; ++i) {
        bench.SetPosition(0, 0.75 + i / 16.0); // starts off the mark at 0
        uint8_t first = 0;
        int v = Adc(&first);
        EXPECT_EQ(first & 0xF0, 0xA0);
        peak = std::max(peak, v);
        low = std::min(low, v);
        // A mark spans several steps, so only the change from low to high is counted.
        if (!high && v > 500)
            ++marks;
        high = v > 500;
    }
    EXPECT_EQ(marks, 3);
    EXPECT_NEAR(peak, 1008, 10);
    EXPECT_NEAR(low, 16, 10);
}

TEST_F(Reference, ByteLayoutCarriesTenBits)
{
    Route(0, {});
    bench.SetPosition(0, 10.0);
    std::vector<uint8_t> b = Read(2, true);
    EXPECT_EQ(b[0], 0xA0 | (1008 >> 6));
    EXPECT_EQ(b[1], (1008 & 0x3F) << 2);
}

} // namespace

// rdx factory settings: KGVPRES 142, KGVPREC 137, KOMPS 128, KOMPC 131, KDTAPHIF 300.
class DetunedHead : public Signal {
protected:
    void SetUp() override
    {
        // The base SetUp loads the preset, so the detuning must come after it.
        Signal::SetUp();
        bench.DetuneHead(0, 0, 1.25, 0.8, 0.045, -0.03, 4.5);
    }

    // Moves the scale forward by periods, in steps of a sixteenth, reading
    // the sample pair at each step as a sampling program would.
    void Travel(double periods)
    {
        for (int i = 0; i < static_cast<int>(periods * 16); ++i) {
            bench.SetPosition(0, bench.Position(0) + 1.0 / 16);
            SinCos();
        }
    }

    int Byte(uint8_t address) { return address & 1 ? ReadWord(address & 0xFE) >> 8 : ReadWord(address) & 0xFF; }
    double PhaseError()
    {
        const Stats st = Sweep();
        bench.SetPosition(0, 3.0);
        // Taking off the mean and dividing by the amplitude leaves the sine of the phase error
        // alone, since a balanced head reads zero at 3.0 mm.
        return std::asin((SinCos().first - st.sinMean) / st.sinAmp) * 180 / 3.14159265358979;
    }
};

TEST_F(DetunedHead, DeviatesAtTheFactorySettings)
{
    const Stats st = Sweep();
    EXPECT_NEAR(st.sinAmp, 0.625, 0.005);
    EXPECT_NEAR(st.cosAmp, 0.4, 0.005);
    EXPECT_NEAR(st.sinMean, 0.045, 0.003);
    EXPECT_NEAR(st.cosMean, -0.03, 0.003);
    EXPECT_NEAR(PhaseError(), 4.5, 0.3);
    EXPECT_EQ(Byte(0x20), 142) << "without the compensation the registers stay";
}

TEST_F(DetunedHead, CompensationWorksTheErrorOffAsTheScaleMoves)
{
    bench.SetCompensation(0, 0, true);
    EXPECT_EQ(Byte(0x20), 142) << "standing still, the loop learns nothing";
    EXPECT_EQ(Byte(0x22), 128);

    Travel(1);
    EXPECT_EQ(Byte(0x20), 142 - 8) << "at most 8 steps per signal period";
    EXPECT_EQ(Byte(0x21), 137 + 8);
    EXPECT_EQ(Byte(0x22), 128 - 8);

    // After the first period 33 of the 41 gain steps are left; at 8 per period five more periods
    // are enough, so ten reach the end value.
    Travel(10);
    // Gains: 128 * log2(1.25) = 41.2 and 128 * log2(0.8) = -41.2 steps;
    // offsets 15 and -10 steps of 3 mV; phase 30 steps of 0.15 degrees.
    EXPECT_EQ(Byte(0x20), 142 - 41);
    EXPECT_EQ(Byte(0x21), 137 + 41);
    EXPECT_EQ(Byte(0x22), 128 - 15);
    EXPECT_EQ(Byte(0x23), 131 + 10);
    EXPECT_EQ(ReadWord(0x24) & 0x1FF, 300 - 30);
    const Stats st = Sweep();
    EXPECT_NEAR(st.sinAmp, 0.5, 0.005);
    EXPECT_NEAR(st.cosAmp, 0.5, 0.005);
    EXPECT_NEAR(st.sinMean, 0, 0.003);
    EXPECT_NEAR(st.cosMean, 0, 0.003);
    EXPECT_NEAR(PhaseError(), 0, 0.3);
    EXPECT_EQ(Flags(), 0u);
}

TEST_F(DetunedHead, StoredCompensationBalancesTheHeadAfterAReset)
{
    // Test mapping: KGVPRES/KGVPREC word 10, KOMPS/KOMPC word 11, KDTAPHIF word 12.
    WriteEepromWord(10, static_cast<uint16_t>((137 + 41) << 8 | (142 - 41)));
    // Cosine in the high byte, sine in the low one: 141 and 113 make 0x8D71.
    WriteEepromWord(11, static_cast<uint16_t>((131 + 10) << 8 | (128 - 15)));
    WriteEepromWord(12, 300 - 30);
    // The stored words reach the registers through the reset, and with the compensation off
    // nothing else corrects the head.
    Route(2, {{3, 0}, {7, 0}});
    Route(2, {{3, 0}, {7, 1}});
    const Stats st = Sweep();
    EXPECT_NEAR(st.sinAmp, 0.5, 0.005);
    EXPECT_NEAR(st.cosMean, 0, 0.003);
    EXPECT_NEAR(PhaseError(), 0, 0.3);
}

// The EEPROM holds the phase as a code, the register codes below 256
// backwards: a reset loads the register form.
TEST_F(Signal, PhaseCodeBelow256LoadsInRegisterForm)
{
    // One code from each side of 256: 10 loads as 245, while 290 loads unchanged.
    for (uint16_t code : {uint16_t(10), uint16_t(290)}) {
        WriteEepromWord(12, code);
        Route(2, {{3, 0}, {7, 0}});
        Route(2, {{3, 0}, {7, 1}});
        EXPECT_EQ(ReadWord(0x24) & 0x1FF, code < 256 ? 255 - code : code) << code;
    }
}

// The delay each bridge call asks for, without measuring any time.

#include "BenchFixture.h"

namespace {

struct ClockCase {
    uint8_t code;
    double hertz;
};

class Timing : public BenchFixture, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(Timing, TransferTakesRoundTripPlusWireTime)
{
    Use("rdx");
    ASSERT_EQ(CP213x_SetSpiControlByte(dev, 2, static_cast<uint8_t>(0x08 | GetParam().code)), CP213X_SUCCESS);
    Route(2, {{3, 0}});
    WriteRead(std::vector<uint8_t>(10, 0));
    double nominal = 1e-3 + 80 / GetParam().hertz;
    EXPECT_DOUBLE_EQ(bench.LastCallNominalDelay(), nominal);
    EXPECT_DOUBLE_EQ(bench.TransferDelay(0, 10), nominal);
    EXPECT_EQ(bench.LastCallDelay(), 0.0) << "time scale 0 waits for nothing";

    bench.SetTimeScale(1e-3);
    WriteRead(std::vector<uint8_t>(10, 0));
    EXPECT_DOUBLE_EQ(bench.LastCallDelay(), nominal * 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Clocks, Timing,
                         ::testing::Values(ClockCase{0, 12e6}, ClockCase{5, 375e3}, ClockCase{7, 93750}));

using CallTiming = BenchFixture;

TEST_F(CallTiming, ClockOfAnotherChannelDoesNotApply)
{
    Use("rdx");
    ASSERT_EQ(CP213x_SetSpiControlByte(dev, 5, 0x08 | 7), CP213X_SUCCESS);
    Route(2, {{3, 0}});
    WriteRead({0, 0});
    EXPECT_DOUBLE_EQ(bench.LastCallNominalDelay(), 1e-3 + 16 / 375e3) << "pin 2 keeps its power-up clock";
}

TEST_F(CallTiming, EveryUsbCallCostsARoundTrip)
{
    Use("rdx");
    bench.SetTimeScale(0.5);
    ASSERT_TRUE(Done(CP213x_SetGpioModeAndLevel(dev, 3, 2, 0)));
    EXPECT_DOUBLE_EQ(bench.LastCallNominalDelay(), 1e-3);
    EXPECT_DOUBLE_EQ(bench.LastCallDelay(), 0.5e-3);
    EXPECT_DOUBLE_EQ(bench.TimeScale(), 0.5);
    bench.SetTimeScale(0);
}

} // namespace

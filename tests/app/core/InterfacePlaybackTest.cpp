/*
 * Checks that InterfacePlayback answers device reads from a recording as they stood at the current
 * playback time. Recording builds a small SensorRecord by hand, and Replay loads it into a
 * playback driven by a ManualClock, so a test moves time by Seek or by advancing the clock while
 * playing. Value reads look up the latest entry up to that time, while capture reads hand out the
 * captures not yet delivered. The last tests cover a load that fails and use from two threads.
 */
#include "InterfacePlayback.h"
#include "ManualClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Entries hold time, success flag and value. The two chips get different values (100 and 900, 55
// and 99), so a read from the wrong ASIC shows. The capture at 39 s is the latest entry and gives
// the end time.
SensorRecord Recording(size_t chips)
{
    SensorRecord r;
    r.ResizeChips(chips);
    r.RegisterLog[0][0x20] = {{1.0, true, 100}, {2.0, false, 0x1FFFF}, {3.0, true, 300}};
    r.EEPromLog[0][5] = {{0.5, true, 55}};
    if (chips == 2) {
        r.RegisterLog[1][0x20] = {{1.0, true, 900}};
        r.EEPromLog[1][5] = {{0.5, true, 99}};
    }
    r.FpgaLog[3] = {{0.5, true, 33}};
    r.FpgaLog[4] = {{0.7, false, 44}};
    r.ExtEEPromLog[1] = {{0.5, true, 0xAB}};
    // 0x100 does not fit in a byte, so the replayed byte read has to fail.
    r.ExtEEPromLog[2] = {{0.5, true, 0x100}};
    for (int i = 0; i < 40; ++i) // one capture per second, one sample each
        r.CaptureLog[0].push_back({double(i), true, {RawSample(i, -i, NotRead, i - 0.001)}});
    r.StartTime = 2.5;
    r.ParameterNames = {"KGVPRES"};
    r.Date = "14:07 05.03.2016";
    return r;
}

// The clock is declared first and so destroyed last, because the playback keeps a pointer to it.
struct Replay {
    ManualClock clock;
    InterfacePlayback playback;
    explicit Replay(size_t chips = 1)
    {
        playback.SetClock(&clock);
        // EXPECT, not ASSERT: a failing ASSERT returns from the function, which does not compile
        // in a constructor.
        EXPECT_TRUE(playback.Load(Recording(chips)));
    }
};

// The sine of capture i equals i, so this list names the captures that were delivered.
std::vector<int> Sines(const std::vector<RawSample>& samples)
{
    std::vector<int> result;
    for (const RawSample& s : samples)
        result.push_back(std::get<0>(s));
    return result;
}

struct LookupCase {
    double time;
    bool ok;
    uint16_t value;
};

void PrintTo(const LookupCase& c, std::ostream* os) { *os << "time " << c.time; }

class RegisterLookup : public ::testing::TestWithParam<LookupCase> {};

} // namespace

TEST_P(RegisterLookup, AnswersTheLastValueAtOrBeforeTheCurrentTime)
{
    Replay replay;
    replay.playback.Seek(GetParam().time);
    // The preset 7 shows whether the output was written: before the first entry it must stay
    // untouched, while a recorded failure still delivers its value.
    uint16_t word = 7;
    EXPECT_EQ(replay.playback.ReadRegister16(0x20, &word), GetParam().ok);
    EXPECT_EQ(word, GetParam().value);
}

// At 2.0 the recorded 0x1FFFF comes back as 0x1FFFF & 0xFFFF = 0xFFFF, together with false.
INSTANTIATE_TEST_SUITE_P(Times, RegisterLookup,
                         ::testing::Values(LookupCase{0.999, false, 7},      // before the first sample
                                           LookupCase{1.0, true, 100},       // exactly at a sample
                                           LookupCase{1.999, true, 100},
                                           LookupCase{2.0, false, 0xFFFF},   // failed read fails again, low 16 bits
                                           LookupCase{1e9, true, 300}));

TEST(InterfacePlayback, LoadSetsEndTimeAndTheDeviceSlots)
{
    Replay replay;
    EXPECT_DOUBLE_EQ(replay.playback.EndTime(), 39.0);
    EXPECT_DOUBLE_EQ(replay.playback.StartTime(), 2.5);
    EXPECT_EQ(replay.playback.GetParameterNames(), std::vector<std::string>{"KGVPRES"});
    EXPECT_EQ(replay.playback.GetDate(), "14:07 05.03.2016");
    EXPECT_EQ(replay.playback.EnumerateDevices(), 1);
    EXPECT_TRUE(replay.playback.Connect(0u));
    EXPECT_FALSE(replay.playback.Connect(1u));
    EXPECT_TRUE(replay.playback.IsConnected());

    replay.playback.Seek(1);
    uint16_t word = 0;
    // Writes report success but leave the recording alone: slot 5 still reads 55 afterwards.
    EXPECT_TRUE(replay.playback.WriteEEProm(5, 1));
    EXPECT_TRUE(replay.playback.EraseEEProm(5));
    EXPECT_TRUE(replay.playback.WriteFPGA8(3, 1));
    EXPECT_TRUE(replay.playback.WriteExtEEProm(1, 1));
    EXPECT_TRUE(replay.playback.ReadEEProm(5, &word));
    EXPECT_EQ(word, 55);
    EXPECT_FALSE(replay.playback.ReadEEProm(6, &word)) << "never recorded";
}

TEST(InterfacePlayback, AsicSelectionFollowsTheRecording)
{
    // A recording of one chip has no second ASIC to select.
    Replay single(1);
    EXPECT_FALSE(single.playback.SetJ5ID(1));

    Replay dual(2);
    dual.playback.Seek(1);
    uint16_t word = 0;
    ASSERT_TRUE(dual.playback.SetJ5ID(1));
    EXPECT_TRUE(dual.playback.ReadRegister16(0x20, &word));
    EXPECT_EQ(word, 900);
    EXPECT_TRUE(dual.playback.ReadEEProm(5, &word));
    EXPECT_EQ(word, 99);
    EXPECT_FALSE(dual.playback.SetJ5ID(2));
    EXPECT_TRUE(dual.playback.ReadEEProm(5, &word));
    EXPECT_EQ(word, 99) << "a refused selection keeps the ASIC";
}

TEST(InterfacePlayback, BatchAndExternalEeprom)
{
    Replay replay;
    replay.playback.Seek(1);
    std::vector<uint16_t> values;
    // Address 9 has no entry and gives 0, 3 gives 33, and 4, whose read failed, repeats the word
    // before it instead of its recorded 44.
    EXPECT_TRUE(replay.playback.ReadFPGABatch({9, 3, 4, 3}, values));
    EXPECT_EQ(values, (std::vector<uint16_t>{0, 33, 33, 33}));
    EXPECT_FALSE(replay.playback.ReadFPGABatch({3, 4}, values)) << "the last lookup decides";
    // An empty batch fails and also clears the values left by the call before.
    EXPECT_FALSE(replay.playback.ReadFPGABatch({}, values));
    EXPECT_TRUE(values.empty());

    uint8_t byte = 0;
    EXPECT_TRUE(replay.playback.ReadExtEEProm(1, &byte));
    EXPECT_EQ(byte, 0xAB);
    EXPECT_FALSE(replay.playback.ReadExtEEProm(2, &byte)) << "a value that no byte read gives";
}

TEST(InterfacePlayback, ClockRunsWhilePlayingAndStopsAtTheEnd)
{
    Replay replay;
    replay.playback.Seek(10);
    replay.clock.AdvanceSeconds(5);
    EXPECT_DOUBLE_EQ(replay.playback.CurrentTime(), 10.0) << "stopped";
    replay.playback.SetPlaying(true);
    // 11.2345 is cut to whole milliseconds.
    replay.clock.AdvanceSeconds(1.2345);
    EXPECT_DOUBLE_EQ(replay.playback.CurrentTime(), 11.234);
    replay.playback.SetPlaying(false);
    replay.clock.AdvanceSeconds(3);
    EXPECT_DOUBLE_EQ(replay.playback.CurrentTime(), 11.234);
    replay.playback.SetPlaying(true);
    // 111.234 would lie past the recording, so the time holds at the end, yet the playing flag
    // stays set.
    replay.clock.AdvanceSeconds(100);
    EXPECT_DOUBLE_EQ(replay.playback.CurrentTime(), 39.0);
    EXPECT_TRUE(replay.playback.IsPlaying());
    replay.playback.Seek(5); // while playing the clock restarts from the new position
    replay.clock.AdvanceSeconds(1);
    EXPECT_DOUBLE_EQ(replay.playback.CurrentTime(), 6.0);
}

TEST(InterfacePlayback, CaptureReadsDeliverFromTenSecondsBeforeASeekOnwards)
{
    Replay replay;
    // Delivery starts after 5 s: capture 5, exactly ten seconds back, is left out and 6 is the
    // first.
    replay.playback.Seek(15);
    // The sample already in the vector must survive, since capture reads append.
    std::vector<RawSample> samples{RawSample(-1, 0, 0, 0)};
    EXPECT_TRUE(replay.playback.ReadSinCos(&samples));
    EXPECT_EQ(Sines(samples), (std::vector<int>{-1, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    samples.clear();
    // The capture reads share one delivery position, so ReadRef finds nothing left after
    // ReadSinCos.
    EXPECT_TRUE(replay.playback.ReadRef(&samples));
    EXPECT_TRUE(samples.empty()) << "nothing new at the same time";

    replay.playback.SetPlaying(true);
    replay.clock.AdvanceSeconds(2);
    EXPECT_TRUE(replay.playback.ReadSinCosRef(&samples));
    EXPECT_EQ(Sines(samples), (std::vector<int>{16, 17}));
}

TEST(InterfacePlayback, AFailedLoadLeavesItNotLoaded)
{
    // A caller may go on without noticing the failed load, so the device calls have to refuse too.
    InterfacePlayback playback;
    std::string error;
    EXPECT_FALSE(playback.Load(L"no/such/file.vtr", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(playback.IsConnected());
    EXPECT_FALSE(playback.Connect());
    uint16_t word;
    std::vector<RawSample> samples;
    EXPECT_FALSE(playback.ReadRegister16(0x20, &word));
    EXPECT_FALSE(playback.ReadSinCos(&samples));
    EXPECT_FALSE(playback.SetJ5ID(0));
}

// The GUI thread drives the clock while a worker reads: run under
// ThreadSanitizer to check the locking.
TEST(InterfacePlayback, ClockAndReadsFromTwoThreads)
{
    Replay replay;
    replay.playback.SetPlaying(true);
    // The worker ignores what it reads; it is there to overlap with the changes made by the main
    // thread.
    std::thread worker([&] {
        std::vector<RawSample> samples;
        uint16_t word;
        for (int i = 0; i < 2000; ++i) {
            replay.playback.ReadSinCos(&samples);
            replay.playback.ReadRegister16(0x20, &word);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        replay.clock.AdvanceSeconds(0.01);
        replay.playback.CurrentTime();
        // Seeks to 0, 5, 10 and 15 s. Below, playing is switched on at step 0, off at 700 and on
        // again at 1400.
        if (i % 500 == 0)
            replay.playback.Seek(i / 100.0);
        if (i % 700 == 0)
            replay.playback.SetPlaying(i % 1400 == 0);
    }
    // Needed before the locals go out of scope: the worker uses replay by reference, and
    // destroying a joinable std::thread ends the program.
    worker.join();
    EXPECT_LE(replay.playback.CurrentTime(), replay.playback.EndTime());
}

// The recording reader (".vtr", versions 1 and 2) on any bytes. A record that
// loads is written again and must read back to the same bytes, and it is
// replayed: every logged address read at every logged time and beyond.

#include "BridgeClock.h"
#include "FuzzSupport.h"
#include "InterfacePlayback.h"
#include "SensorRecord.h"

#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class StillClock : public BridgeClock {
public:
    int64_t NowTicks() override { return m_ticks += 12345; }
    void SleepMs(unsigned milliseconds) override { m_ticks += int64_t(milliseconds) * 10000; }

private:
    int64_t m_ticks = 0;
};

std::string Saved(const SensorRecord& record)
{
    std::ostringstream out;
    record.Save(out);
    FUZZ_CHECK(out.good());
    return out.str();
}

void AddTimes(const ValueLog& log, std::set<double>& times, std::set<unsigned>& addresses)
{
    for (const auto& entry : log) {
        addresses.insert(entry.first);
        for (const RecordedValue& value : entry.second)
            times.insert(value.Time);
    }
}

void Replay(const SensorRecord& record)
{
    StillClock clock;
    InterfacePlayback playback;
    playback.SetClock(&clock);
    FUZZ_CHECK(playback.Load(record));
    FUZZ_CHECK(playback.Connect());

    std::set<double> times = {-std::numeric_limits<double>::max(), -1, 0, playback.StartTime(),
                              playback.EndTime(), std::numeric_limits<double>::max()};
    std::set<unsigned> addresses, fpga, ext;
    for (size_t chip = 0; chip < record.ChipCount(); ++chip) {
        AddTimes(record.RegisterLog[chip], times, addresses);
        AddTimes(record.EEPromLog[chip], times, addresses);
        for (const SignalCapture& capture : record.CaptureLog[chip])
            times.insert(capture.Time);
    }
    AddTimes(record.FpgaLog, times, fpga);
    AddTimes(record.ExtEEPromLog, times, ext);
    // Bounded work for records with many entries.
    while (times.size() > 64)
        times.erase(std::next(times.begin(), static_cast<std::ptrdiff_t>(times.size() / 2)));

    for (double time : times) {
        playback.Seek(time);
        for (uint8_t chip = 0; chip < 3; ++chip) {
            FUZZ_CHECK(playback.SetJ5ID(chip) == (chip < record.ChipCount()));
            uint16_t word = 0;
            for (unsigned address : addresses) {
                playback.ReadRegister16(address, &word);
                playback.ReadEEProm(address, &word);
            }
            std::vector<RawSample> samples;
            playback.ReadSinCosRef(&samples);
            playback.ReadSinCos(&samples);
            playback.ReadRef(&samples);
        }
        uint16_t word = 0;
        std::vector<uint8_t> batch;
        for (unsigned address : fpga) {
            playback.ReadFPGA16(address, &word);
            batch.push_back(static_cast<uint8_t>(address));
        }
        std::vector<uint16_t> values;
        playback.ReadFPGABatch(batch, values);
        FUZZ_CHECK(values.size() == batch.size());
        uint8_t byte = 0;
        for (unsigned address : ext)
            playback.ReadExtEEProm(address, &byte);
        FUZZ_CHECK(playback.CurrentTime() == time);
    }
    playback.SetPlaying(true);
    clock.SleepMs(100000);
    const double now = playback.CurrentTime();
    FUZZ_CHECK(now <= playback.EndTime());
    playback.SetPlaying(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (fuzz::SilenceStandardStreams(), true);
    (void)quiet;

    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    SensorRecord record;
    std::string error;
    if (!record.Load(in, size, &error)) {
        FUZZ_CHECK(!error.empty());
        FUZZ_CHECK(record.ChipCount() == 0 && record.ParameterNames.empty() && record.FpgaLog.empty());
        return 0;
    }
    FUZZ_CHECK(record.ChipCount() == 1 || record.ChipCount() == 2);
    FUZZ_CHECK(record.RegisterLog.size() == record.ChipCount() && record.CaptureLog.size() == record.ChipCount());

    // Written again (version 2) and read back: the same record, byte for byte.
    const std::string saved = Saved(record);
    std::istringstream again(saved);
    SensorRecord copy;
    FUZZ_CHECK(copy.Load(again, saved.size(), &error));
    FUZZ_CHECK(Saved(copy) == saved);

    Replay(record);
    return 0;
}

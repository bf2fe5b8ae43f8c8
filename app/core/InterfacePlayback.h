#pragma once

#include "CoreExport.h"
#include "DataInterface.h"
#include "SensorRecord.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class BridgeClock;

// A DataInterface that replays a recording: every read is answered as the
// device answered at the current playback time. Writes are accepted and
// have no effect.
//
// Two threads use it: the GUI thread drives the clock (SetPlaying, Seek,
// CurrentTime) and the active tab's worker reads. The current time is atomic;
// the clock base and the capture cursors are guarded by one mutex.
class VANTORA_CORE_EXPORT InterfacePlayback : public DataInterface {
public:
    InterfacePlayback();
    ~InterfacePlayback();
    InterfacePlayback(const InterfacePlayback&) = delete;
    InterfacePlayback& operator=(const InterfacePlayback&) = delete;

    // Reads a recording file; false (with a reason) leaves the playback not loaded.
    bool Load(const std::wstring& path, std::string* error = nullptr);
    // Takes a record that is already in memory.
    bool Load(SensorRecord record);

    void Seek(double seconds);
    void SetPlaying(bool playing);
    bool IsPlaying();
    double CurrentTime();
    double EndTime() const { return m_endTime; }
    double StartTime() const { return m_record.StartTime; }
    std::vector<std::string> GetParameterNames() const { return m_record.ParameterNames; }
    std::string GetDate() const { return m_record.Date; }
    // Read-only after loading.
    const SensorRecord& Record() const { return m_record; }

    // Replaces the time source (the system clock by default). Set it before playing.
    void SetClock(BridgeClock* clock);

    int EnumerateDevices() override;
    bool Connect(unsigned index) override;
    bool Connect() override;
    bool Reset() override;
    bool SetPlatineType(PlatineType type) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool ReadRegister16(unsigned address, uint16_t* out) override;
    bool ReadSinCosRef(std::vector<RawSample>* samples) override;
    bool ReadSinCos(std::vector<RawSample>* samples) override;
    bool ReadRef(std::vector<RawSample>* samples) override;
    bool ReadEEProm(unsigned word, uint16_t* out) override;
    bool ReadFPGA16(unsigned address, uint16_t* out) override;
    bool ReadFPGABatch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values) override;
    bool WriteFPGA8(unsigned address, uint8_t value) override;
    bool ReadExtEEProm(unsigned address, uint8_t* out) override;
    bool WriteExtEEProm(unsigned address, uint8_t value) override;
    bool WriteEEProm(unsigned word, uint16_t value) override;
    bool EraseEEProm(unsigned word) override;
    bool SetJ5ID(uint8_t index) override;
    void SetDeviceID(uint8_t index) override;

private:
    void Advance();
    // The last value logged at or before the current time, or null.
    const RecordedValue* Lookup(const ValueLog& log, unsigned address);
    bool LookupWord(const ValueLog* log, unsigned address, uint16_t* out);
    const ValueLog* ChipLog(const std::vector<ValueLog>& logs) const;
    bool ReadCaptures(std::vector<RawSample>* samples);
    void Unload();

    std::atomic<uint8_t> m_asic{0};
    SensorRecord m_record;
    bool m_loaded = false;
    std::atomic<double> m_currentTime{0};
    double m_endTime = 0;
    std::vector<size_t> m_cursors;
    bool m_playing = false;
    int64_t m_tickBase = 0;
    double m_timeAtStart = 0;
    std::mutex m_mutex;
    BridgeClock* m_clock;
};

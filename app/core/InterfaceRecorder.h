#pragma once

#include "CoreExport.h"
#include "DataInterface.h"
#include "SensorRecord.h"

#include <memory>
#include <string>
#include <vector>

class BridgeClock;

// A DataInterface that forwards every call to the real interface and logs
// every read (time stamp, result, value) into a SensorRecord. Disconnecting
// writes the whole record as a recording file.
class VANTORA_CORE_EXPORT InterfaceRecorder : public DataInterface {
public:
    InterfaceRecorder(std::wstring path, std::vector<std::string> parameterNames);
    // Writes what was logged since the last write, as a last resort when no
    // disconnect came (a failure is logged; nobody is left to tell).
    ~InterfaceRecorder();
    InterfaceRecorder(const InterfaceRecorder&) = delete;
    InterfaceRecorder& operator=(const InterfaceRecorder&) = delete;

    void SetInterface(std::shared_ptr<DataInterface> device);
    std::shared_ptr<DataInterface> GetInterface() const { return m_device; }
    // The record's start time := seconds since connect.
    void MarkRecordingStart();
    // Replaces the time source (the system clock by default).
    void SetClock(BridgeClock* clock);

    // Writes the record now. False when the file could not be written.
    bool Save();
    // Whether the last write succeeded and nothing was logged since.
    bool IsStored() const { return m_written && !m_dirty; }
    // Something was logged (or the start marked) since the last successful
    // write, or the last write failed.
    bool HasUnsavedData() const { return m_dirty; }
    // Why the last write failed (empty after a successful one).
    const std::string& LastError() const { return m_error; }
    const std::wstring& FilePath() const { return m_path; }
    const SensorRecord& Record() const { return m_record; }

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
    double TimeStamp() const;
    void LogValue(ValueLog& log, unsigned address, bool ok, uint32_t value);
    ValueLog* ChipLog(std::vector<ValueLog>& logs);
    void LogCapture(bool ok, const std::vector<RawSample>* samples);

    uint8_t m_asic = 0;
    std::wstring m_path;
    std::shared_ptr<DataInterface> m_device;
    int64_t m_connectTick = 0;
    SensorRecord m_record;
    BridgeClock* m_clock;
    bool m_dirty = false;
    bool m_written = false;
    std::string m_error;
};

#pragma once

#include "CoreExport.h"
#include "DataInterface.h"
#include "Mapper.h"
#include "Sensor.h"
#include "SystemTypeConfig.h"

#include <memory>
#include <mutex>

class DataInterface;

// The sensor of the JUNO5 signal ASIC: named parameter access through the
// device library's Mapper over any DataInterface (bridge, recorder, replay).
class VANTORA_CORE_EXPORT Juno5 : public Sensor {
public:
    Juno5(std::shared_ptr<DataInterface> device, SystemTypeConfig configuration, int platineType);
    ~Juno5();
    Juno5(const Juno5&) = delete;
    Juno5& operator=(const Juno5&) = delete;

    bool Connect() override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool Reset() override;
    std::vector<SignalSample> ReadSinCosRef() override;
    std::vector<SignalSample> ReadSinCos() override;
    std::vector<SignalSample> ReadRef() override;
    void GetSignalLimits(double* a, double* b, double* c, double* d) override;
    float GetHealth(const QString& name, bool* available = nullptr) override;
    QVariant ReadRegister(const QString& name) override;
    QVariant ReadEEProm(const QString& name) override;
    bool WriteEEProm(const QString& name, uint16_t value) override;
    QVariant ReadExtEEProm(const QString& name) override;
    bool WriteExtEEProm(const QString& name, uint16_t value) override;
    QVariant ReadFpga(const QString& name) override;
    bool WriteFpga(const QString& name, uint8_t value) override;
    bool ReadAllRegisters() override;
    bool ReadAllEEProm() override;
    bool ReadAllFpga() override;
    bool SetJ5ID(uint8_t index) override;
    const SystemTypeConfig& GetSystemTypeConfig() override;
    const ParameterMap* GetMapping(int which) override;
    int GetPlatineType() override;

    // Raw sample to volts.
    static SignalSample Convert(const RawSample& raw);

private:
    QVariant ReadJunoRegister(const std::string& name);
    const char* FpgaGroup() const;
    bool ReadAllJuno(bool eeprom);
    std::vector<SignalSample> ConvertAll(const std::vector<RawSample>& raw) const;

    int m_platineType;
    // One thread at a time works with the sensor (the tab protocol sees to
    // that); the lock keeps the two-step named accesses whole all the same.
    std::recursive_mutex m_lock;
    Mapper m_mapper;
    ParameterMap m_junoMap;
    ParameterMap m_dvxFpgaMap;
    std::shared_ptr<DataInterface> m_device;
    SystemTypeConfig m_configuration;
};

#pragma once

// A sensor without a device for tests that serve a few named reads
// themselves: it connects, every named read fails like an unreadable
// parameter (an empty text), every write fails, the signal reads are empty,
// a health value is 0, and its platine type is 4.

#include "Sensor.h"

class StubSensor : public Sensor {
public:
    bool Connect() override { return true; }
    bool Disconnect() override { return true; }
    bool IsConnected() override { return true; }
    bool Reset() override { return true; }
    std::vector<SignalSample> ReadSinCosRef() override { return {}; }
    std::vector<SignalSample> ReadSinCos() override { return {}; }
    std::vector<SignalSample> ReadRef() override { return {}; }
    void GetSignalLimits(double*, double*, double*, double*) override {}
    float GetHealth(const QString&, bool*) override { return 0; }
    QVariant ReadRegister(const QString&) override { return QVariant(""); }
    QVariant ReadEEProm(const QString&) override { return QVariant(""); }
    bool WriteEEProm(const QString&, uint16_t) override { return false; }
    QVariant ReadExtEEProm(const QString&) override { return QVariant(""); }
    bool WriteExtEEProm(const QString&, uint16_t) override { return false; }
    QVariant ReadFpga(const QString&) override { return QVariant(""); }
    bool WriteFpga(const QString&, uint8_t) override { return false; }
    bool ReadAllRegisters() override { return false; }
    bool ReadAllEEProm() override { return false; }
    bool ReadAllFpga() override { return false; }
    bool SetJ5ID(uint8_t) override { return true; }
    const SystemTypeConfig& GetSystemTypeConfig() override { return m_config; }
    const ParameterMap* GetMapping(int) override { return nullptr; }
    int GetPlatineType() override { return 4; }

private:
    SystemTypeConfig m_config;
};

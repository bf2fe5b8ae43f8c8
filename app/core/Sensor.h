#pragma once

#include "Mapper.h"
#include "SystemTypeConfig.h"

#include <QString>
#include <QVariant>

#include <cstdint>
#include <tuple>
#include <vector>

// Sine, cosine and reference-mark signal in volts, and the time in seconds
// since the interface connected.
using SignalSample = std::tuple<double, double, double, double>;

// The device-level view every tab uses, whether the data come from a live
// bridge, a recorder or a replay. Owners hold the concrete type through a
// shared pointer; it is never deleted through a Sensor pointer.
class Sensor {
public:
    virtual bool Connect() = 0;
    virtual bool Disconnect() = 0;
    virtual bool IsConnected() = 0;
    virtual bool Reset() = 0;
    virtual std::vector<SignalSample> ReadSinCosRef() = 0;
    virtual std::vector<SignalSample> ReadSinCos() = 0;
    virtual std::vector<SignalSample> ReadRef() = 0;
    virtual void GetSignalLimits(double* a, double* b, double* c, double* d) = 0;
    // A health value in percent. When available is given it is set false for
    // a value that cannot be computed from the current inputs (the result is 0 then).
    virtual float GetHealth(const QString& name, bool* available = nullptr) = 0;
    // Named reads return a QVariant holding an empty text on failure; callers
    // test the ok flag of toInt/toUInt, never isValid.
    virtual QVariant ReadRegister(const QString& name) = 0;
    virtual QVariant ReadEEProm(const QString& name) = 0;
    virtual bool WriteEEProm(const QString& name, uint16_t value) = 0;
    virtual QVariant ReadExtEEProm(const QString& name) = 0;
    virtual bool WriteExtEEProm(const QString& name, uint16_t value) = 0;
    virtual QVariant ReadFpga(const QString& name) = 0;
    virtual bool WriteFpga(const QString& name, uint8_t value) = 0;
    virtual bool ReadAllRegisters() = 0;
    virtual bool ReadAllEEProm() = 0;
    virtual bool ReadAllFpga() = 0;
    virtual bool SetJ5ID(uint8_t index) = 0;
    virtual const SystemTypeConfig& GetSystemTypeConfig() = 0;
    // 0: the ASIC parameters, 1: the dual-head FPGA parameters; else null.
    virtual const ParameterMap* GetMapping(int which) = 0;
    virtual int GetPlatineType() = 0;

protected:
    Sensor() = default;
    ~Sensor() = default;
    Sensor(const Sensor&) = default;
    Sensor& operator=(const Sensor&) = default;
};

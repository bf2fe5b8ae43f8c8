/*
 * Wraps a Sensor held by shared pointer and hands each overridden call straight to it, with
 * arguments and results unchanged. A derived class replaces single methods and still gets the
 * behaviour of the others through m_inner. Nothing is cached or counted here, so state such as the
 * connection stays in the wrapped sensor.
 */
#pragma once

// A sensor that passes every call to another one; tests derive from it and
// override only the calls they log or falsify.

#include "Sensor.h"

#include <memory>
#include <utility>

class ForwardingSensor : public Sensor {
public:
    // The pointer must not be null: the methods dereference it without a check.
    explicit ForwardingSensor(std::shared_ptr<Sensor> inner) : m_inner(std::move(inner)) {}

    bool Connect() override { return m_inner->Connect(); }
    bool Disconnect() override { return m_inner->Disconnect(); }
    bool IsConnected() override { return m_inner->IsConnected(); }
    bool Reset() override { return m_inner->Reset(); }
    std::vector<SignalSample> ReadSinCosRef() override { return m_inner->ReadSinCosRef(); }
    std::vector<SignalSample> ReadSinCos() override { return m_inner->ReadSinCos(); }
    std::vector<SignalSample> ReadRef() override { return m_inner->ReadRef(); }
    void GetSignalLimits(double* a, double* b, double* c, double* d) override { m_inner->GetSignalLimits(a, b, c, d); }
    // Runs on the wrapped object, so named reads made inside it go to that object's own
    // ReadRegister and ReadEEProm; an override of those in a derived class does not see them.
    float GetHealth(const QString& name, bool* available) override { return m_inner->GetHealth(name, available); }
    QVariant ReadRegister(const QString& name) override { return m_inner->ReadRegister(name); }
    QVariant ReadEEProm(const QString& name) override { return m_inner->ReadEEProm(name); }
    bool WriteEEProm(const QString& name, uint16_t value) override { return m_inner->WriteEEProm(name, value); }
    QVariant ReadExtEEProm(const QString& name) override { return m_inner->ReadExtEEProm(name); }
    bool WriteExtEEProm(const QString& name, uint16_t value) override { return m_inner->WriteExtEEProm(name, value); }
    QVariant ReadFpga(const QString& name) override { return m_inner->ReadFpga(name); }
    bool WriteFpga(const QString& name, uint8_t value) override { return m_inner->WriteFpga(name, value); }
    bool ReadAllRegisters() override { return m_inner->ReadAllRegisters(); }
    bool ReadAllEEProm() override { return m_inner->ReadAllEEProm(); }
    bool ReadAllFpga() override { return m_inner->ReadAllFpga(); }
    bool SetJ5ID(uint8_t index) override { return m_inner->SetJ5ID(index); }
    const SystemTypeConfig& GetSystemTypeConfig() override { return m_inner->GetSystemTypeConfig(); }
    const ParameterMap* GetMapping(int which) override { return m_inner->GetMapping(which); }
    int GetPlatineType() override { return m_inner->GetPlatineType(); }

protected:
    // Protected so that an override can still call the wrapped sensor. Shared ownership keeps that
    // sensor alive as long as this wrapper exists.
    std::shared_ptr<Sensor> m_inner;
};

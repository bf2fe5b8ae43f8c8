#pragma once

// Support of the benchmarks that work on the device library and the core: a
// stepped clock, memory readings, and connections to a bench preset.

#include "Bench.h"
#include "BridgeClock.h"
#include "DataInterface.h"
#include "DeviceManager.h"
#include "Juno5.h"
#include "Sensor.h"
#include "SystemTypeConfig.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

// A clock that moves only when told to (100-ns ticks).
class StepClock : public BridgeClock {
public:
    int64_t NowTicks() override { return ticks.load(); }
    void SleepMs(unsigned milliseconds) override { ticks += int64_t(milliseconds) * 10000; }
    void Advance(double seconds) { ticks += static_cast<int64_t>(seconds * 1e7); }
    std::atomic<int64_t> ticks{0};
};

// Resident and peak resident memory of this process in bytes (Linux; 0 elsewhere).
inline uint64_t MemoryKb(const char* key)
{
#if defined(__linux__)
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stoull(line.substr(prefix.size()));
#else
    (void)key;
#endif
    return 0;
}

// Makes the next peak reading start from the current resident size (Linux).
inline void ResetPeakMemory()
{
#if defined(__linux__)
    std::ofstream("/proc/self/clear_refs") << "5";
#endif
}

// Drops the device manager, loads the preset and sets the bench's time scale
// (0: no bus timing, 1: the bridge's real timing).
inline bool LoadBench(const char* preset, double timeScale)
{
    DeviceManager::DeleteInstance();
    vbench::Bench& bench = vbench::Bench::Instance();
    if (!bench.LoadPreset(preset))
        return false;
    bench.SetTimeScale(timeScale);
    return true;
}

// Connects device 0 of the loaded preset as the start page does: the label
// tells the type.
inline bool ConnectDetected()
{
    DeviceManager* manager = DeviceManager::Instance();
    return manager->ConnectDevice(QStringLiteral("CP2130"), 0, nullptr) == DeviceManager::Connected &&
           manager->GetSensor()->Connect();
}

// LoadBench, then device 0 connected as the start page does.
inline bool ConnectPreset(const char* preset, double timeScale)
{
    return LoadBench(preset, timeScale) && ConnectDetected();
}

// Opens device 0 of the loaded preset with the platine type chosen by hand
// (1 for the incremental-interface board, which no label names) and gives the
// device manager a sensor on it, not yet connected; null when the bridge does
// not open.
template <class SensorType = Juno5>
std::shared_ptr<SensorType> AdoptSensor(int platine)
{
    DeviceManager* manager = DeviceManager::Instance();
    std::shared_ptr<DataInterface> device = manager->CreateInterface(QStringLiteral("CP2130"));
    device->SetDeviceID(0);
    if (!device->Connect())
        return nullptr;
    device->SetPlatineType(static_cast<PlatineType>(platine));
    auto sensor = std::make_shared<SensorType>(
        device, SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")), platine);
    manager->Adopt(device, sensor);
    return sensor;
}

// AdoptSensor, then the sensor connected.
inline bool ConnectAs(int platine)
{
    const std::shared_ptr<Juno5> sensor = AdoptSensor(platine);
    return sensor && sensor->Connect();
}

// A preset and the platine type the program's detection gives it (1 for
// the incremental-interface board, which no label names).
struct BenchCase {
    const char* name;
    const char* preset;
    int platine;
    uint8_t head;
};

// The sensor the tabs get, built on a fresh connection; the connection
// itself is made without bus timing, then the timing is switched on. The
// sensor is returned whether or not its own Connect succeeds.
template <class SensorType = Juno5>
std::shared_ptr<SensorType> ConnectBench(const BenchCase& c, double timeScale = 1)
{
    if (!LoadBench(c.preset, 0))
        return nullptr;
    std::shared_ptr<SensorType> sensor = AdoptSensor<SensorType>(c.platine);
    if (!sensor)
        return nullptr;
    sensor->Connect();
    sensor->SetJ5ID(c.head);
    vbench::Bench::Instance().SetTimeScale(timeScale);
    return sensor;
}

#pragma once

// A QApplication on the offscreen platform and a connection to a bench
// preset with a platine type chosen by hand, for the tab benchmarks.

#include "Bench.h"
#include "DataInterface.h"
#include "DeviceManager.h"
#include "Juno5.h"
#include "Sensor.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <memory>

// A preset and the platine type the program's detection gives it (1 for
// the incremental-interface board, which no label names).
struct BenchCase {
    const char* name;
    const char* preset;
    int platine;
    uint8_t head;
};

// The sensor the tabs get, built on a fresh connection; the connection
// itself is made without bus timing, then the timing is switched on.
template <class SensorType = Juno5>
std::shared_ptr<SensorType> ConnectBench(const BenchCase& c, double timeScale = 1)
{
    DeviceManager::DeleteInstance();
    vbench::Bench& bench = vbench::Bench::Instance();
    bench.LoadPreset(c.preset);
    bench.SetTimeScale(0);
    DeviceManager* manager = DeviceManager::Instance();
    std::shared_ptr<DataInterface> device = manager->CreateInterface(QStringLiteral("CP2130"));
    device->SetDeviceID(0);
    if (!device->Connect())
        return nullptr;
    device->SetPlatineType(static_cast<PlatineType>(c.platine));
    auto sensor = std::make_shared<SensorType>(
        device, SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")), c.platine);
    manager->Adopt(device, sensor);
    sensor->Connect();
    sensor->SetJ5ID(c.head);
    bench.SetTimeScale(timeScale);
    return sensor;
}

inline void SpinEvents(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

// main() of a tab benchmark: widgets need an application.
#define TAB_BENCHMARK_MAIN()                                                                                 \
    int main(int argc, char** argv)                                                                          \
    {                                                                                                        \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                  \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                         \
        QApplication application(argc, argv);                                                                \
        ::benchmark::Initialize(&argc, argv);                                                                \
        ::benchmark::RunSpecifiedBenchmarks();                                                               \
        DeviceManager::DeleteInstance();                                                                     \
        return 0;                                                                                            \
    }

#pragma once
// Connects the program's device manager to a bench preset as the start page
// does, and waits for the GUI as a user would.
#include "Bench.h"
#include "DeviceManager.h"
#include "ELabelReader.h"
#include "InterfacePlayback.h"
#include "InterfaceRecorder.h"
#include "Juno5.h"
#include "MappingFile.h"
#include "app/core/ManualChoice.h"
#include "Sensor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace BenchSession {

// Loads the preset with the bus timing off (or at the given scale) and
// connects device 0. manualChoice answers the manual system choice (combo
// index) when the label does not tell; -2 expects no such question.
// With a recorder, every read is logged into the recording as in the
// program's recording mode.
inline bool Connect(const char* preset, int manualChoice = -2, double timeScale = 0,
                    std::shared_ptr<InterfaceRecorder> recorder = nullptr)
{
    DeviceManager::DeleteInstance();
    vbench::Bench& bench = vbench::Bench::Instance();
    if (!bench.LoadPreset(preset))
        return false;
    bench.SetTimeScale(timeScale);
    if (manualChoice != -2)
        AnswerManualChoice(manualChoice);
    if (DeviceManager::Instance()->ConnectDevice(QStringLiteral("CP2130"), 0, recorder) != DeviceManager::Connected)
        return false;
    return DeviceManager::Instance()->GetSensor()->Connect();
}

// Connects device 0 of the preset with a platine type chosen by hand (no
// detection), e.g. 1 for the incremental-interface board that no label names.
inline bool ConnectAs(const char* preset, int platineType, double timeScale = 0)
{
    DeviceManager::DeleteInstance();
    vbench::Bench& bench = vbench::Bench::Instance();
    if (!bench.LoadPreset(preset))
        return false;
    bench.SetTimeScale(timeScale);
    DeviceManager* manager = DeviceManager::Instance();
    std::shared_ptr<DataInterface> device = manager->CreateInterface(QStringLiteral("CP2130"));
    device->SetDeviceID(0);
    if (!device->Connect())
        return false;
    device->SetPlatineType(static_cast<PlatineType>(platineType));
    auto sensor = std::make_shared<Juno5>(
        device, SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")), platineType);
    manager->Adopt(device, sensor);
    return sensor->Connect();
}

// Starts a recording into path on the preset, as the program does: the label
// summary and the snapshot of EEPROM, registers and FPGA go in before the
// start is marked (a replay finds the label only so).
inline std::shared_ptr<InterfaceRecorder> StartRecording(const char* preset, const QString& path,
                                                         int manualChoice = -2)
{
    auto recorder = std::make_shared<InterfaceRecorder>(
        path.toStdWString(), std::vector<std::string>{"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"});
    if (!Connect(preset, manualChoice, 0, recorder))
        return nullptr;
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    {
        ELabelReader reader(DeviceManager::Instance()->GetInterface().get(), MappingFile::LocalPath());
        reader.CompleteRead();
    }
    sensor->ReadAllEEProm();
    sensor->ReadAllRegisters();
    sensor->ReadAllFpga();
    recorder->MarkRecordingStart();
    return recorder;
}

// Ends the recording (the file is written) and drops the connection.
inline bool FinishRecording()
{
    const bool stored = DeviceManager::Instance()->FinishRecording();
    DeviceManager::DeleteInstance();
    return stored;
}

// Opens a recording for replay through the device manager; manualChoice as
// for Connect (a recording of a head without label asks again).
inline std::shared_ptr<InterfacePlayback> OpenReplay(const QString& path, int manualChoice = -2)
{
    DeviceManager::DeleteInstance();
    if (manualChoice != -2)
        AnswerManualChoice(manualChoice);
    return DeviceManager::Instance()->OpenPlayback(path);
}

// Processes events until the condition holds or the time is up.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Processes events for a while.
inline void Spin(int ms)
{
    WaitUntil([] { return false; }, ms);
}

} // namespace BenchSession

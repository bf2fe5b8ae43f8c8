#pragma once
// Connects the program's device manager to a bench preset as the start page
// does, and waits for the GUI as a user would.
#include "Bench.h"
#include "DeviceManager.h"
#include "ManualChoice.h"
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
inline bool Connect(const char* preset, int manualChoice = -2, double timeScale = 0)
{
    DeviceManager::DeleteInstance();
    vbench::Bench& bench = vbench::Bench::Instance();
    if (!bench.LoadPreset(preset))
        return false;
    bench.SetTimeScale(timeScale);
    if (manualChoice != -2)
        AnswerManualChoice(manualChoice);
    if (DeviceManager::Instance()->ConnectDevice(QStringLiteral("CP2130"), 0, nullptr) != DeviceManager::Connected)
        return false;
    return DeviceManager::Instance()->GetSensor()->Connect();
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

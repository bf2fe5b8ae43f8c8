#pragma once

#include "CoreExport.h"
#include "EncoderEntry.h"
#include "SystemTypeConfig.h"

#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

class DataInterface;
class InterfacePlayback;
class InterfaceRecorder;
class Sensor;

// The one process-wide owner of the current device interface (bridge,
// recorder or playback), the sensor built on it and the system-type
// configurations. Created on first use; deleting it ends the connection.
class VANTORA_CORE_EXPORT DeviceManager {
public:
    // Results of ConnectDevice.
    enum ConnectResult {
        Connected = 0,
        NoConnection = 1,       // no interface, or the bridge cannot be opened
        NoSystemType = 2,       // label unreadable and the manual choice cancelled
        // 3 is the start page's own "found but could not connect"
        UnsupportedSystem = 4,  // a family this program cannot diagnose (BWQ); connection closed
        ConnectError = 5        // the device library or the configuration refused; connection closed
    };

    static DeviceManager* Instance();
    static void DeleteInstance();

    DeviceManager();
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Throw "No interface available!" / "No sensor available!" when nothing is stored.
    std::shared_ptr<DataInterface> GetInterface();
    std::shared_ptr<Sensor> GetSensor();
    bool IsConnected();

    std::vector<QString> GetInterfaceNames();
    std::shared_ptr<DataInterface> CreateInterface(const QString& kind);

    // Connects device `index` (through the recorder when one is given), detects
    // the system type and creates the sensor. Never throws; for results other
    // than Connected and NoSystemType, error receives a text for the user.
    int ConnectDevice(const QString& kind, unsigned index, std::shared_ptr<InterfaceRecorder> recorder,
                      QString* error = nullptr);
    std::shared_ptr<Sensor> CreateSensor(std::shared_ptr<DataInterface> device);
    // Label first (plain head, then dual head), then the manual choice.
    // Throws "Should never happen" for a family without a tab set and lets
    // "Invalid system type!" pass.
    bool DetermineSystemType(std::shared_ptr<DataInterface> device, SystemTypeConfig& configuration,
                             unsigned& platineType);
    bool ReadProductType(std::shared_ptr<DataInterface> device, unsigned platineType, QString& productText);
    bool ReadLabelSerial(std::shared_ptr<DataInterface> device, QString& serial);
    std::list<EncoderEntry> EnumerateEncoders();
    // Empty when the file does not load; error then tells why (the reason
    // alone, e.g. "Damaged recording: ..."; empty when there is none).
    std::shared_ptr<InterfacePlayback> OpenPlayback(const QString& path, QString* error = nullptr);

    // Ends a recording: disconnects the sensor and the recorder, which writes
    // the file, also when the bridge has gone away meanwhile. False (with a
    // text for the user) when no recording runs or the file was not stored.
    bool FinishRecording(QString* error = nullptr);

    const std::vector<SystemTypeConfig>& Configurations() const { return m_configurations; }

    // Takes an interface and a sensor that the caller connected itself, in
    // place of the current ones (for tools and tests that choose the platine
    // type by hand, e.g. the incremental-interface board, which no label names).
    void Adopt(std::shared_ptr<DataInterface> device, std::shared_ptr<Sensor> sensor);

private:
    bool DetermineSystemType(std::shared_ptr<DataInterface> device, SystemTypeConfig& configuration,
                             unsigned& platineType, QString& productText);
    void StoreInterface(std::shared_ptr<DataInterface> device);
    void StoreSensor(std::shared_ptr<Sensor> sensor);

    static std::atomic<DeviceManager*> s_instance;

    std::mutex m_mutex;
    std::shared_ptr<Sensor> m_sensor;
    std::shared_ptr<DataInterface> m_interface;
    std::vector<SystemTypeConfig> m_configurations;
};

/*
 * Connects a measuring system or opens a recording of one, and keeps the resulting interface and
 * sensor as shared pointers guarded by one mutex. Both routes run alike: the interface is stored,
 * the label or a manual choice yields the platine type, and a Juno5 is built on the interface with
 * that type. Identification probes the device with several platine types, so the final type is set
 * again before the sensor is created. Callers receive shared ownership, so an object they hold
 * survives its replacement here.
 */
#include "DeviceManager.h"

#include "DataInterface.h"
#include "ELabelReader.h"
#include "InterfacePlayback.h"
#include "InterfaceRecorder.h"
#include "Juno5.h"
#include "ManualSelectDialog.h"
#include "MappingFile.h"
#include "Spibridge.h"

#include <QApplication>
#include <QDebug>

#include <exception>

// Outside any namespace, as the resource macro requires.
static void InitCoreResources()
{
    Q_INIT_RESOURCE(configuration);
}

namespace {

const char* const InterfaceKind = "CP2130";
// Identification register of a single-head ASIC and the value it answers.
constexpr unsigned IdentificationRegister = 8;
constexpr uint16_t SingleHeadIdentification = 211;

void SetText(QString* target, const QString& text)
{
    if (target)
        *target = text;
}

// A failed read counts as no, just like a different value, so callers then go on to try the
// dual-head label.
bool AnswersSingleHead(DataInterface& device)
{
    uint16_t value = 0;
    return device.ReadRegister16(IdentificationRegister, &value) && value == SingleHeadIdentification;
}

} // namespace

std::atomic<DeviceManager*> DeviceManager::s_instance{nullptr};

DeviceManager* DeviceManager::Instance()
{
    // Two threads can both find the pointer empty; the second test under this lock lets one of
    // them construct and makes the other use the result.
    static std::mutex creation;
    DeviceManager* instance = s_instance.load();
    if (instance)
        return instance;
    std::lock_guard<std::mutex> lock(creation);
    if (!s_instance.load())
        s_instance.store(new DeviceManager());
    return s_instance.load();
}

void DeviceManager::DeleteInstance()
{
    // The pointer is cleared before the destructor runs, so a second call deletes null, which does
    // nothing. Pointers obtained earlier from Instance() must not be used afterwards.
    delete s_instance.exchange(nullptr);
}

DeviceManager::DeviceManager()
{
    // The ":/" folder loaded next lies in the embedded resources, so they are registered first.
    InitCoreResources();
    if (!SystemTypeConfig::LoadConfigurationFolder(QStringLiteral(":/configuration/Configuration/"), m_configurations))
        qDebug() << "Unable to parse folder: Configuration/.";
}

DeviceManager::~DeviceManager()
{
    // An exception leaving a destructor ends the program, and this code base also throws string
    // literals, hence the catch-all below.
    try {
        // The sensor is closed and released first, while the interface it was built on still
        // exists.
        if (m_sensor && m_sensor->IsConnected())
            m_sensor->Disconnect();
        m_sensor.reset();
        // A recorder writes its file when it is disconnected; it is
        // disconnected even when the bridge went away during the recording.
        const auto recorder = std::dynamic_pointer_cast<InterfaceRecorder>(m_interface);
        if (m_interface && (m_interface->IsConnected() || (recorder && recorder->HasUnsavedData())))
            m_interface->Disconnect();
    } catch (...) {
        qWarning() << "Error while closing the connection";
    }
    m_interface.reset();
}

void DeviceManager::StoreInterface(std::shared_ptr<DataInterface> device)
{
    // The assignment may drop the last reference to the former interface. Its destructor then runs
    // with this non-recursive mutex held, so it must not call back into the manager.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interface = std::move(device);
}

void DeviceManager::StoreSensor(std::shared_ptr<Sensor> sensor)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_sensor = std::move(sensor);
}

void DeviceManager::Adopt(std::shared_ptr<DataInterface> device, std::shared_ptr<Sensor> sensor)
{
    // Both pointers change under one lock, so FinishRecording, which copies both under one lock,
    // cannot pick up a mixed pair.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_interface = std::move(device);
    m_sensor = std::move(sensor);
}

std::shared_ptr<DataInterface> DeviceManager::GetInterface()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // What is thrown is a plain string literal: a handler for std::exception does not catch it,
    // one for const char* does.
    if (!m_interface)
        throw "No interface available!";
    return m_interface;
}

std::shared_ptr<Sensor> DeviceManager::GetSensor()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_sensor)
        throw "No sensor available!";
    return m_sensor;
}

bool DeviceManager::IsConnected()
{
    std::shared_ptr<Sensor> sensor;
    {
        // The lock covers just the copy. The sensor is asked after the release, so a slow answer
        // does not block other threads, and the copy keeps it alive if it is replaced meanwhile.
        std::lock_guard<std::mutex> lock(m_mutex);
        sensor = m_sensor;
    }
    return sensor && sensor->IsConnected();
}

std::vector<QString> DeviceManager::GetInterfaceNames()
{
    return {QString::fromLatin1(InterfaceKind)};
}

std::shared_ptr<DataInterface> DeviceManager::CreateInterface(const QString& kind)
{
    // The text is not compared with the known kind: an empty one gives null and any other a
    // bridge. ConnectDevice turns null into NoConnection, EnumerateEncoders skips it.
    if (kind.isEmpty())
        return nullptr;
    return std::make_shared<Spibridge>();
}

int DeviceManager::ConnectDevice(const QString& kind, unsigned index, std::shared_ptr<InterfaceRecorder> recorder,
                                 QString* error)
{
    std::shared_ptr<DataInterface> device = CreateInterface(kind);
    // Stored even when null, so a rejected kind also drops the former interface.
    StoreInterface(device);
    if (!device) {
        SetText(error, QStringLiteral("No interface of the kind \"%1\" is available.").arg(kind));
        return NoConnection;
    }
    try {
        // The parameterless Connect() below is given no index, so the device is chosen here,
        // before it. The low 8 bits count: index 258 would select 2.
        device->SetDeviceID(static_cast<uint8_t>(index & 0xFF));
        if (recorder) {
            // The recorder wraps the bridge and takes its place in `device`. Opening, label reads
            // and the sensor's traffic therefore all pass through it, and FinishRecording later
            // finds it as the stored interface.
            recorder->SetInterface(device);
            device = recorder;
            StoreInterface(device);
        }
        if (!device->Connect()) {
            SetText(error, QStringLiteral("The bridge could not be opened."));
            return NoConnection;
        }

        SystemTypeConfig configuration;
        unsigned platineType = NoPlatine;
        QString productText;
        bool determined = false;
        // Identification has its own handler so that its string literals can be told apart from
        // those thrown while connecting or building the sensor.
        try {
            determined = DetermineSystemType(device, configuration, platineType, productText);
        } catch (const char* text) {
            device->Disconnect();
            // The wording thrown by DetermineSystemType acts as a code and is compared by content.
            // Changing it there alone would turn UnsupportedSystem into ConnectError.
            if (std::string(text) == "Should never happen") {
                SetText(error, QStringLiteral("The connected measuring system (%1) cannot be diagnosed with this "
                                              "program. The connection has been closed.")
                                   .arg(productText.isEmpty() ? QStringLiteral("unknown type") : productText));
                return UnsupportedSystem;
            }
            SetText(error, QStringLiteral("The measuring system could not be identified: %1").arg(text));
            return ConnectError;
        }
        // False means that the manual choice was cancelled or could not be offered. That is no
        // error to explain, so `error` stays untouched.
        if (!determined) {
            device->Disconnect();
            return NoSystemType;
        }
        // DetermineSystemType leaves the device at NoPlatine, so the detected type has to be set
        // before the sensor is built.
        device->SetPlatineType(static_cast<PlatineType>(platineType));
        StoreSensor(std::make_shared<Juno5>(device, configuration, static_cast<int>(platineType)));
        return Connected;
    } catch (const char* text) {
        SetText(error, QStringLiteral("Connecting the encoder failed: %1").arg(text));
    } catch (const std::exception& e) {
        SetText(error, QStringLiteral("Connecting the encoder failed: %1").arg(e.what()));
    }
    // The exception may have come from a Disconnect above, and a second one must not escape or
    // replace the text already set. `device` is the recorder here if one was put in place.
    try {
        device->Disconnect();
    } catch (...) {
    }
    return ConnectError;
}

std::shared_ptr<Sensor> DeviceManager::CreateSensor(std::shared_ptr<DataInterface> device)
{
    // Works like the last part of ConnectDevice but stores nothing, and exceptions from the
    // identification reach the caller.
    SystemTypeConfig configuration;
    unsigned platineType = NoPlatine;
    if (!device || !DetermineSystemType(device, configuration, platineType))
        return nullptr;
    device->SetPlatineType(static_cast<PlatineType>(platineType));
    return std::make_shared<Juno5>(device, configuration, static_cast<int>(platineType));
}

bool DeviceManager::DetermineSystemType(std::shared_ptr<DataInterface> device, SystemTypeConfig& configuration,
                                        unsigned& platineType)
{
    QString productText;
    return DetermineSystemType(std::move(device), configuration, platineType, productText);
}

bool DeviceManager::DetermineSystemType(std::shared_ptr<DataInterface> device, SystemTypeConfig& configuration,
                                        unsigned& platineType, QString& text)
{
    text.clear();
    // The plain head is tried first. The dual-head probe follows only if the ASIC does not
    // identify itself as single-head; a single head with an unreadable label goes straight to the
    // manual choice.
    bool ok = ReadProductType(device, IncPlatine, text);
    if (!ok && !AnswersSingleHead(*device))
        ok = ReadProductType(device, DvxPlatine, text);
    // The probes leave the device at the type tried last; this undoes it whatever their outcome.
    device->SetPlatineType(NoPlatine);

    if (!ok) {
        // The manual choice needs a widget application; without one nobody can be asked.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return false;
        // A busy cursor of the caller would sit over the question.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
        // Widgets belong to the GUI thread, so any caller whose label read may fail has to run
        // there. exec() blocks until the user has answered.
        ManualSelectDialog dialog(nullptr);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        QApplication::restoreOverrideCursor();
        if (!accepted)
            return false;
        text = dialog.GetSelectedType();
    }

    // The longer names must be tested first, because "RDXA" also contains "RDX" and would
    // otherwise end as IncPlatine instead of CardoPlatine.
    if (text.contains(QLatin1String("RDXA")) || text.contains(QLatin1String("TSXA")))
        platineType = CardoPlatine;
    else if (text.contains(QLatin1String("RDX")) || text.contains(QLatin1String("TSX")))
        platineType = IncPlatine;
    else if (text.contains(QLatin1String("NIVO")))
        platineType = NivoPlatine;
    else if (text.contains(QLatin1String("DVX")))
        platineType = DvxPlatine;
    else
        throw "Should never happen";

    // The same entry is taken for all families; they differ in platineType alone.
    configuration = SystemTypeConfig::FindSystemType(m_configurations, QStringLiteral("Default"));
    return true;
}

bool DeviceManager::ReadProductType(std::shared_ptr<DataInterface> device, unsigned platineType, QString& productText)
{
    try {
        // The reader fetches the label through the device, so the type must be set before it is
        // constructed. It stays set afterwards, also on failure.
        device->SetPlatineType(static_cast<PlatineType>(platineType));
        ELabelReader reader(device.get(), MappingFile::LocalPath());
        if (reader.GetLabelLoadError())
            return false;
        bool ok = false;
        productText = QString::fromStdWString(reader.GetProductType(&ok));
        // Every failure, a throw included, becomes false, so the caller can try the next type.
        // productText counts only when the result is true.
        return ok;
    } catch (...) {
        return false;
    }
}

bool DeviceManager::ReadLabelSerial(std::shared_ptr<DataInterface> device, QString& serial)
{
    // Set at once so that the early returns below leave a usable text.
    serial = QStringLiteral("NoSN");
    try {
        ELabelReader reader(device.get(), MappingFile::LocalPath());
        if (reader.GetLabelLoadError())
            return false;
        bool ok = false;
        const std::string text = reader.GetSerialNumber(&ok);
        if (!ok)
            return false;
        // Surrounding and repeated blanks go first, then the first character: " A12  345 " becomes
        // "A12 345" and then "SN_12 345". c_str() ends the text at the first zero byte.
        serial = QStringLiteral("SN_") + QString::fromLatin1(text.c_str()).simplified().mid(1);
        return true;
    } catch (...) {
        serial = QStringLiteral("NoSN");
        return false;
    }
}

std::list<EncoderEntry> DeviceManager::EnumerateEncoders()
{
    std::list<EncoderEntry> entries;
    for (const QString& kind : GetInterfaceNames()) {
        // A separate interface object is used, not the stored one. It serves all indexes in turn,
        // so it is disconnected before the next Connect.
        std::shared_ptr<DataInterface> device = CreateInterface(kind);
        if (!device)
            continue;
        const int count = device->EnumerateDevices();
        for (int i = 0; i < count; ++i) {
            if (!device->Connect(static_cast<unsigned>(i))) {
                // A device that does not open is still listed, marked unavailable, so the list
                // shows that it is attached.
                entries.push_back({i, kind, QStringLiteral("NoSN"), false});
                device->Disconnect();
                continue;
            }
            QString serial = QStringLiteral("NoSN");
            try {
                device->SetPlatineType(NivoPlatine);
                // As in the identification, the dual-head type is tried only when the first label
                // read fails and the ASIC does not answer as single-head.
                if (!ReadLabelSerial(device, serial) && !AnswersSingleHead(*device)) {
                    device->SetPlatineType(DvxPlatine);
                    ReadLabelSerial(device, serial);
                }
            } catch (...) {
                serial = QStringLiteral("NoSN");
            }
            entries.push_back({i, kind, serial, true});
            device->Disconnect();
        }
    }
    return entries;
}

std::shared_ptr<InterfacePlayback> DeviceManager::OpenPlayback(const QString& path, QString* error)
{
    auto playback = std::make_shared<InterfacePlayback>();
    std::string reason;
    // Loading comes before anything is stored, so a bad file leaves the current interface and
    // sensor in place.
    if (!playback->Load(path.toStdWString(), &reason)) {
        // Only the reason: the start page says that the file did not load.
        QString text = QString::fromStdString(reason);
        // An empty text has no first character to change.
        if (!text.isEmpty())
            text[0] = text[0].toUpper();
        SetText(error, text);
        return nullptr;
    }
    StoreInterface(playback);
    // The label reads below are answered from the recording at its current time, so the position
    // has to be set first.
    playback->Seek(playback->StartTime());

    SystemTypeConfig configuration;
    unsigned platineType = NoPlatine;
    bool determined = false;
    try {
        determined = DetermineSystemType(playback, configuration, platineType);
    } catch (const char* text) {
        qDebug() << "System type of the recording:" << text;
    } catch (const std::exception& e) {
        qDebug() << "System type of the recording:" << e.what();
    }
    // An unidentified recording is still opened. Whatever the attempt left in the two variables is
    // reset, and the sensor is built with an empty configuration and NoPlatine.
    if (!determined) {
        qDebug() << "Unable to load recording!";
        configuration = SystemTypeConfig();
        platineType = NoPlatine;
    }
    StoreSensor(std::make_shared<Juno5>(playback, configuration, static_cast<int>(platineType)));
    return playback;
}

bool DeviceManager::FinishRecording(QString* error)
{
    std::shared_ptr<DataInterface> device;
    std::shared_ptr<Sensor> sensor;
    {
        // The pair is copied and the lock released before disconnecting, since writing the file
        // can take long.
        std::lock_guard<std::mutex> lock(m_mutex);
        device = m_interface;
        sensor = m_sensor;
    }
    const auto recorder = std::dynamic_pointer_cast<InterfaceRecorder>(device);
    if (!recorder) {
        SetText(error, QStringLiteral("No recording is running."));
        return false;
    }
    if (sensor)
        sensor->Disconnect();
    else
        recorder->Disconnect();
    // Success is judged by whether the file was stored, not by what Disconnect returned. The
    // recorder stays the stored interface afterwards.
    if (!recorder->IsStored()) {
        SetText(error, QStringLiteral("The recording could not be stored: %1")
                           .arg(QString::fromStdString(recorder->LastError())));
        return false;
    }
    return true;
}

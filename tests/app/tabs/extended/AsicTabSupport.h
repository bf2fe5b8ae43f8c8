#pragma once
// Shared by the tests of the register and EEPROM tabs: the heads they run on,
// the mapping document read on its own, the bench's values decoded through it,
// a sensor that logs the names it is asked for, and a mapping that lacks names.
#include "app/BenchSession.h"
#include "app/core/ForwardingSensor.h"

#include "Bench.h"
#include "DeviceManager.h"
#include "Juno5.h"
#include "Mapper.h"
#include "Sensor.h"
#include "Valuedit.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace AsicTabs {

// One head of a bench preset as the main window shows it.
struct HeadCase {
    const char* preset;
    int platine;   // -1: detected as the Diagnose button does; else chosen by hand
    uint8_t head;  // HeadIndex of the tab, and the bench's ASIC
    const char* label;
};

inline void PrintTo(const HeadCase& c, std::ostream* os)
{
    *os << c.label;
}

inline std::string CaseName(const ::testing::TestParamInfo<HeadCase>& info)
{
    return info.param.label;
}

// The presets whose extended tab sets hold the register and EEPROM tabs.
inline std::vector<HeadCase> Heads()
{
    return {{"rdx", -1, 0, "rdx"},
            {"tsxa", -1, 0, "tsxa"},
            {"dvx", -1, 0, "dvx_head1"},
            {"dvx", -1, 1, "dvx_head2"},
            {"nivo", NivoPlatine, 0, "nivo"}};
}

inline bool Connect(const HeadCase& c, double timeScale = 0)
{
    if (c.platine < 0)
        return BenchSession::Connect(c.preset, -2, timeScale);
    return BenchSession::ConnectAs(c.preset, c.platine, timeScale);
}

// The JUNO5_Params group of the mapping document, read without the program's sensor.
inline const ParameterMap& Document()
{
    static const ParameterMap map = [] {
        ParameterMap m;
        Mapper mapper(static_cast<DataInterface*>(nullptr));
        EXPECT_TRUE(mapper.LoadConfiguration(vbench::Bench::Instance().MappingPath()));
        EXPECT_TRUE(mapper.LoadMapping("JUNO5_Params"));
        EXPECT_TRUE(mapper.ReturnMapping("JUNO5_Params", m));
        return m;
    }();
    return map;
}

inline bool HasRegister(const ParameterInfo& p)
{
    return p.RegisterAddress >= 0 && p.RegisterLen > 0;
}

inline bool HasEEProm(const ParameterInfo& p)
{
    return p.EEPromSlot >= 0 && p.EEPromBitLen > 0;
}

inline uint32_t Bits(const std::vector<uint16_t>& words, int offset, int length)
{
    uint64_t all = 0;
    for (size_t i = 0; i < words.size() && i < 4; ++i)
        all |= static_cast<uint64_t>(words[i]) << (16 * i);
    const uint64_t mask = length >= 32 ? 0xFFFFFFFFull : ((1ull << length) - 1);
    return static_cast<uint32_t>((all >> offset) & mask);
}

// A register field as the bench holds it: 16-bit registers, low word first,
// the next word at address + 2.
inline uint32_t BenchRegister(int asic, const ParameterInfo& p)
{
    std::vector<uint16_t> words;
    for (int w = 0; w * 16 < p.RegisterOffset + p.RegisterLen; ++w)
        words.push_back(vbench::Bench::Instance().AsicRegister(0, asic, static_cast<uint8_t>(p.RegisterAddress + 2 * w)));
    return Bits(words, p.RegisterOffset, p.RegisterLen);
}

inline uint32_t BenchEEProm(int asic, const ParameterInfo& p)
{
    std::vector<uint16_t> words;
    for (int w = 0; w * 16 < p.EEPromBitOffset + p.EEPromBitLen; ++w)
        words.push_back(vbench::Bench::Instance().AsicEeprom(0, asic, static_cast<unsigned>(p.EEPromSlot + w)));
    return Bits(words, p.EEPromBitOffset, p.EEPromBitLen);
}

// What a field shows (the line edit inside the Valuedit).
inline QString Shown(Valuedit* field)
{
    return field->findChild<QLineEdit*>(QStringLiteral("LineEdit"))->text();
}

// Digits of a shown number without the group blanks.
inline QString Digits(Valuedit* field)
{
    return Shown(field).remove(QLatin1Char(' '));
}

// Waits until the reload that the button started has ended.
inline bool WaitForReload(QPushButton* button, int timeoutMs = 20000)
{
    return BenchSession::WaitUntil([button] { return button->isEnabled(); }, timeoutMs);
}

// Passes every call to the program's sensor and logs the names of the named
// reads (from whichever thread they come).
class LoggingSensor : public ForwardingSensor {
public:
    using ForwardingSensor::ForwardingSensor;

    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<std::string> names;
        names.swap(m_names);
        return names;
    }

    QVariant ReadRegister(const QString& name) override
    {
        Log("register " + name);
        return m_inner->ReadRegister(name);
    }
    QVariant ReadEEProm(const QString& name) override
    {
        Log("eeprom " + name);
        return m_inner->ReadEEProm(name);
    }
    bool WriteEEProm(const QString& name, uint16_t value) override
    {
        Log("write eeprom " + name);
        return m_inner->WriteEEProm(name, value);
    }
    bool WriteExtEEProm(const QString& name, uint16_t value) override
    {
        Log("write ext eeprom " + name);
        return m_inner->WriteExtEEProm(name, value);
    }
    bool WriteFpga(const QString& name, uint8_t value) override
    {
        Log("write fpga " + name);
        return m_inner->WriteFpga(name, value);
    }
    bool SetJ5ID(uint8_t index) override
    {
        Log("select " + QString::number(index));
        return m_inner->SetJ5ID(index);
    }

private:
    void Log(const QString& entry)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_names.push_back(entry.toStdString());
    }
    std::mutex m_mutex;
    std::vector<std::string> m_names;
};

// Puts a logging sensor in front of the connected one.
inline std::shared_ptr<LoggingSensor> LogSensorCalls()
{
    DeviceManager* manager = DeviceManager::Instance();
    auto logging = std::make_shared<LoggingSensor>(manager->GetSensor());
    manager->Adopt(manager->GetInterface(), logging);
    return logging;
}

// Connects the rdx preset with a sensor whose mapping is the document without
// the given JUNO5 parameters (the bench keeps its own full document).
class MappingWithout {
public:
    explicit MappingWithout(const std::vector<std::string>& names)
    {
        QFile source(QString::fromStdString(vbench::Bench::Instance().MappingPath()));
        EXPECT_TRUE(source.open(QIODevice::ReadOnly | QIODevice::Text));
        QString text = QString::fromUtf8(source.readAll());
        for (const std::string& name : names) {
            const QRegularExpression line(QStringLiteral("\\s*<Param Parameter=\"") +
                                          QRegularExpression::escape(QString::fromStdString(name)) +
                                          QStringLiteral("\" Group=\"JUNO5_Params\"[^\\n]*"));
            EXPECT_TRUE(text.contains(line)) << name;
            text.remove(line);
        }
        QFile file(m_dir.filePath(QStringLiteral("Qt5Nnp.dll")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    bool Connect(const char* preset = "rdx")
    {
        DeviceManager::DeleteInstance();
        vbench::Bench& bench = vbench::Bench::Instance();
        if (!bench.LoadPreset(preset))
            return false;
        bench.SetTimeScale(0);
        DeviceManager* manager = DeviceManager::Instance();
        std::shared_ptr<DataInterface> device = manager->CreateInterface(QStringLiteral("CP2130"));
        device->SetDeviceID(0);
        if (!device->Connect())
            return false;
        device->SetPlatineType(IncPlatine);
        // The sensor reads the mapping from the working directory when it is built.
        const QString here = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        auto sensor = std::make_shared<Juno5>(
            device, SystemTypeConfig::FindSystemType(manager->Configurations(), QStringLiteral("Default")),
            IncPlatine);
        QDir::setCurrent(here);
        manager->Adopt(device, sensor);
        return sensor->Connect();
    }

private:
    QTemporaryDir m_dir;
};

} // namespace AsicTabs

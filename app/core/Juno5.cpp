/*
 * Turns parameter names into device accesses through m_mapper and raw samples into volts. The
 * mapper works on one loaded group at a time, so a named access first loads its group and then
 * reads or writes, with m_lock held over both steps. The FPGA group follows the platine type, and
 * the external EEPROM is open to the DVX type only. Named reads that fail return an empty string
 * in the QVariant, while writes and the ReadAll methods return false.
 */
#include "Juno5.h"

#include "DataInterface.h"
#include "HealthValues.h"
#include "MappingFile.h"

#include <QDebug>

namespace {

// These names are the keys by which the mapper finds a group, so they must match the mapping file
// exactly.
const char* const JunoGroup = "JUNO5_Params";
const char* const NivoGroup = "FPGA_Params_NIVO";
const char* const CardoGroup = "FPGA_Params_CARDO";
const char* const DvxGroup = "FPGA_Params_DVX";
const char* const ExtEEPromGroup = "EEPROM_Params_DVX";
const char* const LabelGroup = "Label_Version_1";

// The result is a valid QVariant, so isValid() does not reveal a failed read; toUInt(&ok) does,
// since an empty string is no number. ReadRegister relies on that.
QVariant Empty()
{
    return QVariant("");
}

// An address of -1 or a length of 0 marks a parameter that has no register; it may still have an
// EEPROM slot, and the other way round.
bool HasRegister(const ParameterInfo& info)
{
    return info.RegisterAddress != -1 && info.RegisterLen != 0;
}

bool HasEEProm(const ParameterInfo& info)
{
    return info.EEPromSlot != -1 && info.EEPromBitLen != 0;
}

// The array type fixes the table at four texts, so 3 is the highest index; a larger value gives
// the empty result instead of reading past the end.
QVariant Text(unsigned value, const char* const (&texts)[4])
{
    if (value > 3)
        return Empty();
    return QVariant(QString::fromLatin1(texts[value]));
}

} // namespace

// Members are initialized in the order of their declaration, and m_mapper is declared before
// m_device. That is why device.get() still sees the pointer before std::move empties it; with the
// two members swapped the mapper would be given null.
Juno5::Juno5(std::shared_ptr<DataInterface> device, SystemTypeConfig configuration, int platineType)
    : m_platineType(platineType), m_mapper(device.get()), m_device(std::move(device)),
      m_configuration(std::move(configuration))
{
    // A failure here or below is only logged and the object is still built; accesses that need the
    // missing group then fail one by one.
    if (!m_mapper.LoadConfiguration(MappingFile::LocalPath()))
        qDebug() << "Unable to load parameter file: Mapping.xml";
    const struct {
        const char* group;
        const char* message;
    } groups[] = {{NivoGroup, "Unable to parse FPGA Parameters NIVO"},
                  {CardoGroup, "Unable to parse FPGA Parameters CARDO"},
                  {DvxGroup, "Unable to parse FPGA Parameters DVX"},
                  {JunoGroup, "Unable to Parse J5 Params"},
                  {ExtEEPromGroup, "Unable to Parse EEP Params DVX"},
                  {LabelGroup, "Unable to Parse Label Params"}};
    // A trial load that reports missing groups at startup. It leaves the last group loaded, so
    // later accesses load their own again.
    for (const auto& g : groups)
        if (!m_mapper.LoadMapping(g.group))
            qDebug() << g.message;
    // Own copies, used for the name checks and handed out by GetMapping. The FPGA copy is the DVX
    // one whatever the platine type is.
    m_mapper.ReturnMapping(DvxGroup, m_dvxFpgaMap);
    m_mapper.ReturnMapping(JunoGroup, m_junoMap);
}

Juno5::~Juno5() = default;

bool Juno5::Connect()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_device->Connect();
}

bool Juno5::Disconnect()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_device->Disconnect();
}

bool Juno5::IsConnected()
{
    // No sensor lock: the interface answers this from its own state, and the
    // main window's connection check must not wait behind a worker's reads.
    return m_device->IsConnected();
}

bool Juno5::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_device->Reset();
}

SignalSample Juno5::Convert(const RawSample& raw)
{
    // The first two fields count in steps of 5 V / 65536, so 32768 becomes 2.5 V. The third is
    // measured from 512 in steps of 3.22265625 mV: 512 becomes 0 V and 612 about 0.322 V. The
    // fourth is passed on unchanged.
    const double volts = 5.0 / 65536;
    return SignalSample(std::get<0>(raw) * volts, std::get<1>(raw) * volts,
                        (std::get<2>(raw) - 512) * 3.22265625 / 1000, std::get<3>(raw));
}

std::vector<SignalSample> Juno5::ConvertAll(const std::vector<RawSample>& raw) const
{
    std::vector<SignalSample> result;
    result.reserve(raw.size());
    for (const RawSample& sample : raw)
        result.push_back(Convert(sample));
    return result;
}

// A failed read and a successful one without samples both give an empty vector; the same holds for
// the two reads below.
std::vector<SignalSample> Juno5::ReadSinCosRef()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<RawSample> raw;
    if (!m_device->ReadSinCosRef(&raw))
        return {};
    return ConvertAll(raw);
}

std::vector<SignalSample> Juno5::ReadSinCos()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<RawSample> raw;
    if (!m_device->ReadSinCos(&raw))
        return {};
    return ConvertAll(raw);
}

std::vector<SignalSample> Juno5::ReadRef()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<RawSample> raw;
    if (!m_device->ReadRef(&raw))
        return {};
    return ConvertAll(raw);
}

// Fixed limits, independent of the configuration. All four pointers are written without a check
// and must be valid.
void Juno5::GetSignalLimits(double* a, double* b, double* c, double* d)
{
    *a = 0.6;
    *b = 0.3;
    *c = 1.7;
    *d = 1.5;
}

// Compute gets this object and can call its locking reads, which works because the mutex is
// recursive. Thrown texts and standard exceptions end here as 0 with *available set to false.
// Since 0 can also be a real result, callers should look at the flag.
float Juno5::GetHealth(const QString& name, bool* available)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    try {
        return HealthValues::Compute(*this, name, available);
    } catch (const char* text) {
        qDebug() << "Health value" << name << "not available:" << text;
    } catch (const std::exception& e) {
        qDebug() << "Health value" << name << "not available:" << e.what();
    }
    if (available)
        *available = false;
    return 0;
}

QVariant Juno5::ReadJunoRegister(const std::string& name)
{
    // An FPGA or external EEPROM access may have left another group loaded, so the JUNO group is
    // loaded each time. The caller must hold m_lock, or another access could change the group
    // before the read.
    m_mapper.LoadMapping(JunoGroup);
    unsigned value = 0;
    if (!m_mapper.ReadRegister(name, &value))
        return Empty();
    return QVariant(value);
}

QVariant Juno5::ReadRegister(const QString& name)
{
    static const char* const ModeTexts[4] = {"Speed Mode", "?? Active ??", "Static Mode", "Overflow Mode"};
    static const char* const SignTexts[4] = {"No Correction", "+ Plus", "- Plus", "n. a."};
    static const char* const OverflowTexts[4] = {"No Overflow", "Positive Overflow", "Negative Overflow", "n. a."};
    static const char* const ErrorTexts[4] = {"No Error", "Saturation High", "Saturation Low", "ADC Saturation"};

    std::lock_guard<std::recursive_mutex> lock(m_lock);
    bool ok = false;
    if (name == QLatin1String("ID"))
        return ReadJunoRegister("ID/REVISION");
    // These four names return a text instead of a number. They go to the mapper without the
    // m_junoMap check further down.
    if (name == QLatin1String("Mode") || name == QLatin1String("Sign") || name == QLatin1String("AKOVFL")
        || name == QLatin1String("CoreError")) {
        // Two of the public names differ from the mapped ones: "AKOVFL" is read as "AK OVFL" and
        // "CoreError" as "Error".
        const char* registerName = name == QLatin1String("Mode")     ? "Mode"
                                   : name == QLatin1String("Sign")   ? "Sign"
                                   : name == QLatin1String("AKOVFL") ? "AK OVFL"
                                                                     : "Error";
        const unsigned value = ReadJunoRegister(registerName).toUInt(&ok);
        if (!ok)
            return Empty();
        const auto& texts = name == QLatin1String("Mode")     ? ModeTexts
                            : name == QLatin1String("Sign")   ? SignTexts
                            : name == QLatin1String("AKOVFL") ? OverflowTexts
                                                              : ErrorTexts;
        return Text(value, texts);
    }
    if (name == QLatin1String("dCO") || name == QLatin1String("dSO") || name == QLatin1String("dCA")
        || name == QLatin1String("dSA") || name == QLatin1String("dPH")) {
        const unsigned value = ReadJunoRegister(name.toStdString()).toUInt(&ok);
        if (!ok)
            return Empty();
        // In 64 bits: a wider mapped field may give any 32-bit value.
        const int64_t field = value;
        // Values above 1024 stand for negative numbers: 2047 becomes -1 and 1025 becomes -1023,
        // while 1024 stays as it is.
        const int64_t signedValue = field > 1024 ? field - 2048 : field;
        // The variant holds an unsigned, so -1 is passed on as 4294967295; the sign shows again
        // once the value is cast to a 32-bit int.
        return QVariant(static_cast<unsigned>(signedValue));
    }
    if (name == QLatin1String("InternalTemp") || name == QLatin1String("ExternalTemp")) {
        const unsigned value = ReadJunoRegister(name.toStdString()).toUInt(&ok);
        if (!ok)
            return Empty();
        // The low 16 bits are taken as a signed number before 64 is subtracted: 89 gives 25, and
        // 0xFFFF gives -65.
        return QVariant(static_cast<int>(static_cast<int16_t>(value & 0xFFFF)) - 64);
    }

    const std::string key = name.toStdString();
    const auto entry = m_junoMap.find(key);
    // A name that is mapped only to an EEPROM slot is turned away here as well, before the device
    // is asked.
    if (entry == m_junoMap.end() || !HasRegister(entry->second)) {
        qDebug().noquote() << "Did not find register name: " + name;
        return Empty();
    }
    return ReadJunoRegister(key);
}

QVariant Juno5::ReadEEProm(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const std::string key = name.toStdString();
    const auto entry = m_junoMap.find(key);
    // The lookup in the own copy comes first, so an unknown name is logged and costs no device
    // access.
    if (entry == m_junoMap.end() || !HasEEProm(entry->second)) {
        qDebug().noquote() << "Did not find eeprom parameter: " + name;
        return Empty();
    }
    m_mapper.LoadMapping(JunoGroup);
    unsigned value = 0;
    if (!m_mapper.ReadEEProm(key, &value))
        return Empty();
    return QVariant(value);
}

bool Juno5::WriteEEProm(const QString& name, uint16_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Unlike the read, this does not look the name up in m_junoMap; the mapper's result decides.
    if (!m_mapper.LoadMapping(JunoGroup))
        return false;
    return m_mapper.WriteEEProm(name.toStdString(), value);
}

QVariant Juno5::ReadExtEEProm(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The type is tested first, so on other platines neither the loaded group nor the device is
    // touched.
    if (m_platineType != DvxPlatine || !m_mapper.LoadMapping(ExtEEPromGroup))
        return Empty();
    unsigned value = 0;
    if (!m_mapper.ReadExtEEProm(name.toStdString(), &value))
        return Empty();
    return QVariant(value);
}

bool Juno5::WriteExtEEProm(const QString& name, uint16_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_platineType != DvxPlatine || !m_mapper.LoadMapping(ExtEEPromGroup))
        return false;
    return m_mapper.WriteExtEEProm(name.toStdString(), value);
}

// Null for types without an FPGA group, DualPlatine among them; the callers must test for it and
// then report failure.
const char* Juno5::FpgaGroup() const
{
    switch (m_platineType) {
    case NivoPlatine:
        return NivoGroup;
    case CardoPlatine:
        return CardoGroup;
    case DvxPlatine:
        return DvxGroup;
    default:
        return nullptr;
    }
}

QVariant Juno5::ReadFpga(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const char* group = FpgaGroup();
    if (!group || !m_mapper.LoadMapping(group))
        return Empty();
    unsigned value = 0;
    if (!m_mapper.ReadFpga(name.toStdString(), &value))
        return Empty();
    return QVariant(value);
}

bool Juno5::WriteFpga(const QString& name, uint8_t value)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const char* group = FpgaGroup();
    if (!group || !m_mapper.LoadMapping(group))
        return false;
    return m_mapper.WriteFPGA8(name.toStdString(), value);
}

// The values read are dropped; the use lies in the reads themselves, which an InterfaceRecorder as
// the device logs. It stops at the first failure. If the mapping is not found the map stays empty
// and the result is true, provided the chip switches succeed.
bool Juno5::ReadAllJuno(bool eeprom)
{
    ParameterMap map;
    if (!m_mapper.ReturnMapping(JunoGroup, map)) {
        qDebug() << "Mapping not found!";
        map.clear();
    }
    // Chips are read in ascending order, so after a full DVX run chip 1 stays selected; a caller
    // that goes on with chip 0 has to select it again.
    const int chips = m_platineType == DvxPlatine ? 2 : 1;
    for (int chip = 0; chip < chips; ++chip) {
        if (!SetJ5ID(static_cast<uint8_t>(chip)))
            return false;
        for (const auto& entry : map) {
            if (eeprom ? !HasEEProm(entry.second) : !HasRegister(entry.second))
                continue;
            m_mapper.LoadMapping(JunoGroup);
            unsigned value = 0;
            const bool ok = eeprom ? m_mapper.ReadEEProm(entry.first, &value)
                                   : m_mapper.ReadRegister(entry.first, &value);
            if (!ok)
                return false;
        }
    }
    return true;
}

bool Juno5::ReadAllRegisters()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return ReadAllJuno(false);
}

bool Juno5::ReadAllEEProm()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return ReadAllJuno(true);
}

// Follows the same pattern as ReadAllJuno but without chip switching. A type without an FPGA group
// gives false, whereas a group whose mapping is not found gives true with nothing read.
bool Juno5::ReadAllFpga()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const char* group = FpgaGroup();
    if (!group)
        return false;
    ParameterMap map;
    if (!m_mapper.ReturnMapping(group, map)) {
        qDebug() << "Mapping not found!";
        map.clear();
    }
    for (const auto& entry : map) {
        if (!HasRegister(entry.second))
            continue;
        if (!m_mapper.LoadMapping(group))
            return false;
        unsigned value = 0;
        if (!m_mapper.ReadFpga(entry.first, &value))
            return false;
    }
    return true;
}

bool Juno5::SetJ5ID(uint8_t index)
{
    // ReadAllJuno calls this with the lock already held, which needs the recursive mutex.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_device->SetJ5ID(index);
}

const SystemTypeConfig& Juno5::GetSystemTypeConfig()
{
    return m_configuration;
}

// 0 gives the JUNO map, 1 the DVX FPGA map, anything else null. The pointers lead into this object
// and are valid as long as it lives; the maps are filled in the constructor and not changed later,
// so no lock is taken.
const ParameterMap* Juno5::GetMapping(int which)
{
    if (which == 0)
        return &m_junoMap;
    if (which == 1)
        return &m_dvxFpgaMap;
    return nullptr;
}

int Juno5::GetPlatineType()
{
    return m_platineType;
}

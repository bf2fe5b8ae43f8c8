/*
 * Sits between a caller and the real device: each call goes to m_device, and what a read returned
 * is appended to m_record with the seconds since the connect. SetPlatineType sizes the per-chip
 * logs and SetJ5ID chooses the one in use, so both have to come before the register, EEPROM and
 * capture reads that are to be logged. Logging sets m_dirty and a successful Save clears it, which
 * is how the destructor knows whether a write is still due.
 */
#include "InterfaceRecorder.h"

#include "BridgeClock.h"

#include <QDateTime>
#include <QDebug>

// No device is set yet; until SetInterface is called the reads return false and log nothing.
InterfaceRecorder::InterfaceRecorder(std::wstring path, std::vector<std::string> parameterNames)
    : m_path(std::move(path)), m_clock(&BridgeClock::System())
{
    m_record.ParameterNames = std::move(parameterNames);
    m_record.Date = QDateTime::currentDateTime().toString(QStringLiteral("hh:mm dd.MM.yyyy")).toStdString();
}

InterfaceRecorder::~InterfaceRecorder()
{
    // After a Disconnect that stored the record m_dirty is false, so the file is not written a
    // second time.
    if (m_dirty && !Save())
        qWarning().noquote() << "The recording was not stored:" << QString::fromStdString(m_error);
}

void InterfaceRecorder::SetInterface(std::shared_ptr<DataInterface> device)
{
    m_device = std::move(device);
}

void InterfaceRecorder::SetClock(BridgeClock* clock)
{
    // Null goes back to the system clock. The clock is not owned and must outlive its use here.
    // m_connectTick is not converted, so a clock swapped in after the connect would be measured
    // against the old clock's tick.
    m_clock = clock ? clock : &BridgeClock::System();
}

double InterfaceRecorder::TimeStamp() const
{
    // The first division is in whole numbers and cuts to full milliseconds: 12345678 ticks after
    // the connect give 1234 ms, hence 1.234 s.
    return ((m_clock->NowTicks() - m_connectTick) / 10000) / 1000.0;
}

void InterfaceRecorder::MarkRecordingStart()
{
    m_record.StartTime = TimeStamp();
    m_dirty = true;
}

bool InterfaceRecorder::Save()
{
    // A record without ASIC entries (platine type never set) is still written
    // readable, with one empty entry.
    if (m_record.ChipCount() == 0)
        m_record.ResizeChips(1);
    m_error.clear();
    if (!m_record.SaveFile(m_path, &m_error)) {
        // The file no longer holds the record (a failed rewrite may have cut
        // an earlier one short), so nothing counts as stored any more.
        m_written = false;
        m_dirty = true;
        return false;
    }
    m_written = true;
    m_dirty = false;
    return true;
}

void InterfaceRecorder::LogValue(ValueLog& log, unsigned address, bool ok, uint32_t value)
{
    // Failed reads are logged as well, with ok false, so the record also keeps when the device did
    // not answer.
    log[address].push_back(RecordedValue{TimeStamp(), ok, value});
    m_dirty = true;
}

ValueLog* InterfaceRecorder::ChipLog(std::vector<ValueLog>& logs)
{
    // Null when the chosen chip has no entry, as before SetPlatineType or for chip 1 on a one-chip
    // record. The read then still answers its caller but leaves no trace. The pointer holds only
    // until the logs are resized.
    return m_asic < logs.size() ? &logs[m_asic] : nullptr;
}

void InterfaceRecorder::LogCapture(bool ok, const std::vector<RawSample>* samples)
{
    if (m_asic >= m_record.CaptureLog.size())
        return;
    SignalCapture capture;
    // Taken after the device has delivered, so it marks the end of the capture, not its start.
    capture.Time = TimeStamp();
    capture.Ok = ok;
    if (samples)
        capture.Samples = *samples;
    m_record.CaptureLog[m_asic].push_back(std::move(capture));
    m_dirty = true;
}

int InterfaceRecorder::EnumerateDevices()
{
    return m_device ? m_device->EnumerateDevices() : -1;
}

// A connect on a bridge that is open already changes nothing there, so the
// time base stays that of the real connect (the bridge's sample times keep
// theirs too) and the logged time stamps keep rising.
bool InterfaceRecorder::Connect(unsigned index)
{
    if (!m_device)
        return false;
    // Has to be asked before the connect, because afterwards an old connection and a new one look
    // the same.
    const bool wasConnected = m_device->IsConnected();
    if (!m_device->Connect(index))
        return false;
    if (!wasConnected)
        m_connectTick = m_clock->NowTicks();
    return true;
}

bool InterfaceRecorder::Connect()
{
    if (!m_device)
        return false;
    const bool wasConnected = m_device->IsConnected();
    if (!m_device->Connect())
        return false;
    if (!wasConnected)
        m_connectTick = m_clock->NowTicks();
    return true;
}

bool InterfaceRecorder::Reset()
{
    return m_device && m_device->Reset();
}

bool InterfaceRecorder::SetPlatineType(PlatineType type)
{
    const bool result = m_device && m_device->SetPlatineType(type);
    // Done even when the device is absent or refuses the type, so the logs follow the type that
    // was asked for. m_asic keeps its value.
    m_record.ResizeChips(type == DualPlatine || type == DvxPlatine ? 2 : 1);
    return result;
}

bool InterfaceRecorder::Disconnect()
{
    // The file is written even when the bridge has gone away meanwhile.
    const bool result = m_device && m_device->Disconnect();
    // A failed write does not change the return value, which speaks for the device alone; IsStored
    // and LastError tell about the file.
    if (!Save())
        qWarning().noquote() << "The recording was not stored:" << QString::fromStdString(m_error);
    return result;
}

bool InterfaceRecorder::IsConnected()
{
    return m_device && m_device->IsConnected();
}

bool InterfaceRecorder::ReadRegister16(unsigned address, uint16_t* out)
{
    if (!m_device)
        return false;
    const bool ok = m_device->ReadRegister16(address, out);
    // The value is taken from the caller's variable, so the log holds what the caller sees; a null
    // out is logged as 0.
    if (ValueLog* log = ChipLog(m_record.RegisterLog))
        LogValue(*log, address, ok, out ? *out : 0);
    return ok;
}

bool InterfaceRecorder::ReadSinCosRef(std::vector<RawSample>* samples)
{
    if (!m_device)
        return false;
    const bool ok = m_device->ReadSinCosRef(samples);
    LogCapture(ok, samples);
    return ok;
}

bool InterfaceRecorder::ReadSinCos(std::vector<RawSample>* samples)
{
    if (!m_device)
        return false;
    const bool ok = m_device->ReadSinCos(samples);
    LogCapture(ok, samples);
    return ok;
}

bool InterfaceRecorder::ReadRef(std::vector<RawSample>* samples)
{
    if (!m_device)
        return false;
    const bool ok = m_device->ReadRef(samples);
    LogCapture(ok, samples);
    return ok;
}

bool InterfaceRecorder::ReadEEProm(unsigned word, uint16_t* out)
{
    if (!m_device)
        return false;
    const bool ok = m_device->ReadEEProm(word, out);
    if (ValueLog* log = ChipLog(m_record.EEPromLog))
        LogValue(*log, word, ok, out ? *out : 0);
    return ok;
}

bool InterfaceRecorder::ReadFPGA16(unsigned address, uint16_t* out)
{
    if (!m_device)
        return false;
    const bool ok = m_device->ReadFPGA16(address, out);
    // The FPGA and external EEPROM logs exist once per record, not per chip, so no chip has to be
    // chosen and the read is logged in any case.
    LogValue(m_record.FpgaLog, address, ok, out ? *out : 0);
    return ok;
}

bool InterfaceRecorder::ReadFPGABatch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values)
{
    if (!m_device)
        return false;
    const bool ok = m_device->ReadFPGABatch(addresses, values);
    // One stamp for the whole batch, so its values share the same moment.
    const double time = TimeStamp();
    // If the device returned fewer values than addresses, the remaining addresses are logged with
    // 0.
    for (size_t i = 0; i < addresses.size(); ++i)
        m_record.FpgaLog[addresses[i]].push_back(RecordedValue{time, ok, i < values.size() ? values[i] : 0u});
    if (!addresses.empty())
        m_dirty = true;
    return ok;
}

bool InterfaceRecorder::WriteFPGA8(unsigned address, uint8_t value)
{
    return m_device && m_device->WriteFPGA8(address, value);
}

bool InterfaceRecorder::ReadExtEEProm(unsigned address, uint8_t* out)
{
    if (!m_device)
        return false;
    const bool ok = m_device->ReadExtEEProm(address, out);
    LogValue(m_record.ExtEEPromLog, address, ok, out ? *out : 0);
    return ok;
}

bool InterfaceRecorder::WriteExtEEProm(unsigned address, uint8_t value)
{
    return m_device && m_device->WriteExtEEProm(address, value);
}

bool InterfaceRecorder::WriteEEProm(unsigned word, uint16_t value)
{
    return m_device && m_device->WriteEEProm(word, value);
}

bool InterfaceRecorder::EraseEEProm(unsigned word)
{
    return m_device && m_device->EraseEEProm(word);
}

bool InterfaceRecorder::SetJ5ID(uint8_t index)
{
    // m_asic changes only once the device has accepted the switch; otherwise later reads would be
    // logged under a chip the device is not on.
    if (!m_device || !m_device->SetJ5ID(index))
        return false;
    m_asic = index;
    return true;
}

void InterfaceRecorder::SetDeviceID(uint8_t index)
{
    if (m_device)
        m_device->SetDeviceID(index);
}

/*
 * Answers device reads from a recording in memory with the value recorded last at or before the
 * current time. Reads call Advance first, which moves the position with the clock while playing
 * and holds it at the end. Single values are looked up anew each time, whereas captures are handed
 * out once, through a cursor per chip that Seek repositions. A record must be loaded before
 * Connect succeeds; writes report success and change nothing.
 */
#include "InterfacePlayback.h"

#include "BridgeClock.h"

#include <QDebug>

#include <algorithm>

namespace {

// How far before a seek position the next capture read starts.
constexpr double SeekLead = 10;

// Binary search, so the entries must be in ascending time. An entry at exactly `time` counts as
// past: for times 1, 2, 2, 3 and time 2 the result is the entry at 3.
template <class T>
typename std::vector<T>::const_iterator FirstLater(typename std::vector<T>::const_iterator begin,
                                                  typename std::vector<T>::const_iterator end, double time)
{
    return std::upper_bound(begin, end, time, [](double t, const T& entry) { return t < entry.Time; });
}

} // namespace

InterfacePlayback::InterfacePlayback() : m_clock(&BridgeClock::System()) {}

InterfacePlayback::~InterfacePlayback() = default;

void InterfacePlayback::SetClock(BridgeClock* clock)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = clock ? clock : &BridgeClock::System();
}

// Clearing the cursors also makes ReadCaptures fail, through its check of the chip number.
void InterfacePlayback::Unload()
{
    m_record = SensorRecord();
    m_loaded = false;
    m_endTime = 0;
    m_cursors.clear();
    m_asic = 0;
}

bool InterfacePlayback::Load(const std::wstring& path, std::string* error)
{
    SensorRecord record;
    if (!record.LoadFile(path, error)) {
        // A failed load drops the previous recording as well.
        Unload();
        return false;
    }
    return Load(std::move(record));
}

bool InterfacePlayback::Load(SensorRecord record)
{
    const size_t chips = record.EEPromLog.size();
    // The logs are indexed by one chip number, and Seek walks CaptureLog by the number of cursors,
    // so the sizes must agree.
    if (chips == 0 || record.RegisterLog.size() != chips || record.CaptureLog.size() != chips) {
        Unload();
        return false;
    }
    // Lookups read the record without taking the mutex, so loading must not overlap with reads.
    m_record = std::move(record);
    m_asic = 0;

    double end = 0;
    // back() is the latest entry because each list is in ascending time; empty lists are passed
    // over.
    auto last = [&end](const ValueLog& log) {
        for (const auto& entry : log)
            if (!entry.second.empty())
                end = std::max(end, entry.second.back().Time);
    };
    last(m_record.FpgaLog);
    for (size_t chip = 0; chip < chips; ++chip) {
        last(m_record.EEPromLog[chip]);
        last(m_record.RegisterLog[chip]);
        if (!m_record.CaptureLog[chip].empty())
            end = std::max(end, m_record.CaptureLog[chip].back().Time);
    }
    m_endTime = end;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cursors.assign(chips, 0);
    }
    m_loaded = true;
    return true;
}

void InterfacePlayback::Advance()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_playing)
        return;
    // 10000 ticks make a millisecond: 25,000,000 ticks after the base add 2.5 s. Computing from
    // the base each time keeps rounding errors from adding up.
    double now = ((m_clock->NowTicks() - m_tickBase) / 10000) / 1000.0 + m_timeAtStart;
    if (now > m_endTime)
        now = m_endTime;
    m_currentTime.exchange(now);
}

void InterfacePlayback::Seek(double seconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_currentTime.exchange(seconds);
    for (size_t chip = 0; chip < m_cursors.size(); ++chip) {
        const std::vector<SignalCapture>& captures = m_record.CaptureLog[chip];
        // The next read starts up to ten seconds early: after a seek to 30 it delivers the
        // captures later than 20 and up to 30.
        m_cursors[chip] = FirstLater<SignalCapture>(captures.begin(), captures.end(), seconds - SeekLead) - captures.begin();
    }
    // Without a new base, the next Advance would compute from the old start and undo the seek.
    if (m_playing) {
        m_tickBase = m_clock->NowTicks();
        m_timeAtStart = seconds;
    }
}

void InterfacePlayback::SetPlaying(bool playing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_playing = playing;
    // Playing resumes from the stored position with a new base, so time spent paused does not
    // count.
    if (playing) {
        m_tickBase = m_clock->NowTicks();
        m_timeAtStart = m_currentTime.load();
    }
}

bool InterfacePlayback::IsPlaying()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_playing;
}

double InterfacePlayback::CurrentTime()
{
    Advance();
    return m_currentTime.load();
}

const RecordedValue* InterfacePlayback::Lookup(const ValueLog& log, unsigned address)
{
    // Advance takes the mutex, which is not recursive, so callers must not hold it. The returned
    // pointer is valid until the record is replaced.
    Advance();
    const auto entry = log.find(address);
    if (entry == log.end() || entry->second.empty())
        return nullptr;
    const std::vector<RecordedValue>& values = entry->second;
    const auto later = FirstLater<RecordedValue>(values.begin(), values.end(), m_currentTime.load());
    // Nothing had been recorded for this address yet at the current time.
    if (later == values.begin())
        return nullptr;
    return &*(later - 1);
}

bool InterfacePlayback::LookupWord(const ValueLog* log, unsigned address, uint16_t* out)
{
    if (!log || !out)
        return false;
    const RecordedValue* found = Lookup(*log, address);
    if (!found)
        return false;
    // A read that failed while recording fails again, with the value it left.
    *out = static_cast<uint16_t>(found->Value & 0xFFFF);
    return found->Ok;
}

const ValueLog* InterfacePlayback::ChipLog(const std::vector<ValueLog>& logs) const
{
    const uint8_t chip = m_asic;
    return chip < logs.size() ? &logs[chip] : nullptr;
}

bool InterfacePlayback::ReadCaptures(std::vector<RawSample>* samples)
{
    if (!samples)
        return false;
    // Has to come before the lock below, as Advance locks the same mutex.
    Advance();
    const uint8_t chip = m_asic;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (chip >= m_cursors.size())
        return false;
    const std::vector<SignalCapture>& captures = m_record.CaptureLog[chip];
    const auto from = captures.begin() + static_cast<std::ptrdiff_t>(m_cursors[chip]);
    // Searching from the cursor gives an empty range when nothing new is due; the call still
    // succeeds. Samples are appended to what the caller already has.
    const auto to = FirstLater<SignalCapture>(from, captures.end(), m_currentTime.load());
    for (auto capture = from; capture != to; ++capture)
        samples->insert(samples->end(), capture->Samples.begin(), capture->Samples.end());
    m_cursors[chip] = static_cast<size_t>(to - captures.begin());
    return true;
}

int InterfacePlayback::EnumerateDevices()
{
    return 1;
}

bool InterfacePlayback::Connect(unsigned index)
{
    // Index 0 is the one device that EnumerateDevices reports.
    return index == 0 && m_loaded;
}

bool InterfacePlayback::Connect()
{
    return m_loaded;
}

bool InterfacePlayback::Reset()
{
    return true;
}

bool InterfacePlayback::SetPlatineType(PlatineType)
{
    return true;
}

bool InterfacePlayback::Disconnect()
{
    // The record stays loaded, so IsConnected remains true and reads go on working.
    return true;
}

bool InterfacePlayback::IsConnected()
{
    return m_loaded;
}

bool InterfacePlayback::ReadRegister16(unsigned address, uint16_t* out)
{
    return LookupWord(ChipLog(m_record.RegisterLog), address, out);
}

bool InterfacePlayback::ReadSinCosRef(std::vector<RawSample>* samples)
{
    // The three capture reads share the chip's cursor, so samples taken by one are not delivered
    // again by another.
    return ReadCaptures(samples);
}

bool InterfacePlayback::ReadSinCos(std::vector<RawSample>* samples)
{
    return ReadCaptures(samples);
}

bool InterfacePlayback::ReadRef(std::vector<RawSample>* samples)
{
    return ReadCaptures(samples);
}

bool InterfacePlayback::ReadEEProm(unsigned word, uint16_t* out)
{
    return LookupWord(ChipLog(m_record.EEPromLog), word, out);
}

bool InterfacePlayback::ReadFPGA16(unsigned address, uint16_t* out)
{
    return LookupWord(&m_record.FpgaLog, address, out);
}

bool InterfacePlayback::ReadFPGABatch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values)
{
    // A failed word repeats the last good one: 5, failed, 7 gives 5, 5, 7, and failures at the
    // start give 0. The return value is that of the last address, and false for an empty list.
    values.resize(addresses.size());
    bool result = false;
    uint16_t previous = 0;
    for (size_t i = 0; i < addresses.size(); ++i) {
        uint16_t word = 0;
        result = LookupWord(&m_record.FpgaLog, addresses[i], &word);
        if (result)
            previous = word;
        values[i] = previous;
    }
    return result;
}

bool InterfacePlayback::WriteFPGA8(unsigned, uint8_t)
{
    return true;
}

bool InterfacePlayback::ReadExtEEProm(unsigned address, uint8_t* out)
{
    if (!out)
        return false;
    const RecordedValue* found = Lookup(m_record.ExtEEPromLog, address);
    if (!found)
        return false;
    // Larger values are refused rather than cut to their low 8 bits.
    if (found->Value >= 256) {
        qDebug() << "Invalid cast! This should never happen!";
        return false;
    }
    *out = static_cast<uint8_t>(found->Value);
    return found->Ok;
}

bool InterfacePlayback::WriteExtEEProm(unsigned, uint8_t)
{
    return true;
}

bool InterfacePlayback::WriteEEProm(unsigned, uint16_t)
{
    return true;
}

bool InterfacePlayback::EraseEEProm(unsigned)
{
    return true;
}

bool InterfacePlayback::SetJ5ID(uint8_t index)
{
    // An index beyond the recorded chips is refused and the previous chip stays selected.
    if (index >= m_record.EEPromLog.size())
        return false;
    m_asic = index;
    return true;
}

void InterfacePlayback::SetDeviceID(uint8_t) {}

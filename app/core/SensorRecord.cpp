#include "SensorRecord.h"

#include <cereal/archives/binary.hpp>
#include <cereal/cereal.hpp>
#include <cereal/types/map.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/tuple.hpp>
#include <cereal/types/vector.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

CEREAL_CLASS_VERSION(SensorRecord, SensorRecord::Version)

template <class Archive>
void SensorRecord::save(Archive& archive, std::uint32_t) const
{
    archive(RegisterLog, EEPromLog, FpgaLog, CaptureLog, ParameterNames, Date, StartTime, ExtEEPromLog);
}

namespace {

struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Smallest encoded sizes, used to bound every count by the bytes left.
constexpr uint64_t CountBytes = 8;
constexpr uint64_t ValueBytes = 13;            // double time, uint8 ok, uint32 value
constexpr uint64_t AddressEntryBytes = 4 + 8;  // address, sample count
constexpr uint64_t CaptureBytes = 8 + 1 + 8;   // time, ok, sample count
constexpr uint64_t SampleBytes = 3 * 4 + 8;    // sine, cosine, reference, time

// Reads the primitives of a record through cereal's binary archive and keeps
// track of the bytes that remain, so that no count can ask for more elements
// than the rest of the file could hold.
class BoundedReader {
public:
    BoundedReader(std::istream& in, uint64_t size) : m_archive(in), m_remaining(size) {}

    uint64_t Remaining() const { return m_remaining; }

    template <class T>
    T Read()
    {
        static_assert(std::is_arithmetic<T>::value, "primitives only");
        Take(sizeof(T));
        T value{};
        m_archive(value);
        return value;
    }

    uint64_t Count(uint64_t elementBytes, const char* what)
    {
        const uint64_t count = Read<uint64_t>();
        if (count > m_remaining / elementBytes)
            throw LoadError(std::string("the count of ") + what + " exceeds the size of the file");
        return count;
    }

    bool Flag()
    {
        const uint8_t byte = Read<uint8_t>();
        if (byte > 1)
            throw LoadError("an ok flag is neither 0 nor 1");
        return byte == 1;
    }

    double Time()
    {
        const double time = Read<double>();
        if (!std::isfinite(time))
            throw LoadError("a time stamp is not a finite number");
        return time;
    }

    std::string Text(const char* what)
    {
        const uint64_t length = Count(1, what);
        Take(length);
        std::string text(static_cast<size_t>(length), '\0');
        if (length > 0)
            m_archive(cereal::binary_data(&text[0], static_cast<size_t>(length)));
        return text;
    }

private:
    void Take(uint64_t bytes)
    {
        if (bytes > m_remaining)
            throw LoadError("the file ends before the recording is complete");
        m_remaining -= bytes;
    }

    cereal::BinaryInputArchive m_archive;
    uint64_t m_remaining;
};

template <class T>
bool ByTime(const T& a, const T& b)
{
    return a.Time < b.Time;
}

// Playback searches by time; a damaged or edited file may hold time stamps
// that do not rise. They are put in order (stable, so equal stamps keep
// their recorded order).
template <class T>
void SortByTime(std::vector<T>& entries)
{
    if (!std::is_sorted(entries.begin(), entries.end(), ByTime<T>))
        std::stable_sort(entries.begin(), entries.end(), ByTime<T>);
}

void ReadValueLog(BoundedReader& reader, ValueLog& log)
{
    const uint64_t addresses = reader.Count(AddressEntryBytes, "addresses");
    bool first = true;
    uint32_t previous = 0;
    for (uint64_t i = 0; i < addresses; ++i) {
        const uint32_t address = reader.Read<uint32_t>();
        if (!first && address <= previous)
            throw LoadError("the addresses of a log are not in ascending order");
        first = false;
        previous = address;
        const uint64_t count = reader.Count(ValueBytes, "logged values");
        std::vector<RecordedValue>& values = log.emplace_hint(log.end(), address, std::vector<RecordedValue>())->second;
        values.resize(static_cast<size_t>(count));
        for (RecordedValue& value : values) {
            value.Time = reader.Time();
            value.Ok = reader.Flag();
            value.Value = reader.Read<uint32_t>();
        }
        SortByTime(values);
    }
}

void ReadCaptureList(BoundedReader& reader, std::vector<SignalCapture>& captures)
{
    const uint64_t count = reader.Count(CaptureBytes, "captures");
    captures.resize(static_cast<size_t>(count));
    for (SignalCapture& capture : captures) {
        capture.Time = reader.Time();
        capture.Ok = reader.Flag();
        const uint64_t samples = reader.Count(SampleBytes, "samples");
        capture.Samples.resize(static_cast<size_t>(samples));
        for (RawSample& sample : capture.Samples) {
            std::get<0>(sample) = reader.Read<int32_t>();
            std::get<1>(sample) = reader.Read<int32_t>();
            std::get<2>(sample) = reader.Read<int32_t>();
            std::get<3>(sample) = reader.Time();
        }
    }
    SortByTime(captures);
}

size_t ReadChipCount(BoundedReader& reader)
{
    const uint64_t chips = reader.Read<uint64_t>();
    if (chips != 1 && chips != 2)
        throw LoadError("the recording names " + std::to_string(chips) + " ASICs (one or two are possible)");
    return static_cast<size_t>(chips);
}

void ReadNames(BoundedReader& reader, SensorRecord& record)
{
    const uint64_t names = reader.Count(CountBytes, "parameter names");
    record.ParameterNames.resize(static_cast<size_t>(names));
    for (std::string& name : record.ParameterNames)
        name = reader.Text("name bytes");
    record.Date = reader.Text("date bytes");
    const double start = reader.Read<double>();
    if (!std::isfinite(start))
        throw LoadError("the start time is not a finite number");
    record.StartTime = start;
}

void ReadVersion2(BoundedReader& reader, SensorRecord& record)
{
    const size_t registerChips = ReadChipCount(reader);
    record.RegisterLog.resize(registerChips);
    for (ValueLog& log : record.RegisterLog)
        ReadValueLog(reader, log);

    const size_t eepromChips = ReadChipCount(reader);
    if (eepromChips != registerChips)
        throw LoadError("the register and EEPROM logs name different numbers of ASICs");
    record.EEPromLog.resize(eepromChips);
    for (ValueLog& log : record.EEPromLog)
        ReadValueLog(reader, log);

    ReadValueLog(reader, record.FpgaLog);

    const size_t captureChips = ReadChipCount(reader);
    if (captureChips != registerChips)
        throw LoadError("the sample and register logs name different numbers of ASICs");
    record.CaptureLog.resize(captureChips);
    for (std::vector<SignalCapture>& captures : record.CaptureLog)
        ReadCaptureList(reader, captures);

    ReadNames(reader, record);
    ReadValueLog(reader, record.ExtEEPromLog);
}

void ReadVersion1(BoundedReader& reader, SensorRecord& record)
{
    record.ResizeChips(1);
    ReadValueLog(reader, record.RegisterLog[0]);
    ReadValueLog(reader, record.EEPromLog[0]);
    ReadValueLog(reader, record.FpgaLog);
    ReadCaptureList(reader, record.CaptureLog[0]);
    ReadNames(reader, record);
}

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

} // namespace

void SensorRecord::ResizeChips(size_t n)
{
    RegisterLog.assign(n, ValueLog());
    EEPromLog.assign(n, ValueLog());
    CaptureLog.assign(n, std::vector<SignalCapture>());
}

void SensorRecord::Save(std::ostream& out) const
{
    cereal::BinaryOutputArchive archive(out);
    archive(*this);
}

bool SensorRecord::SaveFile(const std::wstring& path, std::string* error) const
{
    try {
        std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::out | std::ios::trunc);
        if (!out.is_open()) {
            SetError(error, "the recording file could not be created");
            return false;
        }
        out.exceptions(std::ios::failbit | std::ios::badbit);
        Save(out);
        out.close();
        return true;
    } catch (const std::exception& e) {
        SetError(error, std::string("the recording file could not be written completely (") + e.what() + ")");
    } catch (...) {
        SetError(error, "the recording file could not be written");
    }
    return false;
}

bool SensorRecord::Load(std::istream& in, uint64_t size, std::string* error)
{
    SensorRecord record;
    try {
        BoundedReader reader(in, size);
        const uint32_t version = reader.Read<uint32_t>();
        if (version == 2)
            ReadVersion2(reader, record);
        else if (version == 1)
            ReadVersion1(reader, record);
        else
            throw LoadError("unsupported recording version " + std::to_string(version));
        if (reader.Remaining() != 0)
            throw LoadError("unexpected data after the end of the recording");
    } catch (const LoadError& e) {
        *this = SensorRecord();
        SetError(error, std::string("damaged recording: ") + e.what());
        return false;
    } catch (const std::bad_alloc&) {
        *this = SensorRecord();
        SetError(error, "the recording is too large for the available memory");
        return false;
    } catch (const std::exception& e) {
        *this = SensorRecord();
        SetError(error, std::string("damaged recording: ") + e.what());
        return false;
    }
    *this = std::move(record);
    return true;
}

bool SensorRecord::LoadFile(const std::wstring& path, std::string* error)
{
    std::error_code code;
    const std::filesystem::path file(path);
    const uintmax_t size = std::filesystem::file_size(file, code);
    std::ifstream in;
    if (!code)
        in.open(file, std::ios::binary | std::ios::in);
    if (code || !in.is_open()) {
        *this = SensorRecord();
        SetError(error, "the recording file could not be opened");
        return false;
    }
    return Load(in, static_cast<uint64_t>(size), error);
}

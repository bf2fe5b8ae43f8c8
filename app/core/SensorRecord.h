#pragma once

#include "CoreExport.h"
#include "RecordedValue.h"
#include "SignalCapture.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

// Logged reads of one value space, keyed by address, samples in recording order.
using ValueLog = std::map<uint32_t, std::vector<RecordedValue>>;

// The content of a recording file (".vtr"): everything the device answered
// during one recording. Written as class version 2; versions 1 and 2 are read.
class VANTORA_CORE_EXPORT SensorRecord {
public:
    static constexpr uint32_t Version = 2;

    // Per ASIC (one or two entries, the same number in all three).
    std::vector<ValueLog> RegisterLog;
    std::vector<ValueLog> EEPromLog;
    std::vector<std::vector<SignalCapture>> CaptureLog;
    // Per board.
    ValueLog FpgaLog;
    ValueLog ExtEEPromLog;

    std::vector<std::string> ParameterNames;
    std::string Date;      // "hh:mm dd.MM.yyyy"
    double StartTime = 0;  // seconds since connect at which the recording proper began

    // Empties the per-ASIC logs and gives each of them n empty entries.
    void ResizeChips(size_t n);
    size_t ChipCount() const { return EEPromLog.size(); }

    // Writes the version-2 layout; throws (cereal::Exception or
    // std::ios_base::failure) when the stream fails.
    void Save(std::ostream& out) const;
    // Writes the file, replacing earlier content. False with a reason on failure.
    bool SaveFile(const std::wstring& path, std::string* error = nullptr) const;

    // Reads a version-1 or version-2 record of exactly `size` bytes from the
    // stream. On failure the record is left empty and a reason is given.
    bool Load(std::istream& in, uint64_t size, std::string* error = nullptr);
    bool LoadFile(const std::wstring& path, std::string* error = nullptr);

    template <class Archive>
    void save(Archive& archive, std::uint32_t version) const;
};

#pragma once

// The interface FPGA: 256 16-bit registers at consecutive addresses, the
// two-byte frames of the ASIC (first response byte high), burst reads and
// writes, and the live position counters of its parameter group, which a
// freeze register holds still while it is non-zero.

#include "BenchClock.h"
#include "DualHeadRegisters.h"
#include "ParameterMap.h"
#include "ScaleMotion.h"
#include "SerialEeprom.h"
#include "SignalModel.h"
#include "SpiDevice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vbench {

class InterfaceFpga : public SpiDevice {
public:
    static constexpr int CountsPerPeriod = 1024;
    // Incremental-interface board: interface counts per signal period out of
    // the factory, and the ASIC interpolation when no ASIC tells it.
    static constexpr unsigned NivoInterpolation = 1000;
    static constexpr unsigned DefaultBase = 16384;
    // Level (ADC steps) at which the reference mark reads high.
    static constexpr double RefThreshold = (SignalModel::RefBaseline + SignalModel::RefPeak) / 2.0;

    // group: the FPGA parameter group of the board (FPGA_Params_NIVO, ...).
    // heads: the heads on the scale, with their offset along it in mm.
    InterfaceFpga(const BenchClock& clock, const ParameterMap& map, std::string group,
                  const ScaleMotion& motion, std::vector<std::pair<const SignalModel*, double>> heads);

    void Select() override;
    uint8_t Exchange(uint8_t mosi) override;
    void Deselect() override;

    void PowerUp();
    uint16_t Register(uint8_t address) const { return reg_[address]; }
    // Sets a register from outside (a test): it holds against the live
    // counters until the FPGA powers up again.
    void SetRegister(uint8_t address, uint16_t value);
    bool Frozen() const { return frozen_; }

    std::optional<uint32_t> Field(const std::string& name) const;
    bool SetField(const std::string& name, uint32_t value);
    // Counter value of a head at a position.
    int32_t Counts(double positionMm, unsigned head = 0) const;
    // Brings the live registers up to date (no effect while frozen).
    void Update();
    // Incremental-interface board: the ASIC's interpolation (counts per
    // signal period) that the internal position counts in.
    void SetInternalBase(std::function<unsigned()> base) { internalBase_ = std::move(base); }

    // Absolute-interface board: the scaling of the post-scaled position.
    struct AbsoluteScale {
        bool linear = true;
        uint32_t pulsesPerPitch = CountsPerPeriod; // counts per pitch
        uint32_t pitches = 0;                      // pitches of the measuring length (rotary: per revolution)
        double pitchMm = 1.0;                      // length of one pitch on the scale
    };
    void SetAbsoluteScale(const AbsoluteScale& scale);
    // The external EEPROM whose segment table the encoder reads at reset;
    // connecting it resets the encoder.
    void ConnectSegmentTable(const SerialEeprom* eeprom);
    // The encoder's reset line was released: the segment comes from entry 0
    // of the table again and the error history is cleared.
    void ResetEncoder();
    // Post-scaled counts at a scale position, before any segment correction.
    int64_t PostScaleCounts(double positionMm) const;
    // Counts per segment of the absolute code (0: no segments).
    uint32_t SegmentCounts() const;

private:
    enum class Mode { Frames, BurstRead, BurstWrite };
    void Process(uint8_t command, uint8_t argument);
    void AfterWrite();
    void Put(const std::optional<FieldInfo>& f, uint32_t value);
    uint32_t Get(const std::optional<FieldInfo>& f) const;
    std::optional<FieldInfo> Lookup(const char* name) const;
    void SetStatic();
    void UpdateIncInterface(double from, double to);
    double OutputCountsPerPeriod() const;

    const BenchClock& clock_;
    const ParameterMap& map_;
    std::string group_;
    const ScaleMotion& motion_;
    std::vector<std::pair<const SignalModel*, double>> heads_;

    std::array<uint16_t, 256> reg_{};
    std::array<bool, 256> pinned_{};
    Mode mode_ = Mode::Frames;
    bool midFrame_ = false;
    uint8_t firstByte_ = 0;
    uint16_t pending_ = 0;
    uint8_t pointer_ = 0;
    uint8_t address_ = 0;
    unsigned burstLeft_ = 0, burstIndex_ = 0;
    bool frozen_ = false;
    bool referenced_ = false;
    double lastPosition_ = 0;
    bool markSeen_ = false;   // a reference mark was detected since power-up
    double lastMark_ = 0;     // where, in mm
    std::function<unsigned()> internalBase_;

    std::optional<FieldInfo> freeze_;
    // Incremental-interface board
    std::optional<FieldInfo> posIntern_, posInterface_, posInternOff_, posInterfaceOff_, riEdge1_, riEdge2_,
        riCrossed_, alarmBits_, riDistanceError_, riMissingError_;
    std::optional<FieldInfo> linearRotary_, pulsePerRevH_, pulsePerRev_, pitchesPerRev_; // scaling, if mapped
    // Absolute-interface board
    std::optional<FieldInfo> pos1Pre_, pos1Post_, pos2Pre_, pos2Post_, statusIntern_;
    bool absolute_ = false;
    AbsoluteScale scale_;
    const SerialEeprom* segmentTable_ = nullptr;
    int64_t segmentOffset_ = 0;    // counts added to the post-scaled position since the last reset
    bool segmentInvalid_ = false;  // entry 0 failed its CRC at the last reset
    uint32_t errorHistory_ = 0;    // error bits seen since the last reset
    // Dual head
    std::optional<FieldInfo> totalPos_, headDiff_, riValid_, syncEn_, riDistance_, diffRi_, error_;

public:
    // Dual head: the larger gain register of each head, for its KGVPRECS_MAX.
    void SetHeadGains(DualHeadRegisters::GainSource gain);

private:
    // Dual head: per-head counters, combined and output position (diagnosis view).
    std::unique_ptr<DualHeadRegisters> headRegisters_;
};

} // namespace vbench

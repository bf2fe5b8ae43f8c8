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
    // Resolution of the dual head's eccentricity counters (exc_total_pos, cumm_head_diff, diff_ri, ri_abst).
    static constexpr int DualHeadCountsPerPitch = 16384;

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
    // The encoder's reset line is held: the initialisation chain and the
    // emitters are down until ResetEncoder.
    void HoldEncoder();
    // The larger of the ASIC's two gain registers, which the board reads
    // over its own link to the head.
    void SetGainSource(std::function<uint32_t()> gain) { gain_ = std::move(gain); }
    // Alarm bits raised from outside (a test) on top of what the board
    // finds itself: STATUS_INTERFACE or STATUS_INTERN; 0 lowers them again.
    // False for any other word or board.
    bool RaiseAlarms(const std::string& word, uint16_t bits);

    // The initialisation chain: INIT_CHAIN bits in the order the steps
    // complete, one step per ChainStepTime after the reset (scaled as the
    // busy times of the memories).
    static constexpr double ChainStepTime = 0.010;
    static const std::array<unsigned, 11>& ChainSteps();
    // Bits of the chain that must be done before the emitters are switched
    // on, the code words read and decoded.
    static constexpr uint32_t EmitterSelected = 1u << 7, PrcRead = 1u << 9, Decoded = 1u << 10;
    // Pseudo-random code word of the absolute track at a pitch of the
    // segment (15 bits; every word occurs once per segment).
    static uint16_t PrcCode(uint32_t pitch);

    // Dual head: a flange of pitchesPerTurn pitches (TOTAL_PITCHES) whose
    // eccentricity makes the head difference vary over one turn by the given
    // amplitude; the firmware revision it reports; the external EEPROM it
    // loads its stored head offset (STREF) from at power-up. Effective from
    // the next PowerUp, except the variation, which acts at once.
    void SetPitchesPerTurn(uint32_t pitches) { pitchesPerTurn_ = pitches; }
    void SetHeadVariation(double micrometres) { variationUm_ = micrometres; }
    void SetFirmwareRevision(uint16_t revision);
    void AttachConfigurationMemory(const SerialEeprom* eeprom) { configuration_ = eeprom; }
    // Circumference of the flange in mm, and the head difference (mm) at a flange angle in degrees.
    double TurnMm() const;
    double HeadDifferenceMm(double degrees) const;
    // The head difference (mm) that cumm_head_diff is taken against; empty before synchronisation.
    std::optional<double> ReferenceMm() const;

private:
    enum class Mode { Frames, BurstRead, BurstWrite };
    void Process(uint8_t command, uint8_t argument);
    void AfterWrite();
    void Put(const std::optional<FieldInfo>& f, uint32_t value);
    uint32_t Get(const std::optional<FieldInfo>& f) const;
    std::optional<FieldInfo> Lookup(const char* name) const;
    std::optional<FieldInfo> Optional(const char* name) const;
    void SetStatic();
    void UpdateIncInterface(double from, double to);
    double OutputCountsPerPeriod() const;
    void UpdateDualHead(double position, bool crossed, double mark);
    double DegreesInTurn(double position) const;
    int32_t FineCounts(double millimetres) const;
    void UpdateAbsolute(double positionMm, bool faded);
    uint32_t InitChain() const;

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
    std::optional<FieldInfo> pos1Pre_, pos1Post_, pos2Pre_, pos2Post_, statusIntern_, statusInterface_, initChain_,
        theta4_, gainMax_, enable1_, enable2_, prc1_, prc2_, abs1_, abs2_;
    bool absolute_ = false;
    AbsoluteScale scale_;
    const SerialEeprom* segmentTable_ = nullptr;
    int64_t codeOffset_ = 0;       // counts that put the segment the code read at the last reset at 0
    int64_t segmentOffset_ = 0;    // counts added to the post-scaled position since the last reset
    bool segmentInvalid_ = false;  // entry 0 failed its CRC at the last reset
    uint32_t errorHistory_ = 0;    // error bits seen since the last reset
    bool encoderHeld_ = false;     // reset line held
    double encoderStart_ = 0;      // bench time of the last reset release
    uint16_t raisedInterface_ = 0, raisedIntern_ = 0;
    std::function<uint32_t()> gain_;
    // Dual head
    std::optional<FieldInfo> totalPos_, headDiff_, riValid_, syncEn_, riDistance_, diffRi_, error_, inputConfig_,
        storedOffset_, firmware_;
    uint32_t pitchesPerTurn_ = 0;       // 0: one metre of scale
    double variationUm_ = 0;
    uint16_t firmwareRevision_ = 0x0213;
    const SerialEeprom* configuration_ = nullptr;
    uint16_t loadedOffset_ = 0;         // STREF as loaded at power-up
    bool synchronised_ = false;
    int32_t referenceCounts_ = 0;

public:
    // Dual head: the larger gain register of each head, for its KGVPRECS_MAX.
    void SetHeadGains(DualHeadRegisters::GainSource gain);

private:
    // Dual head: per-head counters, combined and output position (diagnosis view).
    std::unique_ptr<DualHeadRegisters> headRegisters_;
};

} // namespace vbench

#pragma once

// The interface FPGA: 256 16-bit registers at consecutive addresses, the
// two-byte frames of the ASIC (first response byte high), burst reads and
// writes, and the live position counters of its parameter group, which a
// freeze register holds still while it is non-zero.

#include "BenchClock.h"
#include "ParameterMap.h"
#include "ScaleMotion.h"
#include "SerialEeprom.h"
#include "SignalModel.h"
#include "SpiDevice.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vbench {

class InterfaceFpga : public SpiDevice {
public:
    static constexpr int CountsPerPeriod = 1024;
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
    void UpdateDualHead(double position, bool crossed, double mark);
    double DegreesInTurn(double position) const;
    int32_t FineCounts(double millimetres) const;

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

    std::optional<FieldInfo> freeze_;
    // Incremental-interface board
    std::optional<FieldInfo> posIntern_, posInterface_, posInternOff_, posInterfaceOff_, riEdge1_, riEdge2_,
        riCrossed_, alarmBits_;
    // Absolute-interface board
    std::optional<FieldInfo> pos1Pre_, pos1Post_, pos2Pre_, pos2Post_, statusIntern_;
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
};

} // namespace vbench

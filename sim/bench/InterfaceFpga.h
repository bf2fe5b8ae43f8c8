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
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vbench {

class InterfaceFpga : public SpiDevice {
public:
    static constexpr int CountsPerPeriod = 1024;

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

private:
    enum class Mode { Frames, BurstRead, BurstWrite };
    void Process(uint8_t command, uint8_t argument);
    void AfterWrite();
    void Put(const std::optional<FieldInfo>& f, uint32_t value);
    uint32_t Get(const std::optional<FieldInfo>& f) const;
    std::optional<FieldInfo> Lookup(const char* name) const;
    void SetStatic();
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

    std::optional<FieldInfo> freeze_;
    // Incremental-interface board
    std::optional<FieldInfo> posIntern_, posInterface_, posInternOff_, posInterfaceOff_, riEdge1_, riEdge2_,
        riCrossed_, alarmBits_;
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
    std::optional<FieldInfo> totalPos_, headDiff_, riValid_, syncEn_, riDistance_, diffRi_, error_;
};

} // namespace vbench

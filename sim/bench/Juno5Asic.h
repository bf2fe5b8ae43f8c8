#pragma once

// The JUNO5 signal ASIC of a measuring head: 256 byte-addressed registers
// (16-bit registers little-endian at even addresses), the two-byte frame
// protocol with its one-frame response lag, the parameter EEPROM behind
// registers 0x70-0x74, the live sin/cos pair at 0x50 and the overflow flags.

#include "BenchClock.h"
#include "ParameterMap.h"
#include "SignalModel.h"
#include "SpiDevice.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vbench {

class Juno5Asic : public SpiDevice {
public:
    static constexpr unsigned EepromWords = 512;
    static constexpr uint8_t ChipIdAddress = 0x08;
    static constexpr uint16_t ChipId = 211;
    static constexpr uint16_t Revision = 0x0503;      // "ID/REVISION" register
    static constexpr int InternalTemperature = 38, ExternalTemperature = 24; // degrees C
    static constexpr uint8_t SinCosAddress = 0x50;   // cosine 0x50, sine 0x52
    static constexpr uint8_t EepromData = 0x70, EepromAddress = 0x72, EepromCommand = 0x74;
    static constexpr uint16_t ErasedWord = 0xFFFF;
    static constexpr double WriteTime = 0.003;       // seconds at real timing

    // position: where the scale stands under this head now.
    Juno5Asic(const BenchClock& clock, const ParameterMap& map, SignalModel& signal,
              std::function<double()> position);

    void Select() override;
    uint8_t Exchange(uint8_t mosi) override;
    void Deselect() override;

    // Reset line (GPIO 7 low): no answer; on release the registers reload.
    void SetReset(bool inReset);
    bool InReset() const { return reset_; }
    void Reload();

    uint16_t Register16(uint8_t address) const;
    // Sets a register from outside (a test): the value holds against the live
    // model (samples, flags, status) until the registers reload.
    void SetRegister16(uint8_t address, uint16_t value);
    uint16_t Eeprom(unsigned word) const { return eeprom_[word % EepromWords]; }
    void SetEeprom(unsigned word, uint16_t value) { eeprom_[word % EepromWords] = value; }
    void FillEeprom(uint16_t value) { eeprom_.fill(value); }
    void SetEepromStaysBusy(bool on) { staysBusy_ = on; }
    bool EepromBusy() const;

    // Named fields of group JUNO5_Params (false when the mapping lacks them).
    bool SetEepromField(const std::string& name, uint32_t value);
    std::optional<uint32_t> EepromField(const std::string& name) const;
    std::optional<uint32_t> RegisterField(const std::string& name) const;
    bool SetRegisterField(const std::string& name, uint32_t value);
    bool SetEepromField(const FieldInfo& f, uint32_t value);
    uint32_t EepromField(const FieldInfo& f) const;

    // Takes the head's natural settings from the EEPROM as it was programmed
    // at the factory; the signals are ideal with the registers at these values.
    void CaptureNaturalValues();
    SignalSettings Settings() const;
    // Refreshes the overflow flags and the status registers from the signal state.
    void UpdateFlags();
    // Automatic compensation: while on, the gain registers follow the head's
    // signal so that its amplitude stays nominal as far as they reach, and
    // the loop takes out the head's own errors (gain, offset and phase
    // registers) step by step while the scale moves.
    void SetCompensation(bool on);
    bool Compensation() const { return compensation_; }

    static double GainCorrection(double factor, double etaInitial);
    // Register steps the loop corrects per signal period the scale travels.
    static constexpr double LoopStepsPerPeriod = 8.0;

    // Interpolation of the position output in counts per signal period, as
    // KBASE in the EEPROM set it at the last reload: 0 gives 16384, 1 gives
    // 10000 (other codes run as 0).
    unsigned BaseCounts() const { return baseCounts_; }

private:
    void Process(uint8_t command, uint8_t argument);
    void WriteByte(uint8_t address, uint8_t value);
    void RunEepromCommand(uint8_t command);
    void SampleSinCos();
    void Store16(uint8_t address, uint16_t value);
    bool Pinned(const FieldInfo& f) const;
    double Reg(const std::optional<FieldInfo>& f) const;
    void SetReg(const std::optional<FieldInfo>& f, uint32_t value);
    void Compensate();
    // One register of the compensation loop: the loop's value (fractional
    // steps) and the register value it last wrote; a register changed by
    // anyone else (bus write, reload) seeds the loop afresh.
    struct LoopChannel {
        double value = 0;
        std::optional<uint32_t> written;
    };
    // Moves a channel toward target (steps from base) by at most reach and
    // writes base + extra + its value to the register (phase: as a code).
    void Follow(const std::optional<FieldInfo>& f, LoopChannel& channel, double base, double extra, double target,
                double reach, bool phase);

    const BenchClock& clock_;
    const ParameterMap& map_;
    SignalModel& signal_;
    std::function<double()> position_;

    std::array<uint8_t, 256> reg_{};
    std::array<bool, 256> pinned_{};
    std::array<uint16_t, EepromWords> eeprom_{};
    uint16_t pending_ = 0;
    uint8_t pointer_ = 0;
    uint8_t writeAddress_ = 0;
    uint8_t firstByte_ = 0;
    bool midFrame_ = false;
    bool reset_ = false;
    bool staysBusy_ = false;
    bool compensation_ = false;
    double busyUntil_ = -1;
    unsigned baseCounts_ = 16384;

    struct Natural {
        double gainSin = 0, gainCos = 0, offsetSin = 0, offsetCos = 0, phase = 0, etaInitial = 0;
    } natural_;

    struct Loop {
        LoopChannel gainSin, gainCos, offsetSin, offsetCos, phase;
        std::optional<double> position;  // where the scale stood at the last step
    } loop_;

    std::optional<FieldInfo> kgvpres_, kgvprec_, komps_, kompc_, kdtaphif_, factor_, ketavini_;
    std::optional<FieldInfo> ovfias_, ovfiac_, ovfios_, ovfioc_, ovfiph_;
    // Live status registers the model fills when the mapping has them.
    std::optional<FieldInfo> akOverflow_, coreError_, dco_, dso_, dca_, dsa_, dph_, cos_, sin_, tempIn_, tempOut_;
};

} // namespace vbench

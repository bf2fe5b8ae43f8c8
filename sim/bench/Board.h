#pragma once

// One bridge and the electronics behind it. The bridge keeps its chip-select
// pin, GPIO levels and SPI control bytes; each transfer is routed to the chip
// that the active pin and the multiplexer GPIOs reach on this kind of board.

#include "BenchClock.h"
#include "BridgeSpec.h"
#include "InterfaceFpga.h"
#include "Juno5Asic.h"
#include "ParameterMap.h"
#include "RefAdc.h"
#include "ScaleMotion.h"
#include "SerialEeprom.h"
#include "SerialFlash.h"
#include "SignalModel.h"

#include <array>
#include <memory>
#include <vector>

namespace vbench {

class Board {
public:
    static constexpr int Pins = 11;
    static constexpr uint8_t PowerUpControlByte = 0x08 | 5; // 375 kHz
    static constexpr double UsbRoundTrip = 0.001;            // seconds per bridge call

    Board(const BridgeSpec& spec, const BenchClock& clock, const ParameterMap& map);

    BoardKind Kind() const { return kind_; }
    const std::string& Serial() const { return serial_; }

    // Bridge state after power-up or CP213x_Reset: all GPIOs inputs pulled
    // high, no chip-select channel active.
    void PowerUp();
    // Power is removed and restored (a replug): the bridge powers up, the ASICs
    // reload their registers, the FPGA its configuration; memories keep their content.
    void PowerCycle();
    Target Decode() const;
    Target LastTarget() const { return lastTarget_; }

    int SetChipSelect(uint8_t channel, uint8_t mode);
    int SetGpio(uint8_t pin, uint8_t mode, uint8_t level);
    int GetGpio(uint8_t pin, uint8_t* mode, uint8_t* level) const;
    void GetChipSelect(uint16_t* channelMask, uint16_t* pinMask) const;
    int SetControlByte(uint8_t channel, uint8_t value);
    int CsPin() const { return csPin_; }
    std::map<int, int> GpioLevels() const;

    // Clocks count bytes through the selected chip (out may be null: zeros;
    // in may be null: discarded).
    void Transfer(const uint8_t* out, uint8_t* in, uint32_t count, bool release);
    // Wire time of count bytes at the clock of the active channel.
    double WireTime(uint32_t count) const;

    // Models
    size_t AsicCount() const { return asics_.size(); }
    Juno5Asic* Asic(int index);
    const Juno5Asic* Asic(int index) const;
    SignalModel* Head(int index);
    InterfaceFpga* Fpga() { return fpga_.get(); }
    const InterfaceFpga* Fpga() const { return fpga_.get(); }
    SerialEeprom* ExtEeprom() { return ext_.get(); }
    const SerialEeprom* ExtEeprom() const { return ext_.get(); }
    SerialFlash& Flash() { return *flash_; }
    const SerialFlash& Flash() const { return *flash_; }
    ScaleMotion& Motion() { return motion_; }
    const ScaleMotion& Motion() const { return motion_; }
    bool AsicInReset() const { return gpio_[7] == 0; }

private:
    SpiDevice* DeviceFor(Target t);
    void AfterRoutingChange(const std::array<uint8_t, Pins>& oldLevels);

    BoardKind kind_;
    std::string serial_;
    const BenchClock& clock_;
    ScaleMotion motion_;
    std::vector<std::unique_ptr<SignalModel>> heads_;
    std::vector<double> headOffsets_;
    std::vector<std::unique_ptr<Juno5Asic>> asics_;
    std::unique_ptr<InterfaceFpga> fpga_;
    std::unique_ptr<SerialEeprom> ext_;
    std::unique_ptr<SerialFlash> flash_;
    std::unique_ptr<RefAdc> adc_;

    int csPin_ = -1;
    std::array<uint8_t, Pins> gpio_{};
    std::array<uint8_t, Pins> gpioMode_{};
    std::array<uint8_t, Pins> control_{};
    SpiDevice* asserted_ = nullptr;   // chip whose select line is held active
    Target lastTarget_ = Target::None;
    int lastAsic_ = 0;                // the ADC belongs to the head last addressed
};

} // namespace vbench

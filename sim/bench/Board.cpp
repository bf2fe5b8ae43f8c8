/*
 * Builds one bridge with its ASICs, FPGA, memories and reference ADC, and sends each SPI byte to
 * the chip the pins select. SetChipSelect and SetGpio change the pins, Decode turns them into a
 * target, DeviceFor finds its model, and Transfer exchanges the bytes. asserted_ carries the
 * selected chip from one transfer to the next, so a routing change checks it again. The models
 * follow the same clock and scale position, partly through callbacks into this object.
 */
#include "Board.h"

#include "LabelWriter.h"
#include "SegmentTable.h"
#include "cp213x_standin.h"

#include <algorithm>
#include <cmath>

namespace vbench {

namespace {

uint32_t LabelItem(const HeadSpec& head, const char* name, uint32_t fallback)
{
    auto it = head.label.find(name);
    return it != head.label.end() ? it->second : fallback;
}

// Output scaling of the absolute-interface board for its head: a TSXA
// (product type 4) counts its resolution per millimetre of travel over the
// whole scale, an RDXA (5) per grating line over one revolution.
InterfaceFpga::AbsoluteScale AbsoluteScaleOf(const HeadSpec& head)
{
    static const uint32_t Linear[] = {1000, 4000, 10000};
    static const uint32_t Rotary[] = {1024, 4096, 16384};
    const uint32_t interpolation = LabelItem(head, "Interpolation", 0);
    const uint32_t lines = LabelItem(head, "Strichzahl", 0);
    InterfaceFpga::AbsoluteScale scale;
    scale.linear = LabelItem(head, "ProductType", 4) != 5;
    scale.pulsesPerPitch = (scale.linear ? Linear : Rotary)[interpolation < 3 ? interpolation : 0];
    scale.pitchMm = scale.linear ? 1.0 : head.periodMm;
    // A linear scale is counted in pitches of 1 mm: 5000 lines of 0.02 mm give 100 pitches. A
    // rotary one has as many pitches as lines.
    scale.pitches = scale.linear ? static_cast<uint32_t>(std::lround(lines * head.periodMm)) : lines;
    return scale;
}

} // namespace

Board::Board(const BridgeSpec& spec, const BenchClock& clock, const ParameterMap& map)
    : kind_(spec.kind), serial_(spec.serial), clock_(clock), motion_(spec.speed)
{
    motion_.SetPosition(spec.position, clock.Now());
    // The seed depends on the serial alone, so a bridge gets the same seeds on each run; unsigned
    // overflow just wraps. Each head adds its index.
    unsigned seed = 17;
    for (char c : serial_)
        seed = seed * 31 + static_cast<unsigned char>(c);

    size_t asicCount = kind_ == BoardKind::DualHead ? 2 : 1;
    for (size_t i = 0; i < asicCount; ++i) {
        HeadSpec head = i < spec.heads.size() ? spec.heads[i] : HeadSpec{};
        auto signal = std::make_unique<SignalModel>(head.periodMm, head.toleranceMm, spec.refDistance,
                                                    seed + static_cast<unsigned>(i));
        signal->SetNoise(spec.noise);
        double offset = head.offsetMm;
        SignalModel* s = signal.get();
        heads_.push_back(std::move(signal));
        headOffsets_.push_back(offset);
        // The position callback captures this, so a Board must not move in memory after
        // construction. It reads the scale at the moment of the call, shifted by this head's
        // offset.
        auto asic = std::make_unique<Juno5Asic>(clock, map, *s, [this, offset] {
            return motion_.Position(clock_.Now()) + offset;
        });
        LabelWriter::Program(*asic, map, head);
        asic->CaptureNaturalValues();
        asic->Reload();
        asics_.push_back(std::move(asic));
    }

    const char* group = nullptr;
    switch (kind_) {
    case BoardKind::IncInterface: group = "FPGA_Params_NIVO"; break;
    case BoardKind::AbsInterface: group = "FPGA_Params_CARDO"; break;
    case BoardKind::DualHead: group = "FPGA_Params_DVX"; break;
    case BoardKind::IncHead: break;
    }
    // fpga_ and ext_ are created together or not at all; a plain incremental head has neither.
    if (group) {
        std::vector<std::pair<const SignalModel*, double>> onScale;
        for (size_t i = 0; i < heads_.size(); ++i)
            onScale.emplace_back(heads_[i].get(), headOffsets_[i]);
        fpga_ = std::make_unique<InterfaceFpga>(clock, map, group, motion_, onScale);
        if (kind_ == BoardKind::IncInterface && !asics_.empty())
            fpga_->SetInternalBase([this] { return asics_[0]->BaseCounts(); });
        ext_ = std::make_unique<SerialEeprom>(clock);
    }
    if (kind_ == BoardKind::AbsInterface && fpga_) {
        fpga_->SetAbsoluteScale(AbsoluteScaleOf(spec.heads.empty() ? HeadSpec{} : spec.heads[0]));
        // Commissioned: entry 0 holds the segment and quarter of the place
        // where the head stands.
        const int64_t size = fpga_->SegmentCounts();
        if (size > 0) {
            const int64_t counts = fpga_->PostScaleCounts(motion_.Position(clock_.Now()));
            // With 4096 counts per segment, 10000 counts / 1024 give 9, that is segment 2, quarter
            // 1. Positions below zero are stored as 0.
            const int64_t quarters = counts >= 0 ? counts / (size / 4) : 0; // 4 x segment + quarter
            SegmentTable::Store(*ext_, 0, static_cast<uint16_t>(quarters), 0);
        }
        fpga_->ConnectSegmentTable(ext_.get());
        const Juno5Asic* asic = asics_.empty() ? nullptr : asics_[0].get();
        fpga_->SetGainSource([asic]() -> uint32_t {
            if (!asic)
                return 0;
            const uint32_t sine = asic->RegisterField("KGVPRES").value_or(0);
            const uint32_t cosine = asic->RegisterField("KGVPREC").value_or(0);
            return sine > cosine ? sine : cosine;
        });
    }
    if (kind_ == BoardKind::DualHead && ext_) {
        // Factory state of the dual-head parameters: nothing stored (all named fields 0).
        for (const auto& entry : map.Group("EEPROM_Params_DVX")) {
            const FieldInfo& f = entry.second;
            if (!f.HasEeprom())
                continue;
            // A field may straddle bytes: slot 4 with bit offset 6 and 4 bits covers bits 38 to
            // 41, so bytes 4 and 5 are cleared.
            unsigned first = (f.eepromSlot * 8 + f.eepromBitOffset) / 8;
            unsigned last = (f.eepromSlot * 8 + f.eepromBitOffset + f.eepromBitLen - 1) / 8;
            for (unsigned b = first; b <= last && b < SerialEeprom::Size; ++b)
                ext_->SetByte(b, 0x00);
        }
        const FieldInfo* stref = map.Peek("EEPROM_Params_DVX", "STREF");
        if (spec.dvxStoredOffset && stref && stref->HasEeprom() && stref->eepromBitLen >= 16) {
            // Bit 15 is set in each stored word, so a stored 0 (0x8000) differs from the empty
            // state 0x0000. The low 15 bits hold two's complement, so -1 becomes 0xFFFF; the low
            // byte goes first.
            const uint16_t word = static_cast<uint16_t>(0x8000 | (*spec.dvxStoredOffset & 0x7FFF));
            ext_->SetByte(static_cast<unsigned>(stref->eepromSlot), static_cast<uint8_t>(word & 0xFF));
            ext_->SetByte(static_cast<unsigned>(stref->eepromSlot) + 1, static_cast<uint8_t>(word >> 8));
        }
        // The flange carries the head's line count; the FPGA loads its stored
        // offset from the external EEPROM when it powers up.
        const HeadSpec& first = spec.heads.empty() ? HeadSpec{} : spec.heads.front();
        const auto lines = first.label.find("Strichzahl");
        fpga_->SetPitchesPerTurn(lines != first.label.end() ? lines->second : 0);
        fpga_->SetHeadVariation(spec.dvxVariationUm);
        fpga_->SetFirmwareRevision(spec.dvxFirmware);
        fpga_->AttachConfigurationMemory(ext_.get());
        fpga_->PowerUp();
    }
    if (kind_ == BoardKind::DualHead && fpga_) {
        // The FPGA follows each head's gain registers (KGVPRECS_MAX).
        fpga_->SetHeadGains([this](unsigned head) -> uint32_t {
            if (head >= asics_.size())
                return 0;
            const Juno5Asic& asic = *asics_[head];
            return std::max(asic.RegisterField("KGVPRES").value_or(0), asic.RegisterField("KGVPREC").value_or(0));
        });
        fpga_->Update();
    }
    flash_ = std::make_unique<SerialFlash>(clock);
    if (kind_ != BoardKind::AbsInterface) {
        adc_ = std::make_unique<RefAdc>([this] {
            // The board has one ADC, and lastAsic_ tells which head it measures. The sample uses
            // default settings, not those in the ASIC's registers.
            int i = lastAsic_ < static_cast<int>(heads_.size()) ? lastAsic_ : 0;
            Signals s = heads_[i]->Sample(motion_.Position(clock_.Now()) + headOffsets_[i], SignalSettings{});
            return s.reference;
        });
    }
    PowerUp();
}

void Board::PowerUp()
{
    std::array<uint8_t, Pins> old = gpio_;
    if (asserted_)
        asserted_->Deselect();
    asserted_ = nullptr;
    csPin_ = -1;
    gpio_.fill(1);
    gpioMode_.fill(0);
    control_.fill(PowerUpControlByte);
    for (auto& a : asics_)
        a->SetReset(false);
    if (old[5] == 0 && fpga_)
        fpga_->PowerUp();
    else if (old[7] == 0 && kind_ == BoardKind::AbsInterface && fpga_)
        fpga_->ResetEncoder();
}

void Board::PowerCycle()
{
    PowerUp();
    for (auto& a : asics_)
        a->Reload();
    if (fpga_)
        fpga_->PowerUp();
}

// Only pin levels and the active channel count here, never the GPIO mode. After power-up no
// channel is active and the result is None.
Target Board::Decode() const
{
    bool g3 = gpio_[3], g5 = gpio_[5], g6 = gpio_[6], g8 = gpio_[8], g10 = gpio_[10];
    switch (kind_) {
    case BoardKind::IncHead:
        if (csPin_ == 0) return Target::RefAdc;
        if (csPin_ == 1) return Target::Flash;
        if (csPin_ == 2) return g3 ? Target::None : Target::Asic0; // no FPGA on a plain head
        return Target::None;
    case BoardKind::IncInterface:
        if (csPin_ == 0) return Target::RefAdc;
        if (csPin_ == 1) return g5 ? Target::None : Target::Flash;
        if (csPin_ == 2 && g5) return !g3 ? Target::Asic0 : (g10 ? Target::ExtEeprom : Target::Fpga);
        return Target::None;
    case BoardKind::AbsInterface:
        if (csPin_ == 1) return g5 ? Target::None : Target::Flash;
        if (csPin_ == 2 && g5) return !g3 ? Target::Asic0 : (g6 ? Target::ExtEeprom : Target::Fpga);
        return Target::None; // no reference ADC on this board
    case BoardKind::DualHead: {
        int mux = (g3 ? 1 : 0) | (g6 ? 2 : 0) | (g8 ? 4 : 0) | (g10 ? 8 : 0);
        if (csPin_ == 0) return mux == 0 ? Target::RefAdc : Target::None;
        if (csPin_ == 1) return Target::Flash;
        if (csPin_ == 2) {
            switch (mux) {
            case 0: return Target::Fpga;
            case 1: return Target::Asic0;
            case 2: return Target::Asic1;
            case 4: return Target::ExtEeprom;
            default: return Target::None;
            }
        }
        return Target::None;
    }
    }
    return Target::None;
}

SpiDevice* Board::DeviceFor(Target t)
{
    switch (t) {
    case Target::Asic0: return asics_.empty() ? nullptr : asics_[0].get();
    case Target::Asic1: return asics_.size() > 1 ? asics_[1].get() : nullptr;
    case Target::Fpga: return fpga_.get();
    case Target::ExtEeprom: return ext_.get();
    case Target::Flash: return flash_.get();
    case Target::RefAdc: return adc_.get();
    case Target::None: return nullptr;
    }
    return nullptr;
}

// The argument must hold the levels before the change, since the reset and configuration lines act
// on edges. Passing gpio_ itself, as SetChipSelect does, means no edge and leaves only the check
// of the held chip.
void Board::AfterRoutingChange(const std::array<uint8_t, Pins>& old)
{
    // The reset line and the FPGA configuration line act at once.
    if (old[7] != gpio_[7]) {
        for (auto& a : asics_)
            a->SetReset(gpio_[7] == 0);
        // On the absolute-interface board the line resets the whole encoder.
        if (kind_ == BoardKind::AbsInterface && fpga_) {
            if (gpio_[7] != 0)
                fpga_->ResetEncoder();
            else
                fpga_->HoldEncoder();
        }
    }
    if (fpga_ && old[5] == 0 && gpio_[5] != 0)
        fpga_->PowerUp(); // the FPGA loads its configuration again
    // A held select line that the multiplexers no longer route is released.
    if (asserted_ && DeviceFor(Decode()) != asserted_) {
        asserted_->Deselect();
        asserted_ = nullptr;
    }
}

int Board::SetChipSelect(uint8_t channel, uint8_t mode)
{
    if (channel >= Pins || mode > 2)
        return CP213X_INVALID_PARAMETER;
    // Switching off an idle channel or on an active one changes nothing. Modes 1 and 2 act alike,
    // and a newly chosen channel replaces the previous one.
    bool active = csPin_ == channel;
    if ((mode == 0) != active)
        return CP213X_ALREADY_DONE; // the setting is in force already
    csPin_ = mode == 0 ? -1 : channel;
    AfterRoutingChange(gpio_);
    return CP213X_SUCCESS;
}

int Board::SetGpio(uint8_t pin, uint8_t mode, uint8_t level)
{
    if (pin >= Pins || mode > 2)
        return CP213X_INVALID_PARAMETER;
    uint8_t newLevel = level ? 1 : 0;
    if (gpioMode_[pin] == mode && gpio_[pin] == newLevel)
        return CP213X_ALREADY_DONE; // the setting is in force already
    std::array<uint8_t, Pins> old = gpio_;
    gpioMode_[pin] = mode;
    gpio_[pin] = newLevel;
    AfterRoutingChange(old);
    return CP213X_SUCCESS;
}

int Board::GetGpio(uint8_t pin, uint8_t* mode, uint8_t* level) const
{
    if (pin >= Pins)
        return CP213X_INVALID_PARAMETER;
    if (mode)
        *mode = gpioMode_[pin];
    if (level)
        *level = gpio_[pin];
    return CP213X_SUCCESS;
}

void Board::GetChipSelect(uint16_t* channelMask, uint16_t* pinMask) const
{
    // Channel 2 gives 0x0004 and no channel gives 0; both masks are the same because channel n is
    // pin n.
    uint16_t m = csPin_ >= 0 ? static_cast<uint16_t>(1u << csPin_) : 0;
    if (channelMask)
        *channelMask = m;
    if (pinMask)
        *pinMask = m;
}

int Board::SetControlByte(uint8_t channel, uint8_t value)
{
    if (channel >= Pins)
        return CP213X_INVALID_PARAMETER;
    control_[channel] = value;
    return CP213X_SUCCESS;
}

std::map<int, int> Board::GpioLevels() const
{
    std::map<int, int> levels;
    for (int i = 3; i < Pins; ++i) // pins 0 to 2 serve as chip selects
        levels[i] = gpio_[i];
    return levels;
}

double Board::WireTime(uint32_t count) const
{
    // The low three bits divide 12 MHz by a power of two: the power-up code 5 gives 375 kHz, about
    // 21.3 microseconds per byte. Without an active channel, channel 0's setting is used.
    uint8_t code = control_[csPin_ >= 0 ? csPin_ : 0] & 0x07;
    double clock = 12e6 / static_cast<double>(1u << code);
    return count * 8.0 / clock;
}

void Board::Transfer(const uint8_t* out, uint8_t* in, uint32_t count, bool release)
{
    Target t = Decode();
    SpiDevice* dev = DeviceFor(t);
    // Other targets leave lastAsic_ alone, so an ADC read after talking to an ASIC still belongs
    // to that head.
    if (t == Target::Asic0)
        lastAsic_ = 0;
    else if (t == Target::Asic1)
        lastAsic_ = 1;
    // A chip held from the previous transfer is not selected again, so several transfers can form
    // one transaction. A different chip, or none, ends it.
    if (asserted_ != dev) {
        if (asserted_)
            asserted_->Deselect();
        asserted_ = dev;
        if (dev)
            dev->Select();
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t mosi = out ? out[i] : 0x00;
        uint8_t miso = dev ? dev->Exchange(mosi) : 0xFF; // nothing drives MISO: it floats high
        if (in)
            in[i] = miso;
    }
    if (release && asserted_) {
        asserted_->Deselect();
        asserted_ = nullptr;
    }
    lastTarget_ = t;
}

Juno5Asic* Board::Asic(int index)
{
    // An index out of range gives null; the Board keeps ownership.
    return index >= 0 && index < static_cast<int>(asics_.size()) ? asics_[index].get() : nullptr;
}

const Juno5Asic* Board::Asic(int index) const
{
    return index >= 0 && index < static_cast<int>(asics_.size()) ? asics_[index].get() : nullptr;
}

SignalModel* Board::Head(int index)
{
    return index >= 0 && index < static_cast<int>(heads_.size()) ? heads_[index].get() : nullptr;
}

} // namespace vbench

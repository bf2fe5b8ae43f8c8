/*
 * Simulates the ASIC on a two-byte serial bus, with a byte-wide register file backed by a
 * word-wide EEPROM. Exchange assembles frames and Process executes them, so a frame's answer goes
 * out during the following frame. Leaving reset runs Reload, which copies the EEPROM defaults into
 * the registers. Settings then expresses the registers as differences from the natural values
 * taken by CaptureNaturalValues, and the signal model turns those differences into amplitudes,
 * offsets and phase. UpdateFlags and SampleSinCos write the results back into registers, except
 * where SetRegister16 has pinned a byte.
 */
#include "Juno5Asic.h"

#include "FieldBits.h"

#include <algorithm>
#include <cmath>

namespace vbench {

namespace {

const char* const Group = "JUNO5_Params";

std::optional<FieldInfo> Lookup(const ParameterMap& map, const char* name)
{
    const FieldInfo* f = map.Find(Group, name);
    if (!f)
        return std::nullopt;
    return *f;
}

// Phase codes below 256 count backwards from 255 in the register; the
// EEPROM holds the code itself (the same mapping both ways).
double PhaseCode(double raw) { return raw < 256 ? 255 - raw : raw; }

// Matches by place, not by name, so a map entry under another name that shares register bits and
// EEPROM slot counts as the same field. An empty b matches nothing.
bool SameField(const FieldInfo& a, const std::optional<FieldInfo>& b)
{
    return b && a.registerAddress == b->registerAddress && a.registerOffset == b->registerOffset &&
           a.registerLen == b->registerLen && a.eepromSlot == b->eepromSlot;
}

} // namespace

Juno5Asic::Juno5Asic(const BenchClock& clock, const ParameterMap& map, SignalModel& signal,
                     std::function<double()> position)
    : clock_(clock), map_(map), signal_(signal), position_(std::move(position))
{
    eeprom_.fill(0);
    kgvpres_ = Lookup(map, "KGVPRES");
    kgvprec_ = Lookup(map, "KGVPREC");
    komps_ = Lookup(map, "KOMPS");
    kompc_ = Lookup(map, "KOMPC");
    kdtaphif_ = Lookup(map, "KDTAPHIF");
    factor_ = Lookup(map, "Factor");
    ketavini_ = Lookup(map, "KETAVINI");
    ovfias_ = Lookup(map, "OvFIAS");
    ovfiac_ = Lookup(map, "OvFIAC");
    ovfios_ = Lookup(map, "OvFIOS");
    ovfioc_ = Lookup(map, "OvFIOC");
    ovfiph_ = Lookup(map, "OvFIPH");
    // These fields may be absent from the map. One without a register becomes empty too, and
    // SetReg then skips it silently.
    auto optional = [&map](const char* name) -> std::optional<FieldInfo> {
        const FieldInfo* f = map.Peek(Group, name);
        if (!f || !f->HasRegister())
            return std::nullopt;
        return *f;
    };
    akOverflow_ = optional("AK OVFL");
    coreError_ = optional("Error");
    dco_ = optional("dCO");
    dso_ = optional("dSO");
    dca_ = optional("dCA");
    dsa_ = optional("dSA");
    dph_ = optional("dPH");
    cos_ = optional("Cos");
    sin_ = optional("Sin");
    tempIn_ = optional("InternalTemp");
    tempOut_ = optional("ExternalTemp");
    // Has to come last: Reload compares entries with kdtaphif_ and writes through the fields
    // looked up above. The EEPROM is still all zero here, so registers load 0, except the phase
    // register, where code 0 becomes 255.
    Reload();
}

void Juno5Asic::Select()
{
    midFrame_ = false;
}

void Juno5Asic::Deselect()
{
    midFrame_ = false; // half a frame is dropped
}

uint8_t Juno5Asic::Exchange(uint8_t mosi)
{
    if (reset_)
        return 0xFF; // output stays high-impedance, the line floats high
    if (!midFrame_) {
        firstByte_ = mosi;
        midFrame_ = true;
        // The command is not complete yet, so this byte can only belong to the previous frame's
        // answer. A read of an address therefore needs a second frame to fetch its value.
        return static_cast<uint8_t>(pending_ >> 8);
    }
    midFrame_ = false;
    uint8_t out = static_cast<uint8_t>(pending_ & 0xFF);
    Process(firstByte_, mosi);
    return out;
}

void Juno5Asic::Process(uint8_t command, uint8_t argument)
{
    switch (command) {
    case 0x80:
        writeAddress_ = argument;
        pending_ = 0;
        break;
    case 0xA0:
        // The write address does not advance, so a further 0xA0 frame without a new 0x80
        // overwrites the same byte.
        WriteByte(writeAddress_, argument);
        pending_ = 0;
        break;
    case 0xC0:
        // Only this command refreshes the live values. Continued reads through the pointer return
        // what was current at the last 0xC0, so a cosine read followed by 0xE0 yields the sine of
        // the same sample.
        UpdateFlags();
        // The mask covers the four bytes from SinCosAddress, cosine word then sine word. The map
        // may place the two elsewhere as well, hence the extra comparisons.
        if ((argument & 0xFC) == SinCosAddress || (cos_ && argument == cos_->registerAddress) ||
            (sin_ && argument == sin_->registerAddress))
            SampleSinCos();
        pending_ = Register16(argument);
        // The cast wraps the pointer at the end of the register space: after 0xFE it continues at
        // 0x00.
        pointer_ = static_cast<uint8_t>(argument + 2);
        break;
    case 0xE0:
    case 0x00:
        pending_ = Register16(pointer_);
        pointer_ = static_cast<uint8_t>(pointer_ + 2);
        break;
    default:
        pending_ = 0;
        break;
    }
}

// Bus writes ignore pins: a pinned byte changes here but stays protected from the model's own
// updates.
void Juno5Asic::WriteByte(uint8_t address, uint8_t value)
{
    if (address == ChipIdAddress || address == ChipIdAddress + 1)
        return;
    if ((address & 0xFC) == SinCosAddress)
        return; // live values
    reg_[address] = value;
    // The command acts on the address and data registers as they stand, so the master must fill
    // those before writing the command byte.
    if (address == EepromCommand)
        RunEepromCommand(value);
}

bool Juno5Asic::EepromBusy() const
{
    return staysBusy_ || clock_.Now() < busyUntil_;
}

void Juno5Asic::RunEepromCommand(uint8_t command)
{
    if (EepromBusy())
        return; // ignored while a write is in progress
    // The address is low byte first and wraps at the EEPROM size, so an address past the end
    // reaches a word from the beginning instead of failing.
    unsigned word = (static_cast<unsigned>(reg_[EepromAddress + 1]) << 8 | reg_[EepromAddress]) % EepromWords;
    switch (command) {
    case 2: { // read: the word appears in the data register
        uint16_t v = eeprom_[word];
        reg_[EepromData] = static_cast<uint8_t>(v & 0xFF);
        reg_[EepromData + 1] = static_cast<uint8_t>(v >> 8);
        break;
    }
    case 1: // write: programs the word as given
        eeprom_[word] = static_cast<uint16_t>(reg_[EepromData + 1] << 8 | reg_[EepromData]);
        // The array already holds the new word; only the busy state lasts. Until it ends, further
        // commands are dropped, reads included, and the data register keeps its old content.
        busyUntil_ = clock_.BusyEnd(WriteTime);
        break;
    case 4: // erase completes at once
        eeprom_[word] = ErasedWord;
        break;
    default:
        break;
    }
}

// Only the change from held to released reloads the registers. Calling this with false while
// already running just drops a half-received frame. The EEPROM and a running busy time are left
// untouched.
void Juno5Asic::SetReset(bool inReset)
{
    if (reset_ && !inReset)
        Reload();
    reset_ = inReset;
    midFrame_ = false;
}

void Juno5Asic::Reload()
{
    reg_.fill(0);
    pinned_.fill(false);
    reg_[ChipIdAddress] = static_cast<uint8_t>(ChipId & 0xFF);
    reg_[ChipIdAddress + 1] = static_cast<uint8_t>(ChipId >> 8);
    // Every parameter with a register and an EEPROM place loads its default.
    for (const auto& entry : map_.Group(Group)) {
        const FieldInfo& f = entry.second;
        if (f.HasRegister() && f.HasEeprom()) {
            uint32_t v = EepromField(f);
            // The phase register holds the mirrored code, so EEPROM code 10 is loaded as 245.
            if (SameField(f, kdtaphif_))
                v = static_cast<uint32_t>(PhaseCode(v));
            FieldBits::Set(reg_.data(), reg_.size(), f.registerAddress * 8 + f.registerOffset,
                           f.registerLen, v);
        }
    }
    // The automatic gain starts from its initial value.
    if (factor_ && ketavini_ && ketavini_->HasEeprom())
        SetReg(factor_, EepromField(*ketavini_));
    if (const FieldInfo* id = map_.Peek(Group, "ID/REVISION"))
        if (id->HasRegister())
            FieldBits::Set(reg_.data(), reg_.size(), id->registerAddress * 8 + id->registerOffset,
                           id->registerLen, Revision);
    // The parameter defaults and the revision may have landed on these bytes, so the chip id is
    // written after them.
    reg_[ChipIdAddress] = static_cast<uint8_t>(ChipId & 0xFF);
    reg_[ChipIdAddress + 1] = static_cast<uint8_t>(ChipId >> 8);
    pending_ = 0;
    pointer_ = 0;
    midFrame_ = false;
    // Taken from the EEPROM, not from a register, so a changed KBASE takes effect at the next
    // reload.
    baseCounts_ = 16384;
    if (const FieldInfo* kbase = map_.Peek(Group, "KBASE"))
        if (kbase->HasEeprom() && EepromField(*kbase) == 1)
            baseCounts_ = 10000;
    loop_ = Loop{};
    UpdateFlags();
}

uint16_t Juno5Asic::Register16(uint8_t address) const
{
    return static_cast<uint16_t>(reg_[static_cast<uint8_t>(address + 1)] << 8 | reg_[address]);
}

// Forces a value and pins both bytes, so that SetReg and Store16 leave them alone until Reload
// clears the pins.
void Juno5Asic::SetRegister16(uint8_t address, uint16_t value)
{
    reg_[address] = static_cast<uint8_t>(value & 0xFF);
    reg_[static_cast<uint8_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
    pinned_[address] = true;
    pinned_[static_cast<uint8_t>(address + 1)] = true;
}

void Juno5Asic::Store16(uint8_t address, uint16_t value)
{
    // One pinned byte protects the whole word, which avoids mixing a forced half with a live half.
    if (pinned_[address] || pinned_[static_cast<uint8_t>(address + 1)])
        return;
    reg_[address] = static_cast<uint8_t>(value & 0xFF);
    reg_[static_cast<uint8_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
}

// Converts the field's bit range to the bytes it touches. Address 10, offset 6 and length 11 span
// bits 86 to 96, which are bytes 10 to 12.
bool Juno5Asic::Pinned(const FieldInfo& f) const
{
    unsigned first = (f.registerAddress * 8 + f.registerOffset) / 8;
    unsigned last = (f.registerAddress * 8 + f.registerOffset + f.registerLen - 1) / 8;
    for (unsigned b = first; b <= last && b < pinned_.size(); ++b)
        if (pinned_[b])
            return true;
    return false;
}

uint32_t Juno5Asic::EepromField(const FieldInfo& f) const
{
    return FieldBits::Get(eeprom_.data(), eeprom_.size(), f.eepromSlot * 16 + f.eepromBitOffset,
                          f.eepromBitLen);
}

// Changes the EEPROM directly, without command or busy time. The registers keep their values until
// the next Reload.
bool Juno5Asic::SetEepromField(const FieldInfo& f, uint32_t value)
{
    if (!f.HasEeprom())
        return false;
    FieldBits::Set(eeprom_.data(), eeprom_.size(), f.eepromSlot * 16 + f.eepromBitOffset,
                   f.eepromBitLen, value);
    return true;
}

bool Juno5Asic::SetEepromField(const std::string& name, uint32_t value)
{
    const FieldInfo* f = map_.Find(Group, name);
    return f && SetEepromField(*f, value);
}

std::optional<uint32_t> Juno5Asic::EepromField(const std::string& name) const
{
    const FieldInfo* f = map_.Find(Group, name);
    if (!f || !f->HasEeprom())
        return std::nullopt;
    return EepromField(*f);
}

// Returns the register as last stored and does not refresh live values first.
std::optional<uint32_t> Juno5Asic::RegisterField(const std::string& name) const
{
    const FieldInfo* f = map_.Find(Group, name);
    if (!f || !f->HasRegister())
        return std::nullopt;
    return FieldBits::Get(reg_.data(), reg_.size(), f->registerAddress * 8 + f->registerOffset,
                          f->registerLen);
}

// Writes even over pinned bytes but sets no pin, so a field the model maintains is overwritten at
// its next update.
bool Juno5Asic::SetRegisterField(const std::string& name, uint32_t value)
{
    const FieldInfo* f = map_.Find(Group, name);
    if (!f || !f->HasRegister())
        return false;
    FieldBits::Set(reg_.data(), reg_.size(), f->registerAddress * 8 + f->registerOffset,
                   f->registerLen, value);
    return true;
}

// A missing field reads as 0, which looks like a real zero. Callers for whom that matters test
// HasRegister first.
double Juno5Asic::Reg(const std::optional<FieldInfo>& f) const
{
    if (!f || !f->HasRegister())
        return 0;
    return FieldBits::Get(reg_.data(), reg_.size(), f->registerAddress * 8 + f->registerOffset,
                          f->registerLen);
}

void Juno5Asic::SetReg(const std::optional<FieldInfo>& f, uint32_t value)
{
    if (!f || !f->HasRegister() || Pinned(*f))
        return;
    FieldBits::Set(reg_.data(), reg_.size(), f->registerAddress * 8 + f->registerOffset,
                   f->registerLen, value);
}

// Takes the present EEPROM contents as the reference at which Settings sees no deviation. Later
// EEPROM changes do not move it, so after a reload they act on the signal as differences.
void Juno5Asic::CaptureNaturalValues()
{
    auto ee = [this](const std::optional<FieldInfo>& f) {
        return f && f->HasEeprom() ? static_cast<double>(EepromField(*f)) : 0.0;
    };
    natural_.gainSin = ee(kgvpres_);
    natural_.gainCos = ee(kgvprec_);
    natural_.offsetSin = ee(komps_);
    natural_.offsetCos = ee(kompc_);
    natural_.phase = ee(kdtaphif_);
    natural_.etaInitial = ee(ketavini_);
}

double Juno5Asic::GainCorrection(double factor, double etaInitial)
{
    // Swaps the halves of the 8-bit range, so 128 to 255 sort below 0 to 127, as in a signed byte.
    auto rotate = [](double x) { return x < 128 ? x + 128 : x - 128; };
    // Two straight pieces meeting at 127: the lower half rises from 0 to 3, the upper more gently
    // from 3 to about 5.
    auto weight = [](double x) { return x <= 127 ? x / 127 * 3 : (x - 127) / 127 * 2 + 3; };
    // Equal inputs give 0. Factor 127 against an initial 0 rotates to 255 and 128, whose weights
    // differ by 2, giving 2 / 5 * 256 * 0.51 = 52.2 gain steps.
    return (weight(rotate(factor)) - weight(rotate(etaInitial))) / 5 * 256 * 0.51;
}

SignalSettings Juno5Asic::Settings() const
{
    // A feature whose registers the mapping lacks stays at its natural value.
    SignalSettings s;
    double eta = factor_ && ketavini_ ? GainCorrection(Reg(factor_), natural_.etaInitial) : 0;
    if (kgvpres_ && kgvpres_->HasRegister())
        s.gainSin = Reg(kgvpres_) - natural_.gainSin + eta;
    if (kgvprec_ && kgvprec_->HasRegister())
        s.gainCos = Reg(kgvprec_) - natural_.gainCos + eta;
    if (komps_ && komps_->HasRegister())
        s.offsetSin = Reg(komps_) - natural_.offsetSin;
    if (kompc_ && kompc_->HasRegister())
        s.offsetCos = Reg(kompc_) - natural_.offsetCos;
    // The natural phase is the EEPROM code, so the register is mirrored back before subtracting.
    if (kdtaphif_ && kdtaphif_->HasRegister())
        s.phase = PhaseCode(Reg(kdtaphif_)) - natural_.phase;
    return s;
}

void Juno5Asic::SetCompensation(bool on)
{
    // Switched on, the loop starts from the registers as they stand.
    if (on && !compensation_)
        loop_ = Loop{};
    compensation_ = on;
}

// Moves one register towards target by at most reach steps. With base 100, extra 16, target 5 and
// reach 2, a channel at 0 goes to 2 and the register to 118, then to 120. The unrounded value
// stays in the channel, so movements smaller than a step add up.
void Juno5Asic::Follow(const std::optional<FieldInfo>& f, LoopChannel& channel, double base, double extra,
                       double target, double reach, bool phase)
{
    if (!f || !f->HasRegister())
        return;
    // A register that differs from what the loop last left there was changed by someone else, so
    // the loop continues from that value.
    if (!channel.written || Reg(f) != *channel.written)
        channel.value = (phase ? PhaseCode(Reg(f)) : Reg(f)) - base;
    channel.value += std::clamp(target - channel.value, -reach, reach);
    const double top = std::ldexp(1.0, f->registerLen) - 1;
    const double code = std::clamp(std::round(base + extra + channel.value), 0.0, top);
    SetReg(f, static_cast<uint32_t>(phase ? PhaseCode(code) : code));
    // Read back rather than taken from code, because a pinned register refuses the write and would
    // otherwise look changed on the next call.
    channel.written = static_cast<uint32_t>(Reg(f));
}

void Juno5Asic::Compensate()
{
    // Both gains rise at once by what the fading signal lacks (and by what
    // the gain correction of Factor takes away), up to the end of their
    // registers. On top of that the loop works off the head's own errors,
    // as far as the scale has moved since the last step.
    const double fade = signal_.State(SignalSettings{}).fade;
    // A signal faded to half lacks one doubling of gain. With no signal left, the huge value
    // drives the gains to the end of their range.
    const double lacking = fade > 0 ? -std::log2(fade) * SignalModel::GainStepsPerDoubling : 1e6;
    const double eta = factor_ && ketavini_ ? GainCorrection(Reg(factor_), natural_.etaInitial) : 0;
    const double position = position_();
    // The first step after a restart has no earlier position and counts as no travel, so only the
    // fading part acts. At standstill the errors are not worked off either.
    const double travel = loop_.position ? std::fabs(position - *loop_.position) / signal_.PeriodMm() : 0;
    loop_.position = position;
    const double reach = LoopStepsPerPeriod * travel;

    const HeadError& e = signal_.Error();
    auto gainSteps = [](double factor) {
        return factor > 0 ? -std::log2(factor) * SignalModel::GainStepsPerDoubling : 0.0;
    };
    // Settings adds eta to both gains, so subtracting it from the base cancels it, leaving just
    // the fading part and the loop's correction.
    Follow(kgvpres_, loop_.gainSin, natural_.gainSin - eta, lacking, gainSteps(e.ampSin), reach, false);
    Follow(kgvprec_, loop_.gainCos, natural_.gainCos - eta, lacking, gainSteps(e.ampCos), reach, false);
    Follow(komps_, loop_.offsetSin, natural_.offsetSin, 0, -e.offSin / SignalModel::VoltsPerOffsetStep, reach, false);
    Follow(kompc_, loop_.offsetCos, natural_.offsetCos, 0, -e.offCos / SignalModel::VoltsPerOffsetStep, reach, false);
    Follow(kdtaphif_, loop_.phase, natural_.phase, 0, -e.phaseDeg / SignalModel::DegreesPerPhaseStep, reach, true);
}

void Juno5Asic::UpdateFlags()
{
    // Must precede Settings, so that the flags and deviations describe the signal after this
    // step's correction.
    if (compensation_)
        Compensate();
    SignalState st = signal_.State(Settings());
    SetReg(ovfias_, static_cast<uint32_t>(SignalModel::AmplitudeFlag(st.ampSin, st.offSin)));
    SetReg(ovfiac_, static_cast<uint32_t>(SignalModel::AmplitudeFlag(st.ampCos, st.offCos)));
    SetReg(ovfios_, static_cast<uint32_t>(SignalModel::OffsetFlag(st.offSin)));
    SetReg(ovfioc_, static_cast<uint32_t>(SignalModel::OffsetFlag(st.offCos)));
    SetReg(ovfiph_, static_cast<uint32_t>(SignalModel::PhaseFlag(st.phaseDeg)));

    // Deviations from the ideal signal as the ASIC measures them, 11-bit signed steps.
    auto signed11 = [](double steps) {
        // Rounds, limits to 1023 either way and keeps the low 11 bits as two's complement: -1
        // becomes 0x7FF and -1023 becomes 0x401.
        long v = std::lround(steps);
        v = v < -1023 ? -1023 : (v > 1023 ? 1023 : v);
        return static_cast<uint32_t>(v) & 0x7FF;
    };
    // Zero steps at nominal amplitude, one GainStepsPerDoubling more at twice that. A vanished
    // amplitude has no logarithm and reads as the lower limit.
    auto gainSteps = [](double amplitude) {
        return amplitude > 0 ? std::log2(amplitude / SignalModel::NominalAmplitude) * SignalModel::GainStepsPerDoubling
                             : -1023.0;
    };
    SetReg(dco_, signed11(st.offCos / SignalModel::VoltsPerOffsetStep));
    SetReg(dso_, signed11(st.offSin / SignalModel::VoltsPerOffsetStep));
    SetReg(dca_, signed11(gainSteps(st.ampCos)));
    SetReg(dsa_, signed11(gainSteps(st.ampSin)));
    SetReg(dph_, signed11(st.phaseDeg / SignalModel::DegreesPerPhaseStep));
    int ampFlag = std::max(SignalModel::AmplitudeFlag(st.ampSin, st.offSin),
                           SignalModel::AmplitudeFlag(st.ampCos, st.offCos));
    SetReg(akOverflow_, ampFlag == 1 ? 1u : 0u);
    // The highest excursion of either channel is its amplitude plus the size of its offset,
    // compared with the same limit at which SampleSinCos clips.
    double peak = std::max(st.ampSin + std::fabs(st.offSin), st.ampCos + std::fabs(st.offCos));
    SetReg(coreError_, peak / SignalModel::VoltsPerCount > 32767 ? 3u : 0u); // ADC saturation
    // Stored with 64 added, so temperatures down to -64 remain non-negative.
    SetReg(tempIn_, static_cast<uint32_t>(InternalTemperature + 64));
    SetReg(tempOut_, static_cast<uint32_t>(ExternalTemperature + 64));
}

void Juno5Asic::SampleSinCos()
{
    Signals s = signal_.Sample(position_(), Settings());
    auto counts = [](double volts) {
        double c = volts / SignalModel::VoltsPerCount;
        if (c > 32767)
            c = 32767; // the ADC clips
        if (c < -32768)
            c = -32768;
        // The cast truncates towards zero, so half a count is added away from zero first: -2.6
        // becomes -3.1 and then -3. The clipped limits still fit 16 bits after that.
        return static_cast<uint16_t>(static_cast<int16_t>(c < 0 ? c - 0.5 : c + 0.5));
    };
    // Both words come from one sample and thus belong to the same position. The mapped fields
    // receive the same counts below.
    Store16(SinCosAddress, counts(s.cosine));
    Store16(SinCosAddress + 2, counts(s.sine));
    SetReg(cos_, counts(s.cosine));
    SetReg(sin_, counts(s.sine));
}

} // namespace vbench

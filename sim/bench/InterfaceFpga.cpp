/*
 * Models the register file of an interface FPGA as seen over its serial bus, for three kinds of
 * board told apart by the parameter group name. Exchange takes bytes from the bus and Process
 * decodes command frames; a read by address first calls Update, which takes the scale position at
 * the current time and writes the derived fields into reg_. Put skips fields that are absent or
 * whose registers are pinned. Marks are found by comparing the position with lastPosition_ from
 * the previous update, and the freeze field stops updates altogether.
 */
#include "InterfaceFpga.h"

#include "FieldBits.h"
#include "SegmentTable.h"

#include <algorithm>
#include <cmath>

namespace vbench {

namespace {
const double AbsoluteOrigin = 1234.5; // mm of scale before the zero of the travel
const double Emitter2Lead = 0.5;      // pitches between the two emitters
const uint32_t Theta4Steps = 1u << 14; // interpolation steps per signal period
const uint32_t HysteresisSteps = 16;   // power-up hysteresis of the incremental path, in THETA4 steps

// Rounds towards minus infinity where plain division cuts towards zero: FloorDiv(-1, 4) is -1, not
// 0. Pitch and segment numbers need this to stay continuous below zero.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0))
        --q;
    return q;
}
} // namespace

// The group name picks which fields are looked up. The others stay empty, which Put takes as no
// write and Get as 0. PowerUp comes last because it writes through these fields and through
// headRegisters_.
InterfaceFpga::InterfaceFpga(const BenchClock& clock, const ParameterMap& map, std::string group,
                             const ScaleMotion& motion,
                             std::vector<std::pair<const SignalModel*, double>> heads)
    : clock_(clock), map_(map), group_(std::move(group)), motion_(motion), heads_(std::move(heads))
{
    freeze_ = Lookup("FreezeRegister");
    if (group_ == "FPGA_Params_NIVO") {
        posIntern_ = Lookup("POS_INTERN");
        posInterface_ = Lookup("POS_INTERFACE");
        posInternOff_ = Lookup("POS_INTERN_OFF");
        posInterfaceOff_ = Lookup("POS_INTERFACE_OFF");
        riEdge1_ = Lookup("POS_RIDIG_HIGH1");
        riEdge2_ = Lookup("POS_RIDIG_HIGH2");
        riCrossed_ = Lookup("RI_CROSSED");
        alarmBits_ = Lookup("INTERFACE_ALARM_BITS");
        riDistanceError_ = Lookup("RI_DISTANCE_ERROR");
        riMissingError_ = Lookup("RI_MISSING_ERROR");
        auto optional = [this](const char* name) -> std::optional<FieldInfo> {
            const FieldInfo* f = map_.Peek(group_, name);
            if (!f || !f->HasRegister())
                return std::nullopt;
            return *f;
        };
        linearRotary_ = optional("LinearRotaryBit");
        pulsePerRevH_ = optional("PulsePerRev_H");
        pulsePerRev_ = optional("PulsePerRev");
        pitchesPerRev_ = optional("PitchesPerRevolution");
    } else if (group_ == "FPGA_Params_CARDO") {
        pos1Pre_ = Lookup("POS1_PRESCALE");
        pos1Post_ = Lookup("POS1_POSTSCALE");
        pos2Pre_ = Lookup("POS2_PRESCALE");
        pos2Post_ = Lookup("POS2_POSTSCALE");
        statusIntern_ = Lookup("STATUS_INTERN");
        statusInterface_ = Lookup("STATUS_INTERFACE");
        initChain_ = Lookup("INIT_CHAIN");
        theta4_ = Lookup("THETA4");
        gainMax_ = Lookup("KGVPRECS_MAX");
        enable1_ = Lookup("EMITTER_ENABLE_EM1");
        enable2_ = Lookup("EMITTER_ENABLE_EM2");
        prc1_ = Lookup("PRC_CODE_EM1");
        prc2_ = Lookup("PRC_CODE_EM2");
        abs1_ = Lookup("ABS_POS_EM1");
        abs2_ = Lookup("ABS_POS_EM2");
        absolute_ = true;
    } else if (group_ == "FPGA_Params_DVX") {
        totalPos_ = Lookup("exc_total_pos");
        headDiff_ = Lookup("cumm_head_diff");
        riValid_ = Lookup("ri_valid");
        syncEn_ = Lookup("sync_en");
        statusIntern_ = Lookup("STATUS_INTERN");
        error_ = Lookup("ERROR");
        riDistance_ = Lookup("ri_abst");
        diffRi_ = Lookup("diff_ri");
        // Configuration the model can do without (a reduced mapping lacks it).
        inputConfig_ = Optional("INCFG");
        storedOffset_ = Optional("STREF");
        firmware_ = Optional("FW_Revision");
    }
    if (group_ == "FPGA_Params_DVX")
        headRegisters_ = std::make_unique<DualHeadRegisters>(
            map_, group_, heads_, [this](const FieldInfo& f, uint32_t value) { Put(f, value); });
    PowerUp();
}

std::optional<FieldInfo> InterfaceFpga::Lookup(const char* name) const
{
    const FieldInfo* f = map_.Find(group_, name);
    if (!f || !f->HasRegister())
        return std::nullopt;
    return *f;
}

std::optional<FieldInfo> InterfaceFpga::Optional(const char* name) const
{
    const FieldInfo* f = map_.Peek(group_, name);
    if (!f || !f->HasRegister())
        return std::nullopt;
    return *f;
}

void InterfaceFpga::PowerUp()
{
    // Pins must go before the fields below are written, since Put drops a write to a pinned
    // register.
    reg_.fill(0);
    pinned_.fill(false);
    mode_ = Mode::Frames;
    midFrame_ = false;
    pending_ = 0;
    frozen_ = false;
    referenced_ = false;
    markSeen_ = false;
    // Travel is measured from here, so marks passed before power-up do not count.
    lastPosition_ = motion_.Position(clock_.Now());
    synchronised_ = false;
    referenceCounts_ = 0;
    if (headRegisters_)
        headRegisters_->PowerUp(lastPosition_);
    // The scaling words have to be in place before Update, which reads some of them back for the
    // incremental interface.
    SetStatic();
    ResetEncoder();
    if (group_ == "FPGA_Params_DVX") {
        // The configuration of the dual head: both heads combined, and the
        // head offset stored in the external EEPROM.
        Put(inputConfig_, 3);
        loadedOffset_ = 0;
        const FieldInfo* f = map_.Peek("EEPROM_Params_DVX", "STREF");
        if (configuration_ && f && f->HasEeprom()) {
            // The field may begin at any bit of the first byte, so eight bytes are fetched and at
            // most 16 bits cut out of them. Without a configuration the offset stays 0, which
            // UpdateDualHead takes as none stored.
            uint8_t bytes[8];
            const unsigned first = static_cast<unsigned>(f->eepromSlot);
            for (unsigned i = 0; i < sizeof bytes; ++i)
                bytes[i] = configuration_->Byte(first + i);
            loadedOffset_ = static_cast<uint16_t>(
                FieldBits::Get(bytes, sizeof bytes, static_cast<unsigned>(f->eepromBitOffset),
                               static_cast<unsigned>(std::min(f->eepromBitLen, 16))));
        }
        Put(storedOffset_, loadedOffset_);
    }
    Update();
}

// The value is kept as well as written, because PowerUp clears the registers and SetStatic then
// restores it from firmwareRevision_ on boards without the absolute path.
void InterfaceFpga::SetFirmwareRevision(uint16_t revision)
{
    firmwareRevision_ = revision;
    if (const FieldInfo* f = map_.Peek(group_, "FW_Revision"))
        if (f->HasRegister())
            Put(*f, revision);
}

// One turn as a length of scale: 2048 pitches of 1 mm make 2048 mm. Without heads or a pitch count
// a metre stands for the turn, in line with the per-metre values in SetStatic.
double InterfaceFpga::TurnMm() const
{
    if (heads_.empty())
        return 1000.0;
    if (pitchesPerTurn_ == 0)
        return 1000.0;
    return pitchesPerTurn_ * heads_[0].first->PeriodMm();
}

double InterfaceFpga::DegreesInTurn(double position) const
{
    const double turn = TurnMm();
    // fmod keeps the sign of the position, so a negative rest is moved up by a turn: -250 mm in a
    // 1000 mm turn becomes 750 mm, or 270 degrees.
    double inTurn = std::fmod(position, turn);
    if (inTurn < 0)
        inTurn += turn;
    return inTurn / turn * 360.0;
}

double InterfaceFpga::HeadDifferenceMm(double degrees) const
{
    if (heads_.size() < 2)
        return 0;
    const double pi = 3.14159265358979323846;
    // Fixed distance of the heads plus one sine wave per turn, with micrometres turned into
    // millimetres: offsets of 0 and 0.1 mm and a variation of 6 give 0.106 mm at 90 degrees.
    return heads_[1].second - heads_[0].second + variationUm_ * 1e-3 * std::sin(degrees * pi / 180.0);
}

int32_t InterfaceFpga::FineCounts(double millimetres) const
{
    return static_cast<int32_t>(std::llround(millimetres / heads_[0].first->PeriodMm() * DualHeadCountsPerPitch));
}

// Inverse of FineCounts for the stored reference; there is none until UpdateDualHead has
// synchronised the heads.
std::optional<double> InterfaceFpga::ReferenceMm() const
{
    if (!synchronised_ || heads_.empty())
        return std::nullopt;
    return referenceCounts_ * heads_[0].first->PeriodMm() / DualHeadCountsPerPitch;
}

void InterfaceFpga::SetStatic()
{
    // Identification and scaling words of the firmware, where the mapping has them.
    if (heads_.empty())
        return;
    if (absolute_) {
        // A TSXA-L board: firmware revision 3 brought the segment table.
        const std::pair<const char*, uint32_t> words[] = {
            {"FW_Revision", 3},
            {"HW_Revision", 0x0002},
            {"LinearRotaryBit", scale_.linear ? 1u : 0u},
            {"PulsesPerPitch", scale_.pulsesPerPitch},
            {"PitchesPerRevolutionUnscaled", scale_.pitches},
            {"PitchesPerRevolutionScaled", scale_.pitches},
            {"CFG_HYST", HysteresisSteps},
            {"ANA_SWITCH", 0}, // the head's own Sin4/Cos4 on the analogue output
        };
        for (const auto& w : words)
            if (const FieldInfo* f = map_.Peek(group_, w.first))
                if (f->HasRegister())
                    Put(*f, w.second);
        // The absolute board stops here, as the per-metre values below would overwrite the pitch
        // words just taken from scale_.
        return;
    }
    const double period = heads_[0].first->PeriodMm();
    const uint32_t pitchesPerMetre = static_cast<uint32_t>(std::lround(1000.0 / period));
    // PulsePerRev is built as pitches times interpolation, so OutputCountsPerPeriod gets the same
    // NivoInterpolation from the rotary words as from the linear one.
    const std::pair<const char*, uint32_t> values[] = {
        {"FW_Revision", firmwareRevision_},
        {"HW_Revision", 0x0002},
        {"LinearRotaryBit", 1},
        {"PulsesPerPitch", CountsPerPeriod},
        // Incremental-interface board, linear: signal period in um and the
        // interpolation (interface counts per period); rotary: interface
        // counts and signal periods per revolution (a metre of scale here).
        {"PulsePerRev_L", static_cast<uint32_t>(std::lround(period * 1000.0))},
        {"PulsePerRev_H", NivoInterpolation},
        {"PulsePerRev", pitchesPerMetre * NivoInterpolation},
        {"PitchesPerRevolution", pitchesPerMetre},
        {"PitchesPerRevolutionUnscaled", pitchesPerMetre},
        {"PitchesPerRevolutionScaled", pitchesPerMetre},
        {"TOTAL_PITCHES", pitchesPerTurn_ ? pitchesPerTurn_ : pitchesPerMetre},
    };
    for (const auto& v : values)
        if (const FieldInfo* f = map_.Peek(group_, v.first))
            if (f->HasRegister())
                Put(*f, v.second);
}

void InterfaceFpga::Put(const std::optional<FieldInfo>& f, uint32_t value)
{
    if (!f)
        return;
    // One pinned register blocks the write of the whole field, so a wide value is never half
    // updated. Address 16, offset 8 and length 16 cover bits 264 to 279, hence registers 16 and
    // 17.
    unsigned first = (f->registerAddress * 16 + f->registerOffset) / 16;
    unsigned last = (f->registerAddress * 16 + f->registerOffset + f->registerLen - 1) / 16;
    for (unsigned r = first; r <= last && r < pinned_.size(); ++r)
        if (pinned_[r])
            return;
    FieldBits::Set(reg_.data(), reg_.size(), f->registerAddress * 16 + f->registerOffset,
                       f->registerLen, value);
}

uint32_t InterfaceFpga::Get(const std::optional<FieldInfo>& f) const
{
    return f ? FieldBits::Get(reg_.data(), reg_.size(), f->registerAddress * 16 + f->registerOffset,
                              f->registerLen)
             : 0;
}

std::optional<uint32_t> InterfaceFpga::Field(const std::string& name) const
{
    const FieldInfo* f = map_.Find(group_, name);
    if (!f || !f->HasRegister())
        return std::nullopt;
    return Get(*f);
}

// False means the group has no such register field. True does not promise a change, as Put leaves
// pinned registers alone.
bool InterfaceFpga::SetField(const std::string& name, uint32_t value)
{
    const FieldInfo* f = map_.Find(group_, name);
    if (!f || !f->HasRegister())
        return false;
    Put(*f, value);
    return true;
}

// Pins the register so that Put leaves the value alone; PowerUp removes the pin. Writes from the
// bus go to reg_ directly and still change it. address_ is moved because AfterWrite uses it to see
// which register was written.
void InterfaceFpga::SetRegister(uint8_t address, uint16_t value)
{
    reg_[address] = value;
    pinned_[address] = true;
    address_ = address;
    AfterWrite();
}

// A new scale changes the segment size, so the offsets taken at the last reset no longer fit and
// the encoder is reset before the fields are refreshed.
void InterfaceFpga::SetAbsoluteScale(const AbsoluteScale& scale)
{
    scale_ = scale;
    SetStatic();
    ResetEncoder();
    Update();
}

void InterfaceFpga::ConnectSegmentTable(const SerialEeprom* eeprom)
{
    segmentTable_ = eeprom;
    ResetEncoder();
    Update();
}

uint32_t InterfaceFpga::SegmentCounts() const
{
    return scale_.pulsesPerPitch << SegmentTable::PitchBits; // 32 bits, as the firmware computes it
}

// With a 1 mm pitch and 1000 pulses per pitch, position 0 gives 1234500. UpdateAbsolute adds the
// same origin for the emitter codes, and the two must agree.
int64_t InterfaceFpga::PostScaleCounts(double positionMm) const
{
    return static_cast<int64_t>(std::floor((positionMm + AbsoluteOrigin) / scale_.pitchMm * scale_.pulsesPerPitch));
}

// InitChain returns 0 while this is set, so the next update shows the emitters disabled and their
// codes as 0. ResetEncoder lifts it.
void InterfaceFpga::HoldEncoder()
{
    encoderHeld_ = true;
}

// Fixes the two offsets that UpdateAbsolute adds until the next reset. They are not recomputed as
// the scale moves, so the position runs on across a segment border.
void InterfaceFpga::ResetEncoder()
{
    errorHistory_ = 0;
    codeOffset_ = 0;
    segmentOffset_ = 0;
    segmentInvalid_ = false;
    encoderHeld_ = false;
    encoderStart_ = clock_.Now();
    if (!absolute_)
        return;
    const int64_t size = SegmentCounts();
    // Catches a pulse count of 0, or a product that wraps to 0 in 32 bits, before anything is
    // divided by size.
    if (size == 0)
        return;
    // The code tells the place inside a segment; entry 0 tells which segment.
    const int64_t counts = PostScaleCounts(motion_.Position(clock_.Now()));
    int64_t segment = counts / size;
    // Floors the segment number, so that code lies between 0 and size - 1 for negative counts too.
    if (counts % size != 0 && counts < 0)
        --segment;
    const int64_t code = counts - segment * size;
    const unsigned quarter = static_cast<unsigned>(code / (size / 4));
    std::optional<uint16_t> stored;
    if (segmentTable_)
        stored = SegmentTable::Value(*segmentTable_, 0);
    segmentInvalid_ = !stored;
    const int64_t taken = stored ? SegmentTable::SegmentAtReset(*stored, quarter) : 0;
    // With a size of 4096, counts of 10000 lie in segment 2 at code 1808, quarter 1. codeOffset_
    // becomes -8192 and the unscaled position reads 1808. If the table gives segment 5,
    // segmentOffset_ is 12288 and the scaled position reads 22288. Without a valid entry both
    // offsets are equal.
    codeOffset_ = -segment * size;
    segmentOffset_ = (taken - segment) * size;
}

const std::array<unsigned, 11>& InterfaceFpga::ChainSteps()
{
    // Incremental path first (bit 6 has no name of its own), then the absolute one.
    static const std::array<unsigned, 11> steps = {1, 0, 2, 3, 4, 5, 6, 8, 7, 9, 10};
    return steps;
}

// Sets one bit for each step finished since the reset: 0x007 after three steps, 0x17F after eight
// because bit 8 comes before bit 7, and 0x7FF at the end.
uint32_t InterfaceFpga::InitChain() const
{
    if (encoderHeld_)
        return 0;
    const double step = ChainStepTime * clock_.Scale();
    size_t done = ChainSteps().size();
    // A clock scale of 0 finishes the chain at once. The elapsed steps are compared as a double,
    // so a very long time is not converted to an index.
    if (step > 0) {
        const double elapsed = (clock_.Now() - encoderStart_) / step;
        if (elapsed < static_cast<double>(done))
            done = elapsed > 0 ? static_cast<size_t>(elapsed) : 0;
    }
    uint32_t bits = 0;
    for (size_t i = 0; i < done; ++i)
        bits |= 1u << ChainSteps()[i];
    return bits;
}

// The table is filled once, at the first call, and begins 1, 2, 4. Pitches beyond its end wrap
// round to the start.
uint16_t InterfaceFpga::PrcCode(uint32_t pitch)
{
    // A maximal-length sequence of x^15 + x^14 + 1 with the all-zero word
    // put in after 0x4000: each 15-bit window of the track occurs once.
    static const std::vector<uint16_t> codes = [] {
        std::vector<uint16_t> c(1u << SegmentTable::PitchBits);
        uint16_t word = 1;
        for (auto& code : c) {
            code = word;
            // The shift alone would lead from 0x4000 back to 1, so the zero word is slipped in
            // between. From 0 the shift would never get away, hence the explicit 1.
            if (word == 0x4000)
                word = 0;
            else if (word == 0)
                word = 1;
            else
                word = static_cast<uint16_t>(((word << 1) | (((word >> 14) ^ (word >> 13)) & 1)) & 0x7FFF);
        }
        return c;
    }();
    return codes[pitch % codes.size()];
}

// Replaces the bits raised before in that word, so 0 withdraws them; low bits of STATUS_INTERN
// still stay in the history until the next encoder reset. False means the board is not absolute or
// the word is not one of the two.
bool InterfaceFpga::RaiseAlarms(const std::string& word, uint16_t bits)
{
    if (!absolute_)
        return false;
    if (word == "STATUS_INTERFACE")
        raisedInterface_ = bits;
    else if (word == "STATUS_INTERN")
        raisedIntern_ = bits;
    else
        return false;
    Update();
    return true;
}

void InterfaceFpga::UpdateAbsolute(double p, bool faded)
{
    auto u = [](int64_t v) { return static_cast<uint32_t>(v); };
    // Position 1 in PulsesPerPitch counts per pitch, position 2 in whole
    // pitches. Before scaling the segment is the one the code read at the
    // reset; after it, the one entry 0 of the segment table gave. The
    // board's unscaled and scaled pitch counts are equal (no rescaling).
    const int64_t raw = PostScaleCounts(p);
    const int64_t pre = raw + codeOffset_;
    const int64_t post = raw + segmentOffset_;
    const int64_t perPitch = scale_.pulsesPerPitch;
    Put(pos1Pre_, u(pre));
    Put(pos1Post_, u(post));
    // Floored, so the pitch number goes from 0 to -1 just below zero. With no pulses per pitch it
    // is 0 instead of a division by zero.
    Put(pos2Pre_, u(perPitch ? FloorDiv(pre, perPitch) : 0));
    Put(pos2Post_, u(perPitch ? FloorDiv(post, perPitch) : 0));

    // Interface alarms: bit 0 signal faded, as the control sees it.
    Put(statusInterface_, (faded ? 1u : 0u) | raisedInterface_);
    // Bit 0: signal faded, bit 1: no valid segment entry at the last
    // reset; the high byte keeps every bit 0-7 seen since the reset.
    const uint32_t now = (faded ? 1u : 0u) | (segmentInvalid_ ? 2u : 0u) | (raisedIntern_ & 0xFFu);
    errorHistory_ |= now;
    // A signal fading right now gives 0x0101, and 0x0100 once it is back. Raised high-byte bits
    // are shown but do not enter the history.
    Put(statusIntern_, now | (errorHistory_ & 0xFF) << 8 | (raisedIntern_ & 0xFF00u));

    const uint32_t chain = InitChain();
    Put(initChain_, chain);
    // Each stage of the chain opens what depends on it: the enables follow EmitterSelected, the
    // PRC words PrcRead and the positions Decoded. Until then they read 0.
    const uint32_t enabled = chain & EmitterSelected ? 1u : 0u;
    Put(enable1_, enabled);
    Put(enable2_, enabled);
    // The code of the pitch each emitter sees; emitter 2 half a pitch ahead.
    const double pitch = (p + AbsoluteOrigin) / scale_.pitchMm;
    const int64_t segmentPitches = int64_t(1) << SegmentTable::PitchBits;
    const std::pair<std::optional<FieldInfo>*, std::optional<FieldInfo>*> emitters[] = {{&prc1_, &abs1_},
                                                                                        {&prc2_, &abs2_}};
    for (int e = 0; e < 2; ++e) {
        // At pitch 7.6 emitter 1 sees 7 and emitter 2, at 8.1, sees 8. The code is the pitch
        // number within its segment and is not negative even left of the origin.
        const int64_t at = static_cast<int64_t>(std::floor(pitch + e * Emitter2Lead));
        const uint32_t code = static_cast<uint32_t>(at - FloorDiv(at, segmentPitches) * segmentPitches);
        Put(*emitters[e].first, chain & PrcRead ? PrcCode(code) : 0u);
        Put(*emitters[e].second, chain & Decoded ? code : 0u);
    }

    // Interpolated angle of the head in its signal period; the two bits
    // above it count periods.
    if (!heads_.empty()) {
        const double periods = (p + heads_[0].second) / heads_[0].first->PeriodMm();
        const double whole = std::floor(periods);
        uint32_t angle = static_cast<uint32_t>((periods - whole) * Theta4Steps);
        // For a tiny negative position the difference can round to 1.0, and an angle of 16384
        // would spill into the period bits.
        if (angle >= Theta4Steps)
            angle = Theta4Steps - 1;
        // 5.25 periods give an angle of 4096 and period bits of 1, together 20480.
        Put(theta4_, angle | (static_cast<uint32_t>(static_cast<int64_t>(whole) & 3) << 14));
    }
    Put(gainMax_, gain_ ? gain_() : 0u);
}

int32_t InterfaceFpga::Counts(double positionMm, unsigned head) const
{
    if (head >= heads_.size())
        return 0;
    const SignalModel* h = heads_[head].first;
    double p = positionMm + heads_[head].second;
    return static_cast<int32_t>(std::llround(std::floor(p / h->PeriodMm() * CountsPerPeriod)));
}

// While frozen nothing is touched, lastPosition_ included, so the travel made meanwhile counts as
// one step at the first update after the freeze.
void InterfaceFpga::Update()
{
    if (frozen_ || heads_.empty())
        return;
    double p = motion_.Position(clock_.Now());
    if (group_ == "FPGA_Params_NIVO") {
        UpdateIncInterface(lastPosition_, p);
        lastPosition_ = p;
        return;
    }
    const SignalModel* h = heads_[0].first;
    double d = h->RefDistanceMm();
    // A reference mark passed since the last update?
    bool crossed = false;
    double mark = 0;
    if (p > lastPosition_) {
        // Takes the last mark in the direction of travel. One at the end position counts and one
        // at the start does not, so stopping on a mark reports it once.
        mark = d * std::floor(p / d);
        crossed = mark > lastPosition_;
    } else if (p < lastPosition_) {
        mark = d * std::ceil(p / d);
        crossed = mark < lastPosition_;
    }
    lastPosition_ = p;
    bool faded = false;
    for (const auto& head : heads_) {
        SignalState st = head.first->State(SignalSettings{});
        // One faded head is enough to set the flag for the whole board.
        if (SignalModel::AmplitudeFlag(st.ampSin, 0) == 3)
            faded = true;
    }
    if (crossed)
        Put(riValid_, 1);

    // Without the absolute path only bit 0 of the status word is driven; the other bits are read
    // back and kept.
    if (absolute_)
        UpdateAbsolute(p, faded);
    else
        Put(statusIntern_, (Get(statusIntern_) & ~1u) | (faded ? 1u : 0u));

    if (heads_.size() > 1)
        UpdateDualHead(p, crossed, mark);
    // Error latch of the dual head: set while a signal fades, cleared by writing 1.
    if (faded)
        Put(error_, Get(error_) | 1u);
    if (headRegisters_)
        headRegisters_->Update(p);
}

void InterfaceFpga::SetHeadGains(DualHeadRegisters::GainSource gain)
{
    if (headRegisters_)
        headRegisters_->SetGainSource(std::move(gain));
}

// Reads the registers at each update, so a changed configuration takes effect without a restart.
// The rotary form divides: 2000000 pulses over 1000 pitches give 2000. A mapping without
// LinearRotaryBit counts as linear, and a zero in a needed word falls back to NivoInterpolation.
double InterfaceFpga::OutputCountsPerPeriod() const
{
    if (!linearRotary_ || (Get(linearRotary_) & 0xFF) != 0) {
        uint32_t interpolation = Get(pulsePerRevH_);
        return interpolation ? interpolation : NivoInterpolation;
    }
    uint32_t pulses = Get(pulsePerRev_), pitches = Get(pitchesPerRev_);
    return pulses && pitches ? static_cast<double>(pulses) / pitches : NivoInterpolation;
}

void InterfaceFpga::UpdateIncInterface(double from, double to)
{
    const SignalModel* h = heads_[0].first;
    const double period = h->PeriodMm();
    const double d = h->RefDistanceMm();
    const double base = internalBase_ ? internalBase_() : DefaultBase;
    const double output = OutputCountsPerPeriod();
    // The internal counter runs at the ASIC's interpolation, the interface
    // counter at the output's.
    auto count = [period](double mm, double perPeriod) {
        return static_cast<uint32_t>(static_cast<int64_t>(std::floor(mm / period * perPeriod)));
    };

    // Reference marks passed since the last update, and the last of them.
    int64_t passed = 0;
    double mark = 0;
    if (to > from) {
        // With marks every 10 mm, 9 to 21 passes two, the last at 20; 21 back to 9 also passes
        // two, the last at 10.
        passed = static_cast<int64_t>(std::floor(to / d) - std::floor(from / d));
        mark = d * std::floor(to / d);
    } else if (to < from) {
        passed = static_cast<int64_t>(std::ceil(from / d) - std::ceil(to / d));
        mark = d * std::ceil(to / d);
    }
    if (passed > 0) {
        const double halfWidth = h->ReferenceHalfWidth(RefThreshold);
        if (halfWidth < 0) {
            Put(riMissingError_, 1); // a mark went by too weak to be seen
        } else {
            // A single mark away from the last one seen: one was missed between.
            const double distance = std::fabs(mark - lastMark_);
            // With marks every 10 mm, 10 followed by 30 is a distance error and 10 followed by 20
            // is not. Distance 0 is the same mark met again after turning round. A step over
            // several marks is not judged.
            if (passed == 1 && markSeen_ && distance > 1e-6 && std::fabs(distance - d) > 1e-6)
                Put(riDistanceError_, 1);
            markSeen_ = true;
            lastMark_ = mark;
            referenced_ = true;
            // Edges in the order the head met them.
            const double sign = to > from ? 1.0 : -1.0;
            // Moving up, the first edge lies below the mark; moving down, it lies above.
            Put(riEdge1_, count(mark - sign * halfWidth, base));
            Put(riEdge2_, count(mark + sign * halfWidth, base));
            Put(posInternOff_, count(mark, base));
            Put(posInterfaceOff_, count(mark, output));
            Put(riCrossed_, 1);
        }
    }
    Put(posIntern_, count(to, base));
    // Counted from the last mark once one was seen.
    const uint32_t interfaceCounts = count(to, output);
    // The offset is read back from its register, so a pinned one applies here too. At 2000 counts
    // per 1 mm period and a mark at 10 mm, 10.5 mm reads 1000. Before the mark the subtraction
    // wraps to the 32-bit two's complement.
    Put(posInterface_, referenced_ ? interfaceCounts - Get(posInterfaceOff_) : interfaceCounts);

    SignalState st = h->State(SignalSettings{});
    const bool faded = SignalModel::AmplitudeFlag(st.ampSin, 0) == 3;
    Put(alarmBits_, (Get(alarmBits_) & ~1u) | (faded ? 1u : 0u));
}

void InterfaceFpga::UpdateDualHead(double position, bool crossed, double mark)
{
    const double degrees = DegreesInTurn(position);
    // Position within the flange turn.
    const double fine = std::floor(degrees / 360.0 * TurnMm() / heads_[0].first->PeriodMm() * DualHeadCountsPerPitch);
    Put(totalPos_, static_cast<uint32_t>(fine));
    auto word = [](int32_t v) { return static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(v))); };
    const int32_t difference = FineCounts(HeadDifferenceMm(degrees));
    const uint32_t configuration = inputConfig_ ? Get(inputConfig_) : 3;
    if (configuration != 3) {
        synchronised_ = false; // permanent single head: the heads are never combined
        Put(syncEn_, 0);
    }
    if (crossed) {
        Put(diffRi_, word(difference)); // head difference at the last reference mark
        Put(riDistance_, word(FineCounts(HeadDifferenceMm(DegreesInTurn(mark)))));
        // Only the first mark after power-up, or after single-head operation has ended, sets the
        // reference; later marks refresh just the two fields above.
        if (!synchronised_ && configuration == 3) {
            // The first mark after power-up synchronises the heads: against the
            // stored offset where the firmware knows one, else against this mark.
            synchronised_ = true;
            referenceCounts_ = difference;
            const uint32_t firmware = firmware_ ? Get(firmware_) & 0xFFFF : firmwareRevision_;
            if ((loadedOffset_ & 0x8000) && firmware > 6) {
                // Bit 15 says that an offset is stored, and bits 0 to 14 hold it in two's
                // complement: 0x8005 is 5 and 0xFFFE is -2.
                int32_t stored = loadedOffset_ & 0x7FFF;
                if (stored & 0x4000)
                    stored -= 0x8000;
                referenceCounts_ = stored;
            }
            Put(syncEn_, 1);
        }
    }
    // Stays 0 until the heads are synchronised and then shows the change against the reference.
    Put(headDiff_, synchronised_ ? word(difference - referenceCounts_) : 0);
}

// Drops a half-sent frame or an unfinished burst but keeps pending_, so the answer to the last
// frame is still there when the bus is selected again.
void InterfaceFpga::Select()
{
    mode_ = Mode::Frames;
    midFrame_ = false;
}

void InterfaceFpga::Deselect()
{
    mode_ = Mode::Frames;
    midFrame_ = false;
}

// Frames are two bytes, and what goes out during one answers the frame before: after 0xC0 0x12 the
// next frame returns register 0x12, high byte first. Burst data follows its command directly.
uint8_t InterfaceFpga::Exchange(uint8_t mosi)
{
    if (mode_ == Mode::BurstRead) {
        unsigned i = burstIndex_++;
        // The cast lets the address wrap from 255 to 0. An odd byte count ends after a high byte.
        uint16_t v = reg_[static_cast<uint8_t>(address_ + i / 2)];
        if (--burstLeft_ == 0)
            mode_ = Mode::Frames;
        return static_cast<uint8_t>(i % 2 == 0 ? v >> 8 : v & 0xFF);
    }
    if (mode_ == Mode::BurstWrite) {
        unsigned i = burstIndex_++;
        uint8_t a = static_cast<uint8_t>(address_ + i / 2);
        // Bytes are merged as they arrive, but AfterWrite waits for the last one, so a freeze
        // takes effect with the whole block in place.
        if (i % 2 == 0)
            reg_[a] = static_cast<uint16_t>((reg_[a] & 0x00FF) | (mosi << 8));
        else
            reg_[a] = static_cast<uint16_t>((reg_[a] & 0xFF00) | mosi);
        if (--burstLeft_ == 0) {
            mode_ = Mode::Frames;
            AfterWrite();
        }
        return 0xFF;
    }
    if (!midFrame_) {
        firstByte_ = mosi;
        midFrame_ = true;
        return static_cast<uint8_t>(pending_ >> 8);
    }
    midFrame_ = false;
    uint8_t out = static_cast<uint8_t>(pending_ & 0xFF);
    Process(firstByte_, mosi);
    return out;
}

// For bursts the low three command bits and the argument form an 11-bit byte count: 0x41 0x02 asks
// for 258 bytes. Other commands ignore those three bits.
void InterfaceFpga::Process(uint8_t command, uint8_t argument)
{
    unsigned length = (static_cast<unsigned>(command & 0x07) << 8) | argument;
    switch (command & 0xF8) {
    case 0x80:
        address_ = argument;
        pending_ = 0;
        return;
    case 0xA0:
        // This command carries one byte, so the high byte keeps its value; a burst write reaches
        // both.
        reg_[address_] = static_cast<uint16_t>((reg_[address_] & 0xFF00) | argument);
        pending_ = 0;
        AfterWrite();
        return;
    case 0xC0:
        // Refreshes before the first word only. Commands 0x00 and 0xE0 go on from pointer_ without
        // an update, so the further words of a wide value belong to the same moment.
        Update();
        pending_ = reg_[argument];
        pointer_ = static_cast<uint8_t>(argument + 1);
        return;
    case 0x40:
        Update();
        pending_ = 0;
        // A count of 0 must not start a burst, as Exchange counts down before it compares with 0.
        if (length) {
            mode_ = Mode::BurstRead;
            burstLeft_ = length;
            burstIndex_ = 0;
        }
        return;
    case 0x60:
        pending_ = 0;
        if (length) {
            mode_ = Mode::BurstWrite;
            burstLeft_ = length;
            burstIndex_ = 0;
        }
        return;
    case 0x00:
    case 0xE0:
        pending_ = reg_[pointer_];
        pointer_ = static_cast<uint8_t>(pointer_ + 1);
        return;
    default:
        pending_ = 0;
        return;
    }
}

void InterfaceFpga::AfterWrite()
{
    // Writing a 1 to bit 0 clears the latch; the next update sets it again if a signal is still
    // faded.
    if (error_ && address_ == error_->registerAddress && (reg_[address_] & 1)) {
        Put(error_, 0); // acknowledged
    }
    if (!freeze_)
        return;
    bool freeze = Get(freeze_) != 0;
    // The update has to run before frozen_ is set, because Update does nothing afterwards. Writing
    // the freeze again keeps the first snapshot.
    if (freeze && !frozen_)
        Update(); // latch the values of this instant
    frozen_ = freeze;
}

} // namespace vbench

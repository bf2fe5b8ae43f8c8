#include "InterfaceFpga.h"

#include "FieldBits.h"
#include "SegmentTable.h"

#include <cmath>

namespace vbench {

namespace {
const double AbsoluteOrigin = 1234.5; // mm of scale before the zero of the travel
}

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

void InterfaceFpga::PowerUp()
{
    reg_.fill(0);
    pinned_.fill(false);
    mode_ = Mode::Frames;
    midFrame_ = false;
    pending_ = 0;
    frozen_ = false;
    referenced_ = false;
    markSeen_ = false;
    lastPosition_ = motion_.Position(clock_.Now());
    Put(syncEn_, 1);
    if (headRegisters_)
        headRegisters_->PowerUp(lastPosition_);
    SetStatic();
    ResetEncoder();
    Update();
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
        };
        for (const auto& w : words)
            if (const FieldInfo* f = map_.Peek(group_, w.first))
                if (f->HasRegister())
                    Put(*f, w.second);
        return;
    }
    const double period = heads_[0].first->PeriodMm();
    const uint32_t pitchesPerMetre = static_cast<uint32_t>(std::lround(1000.0 / period));
    const std::pair<const char*, uint32_t> values[] = {
        {"FW_Revision", 0x0213},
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
        {"TOTAL_PITCHES", pitchesPerMetre},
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

bool InterfaceFpga::SetField(const std::string& name, uint32_t value)
{
    const FieldInfo* f = map_.Find(group_, name);
    if (!f || !f->HasRegister())
        return false;
    Put(*f, value);
    return true;
}

void InterfaceFpga::SetRegister(uint8_t address, uint16_t value)
{
    reg_[address] = value;
    pinned_[address] = true;
    address_ = address;
    AfterWrite();
}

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

int64_t InterfaceFpga::PostScaleCounts(double positionMm) const
{
    return static_cast<int64_t>(std::floor((positionMm + AbsoluteOrigin) / scale_.pitchMm * scale_.pulsesPerPitch));
}

void InterfaceFpga::ResetEncoder()
{
    errorHistory_ = 0;
    segmentOffset_ = 0;
    segmentInvalid_ = false;
    if (!absolute_)
        return;
    const int64_t size = SegmentCounts();
    if (size == 0)
        return;
    // The code tells the place inside a segment; entry 0 tells which segment.
    const int64_t counts = PostScaleCounts(motion_.Position(clock_.Now()));
    int64_t segment = counts / size;
    if (counts % size != 0 && counts < 0)
        --segment;
    const int64_t code = counts - segment * size;
    const unsigned quarter = static_cast<unsigned>(code / (size / 4));
    std::optional<uint16_t> stored;
    if (segmentTable_)
        stored = SegmentTable::Value(*segmentTable_, 0);
    segmentInvalid_ = !stored;
    const int64_t taken = stored ? SegmentTable::SegmentAtReset(*stored, quarter) : 0;
    segmentOffset_ = (taken - segment) * size;
}

int32_t InterfaceFpga::Counts(double positionMm, unsigned head) const
{
    if (head >= heads_.size())
        return 0;
    const SignalModel* h = heads_[head].first;
    double p = positionMm + heads_[head].second;
    return static_cast<int32_t>(std::llround(std::floor(p / h->PeriodMm() * CountsPerPeriod)));
}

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
        if (SignalModel::AmplitudeFlag(st.ampSin, 0) == 3)
            faded = true;
    }
    auto u = [](int64_t v) { return static_cast<uint32_t>(v); };
    int32_t counts = Counts(p);

    if (crossed)
        Put(riValid_, 1);

    int32_t absolute = Counts(p + AbsoluteOrigin);
    Put(pos1Pre_, u(absolute));
    Put(pos2Pre_, u(absolute));
    Put(pos2Post_, u(absolute));
    if (absolute_) {
        // Bit 0: signal faded, bit 1: no valid segment entry at the last
        // reset; the high byte keeps every bit seen since the reset.
        Put(pos1Post_, u(PostScaleCounts(p) + segmentOffset_));
        const uint32_t now = (faded ? 1u : 0u) | (segmentInvalid_ ? 2u : 0u);
        errorHistory_ |= now;
        Put(statusIntern_, now | (errorHistory_ & 0xFF) << 8);
    } else {
        Put(pos1Post_, u(absolute));
        Put(statusIntern_, (Get(statusIntern_) & ~1u) | (faded ? 1u : 0u));
    }

    Put(totalPos_, u(counts));
    if (heads_.size() > 1) {
        uint16_t diff = static_cast<uint16_t>(static_cast<int16_t>(Counts(p, 1) - counts));
        Put(headDiff_, diff);
        if (crossed) {
            Put(diffRi_, diff); // head difference at the last reference mark
            Put(riDistance_, static_cast<uint16_t>(static_cast<int16_t>(Counts(mark, 1) - Counts(mark))));
        }
    }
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
            if (passed == 1 && markSeen_ && distance > 1e-6 && std::fabs(distance - d) > 1e-6)
                Put(riDistanceError_, 1);
            markSeen_ = true;
            lastMark_ = mark;
            referenced_ = true;
            // Edges in the order the head met them.
            const double sign = to > from ? 1.0 : -1.0;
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
    Put(posInterface_, referenced_ ? interfaceCounts - Get(posInterfaceOff_) : interfaceCounts);

    SignalState st = h->State(SignalSettings{});
    const bool faded = SignalModel::AmplitudeFlag(st.ampSin, 0) == 3;
    Put(alarmBits_, (Get(alarmBits_) & ~1u) | (faded ? 1u : 0u));
}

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

uint8_t InterfaceFpga::Exchange(uint8_t mosi)
{
    if (mode_ == Mode::BurstRead) {
        unsigned i = burstIndex_++;
        uint16_t v = reg_[static_cast<uint8_t>(address_ + i / 2)];
        if (--burstLeft_ == 0)
            mode_ = Mode::Frames;
        return static_cast<uint8_t>(i % 2 == 0 ? v >> 8 : v & 0xFF);
    }
    if (mode_ == Mode::BurstWrite) {
        unsigned i = burstIndex_++;
        uint8_t a = static_cast<uint8_t>(address_ + i / 2);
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

void InterfaceFpga::Process(uint8_t command, uint8_t argument)
{
    unsigned length = (static_cast<unsigned>(command & 0x07) << 8) | argument;
    switch (command & 0xF8) {
    case 0x80:
        address_ = argument;
        pending_ = 0;
        return;
    case 0xA0:
        reg_[address_] = static_cast<uint16_t>((reg_[address_] & 0xFF00) | argument);
        pending_ = 0;
        AfterWrite();
        return;
    case 0xC0:
        Update();
        pending_ = reg_[argument];
        pointer_ = static_cast<uint8_t>(argument + 1);
        return;
    case 0x40:
        Update();
        pending_ = 0;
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
    if (error_ && address_ == error_->registerAddress && (reg_[address_] & 1)) {
        Put(error_, 0); // acknowledged
    }
    if (!freeze_)
        return;
    bool freeze = Get(freeze_) != 0;
    if (freeze && !frozen_)
        Update(); // latch the values of this instant
    frozen_ = freeze;
}

} // namespace vbench

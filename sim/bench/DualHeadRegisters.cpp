/*
 * Turns a scale position into the register values of a dual-head board: counts of each head,
 * counts latched at reference marks, signal reserve and the combined output position. The
 * constructor looks the fields up once; PowerUp and Update then write them through the store
 * callback and skip a field the mapping lacks. PowerUp has to come first, because Update finds
 * marks by comparing the new position with the one kept from the previous call. Marks that head 1
 * passes also set the zero and the difference the combined fields are measured against.
 */
#include "DualHeadRegisters.h"

#include <algorithm>
#include <cmath>

namespace vbench {

namespace {

// Output configuration of the firmware (1 Vpp and TTL stages), as it powers up.
const std::pair<const char*, uint32_t> OutputWords[] = {
    {"KANOUTCFG", 0x0003}, {"KANOUTOS", 0x0080}, {"KANOUTOC", 0x0080}, {"KANOUTAS", 0x00C8},
    {"KANOUTAC", 0x00C8},  {"KDOCFG", 0x0021},   {"KHYST", 0x0004},    {"KDORID", 0x0001},
    {"KRES", 0x0004},      {"KMXCNTS", 0x0190},  {"KMXCNTB", 0x0190},
};
const uint32_t DynamicHysteresis = 0x0010; // CFG_HYST of both heads

uint32_t Word32(int64_t v)
{
    return static_cast<uint32_t>(v);
}

// Wraps to 16 bits in two's complement, so -2 is stored as 0xFFFE; a difference of 32768 counts,
// two periods, no longer fits.
uint32_t Signed16(int64_t v)
{
    return static_cast<uint16_t>(static_cast<int16_t>(v));
}

} // namespace

// Keeps a reference to the map and plain pointers to the signal models, so both must outlive this
// object.
DualHeadRegisters::DualHeadRegisters(const ParameterMap& map, const std::string& group,
                                     std::vector<std::pair<const SignalModel*, double>> heads, Store store)
    : map_(map), group_(group), heads_(std::move(heads)), store_(std::move(store))
{
    for (size_t i = 0; i < heads_.size() && i < 2; ++i) {
        const std::string prefix = i == 0 ? "J51_" : "J52_";
        auto f = [&](const char* name) { return Field((prefix + name).c_str()); };
        Head h;
        h.theta = f("THETA3");
        h.ridig = f("RIDIG");
        h.perind = f("PERIND");
        h.reserve = f("FunctionalReserveIncBWZ");
        h.indicator = f("FunctionalReserveIndicator");
        h.gainMax = f("KGVPRECS_MAX");
        h.hysteresis = f("CFG_HYST");
        fields_.push_back(h);
    }
    dvxTheta_ = Field("DVX_THETA3");
    dvxRidig_ = Field("DVX_RIDIG");
    outTheta_ = Field("OUT_THETA3");
    outRidig_ = Field("OUT_RIDIG");
    diffAkt_ = Field("diff_akt");
    diff12_ = Field("diff12");
}

std::optional<FieldInfo> DualHeadRegisters::Field(const char* name) const
{
    const FieldInfo* f = map_.Find(group_, name);
    if (!f || !f->HasRegister())
        return std::nullopt;
    return *f;
}

void DualHeadRegisters::Put(const std::optional<FieldInfo>& f, uint32_t value) const
{
    if (f)
        store_(*f, value);
}

int64_t DualHeadRegisters::Counts(double positionMm, unsigned head) const
{
    if (head >= heads_.size())
        return 0;
    // The offset moves the position into the head's own frame. Floor keeps the count even through
    // zero: with a 1 mm period, 0.25 mm gives 4096 and -0.25 mm gives -4096.
    const double q = positionMm + heads_[head].second;
    return static_cast<int64_t>(std::floor(q / heads_[head].first->PeriodMm() * CountsPerPeriod));
}

// Finds only the last mark of the step. The end position counts and the start does not, so a mark
// is not reported twice: with marks every 10 mm, 9 to 10 yields 10 and 10 to 11 yields nothing.
std::optional<double> DualHeadRegisters::MarkBetween(const SignalModel& head, double from, double to) const
{
    const double d = head.RefDistanceMm();
    if (to > from) {
        const double mark = d * std::floor(to / d);
        if (mark > from)
            return mark;
    } else if (to < from) {
        const double mark = d * std::ceil(to / d);
        if (mark < from)
            return mark;
    }
    return std::nullopt;
}

void DualHeadRegisters::PowerUp(double positionMm)
{
    last_ = positionMm;
    referenced_ = false;
    outZero_ = 0;
    dvxAtMark_ = 0;
    diffAtMark_ = 0;
    for (Head& h : fields_) {
        h.markCounts = 0;
        Put(h.ridig, 0);
        Put(h.hysteresis, DynamicHysteresis);
    }
    Put(dvxRidig_, 0);
    Put(outRidig_, 0);
    for (const auto& w : OutputWords)
        if (const FieldInfo* f = map_.Peek(group_, w.first))
            if (f->HasRegister())
                store_(*f, w.second);
    // last_ already equals positionMm, so this fills the counters without finding a mark.
    Update(positionMm);
}

void DualHeadRegisters::Update(double positionMm)
{
    if (heads_.empty())
        return;
    const double from = last_;
    last_ = positionMm;
    const size_t n = std::min<size_t>(heads_.size(), fields_.size());

    for (size_t i = 0; i < n; ++i) {
        const SignalModel& model = *heads_[i].first;
        const double offset = heads_[i].second;
        Head& h = fields_[i];
        const int64_t counts = Counts(positionMm, static_cast<unsigned>(i));
        Put(h.theta, Word32(counts));
        Put(h.perind, static_cast<uint16_t>(static_cast<int64_t>(std::floor((positionMm + offset) / model.PeriodMm()))));
        if (const auto mark = MarkBetween(model, from + offset, positionMm + offset)) {
            h.markCounts = std::llround(*mark / model.PeriodMm() * CountsPerPeriod);
            Put(h.ridig, Word32(h.markCounts));
            if (i == 0) {
                // The combined position where head 1 met the mark.
                const double at = *mark - offset;
                // Head 2 is evaluated where head 1 met the mark, not at the end of the step, so
                // the latched difference does not depend on how far the scale has moved since.
                const int64_t other = n > 1 ? Counts(at, 1) : h.markCounts;
                dvxAtMark_ = (h.markCounts + other) / 2;
                diffAtMark_ = other - h.markCounts;
                // Only the first mark sets the output zero; OUT_RIDIG reads 0 there and later
                // marks show their distance from it.
                if (!referenced_) {
                    referenced_ = true;
                    outZero_ = dvxAtMark_;
                }
                Put(dvxRidig_, Word32(dvxAtMark_));
                Put(outRidig_, Word32(dvxAtMark_ - outZero_));
            }
        }
        // Reserve of the incremental signal in percent: 100 at the nominal
        // amplitude, 0 where the amplitude flag reads "too small".
        const SignalState st = model.State(SignalSettings{});
        const double amplitude = std::min(st.ampSin, st.ampCos);
        const double share = (amplitude - SignalModel::AmplitudeLow) /
                             (SignalModel::NominalAmplitude - SignalModel::AmplitudeLow);
        const uint32_t reserve = static_cast<uint32_t>(std::lround(std::clamp(share, 0.0, 1.0) * 100));
        Put(h.reserve, reserve);
        // The rounded percentage decides, so a share of 0.496 becomes 50 and gives 0.
        Put(h.indicator, reserve == 0 ? 2u : reserve < 50 ? 1u : 0u);
        if (gain_)
            Put(h.gainMax, gain_(static_cast<unsigned>(i)));
    }

    const int64_t first = Counts(positionMm, 0);
    const int64_t second = n > 1 ? Counts(positionMm, 1) : first;
    const int64_t combined = (first + second) / 2;
    Put(dvxTheta_, Word32(combined));
    Put(outTheta_, Word32(referenced_ ? combined - outZero_ : combined));
    Put(diffAkt_, Signed16(second - first));
    // Reads 0 at head 1's last mark and then shows the drift since; before any mark it equals
    // diff_akt.
    Put(diff12_, Signed16(second - first - diffAtMark_));
}

} // namespace vbench

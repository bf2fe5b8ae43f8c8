#pragma once

// The dual-head FPGA's view of each head and of the combined position: the
// head counters at 16384 counts per signal period (THETA3), the counts latched
// at each head's last reference mark (RIDIG), period index, functional reserve
// and gain of each head, the combined and the referenced output position, the
// current head difference and the firmware's output configuration words.
// Part of the FPGA model (InterfaceFpga), which stores what it computes.

#include "ParameterMap.h"
#include "SignalModel.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vbench {

class DualHeadRegisters {
public:
    static constexpr int CountsPerPeriod = 16384;
    // Writes a field (the FPGA keeps registers a test holds).
    using Store = std::function<void(const FieldInfo&, uint32_t)>;
    // The larger of a head's two gain registers (KGVPRES, KGVPREC).
    using GainSource = std::function<uint32_t(unsigned head)>;

    DualHeadRegisters(const ParameterMap& map, const std::string& group,
                      std::vector<std::pair<const SignalModel*, double>> heads, Store store);

    void SetGainSource(GainSource gain) { gain_ = std::move(gain); }
    // Power-up with the scale at positionMm: counters from there, no mark seen.
    void PowerUp(double positionMm);
    // The scale has moved from the last update to positionMm.
    void Update(double positionMm);
    // Counts of a head with the scale at a position.
    int64_t Counts(double positionMm, unsigned head) const;

private:
    struct Head {
        std::optional<FieldInfo> theta, ridig, perind, reserve, indicator, gainMax, hysteresis;
        int64_t markCounts = 0;   // counts at the last mark this head passed
    };
    std::optional<FieldInfo> Field(const char* name) const;
    void Put(const std::optional<FieldInfo>& f, uint32_t value) const;
    // A mark passed between two positions of a head (head frame, mm): where.
    std::optional<double> MarkBetween(const SignalModel& head, double from, double to) const;

    const ParameterMap& map_;
    std::string group_;
    std::vector<std::pair<const SignalModel*, double>> heads_;
    Store store_;
    GainSource gain_;
    std::vector<Head> fields_;
    std::optional<FieldInfo> dvxTheta_, dvxRidig_, outTheta_, outRidig_, diffAkt_, diff12_;
    double last_ = 0;
    bool referenced_ = false;     // head 1 passed a mark since power-up
    int64_t outZero_ = 0;         // combined counts at the first mark
    int64_t dvxAtMark_ = 0;       // combined counts at head 1's last mark
    int64_t diffAtMark_ = 0;      // head difference at head 1's last mark
};

} // namespace vbench

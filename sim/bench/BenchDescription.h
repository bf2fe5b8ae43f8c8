#pragma once

// A bench description: a preset name, or a small key=value text, e.g.
//
//   # two bridges, a slow scale and half the real timing
//   bridges = rdx, dvx
//   speed = 0.5
//   timescale = 0.5
//
// Keys: preset, bridges (comma-separated preset names, one bridge each),
// speed (mm/s), position (mm), noise (volts), refdistance (mm),
// mounting (mm), timescale, manualclock (0/1), mapping (path),
// compensation (0/1), label.<item> (a label item of every head, e.g.
// label.LabelVersion = 5; the item name keeps its letter case); for a dual
// head dvxvariation (um), dvxfirmware, dvxoffset (stored head offset, counts);
// detune (amplitude factors, offsets in volts and phase error in degrees of
// every head: sine amplitude, cosine amplitude, sine offset, cosine offset, phase).

#include "BridgeSpec.h"
#include "SignalModel.h"

#include <optional>
#include <string>
#include <vector>

namespace vbench {

struct BenchDescription {
    std::string name;                   // preset or file it came from
    std::vector<BridgeSpec> bridges;
    std::optional<double> timeScale;
    std::optional<bool> manualClock;
    std::optional<double> mounting;     // mounting offset of every head, mm
    std::optional<bool> compensation;   // the ASICs' automatic compensation
    std::optional<HeadError> detune;    // the heads' own signal errors
    std::string mapping;
    std::vector<std::string> problems;  // lines that were not understood

    // Parses a description text; unknown keys and bad values land in problems.
    static BenchDescription Parse(const std::string& text);
    // VANTORA_BENCH's value: empty gives the default preset, a preset name
    // that preset, anything else is read as a file; unreadable or unknown
    // values fall back to the default with a problem noted.
    static BenchDescription FromSetting(const std::string& value);
};

} // namespace vbench

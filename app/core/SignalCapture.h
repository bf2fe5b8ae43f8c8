#pragma once

#include "DataInterface.h"

#include <vector>

// One logged sample read: the caller's whole sample vector after the read.
struct SignalCapture {
    double Time = 0;
    bool Ok = false;
    std::vector<RawSample> Samples;

    template <class Archive>
    void serialize(Archive& archive)
    {
        archive(Time, Ok, Samples);
    }
};

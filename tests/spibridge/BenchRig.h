#pragma once

// Connects a Spibridge to a bench preset with the bench's timing switched off.

#include "Bench.h"
#include "Spibridge.h"

#include <memory>
#include <string>

struct BenchRig {
    std::unique_ptr<Spibridge> bridge;
    vbench::BoardKind kind = vbench::BoardKind::IncHead;

    bool Connect(const std::string& preset)
    {
        vbench::Bench& bench = vbench::Bench::Instance();
        if (!bench.LoadPreset(preset))
            return false;
        bench.SetTimeScale(0);
        bridge = std::make_unique<Spibridge>();
        if (bench.BridgeCount() == 0)
            return false;
        kind = bench.Kind(0);
        bridge->SetPlatineType(static_cast<PlatineType>(kind));
        return bridge->Connect(0u);
    }
    int Heads() const { return kind == vbench::BoardKind::DualHead ? 2 : 1; }
};

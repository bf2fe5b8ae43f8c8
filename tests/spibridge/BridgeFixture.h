#pragma once

// Shared pieces of the bridge protocol tests: a hand-stepped clock, a
// compact text form of the bus log and a fixture that connects a Spibridge
// to one bench preset with the bench timing off.

#include "BridgeClock.h"
#include "Spibridge.h"

#include <Bench.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

// Time moves only when a test advances it or the library sleeps.
class FakeClock : public BridgeClock {
public:
    int64_t NowTicks() override { return ticks; }
    void SleepMs(unsigned milliseconds) override
    {
        sleeps.push_back(milliseconds);
        ticks += int64_t(milliseconds) * 10000;
    }
    void AdvanceMs(int64_t milliseconds) { ticks += milliseconds * 10000; }

    int64_t ticks = 5'000'000'000;
    std::vector<unsigned> sleeps;
};

// Bench time (on the bench's manual clock) that moves only with the
// library's own sleeps, so that busy periods pass exactly as fast as the
// library waits.
class CoupledClock : public FakeClock {
public:
    explicit CoupledClock(vbench::Bench& bench) : bench_(bench) {}
    void SleepMs(unsigned milliseconds) override
    {
        FakeClock::SleepMs(milliseconds);
        bench_.AdvanceTime(milliseconds / 1000.0);
    }

private:
    vbench::Bench& bench_;
};

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char b[4];
    for (uint8_t v : bytes) {
        std::snprintf(b, sizeof b, "%02X", v);
        s += b;
    }
    return s;
}

// One line per bus call: "cs 2", "gpio 3=0", "w C0FE", "r 2 rel", "x 0500 rel".
// Reads list the byte count; "rel" marks a released chip select.
inline std::string Describe(const vbench::BusEvent& e)
{
    using K = vbench::BusEvent::Kind;
    const std::string rel = e.release ? " rel" : "";
    switch (e.kind) {
    case K::SetChipSelect:
        return "cs " + std::to_string(e.arg0);
    case K::SetGpio:
        return "gpio " + std::to_string(e.arg0) + "=" + std::to_string(e.arg1);
    case K::Write:
        return "w " + Hex(e.out) + rel;
    case K::ReadSync:
        return "r " + std::to_string(e.in.size()) + rel;
    case K::WriteRead:
        return "x " + Hex(e.out) + rel;
    case K::Reset:
        return "reset";
    case K::GetGpio:
        return "getgpio " + std::to_string(e.arg0);
    case K::GetChipSelect:
        return "getcs";
    case K::SetControlByte:
        return "control " + std::to_string(e.arg0) + "=" + std::to_string(e.arg1);
    case K::SetSpiDelay:
        return "delay " + std::to_string(e.arg0);
    case K::Open:
        return "open";
    case K::Close:
        return "close";
    }
    return "?";
}

inline std::vector<std::string> Describe(const std::vector<vbench::BusEvent>& log)
{
    std::vector<std::string> lines;
    for (const auto& e : log)
        lines.push_back(Describe(e));
    return lines;
}

inline bool IsTransfer(const vbench::BusEvent& e)
{
    using K = vbench::BusEvent::Kind;
    return e.kind == K::Write || e.kind == K::ReadSync || e.kind == K::WriteRead;
}

class BridgeTest : public ::testing::Test {
protected:
    vbench::Bench& bench = vbench::Bench::Instance();
    FakeClock clock;
    Spibridge bridge;

    // Loads the preset, connects bridge 0 with the platine type and clears the log.
    void Start(const std::string& preset, PlatineType type)
    {
        ASSERT_TRUE(bench.LoadPreset(preset));
        bench.SetTimeScale(0);
        bench.EnableBusLog(true);
        bridge.SetClock(&clock);
        bridge.SetPlatineType(type);
        bridge.SetDeviceID(0);
        ASSERT_TRUE(bridge.Connect());
        bench.TakeBusLog();
    }

    // Selects cs and forgets the bus traffic of the selection.
    void Select(CP2130CS cs)
    {
        ASSERT_TRUE(bridge.SetChipSelect(cs));
        bench.TakeBusLog();
    }

    std::vector<std::string> Log() { return Describe(bench.TakeBusLog()); }

    void TearDown() override
    {
        bench.UseManualClock(false);
        bench.SetTimeScale(0);
        bridge.Disconnect();
        bench.EnableBusLog(false);
        bench.TakeBusLog();
    }
};

#pragma once

// An interface board's FPGA as the bench's bus log shows it, and the check
// that every poll cycle reads its registers between freeze 3 and freeze 0.

#include "Bench.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// What the FPGA saw, in order: register writes (address, value) and reads (address).
struct FpgaAccess {
    bool write;
    uint8_t address;
    uint8_t value;
};

// The FPGA's transfers: chip select 2 with G3 and G5 High and the board's own
// select pin (G6 on the absolute-interface board, G10 on the incremental one) Low.
inline std::vector<FpgaAccess> FpgaAccesses(const std::vector<vbench::BusEvent>& log, int selectPin)
{
    std::vector<FpgaAccess> accesses;
    uint8_t address = 0;
    for (const vbench::BusEvent& e : log) {
        auto level = [&](int pin) { return e.gpio.count(pin) ? e.gpio.at(pin) : -1; };
        const bool toFpga = (e.kind == vbench::BusEvent::Kind::Write || e.kind == vbench::BusEvent::Kind::WriteRead) &&
                            e.csPin == 2 && level(3) == 1 && level(5) == 1 && level(selectPin) == 0;
        if (!toFpga)
            continue;
        for (size_t i = 0; i + 1 < e.out.size(); i += 2) {
            const uint8_t command = e.out[i], argument = e.out[i + 1];
            if (command == 0x80)
                address = argument;
            else if (command == 0xA0)
                accesses.push_back({true, address, argument});
            else if (command == 0xC0)
                accesses.push_back({false, argument, 0});
        }
    }
    return accesses;
}

// Expects setupReads reads (the activation's), then only cycles of: freeze 3,
// cycleReads in order, freeze 0. The mapper's read of the freeze register
// before it writes its low byte is left out. Returns the number of cycles.
inline int FreezeBracketedCycles(const std::vector<FpgaAccess>& all, uint8_t freezeRegister, size_t setupReads,
                                 const std::vector<uint8_t>& cycleReads)
{
    std::vector<FpgaAccess> accesses;
    for (const FpgaAccess& a : all)
        if (a.write || a.address != freezeRegister)
            accesses.push_back(a);
    auto isFreeze = [&](size_t i, uint8_t value) {
        return i < accesses.size() && accesses[i].write && accesses[i].address == freezeRegister &&
               accesses[i].value == value;
    };

    size_t i = 0;
    while (i < accesses.size() && !accesses[i].write)
        ++i;
    EXPECT_EQ(i, setupReads) << "reads before the first cycle";
    int cycles = 0;
    while (i < accesses.size()) {
        if (!isFreeze(i, 3)) {
            ADD_FAILURE() << "cycle " << cycles << " starts with freeze 3, access " << i;
            return cycles;
        }
        ++i;
        for (uint8_t address : cycleReads) {
            if (i >= accesses.size() || accesses[i].write || accesses[i].address != address) {
                ADD_FAILURE() << "cycle " << cycles << " reads register " << int(address) << " at access " << i;
                return cycles;
            }
            ++i;
        }
        if (!isFreeze(i, 0)) {
            ADD_FAILURE() << "cycle " << cycles << " ends with freeze 0, access " << i;
            return cycles;
        }
        ++i;
        ++cycles;
    }
    return cycles;
}

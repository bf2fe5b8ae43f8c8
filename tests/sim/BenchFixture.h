/*
 * Gives the tests one shared bench and one bridge handle, and turns register and EEPROM accesses
 * into the byte frames that go over the bus. A test calls Use to load a preset, then Route to set
 * GPIO levels and chip select, then the transfer helpers. Word and byte accesses are built on Read
 * and Write, and the EEPROM ones on those. The bench outlives each test, so settings left behind
 * stay until something replaces them.
 */
#pragma once

// A bench on the test mapping, with the timing off and the model clock in
// the test's hand, and one bridge opened through the C interface.

#include "Bench.h"
#include "cp213x_standin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BenchFixture : public ::testing::Test {
protected:
    vbench::Bench& bench = vbench::Bench::Instance();
    CP213X_DEVICE dev = 0;

    // Pass open = false to load another description or open the bridge later. ASSERT macros need a
    // void function and leave only that function, so the test body goes on after a failure here.
    void Use(const std::string& preset, bool open = true)
    {
        bench.LoadMapping(SIM_TEST_MAPPING);
        ASSERT_TRUE(bench.LoadPreset(preset));
        bench.SetTimeScale(0);
        bench.UseManualClock(true);
        if (open) {
            ASSERT_EQ(CP213x_OpenByIndex(0, &dev), CP213X_SUCCESS);
        }
    }

    void TearDown() override
    {
        // Zero means no open handle; a test that closes dev itself sets it to 0.
        if (dev)
            CP213x_Close(dev);
        bench.EnableBusLog(false);
    }

    static bool Done(int status) { return status == CP213X_SUCCESS || status == CP213X_ALREADY_DONE; }

    // Chip-select pin plus GPIO levels, as the multiplexers see them.
    void Route(int pin, const std::map<int, int>& levels)
    {
        // Pins missing from the map keep their level, so a second call may name only what changes.
        for (const auto& l : levels)
            ASSERT_TRUE(Done(CP213x_SetGpioModeAndLevel(dev, static_cast<uint8_t>(l.first), 2,
                                                        static_cast<uint8_t>(l.second))));
        ASSERT_TRUE(Done(CP213x_SetChipSelect(dev, static_cast<uint8_t>(pin), 2)));
    }

    void Write(const std::vector<uint8_t>& out, bool release = false)
    {
        uint32_t n = 0;
        ASSERT_EQ(CP213x_TransferWrite(dev, out.data(), static_cast<uint32_t>(out.size()), release, 100, &n),
                  CP213X_SUCCESS);
        ASSERT_EQ(n, out.size());
    }

    std::vector<uint8_t> Read(size_t count, bool release = true)
    {
        // The 0xCC filler makes bytes that the transfer did not write stand out.
        std::vector<uint8_t> in(count, 0xCC);
        uint32_t n = 0;
        EXPECT_EQ(CP213x_TransferReadSync(dev, in.data(), static_cast<uint32_t>(count), release, 100, &n),
                  CP213X_SUCCESS);
        EXPECT_EQ(n, count);
        return in;
    }

    std::vector<uint8_t> WriteRead(const std::vector<uint8_t>& out, bool release = true)
    {
        std::vector<uint8_t> in(out.size(), 0xCC);
        uint32_t n = 0;
        EXPECT_EQ(CP213x_TransferWriteRead(dev, out.data(), in.data(), static_cast<uint32_t>(out.size()),
                                           release, 100, &n),
                  CP213X_SUCCESS);
        EXPECT_EQ(n, out.size());
        return in;
    }

    // Two-byte frame protocol of the ASIC and the FPGA.
    uint16_t ReadWord(uint8_t address)
    {
        // The select is held between command and answer. The high byte comes first: 0x00, 0xD3
        // gives 211.
        Write({0xC0, address});
        std::vector<uint8_t> r = Read(2);
        return static_cast<uint16_t>(r[0] << 8 | r[1]);
    }

    void WriteByte(uint8_t address, uint8_t value)
    {
        Write({0x80, address});
        Write({0xA0, value}, true);
    }

    // ASIC EEPROM through registers 0x70-0x74.
    void EepromCommand(unsigned word, uint8_t command)
    {
        // Word 140 gives 0x00 and 0x8C; the command goes last, once the address is set.
        WriteByte(0x73, static_cast<uint8_t>(word >> 8));
        WriteByte(0x72, static_cast<uint8_t>(word & 0xFF));
        WriteByte(0x74, command);
    }

    uint16_t ReadEepromWord(unsigned word)
    {
        EepromCommand(word, 2);
        return ReadWord(0x70);
    }

    void WriteEepromWord(unsigned word, uint16_t value)
    {
        WriteByte(0x73, static_cast<uint8_t>(word >> 8));
        WriteByte(0x72, static_cast<uint8_t>(word & 0xFF));
        WriteByte(0x71, static_cast<uint8_t>(value >> 8));
        WriteByte(0x70, static_cast<uint8_t>(value & 0xFF));
        WriteByte(0x74, 1);
    }
};

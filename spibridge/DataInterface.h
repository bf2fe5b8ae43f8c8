#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

// Interface electronics behind the bridge.
enum PlatineType : int {
    NoPlatine = 0,
    NivoPlatine = 1,
    CardoPlatine = 2,
    DualPlatine = 3,
    IncPlatine = 4,
    DvxPlatine = 5
};

// Logical chip selects; 0 and values above 5 are invalid.
enum CP2130CS : int {
    CS_ADC = 1,
    CS_FPGA = 2,
    CS_FLASH = 3,
    CS_J5 = 4,
    CS_EXTEEPROM = 5
};

enum GPIO_Level : int {
    Low = 0,
    High = 1
};

// SPI clock code, bits 2..0 of the bridge's SPI control byte.
enum eClkRate : int {
    Clk12MHz = 0,
    Clk6MHz = 1,
    Clk3MHz = 2,
    Clk1500kHz = 3,
    Clk750kHz = 4,
    Clk375kHz = 5,
    Clk187500Hz = 6,
    Clk93750Hz = 7
};

// Sine, cosine, reference ADC value and time in seconds since connect.
// A channel that was not read holds NotRead.
using RawSample = std::tuple<int, int, int, double>;
constexpr int NotRead = -100000;

// Abstract device interface. Objects are deleted through their concrete type.
class DataInterface {
public:
    virtual int EnumerateDevices() = 0;
    virtual bool Connect(unsigned index) = 0;
    virtual bool Connect() = 0;
    virtual bool Reset() = 0;
    virtual bool SetPlatineType(PlatineType type) = 0;
    virtual bool Disconnect() = 0;
    virtual bool IsConnected() = 0;
    virtual bool ReadRegister16(unsigned address, uint16_t* out) = 0;
    virtual bool ReadSinCosRef(std::vector<RawSample>* samples) = 0;
    virtual bool ReadSinCos(std::vector<RawSample>* samples) = 0;
    virtual bool ReadRef(std::vector<RawSample>* samples) = 0;
    virtual bool ReadEEProm(unsigned word, uint16_t* out) = 0;
    virtual bool ReadFPGA16(unsigned address, uint16_t* out) = 0;
    virtual bool ReadFPGABatch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values) = 0;
    virtual bool WriteFPGA8(unsigned address, uint8_t value) = 0;
    virtual bool ReadExtEEProm(unsigned address, uint8_t* out) = 0;
    virtual bool WriteExtEEProm(unsigned address, uint8_t value) = 0;
    virtual bool WriteEEProm(unsigned word, uint16_t value) = 0;
    virtual bool EraseEEProm(unsigned word) = 0;
    virtual bool SetJ5ID(uint8_t index) = 0;
    virtual void SetDeviceID(uint8_t index) = 0;

protected:
    DataInterface() = default;
    ~DataInterface() = default;
    DataInterface(const DataInterface&) = default;
    DataInterface& operator=(const DataInterface&) = default;
};

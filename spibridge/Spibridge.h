/*
 * Gives the program one object through which it reaches the ASICs, the FPGA, the external EEPROM
 * and the serial flash behind the USB bridge. The single-value overrides answer with bool, while
 * the block calls below them fill or take vectors and return an int. Private helpers make the
 * single SPI transfers, and one command can span several of them while the chip select stays held.
 * The methods share the device handle, the remembered pin and GPIO levels and the clock, so a call
 * can depend on what earlier ones selected.
 */
#pragma once

#include "DataInterface.h"
#include "SpibridgeExport.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

class BridgeClock;

// The CP2130 USB-to-SPI bridge implementation of DataInterface.
class SPIBRIDGE_EXPORT Spibridge : public DataInterface {
public:
    Spibridge();
    ~Spibridge();
    // A memberwise copy would hold the same m_device handle and m_clock pointer, leaving two
    // objects in charge of one connection.
    Spibridge(const Spibridge&) = delete;
    Spibridge& operator=(const Spibridge&) = delete;

    // Replaces the time source and waits (the default is the system clock).
    void SetClock(BridgeClock* clock);

    // DataInterface
    int EnumerateDevices() override;
    bool Connect(unsigned index) override;
    // Takes no index, so the device is chosen beforehand: SetDeviceID(0), Connect(), then
    // SetPlatineType(type).
    bool Connect() override;
    bool Reset() override;
    bool SetPlatineType(PlatineType type) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool ReadRegister16(unsigned address, uint16_t* out) override;
    bool ReadSinCosRef(std::vector<RawSample>* samples) override;
    bool ReadSinCos(std::vector<RawSample>* samples) override;
    bool ReadRef(std::vector<RawSample>* samples) override;
    bool ReadEEProm(unsigned word, uint16_t* out) override;
    bool ReadFPGA16(unsigned address, uint16_t* out) override;
    bool ReadFPGABatch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values) override;
    bool WriteFPGA8(unsigned address, uint8_t value) override;
    bool ReadExtEEProm(unsigned address, uint8_t* out) override;
    bool WriteExtEEProm(unsigned address, uint8_t value) override;
    bool WriteEEProm(unsigned word, uint16_t value) override;
    bool EraseEEProm(unsigned word) override;
    bool SetJ5ID(uint8_t index) override;
    void SetDeviceID(uint8_t index) override;

    // Connection, chip selects and GPIOs
    bool Connect(int index, eClkRate clock);
    // An eClkRate argument matches this overload exactly and so wins over the override that takes
    // an unsigned index.
    bool Connect(eClkRate clock);
    int ChangeClkRate(eClkRate clock);
    bool SetChipSelect(CP2130CS cs);
    bool SetChipSelect(uint8_t pin);
    bool SetGPIO(std::map<uint8_t, GPIO_Level> levels);
    bool SetGPIO(unsigned pin, GPIO_Level level);
    bool GetGPIOLevel(uint8_t pin, GPIO_Level* out);
    int GetChipSelect(uint16_t* channelEnable, uint16_t* pinEnable);
    bool ResetFPGA();
    double GetCurrentTimeOffset();
    // Both vectors are non-const references, so a caller that still needs its tx bytes afterwards
    // should keep a copy.
    int TransferData_In_One_CS(std::vector<uint8_t>& tx, std::vector<uint8_t>& rx);
    int TransferData_In_CS_Portions(std::vector<uint8_t>& tx, std::vector<uint8_t>& rx, uint16_t portion);

    // ASIC registers, EEPROM and samples
    int Read_JUNO5_Reg_16bit(uint8_t address, uint16_t count, std::vector<uint16_t>& out);
    // Address and count are narrower than the unsigned of the overrides, and larger values wrap
    // silently: address 256 arrives as 0, and so does a count of 65536.
    int Read_JUNO5_Reg_32bit(uint8_t address, uint16_t count, std::vector<uint32_t>& out);
    // The length travels apart from the vector, so the caller has to keep it consistent with
    // data.size().
    int Write_JUNO5_Reg(uint8_t address, uint16_t length, std::vector<uint8_t>& data);
    int Read_JUNO5_EEPROM(uint16_t word, unsigned count, std::vector<uint16_t>& out);
    int Write_JUNO5_EEPROM(uint16_t word, unsigned count, std::vector<uint16_t>& data);
    int Erase_JUNO5_EEPROM(uint16_t word, unsigned count);
    int Read_JUNO5_Reg_SinCos(uint8_t address, unsigned count, std::vector<int16_t>& sine,
                              std::vector<int16_t>& cosine);
    int Read_JUNO5_SCRI(uint8_t address, unsigned count, uint8_t unused1, uint8_t unused2,
                        std::vector<int16_t>& sine, std::vector<int16_t>& cosine, std::vector<uint16_t>& reference);
    int Read_JUNO5_RI(unsigned count, std::vector<uint16_t>& out);
    uint16_t RIANA();
    int Read32Bulk(uint8_t address, unsigned count, std::vector<uint16_t>& out);
    int Read_JUNO5_Reg_SinCosBulk(uint8_t address, unsigned count, std::vector<int16_t>& sine,
                                  std::vector<int16_t>& cosine);
    bool ReadRegister32(unsigned address, uint32_t* out);

    // FPGA and external EEPROM
    int Read_FGPA_Reg_16bit(uint8_t address, uint16_t count, std::vector<uint16_t>& out);
    int Write_FPGA_Reg(uint8_t address, uint16_t length, std::vector<uint8_t>& data);
    int Read_FPGA_Reg_Batch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values);
    int Read_FPGA_Reg_Continiuously(uint8_t address, uint16_t length, std::vector<uint8_t>& out);
    int Write_FPGA_Reg_Continiuously(uint8_t address, uint16_t length, std::vector<uint8_t>& data);
    int Read_Microchip_EEPROM(uint16_t start, uint16_t count, std::vector<uint8_t>& out);
    int Write_Microchip_EEPROM(uint16_t start, uint16_t count, std::vector<uint8_t>& data);
    // The status byte fills the whole return value; ReadExtEepromStatus keeps the two apart, with
    // the byte in a reference and the result as an int.
    uint8_t Read_Microchip_EEPROM_Status();

    // M25P40 serial flash (the caller selects CS_FLASH first)
    std::vector<uint8_t> M25P40_READ_IDENTIFICATION();
    uint8_t M25P40_READ_STATUS_REGISTER(uint8_t which);
    int M25P40_WRITE_STATUS_REGISTER(uint8_t value);
    std::vector<uint8_t> M25P40_READ_DATA_BYTES(unsigned address, int length);
    int M25P40_SECTOR_ERASE(unsigned address);
    int M25P40_BULK_ERASE();
    // Programming flash can only turn 1 bits into 0, so bytes come out right only where the target
    // was erased: 0x0F written over 0xF0 leaves 0x00.
    int M25P40_SECTOR_PROGRAM(unsigned address, std::vector<uint8_t>& data, bool erased);
    int M25P40_DEEP_POWER_DOWN();
    // In deep power-down the flash ignores its other commands until this one wakes it.
    int M25P40_RELEASE_POWER_DOWN();
    int M25P40_QUAD_SPI_ENALBE();

private:
    bool ExecuteCSAndGPIO(uint8_t pin, std::map<uint8_t, GPIO_Level> levels);
    bool RefreshChipSelect();
    int wait_WIP_Reset();

    int64_t Now() const;
    // One transfer each; 0, the library's result, or -1 when fewer bytes moved.
    int Write(const uint8_t* data, uint32_t count, bool release, unsigned timeoutMs);
    // Zero means success, the reverse of the bool methods: a plain if on the result takes the
    // failure branch.
    int Read(uint8_t* data, uint32_t count, bool release, unsigned timeoutMs);
    // One count serves both directions, so tx and rx must each have room for that many bytes.
    int WriteRead(const uint8_t* tx, uint8_t* rx, size_t count, bool release, unsigned timeoutMs);
    // Passes status on; after a failure the chip select is released.
    int Released(int status);
    int Frame(uint8_t first, uint8_t second, bool release);
    int ReadPair(uint8_t* bytes, bool release, unsigned timeoutMs);
    int EepromAddress(uint16_t word, bool first);
    int ReadExtEepromStatus(uint8_t& status);
    int FlashCommand(std::initializer_list<uint8_t> bytes);
    // The flash drops its write enable after each program, erase or status write, so every such
    // command needs a new one.
    int FlashWriteEnable();
    int FlashWaitReady();
    // The length is unsigned here, unlike the int of M25P40_READ_DATA_BYTES: a negative value
    // would convert to a huge one.
    int FlashRead(unsigned address, size_t length, std::vector<uint8_t>& out);

    uint64_t m_device = 0;
    int64_t m_connectTime = 0;
    int64_t m_lastActivity = 0;
    PlatineType m_platine = NoPlatine;
    uint8_t m_asicIndex = 0;
    // 255 is no CP2130 pin (they run from 0 to 10), so it cannot match a pin really requested.
    uint8_t m_csPin = 255;
    // Look pins up with find: operator[] would insert a default level for a pin that was never
    // set.
    std::map<uint8_t, GPIO_Level> m_gpio;
    uint8_t m_deviceIndex = 0;
    BridgeClock* m_clock;
    // Set when the bridge may not hold the remembered pin and GPIO levels
    // (after a connect, a bridge reset or a failed call): the next request
    // sends them all.
    bool m_stale = false;
    // Scratch buffers of the single-value reads.
    std::vector<uint16_t> m_words;
    // Their contents last only until the next read that uses them, so results must be copied out
    // first.
    std::vector<int16_t> m_sine, m_cosine;
};

/*
 * Drives a CP213x USB-to-SPI bridge and, through it, an ASIC, an FPGA, an ADC, an external EEPROM
 * and a serial flash. SetChipSelect turns a target chip and the board type into a select pin plus
 * GPIO levels, and transfers then pass through Write, Read or WriteRead, which drop the select
 * after a failure. The remembered pin, GPIO map, stale flag and last-activity time are shared by
 * these paths and decide what must be sent again. Connect comes first; the bool methods for single
 * values select their own chip, while the flash methods talk to whichever chip is selected.
 */
#include "Spibridge.h"

#include "BridgeClock.h"
#include "Cp213xLibrary.h"

#include <algorithm>
#include <limits>

namespace {

// Thrown as a plain const char*, so a handler has to catch const char*; one for std::exception
// does not see it.
const char* const BadChipSelect = "Bad chip select call!";

// These limits are in milliseconds and apply to one library transfer each, not to a whole
// multi-frame operation.
constexpr unsigned FrameTimeoutMs = 2000;
constexpr unsigned SampleTimeoutMs = 500;
constexpr unsigned AdcTimeoutMs = 50;
constexpr unsigned BulkTimeoutMs = 10000;
constexpr unsigned ExtEepromTimeoutMs = 100;
constexpr unsigned FlashCommandTimeoutMs = 5;
constexpr unsigned FlashShortTimeoutMs = 50;
constexpr unsigned FlashReadTimeoutMs = 500;

// Clock ticks are 100 ns long. Differences are divided by this before being compared with a limit
// in milliseconds.
constexpr int64_t TicksPerMs = 10000;
constexpr int64_t RefreshAfterMs = 2000;

// External EEPROM: 4096 bytes, 16-byte pages, 250-byte read chunks, 1500 status polls.
constexpr unsigned ExtEepromSize = 4096;
constexpr unsigned ExtEepromPage = 16;
constexpr unsigned ExtEepromChunk = 250;
constexpr int ExtEepromPolls = 1500;

// Serial flash: 64 KiB sectors of 256-byte pages. A bulk erase of the part
// takes up to about 10 s, so polling gives up after 15 s.
constexpr unsigned FlashSector = 65536;
constexpr unsigned FlashPage = 256;
constexpr int64_t FlashBusyLimitMs = 15000;

// Negative results made by this class; other nonzero results are passed on from the CP213x
// library. A missing connection and a short transfer share -1, so a caller can't tell them apart
// by value. Refused means the request was rejected before any byte was sent, StillBusy that
// polling ran out.
constexpr int NotConnected = -1;
constexpr int ShortTransfer = -1;
constexpr int Refused = -3;
constexpr int StillBusy = -4;

// Used for select and GPIO requests, where two status values count as success. Data transfers
// don't use it: they accept 0 alone.
bool Accepted(int status)
{
    return status == 0 || status == 0x50;
}

// The chips send the high byte first: 0x12, 0x34 becomes 0x1234. The pointer must have two
// readable bytes.
uint16_t Word(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// Ten bits straddle the two bytes: the low four of the first and the high six of the second. For
// example 0x0A, 0xBC gives 10 * 64 + 47 = 687, and the largest result is 1023.
uint16_t AdcValue(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] & 0x0F) << 6 | bytes[1] >> 2);
}

// Appends the low 24 bits, high byte first, so 0x012345 goes out as 01 23 45. Bits above 23 are
// dropped.
void PutAddress24(std::vector<uint8_t>& tx, unsigned address)
{
    tx.push_back(static_cast<uint8_t>(address >> 16));
    tx.push_back(static_cast<uint8_t>(address >> 8));
    tx.push_back(static_cast<uint8_t>(address));
}

} // namespace

Spibridge::Spibridge() : m_clock(&BridgeClock::System()) {}

Spibridge::~Spibridge()
{
    Disconnect();
}

// The clock is kept as a pointer and not owned, so it must outlive its use here. Null goes back to
// the system clock. Times already stored are not converted, so change the clock before connecting.
void Spibridge::SetClock(BridgeClock* clock)
{
    m_clock = clock ? clock : &BridgeClock::System();
}

int64_t Spibridge::Now() const
{
    return m_clock->NowTicks();
}

// ---------------------------------------------------------------------------
// Connection

int Spibridge::EnumerateDevices()
{
    uint32_t count = 0;
    if (CP213x_GetNumDevices(&count) != 0)
        return -1;
    // The clamp keeps a huge count from turning negative and being taken for the -1 of a failed
    // query.
    return static_cast<int>(std::min<uint32_t>(count, std::numeric_limits<int>::max()));
}

bool Spibridge::Connect(unsigned index)
{
    return Connect(static_cast<int>(index), Clk375kHz);
}

bool Spibridge::Connect()
{
    return Connect(static_cast<int>(m_deviceIndex), Clk375kHz);
}

bool Spibridge::Connect(eClkRate clock)
{
    return Connect(static_cast<int>(m_deviceIndex), clock);
}

// Returns at once when a device is already open, whatever index and clock are passed, and then the
// time origin stays as it was. Otherwise it opens the device, sets the SPI delays and clock, and
// forgets the selected pin.
bool Spibridge::Connect(int index, eClkRate clock)
{
    if (m_device != 0 && IsConnected())
        return true;

    bool ok = false;
    uint32_t count = 0;
    // A negative index turns into a very large unsigned number and fails the comparison with
    // count, so -1 is refused like any index past the end.
    if (CP213x_GetNumDevices(&count) == 0 && count > 0 && static_cast<uint32_t>(index) < count) {
        if (m_device != 0 && CP213x_IsOpened(cp213x::ToDevice(m_device)) != 0) {
            ok = true;
        } else {
            CP213X_DEVICE handle{};
            if (CP213x_OpenByIndex(static_cast<uint32_t>(index), &handle) == 0 && cp213x::FromDevice(handle) != 0) {
                m_device = cp213x::FromDevice(handle);
                CP213x_SetSpiDelay(cp213x::ToDevice(m_device), 2, 2, 0, 1, 0);
                // The rate takes the low three bits and 8 is added on top, so a rate value of 5
                // gives 13. ChangeClkRate builds the byte in the same way, and the two must stay
                // alike.
                CP213x_SetSpiControlByte(cp213x::ToDevice(m_device), 5, static_cast<uint8_t>((clock & 7) + 8));
                // The bridge may have lost its GPIO levels while it was away:
                // the first request sends all remembered levels again.
                m_stale = true;
                ok = true;
            }
        }
    }
    // 255 stands for no selected pin, which forces the next chip select to be sent. This and the
    // time stamps are set even when opening failed.
    m_csPin = 255;
    m_connectTime = m_lastActivity = Now();
    return ok;
}

// Pulses GPIO 7 low for 10 ms, then waits 300 ms after raising it before returning. The other
// remembered levels are sent along unchanged, because SetGPIO takes its map as the complete new
// state.
bool Spibridge::Reset()
{
    if (!IsConnected())
        return false;
    std::map<uint8_t, GPIO_Level> levels = m_gpio;
    levels[7] = Low;
    if (!SetGPIO(levels))
        return false;
    m_clock->SleepMs(10);
    levels[7] = High;
    if (!SetGPIO(levels))
        return false;
    m_clock->SleepMs(300);
    return true;
}

bool Spibridge::SetPlatineType(PlatineType type)
{
    m_platine = type;
    return true;
}

// Closes the device only if the library still reports it open, but clears the handle in either
// case. The remembered GPIO levels survive, and a later Connect marks them stale so that they are
// sent again.
bool Spibridge::Disconnect()
{
    if (m_device != 0 && CP213x_IsOpened(cp213x::ToDevice(m_device)) != 0)
        CP213x_Close(cp213x::ToDevice(m_device));
    m_device = 0;
    return true;
}

// Asks the library on each call instead of trusting the stored handle, so a device that has gone
// away is noticed.
bool Spibridge::IsConnected()
{
    return m_device != 0 && CP213x_IsOpened(cp213x::ToDevice(m_device)) != 0;
}

// Index 1 exists only on the two boards with a second ASIC, so the board type has to be set first.
// The choice takes effect at the next SetChipSelect(CS_J5); nothing is sent here.
bool Spibridge::SetJ5ID(uint8_t index)
{
    if (index == 0 || (index == 1 && (m_platine == DualPlatine || m_platine == DvxPlatine))) {
        m_asicIndex = index;
        return true;
    }
    return false;
}

// Read only by the Connect overloads that take no index, so it has no effect on a connection that
// is already open.
void Spibridge::SetDeviceID(uint8_t index)
{
    m_deviceIndex = index;
}

int Spibridge::ChangeClkRate(eClkRate clock)
{
    if (!IsConnected())
        return -1;
    return CP213x_SetSpiControlByte(cp213x::ToDevice(m_device), 5, static_cast<uint8_t>((clock & 7) + 8));
}

// Seconds since Connect, cut to whole milliseconds by the integer division: 12,345,678 ticks
// become 1234 ms and then 1.234.
double Spibridge::GetCurrentTimeOffset()
{
    return static_cast<double>((Now() - m_connectTime) / TicksPerMs) / 1000.0;
}

// ---------------------------------------------------------------------------
// Chip selects and GPIOs

bool Spibridge::SetChipSelect(CP2130CS cs)
{
    struct Level {
        uint8_t pin;
        GPIO_Level level;
    };
    // Room for four levels, which is what the routing of the dual boards fills. A case that sets a
    // fifth would write past the end.
    Level cell[4];
    int n = 0;
    auto set = [&](uint8_t pin, GPIO_Level level) { cell[n++] = {pin, level}; };
    uint8_t pin = 255;

    switch (m_platine) {
    case NoPlatine:
        return false;
    // FPGA, ASIC and external EEPROM share pin 2 on these boards. GPIO 3 low picks the ASIC; with
    // GPIO 3 high, the route GPIO picks the external EEPROM when high and the FPGA when low.
    case NivoPlatine:
    case CardoPlatine: {
        // The two interface boards steer FPGA and external EEPROM with different GPIOs.
        const uint8_t route = m_platine == NivoPlatine ? 10 : 6;
        switch (cs) {
        case CS_ADC:
            if (m_platine == CardoPlatine)
                throw BadChipSelect;
            pin = 0;
            break;
        case CS_FPGA:
            set(3, High), set(route, Low), set(5, High);
            pin = 2;
            break;
        case CS_FLASH:
            set(5, Low);
            pin = 1;
            break;
        case CS_J5:
            set(3, Low), set(5, High);
            pin = 2;
            break;
        case CS_EXTEEPROM:
            set(3, High), set(route, High), set(5, High);
            pin = 2;
            break;
        default:
            throw BadChipSelect;
        }
        break;
    }
    case IncPlatine:
        switch (cs) {
        case CS_ADC:
            pin = 0;
            break;
        case CS_FPGA:
            set(3, High);
            pin = 2;
            break;
        case CS_FLASH:
            pin = 1;
            break;
        case CS_J5:
            set(3, Low);
            pin = 2;
            break;
        default:
            throw BadChipSelect;
        }
        break;
    case DualPlatine:
    case DvxPlatine: {
        // One of G3, G6, G8 high picks ASIC 0, ASIC 1 or the external EEPROM; all low the rest.
        auto route = [&](int high) {
            for (uint8_t g : {uint8_t(3), uint8_t(6), uint8_t(8), uint8_t(10)})
                set(g, g == high ? High : Low);
        };
        switch (cs) {
        case CS_ADC:
            route(-1);
            pin = 0;
            break;
        case CS_FPGA:
            route(-1);
            pin = 2;
            break;
        // The flash has a pin of its own and needs no routing, so the GPIOs keep their last
        // levels.
        case CS_FLASH:
            pin = 1;
            break;
        case CS_J5:
            if (m_asicIndex == 0)
                route(3);
            else if (m_asicIndex == 1)
                route(6);
            else
                return false;
            pin = 2;
            break;
        case CS_EXTEEPROM:
            route(8);
            pin = 2;
            break;
        default:
            throw BadChipSelect;
        }
        break;
    }
    default:
        return false;
    }

    if (m_device == 0)
        return false;

    // Already applied: nothing to send, and no copy of the map.
    bool applied = pin == m_csPin && !m_stale;
    for (int i = 0; applied && i < n; ++i) {
        auto it = m_gpio.find(cell[i].pin);
        applied = it != m_gpio.end() && it->second == cell[i].level;
    }
    if (applied)
        return true;

    // Starts from the remembered levels so that GPIOs outside this selection, such as the reset
    // line on GPIO 7, keep their state.
    std::map<uint8_t, GPIO_Level> levels = m_gpio;
    for (int i = 0; i < n; ++i)
        levels[cell[i].pin] = cell[i].level;
    return ExecuteCSAndGPIO(pin, std::move(levels));
}

// Takes a raw pin number and does no board routing: the GPIOs stay as remembered, so pin 2 reaches
// whichever chip they currently route to.
bool Spibridge::SetChipSelect(uint8_t pin)
{
    if (!IsConnected())
        return false;
    return ExecuteCSAndGPIO(pin, m_gpio);
}

// The map replaces the remembered one as a whole. A pin left out is no longer known here and won't
// be restored later, which is why the callers in this class pass an edited copy of m_gpio.
bool Spibridge::SetGPIO(std::map<uint8_t, GPIO_Level> levels)
{
    if (!IsConnected())
        return false;
    return ExecuteCSAndGPIO(m_csPin, std::move(levels));
}

bool Spibridge::SetGPIO(unsigned pin, GPIO_Level level)
{
    if (!IsConnected())
        return false;
    std::map<uint8_t, GPIO_Level> levels = m_gpio;
    levels[static_cast<uint8_t>(pin)] = level;
    return ExecuteCSAndGPIO(m_csPin, std::move(levels));
}

bool Spibridge::GetGPIOLevel(uint8_t pin, GPIO_Level* out)
{
    if (!out || !RefreshChipSelect())
        return false;
    uint8_t mode = 0, level = 0;
    if (CP213x_GetGpioModeAndLevel(cp213x::ToDevice(m_device), pin, &mode, &level) != 0)
        return false;
    *out = level != 0 ? High : Low;
    return true;
}

// Either pointer may be null if that mask is not wanted. Both targets are left untouched unless
// the library reports success.
int Spibridge::GetChipSelect(uint16_t* channelEnable, uint16_t* pinEnable)
{
    if (!RefreshChipSelect())
        return -1;
    uint16_t channels = 0, pins = 0;
    const int status = CP213x_GetChipSelect(cp213x::ToDevice(m_device), &channels, &pins);
    if (status == 0) {
        if (channelEnable)
            *channelEnable = channels;
        if (pinEnable)
            *pinEnable = pins;
    }
    return status;
}

// Holds GPIO 5 low for 4 s and then resets the bridge itself. The low level stays in m_gpio; on
// the Nivo and Cardo boards, selecting the FPGA, the ASIC or the external EEPROM raises it again.
bool Spibridge::ResetFPGA()
{
    if (!IsConnected())
        return false;
    std::map<uint8_t, GPIO_Level> levels = m_gpio;
    levels[5] = Low;
    if (!SetGPIO(levels))
        return false;
    m_clock->SleepMs(4000);
    if (CP213x_Reset(cp213x::ToDevice(m_device)) != 0)
        return false;
    // The bridge came back with its own chip-select and GPIO state.
    m_csPin = 255;
    m_stale = true;
    return true;
}

// The one place where a new pin and GPIO map are sent and then remembered. The pin goes first, and
// the three members are updated only after every request was accepted. Any change in the map sends
// all its entries, not just the changed one.
bool Spibridge::ExecuteCSAndGPIO(uint8_t pin, std::map<uint8_t, GPIO_Level> levels)
{
    // After a failure the bridge may hold part of a request: the remembered
    // pin and map stay, and the next request sends all of them.
    if (pin != m_csPin || (m_stale && pin != 255)) {
        if (!Accepted(CP213x_SetChipSelect(cp213x::ToDevice(m_device), pin, 2))) {
            m_stale = true;
            return false;
        }
        m_lastActivity = Now();
    }
    if (m_stale || levels != m_gpio) {
        for (const auto& entry : levels) {
            if (!Accepted(CP213x_SetGpioModeAndLevel(cp213x::ToDevice(m_device), entry.first, 2, entry.second == Low ? 0 : 1))) {
                m_stale = true;
                return false;
            }
        }
        if (!levels.empty())
            m_lastActivity = Now();
    }
    m_csPin = pin;
    m_gpio = std::move(levels);
    m_stale = false;
    return true;
}

// Called before transfers that rely on an earlier selection. After 2000 ms without activity it
// sends the remembered pin and levels again; within that time it only moves the time stamp. An
// idle time of 1999.9 ms is cut to 1999 and still counts as recent.
bool Spibridge::RefreshChipSelect()
{
    if (!IsConnected())
        return false;
    const int64_t now = Now();
    if ((now - m_lastActivity) / TicksPerMs < RefreshAfterMs) {
        m_lastActivity = now;
        return true;
    }
    // Emptying the remembered state makes ExecuteCSAndGPIO see a difference and send everything.
    // With no pin selected, only the GPIO levels go out.
    const uint8_t pin = m_csPin;
    std::map<uint8_t, GPIO_Level> levels;
    levels.swap(m_gpio);
    m_csPin = 255;
    // Passes a copy, not a move, because the levels are needed again below if the request fails.
    const bool ok = ExecuteCSAndGPIO(pin, levels);
    if (!ok) {
        // Keep what was remembered, to be sent in full by the next request.
        m_csPin = pin;
        m_gpio = std::move(levels);
        m_stale = true;
    }
    m_lastActivity = Now();
    return ok;
}

// ---------------------------------------------------------------------------
// Transfers

// A transfer that failed or moved fewer bytes leaves the chip in the middle
// of a frame, and the frames after it would be read shifted: its select is
// released, so that the next request selects it afresh.
int Spibridge::Released(int status)
{
    if (status != 0 && m_device != 0 && m_csPin != 255) {
        CP213x_SetChipSelect(cp213x::ToDevice(m_device), m_csPin, 0);
        m_csPin = 255;
    }
    return status;
}

// With release false the chip stays selected after the bytes, so that the next call continues the
// same frame sequence. A transfer that the library reports as successful but that moved fewer
// bytes becomes ShortTransfer.
int Spibridge::Write(const uint8_t* data, uint32_t count, bool release, unsigned timeoutMs)
{
    m_lastActivity = Now();
    uint32_t written = 0;
    const int status = CP213x_TransferWrite(cp213x::ToDevice(m_device), data, count, release ? 1 : 0, timeoutMs, &written);
    if (status != 0)
        return Released(status);
    return Released(written == count ? 0 : ShortTransfer);
}

int Spibridge::Read(uint8_t* data, uint32_t count, bool release, unsigned timeoutMs)
{
    m_lastActivity = Now();
    uint32_t read = 0;
    const int status = CP213x_TransferReadSync(cp213x::ToDevice(m_device), data, count, release ? 1 : 0, timeoutMs, &read);
    if (status != 0)
        return Released(status);
    return Released(read == count ? 0 : ShortTransfer);
}

int Spibridge::WriteRead(const uint8_t* tx, uint8_t* rx, size_t count, bool release, unsigned timeoutMs)
{
    // The library counts in 32 bits. Refusing here avoids a silently shortened transfer, and
    // nothing has been sent yet, so the select needs no release.
    if (count > std::numeric_limits<uint32_t>::max())
        return Refused;
    m_lastActivity = Now();
    uint32_t moved = 0;
    const auto n = static_cast<uint32_t>(count);
    const int status = CP213x_TransferWriteRead(cp213x::ToDevice(m_device), tx, rx, n, release ? 1 : 0, timeoutMs, &moved);
    if (status != 0)
        return Released(status);
    return Released(moved == n ? 0 : ShortTransfer);
}

// The ASIC and FPGA protocols are built from such two-byte frames. Release has to be false for all
// but the last step of a sequence.
int Spibridge::Frame(uint8_t first, uint8_t second, bool release)
{
    const uint8_t frame[2] = {first, second};
    return Write(frame, 2, release, FrameTimeoutMs);
}

int Spibridge::ReadPair(uint8_t* bytes, bool release, unsigned timeoutMs)
{
    bytes[0] = bytes[1] = 0;
    return Read(bytes, 2, release, timeoutMs);
}

// Sends the whole buffer under one select and returns the bytes received meanwhile, one for each
// byte sent. An empty tx succeeds and leaves rx as it was. Refused is turned into -1 for callers
// of this method.
int Spibridge::TransferData_In_One_CS(std::vector<uint8_t>& tx, std::vector<uint8_t>& rx)
{
    if (!IsConnected())
        return NotConnected;
    if (tx.empty())
        return 0;
    rx.assign(tx.size(), 0);
    const int status = WriteRead(tx.data(), rx.data(), tx.size(), true, FrameTimeoutMs);
    return status == Refused ? ShortTransfer : status;
}

// Releases the select after each portion: 10 bytes in portions of 4 go out as 4, 4 and 2. The loop
// stops at the first failure, with the replies of earlier portions already in rx. A portion of 0
// returns early, since the offset would never advance.
int Spibridge::TransferData_In_CS_Portions(std::vector<uint8_t>& tx, std::vector<uint8_t>& rx, uint16_t portion)
{
    if (!IsConnected())
        return NotConnected;
    if (tx.empty() || portion == 0)
        return 0;
    rx.assign(tx.size(), 0);
    for (size_t offset = 0; offset < tx.size(); offset += portion) {
        const size_t n = std::min<size_t>(portion, tx.size() - offset);
        const int status = WriteRead(tx.data() + offset, rx.data() + offset, n, true, FrameTimeoutMs);
        if (status != 0)
            return status;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// ASIC registers

int Spibridge::Read_JUNO5_Reg_16bit(uint8_t address, uint16_t count, std::vector<uint16_t>& out)
{
    if (count == 0 || !RefreshChipSelect())
        return -1;
    out.assign(count, 0);
    for (unsigned i = 0; i < count; ++i) {
        int status = Frame(0xC0, static_cast<uint8_t>(address + 2 * i), false);
        uint8_t bytes[2];
        if (status == 0)
            status = ReadPair(bytes, true, FrameTimeoutMs);
        if (status != 0)
            return status;
        out[i] = Word(bytes);
    }
    return 0;
}

int Spibridge::Read_JUNO5_Reg_32bit(uint8_t address, uint16_t count, std::vector<uint32_t>& out)
{
    if (count == 0 || !RefreshChipSelect())
        return -1;
    // Rounds down to a multiple of 4, so 0x52 reads the register at 0x50.
    const uint8_t base = static_cast<uint8_t>(address & ~3u);
    out.assign(count, 0);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t low[2], high[2];
        int status = Frame(0xC0, static_cast<uint8_t>(base + 4 * i), false);
        if (status == 0)
            status = ReadPair(low, false, FrameTimeoutMs);
        if (status == 0)
            status = ReadPair(high, true, FrameTimeoutMs);
        if (status != 0)
            return status;
        // The low half arrives first, though each half has its high byte first: 12 34 56 78 on the
        // wire gives 0x56781234.
        out[i] = static_cast<uint32_t>(Word(high)) << 16 | Word(low);
    }
    return 0;
}

// Each byte takes two frames under one select, the address and then the value, and the address
// rises by 1 per byte. Extra bytes in data beyond length are ignored; too few are refused before
// anything is sent.
int Spibridge::Write_JUNO5_Reg(uint8_t address, uint16_t length, std::vector<uint8_t>& data)
{
    if (length == 0 || data.size() < length || !RefreshChipSelect())
        return -1;
    for (unsigned i = 0; i < length; ++i) {
        int status = Frame(0x80, static_cast<uint8_t>(address + i), false);
        if (status == 0)
            status = Frame(0xA0, data[i], true);
        if (status != 0)
            return status;
    }
    return 0;
}

bool Spibridge::ReadRegister32(unsigned address, uint32_t* out)
{
    if (!out || !IsConnected() || !SetChipSelect(CS_J5))
        return false;
    std::vector<uint32_t> values;
    if (Read_JUNO5_Reg_32bit(static_cast<uint8_t>(address), 1, values) != 0)
        return false;
    *out = values[0];
    return true;
}

// Reads into the member buffer m_words, which other single-value reads also use, so its content
// lasts only until the next of them.
bool Spibridge::ReadRegister16(unsigned address, uint16_t* out)
{
    if (!out || !IsConnected() || !SetChipSelect(CS_J5))
        return false;
    if (Read_JUNO5_Reg_16bit(static_cast<uint8_t>(address), 1, m_words) != 0)
        return false;
    *out = m_words[0];
    return true;
}

// ---------------------------------------------------------------------------
// ASIC EEPROM

int Spibridge::EepromAddress(uint16_t word, bool first)
{
    int status = 0;
    // The high byte goes out for the first word and whenever the low byte wraps.
    if (first || (word & 0xFF) == 0) {
        status = Frame(0x80, 0x73, false);
        if (status == 0)
            status = Frame(0xA0, static_cast<uint8_t>(word >> 8), false);
    }
    if (status == 0)
        status = Frame(0x80, 0x72, false);
    if (status == 0)
        status = Frame(0xA0, static_cast<uint8_t>(word & 0xFF), false);
    return status;
}

// For each word: set the address, write 2 to register 0x74 to request a read, then fetch the
// result from register 0x70. The write and erase methods use the same command register with 1 and
// 4.
int Spibridge::Read_JUNO5_EEPROM(uint16_t word, unsigned count, std::vector<uint16_t>& out)
{
    if (count == 0 || !RefreshChipSelect())
        return -1;
    out.assign(count, 0);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t bytes[2];
        int status = EepromAddress(static_cast<uint16_t>(word + i), i == 0);
        if (status == 0)
            status = Frame(0x80, 0x74, false);
        if (status == 0)
            status = Frame(0xA0, 2, false);
        if (status == 0)
            status = Frame(0xC0, 0x70, false);
        if (status == 0)
            status = ReadPair(bytes, true, FrameTimeoutMs);
        if (status != 0)
            return status;
        out[i] = Word(bytes);
    }
    return 0;
}

// The high byte goes to register 0x71 and the low byte to 0x70, so 0xABCD is sent as AB, then CD.
// The command to 0x74 comes last, when address and data are in place. A failure stops the loop,
// and the words before it remain written.
int Spibridge::Write_JUNO5_EEPROM(uint16_t word, unsigned count, std::vector<uint16_t>& data)
{
    if (count == 0 || data.size() < count || !RefreshChipSelect())
        return -1;
    for (unsigned i = 0; i < count; ++i) {
        int status = EepromAddress(static_cast<uint16_t>(word + i), i == 0);
        if (status == 0)
            status = Frame(0x80, 0x71, false);
        if (status == 0)
            status = Frame(0xA0, static_cast<uint8_t>(data[i] >> 8), false);
        if (status == 0)
            status = Frame(0x80, 0x70, false);
        if (status == 0)
            status = Frame(0xA0, static_cast<uint8_t>(data[i] & 0xFF), false);
        if (status == 0)
            status = Frame(0x80, 0x74, false);
        if (status == 0)
            status = Frame(0xA0, 1, true);
        if (status != 0)
            return status;
        m_clock->SleepMs(5); // EEPROM write time
    }
    return 0;
}

// Follows the order of the write, address before command, but needs no data bytes.
int Spibridge::Erase_JUNO5_EEPROM(uint16_t word, unsigned count)
{
    if (count == 0 || !RefreshChipSelect())
        return -1;
    for (unsigned i = 0; i < count; ++i) {
        int status = EepromAddress(static_cast<uint16_t>(word + i), i == 0);
        if (status == 0)
            status = Frame(0x80, 0x74, false);
        if (status == 0)
            status = Frame(0xA0, 4, true);
        if (status != 0)
            return status;
    }
    return 0;
}

bool Spibridge::ReadEEProm(unsigned word, uint16_t* out)
{
    if (!out || !IsConnected() || !SetChipSelect(CS_J5))
        return false;
    if (Read_JUNO5_EEPROM(static_cast<uint16_t>(word), 1, m_words) != 0)
        return false;
    *out = m_words[0];
    return true;
}

bool Spibridge::WriteEEProm(unsigned word, uint16_t value)
{
    if (!IsConnected() || !SetChipSelect(CS_J5))
        return false;
    std::vector<uint16_t> data(1, value);
    return Write_JUNO5_EEPROM(static_cast<uint16_t>(word), 1, data) == 0;
}

bool Spibridge::EraseEEProm(unsigned word)
{
    if (!IsConnected() || !SetChipSelect(CS_J5))
        return false;
    return Erase_JUNO5_EEPROM(static_cast<uint16_t>(word), 1) == 0;
}

// ---------------------------------------------------------------------------
// Samples

int Spibridge::Read_JUNO5_Reg_SinCos(uint8_t address, unsigned count, std::vector<int16_t>& sine,
                                     std::vector<int16_t>& cosine)
{
    if (count == 0 || !RefreshChipSelect())
        return -1;
    const uint8_t base = static_cast<uint8_t>(address & ~3u);
    sine.assign(count, 0);
    cosine.assign(count, 0);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t c[2], s[2];
        int status = Frame(0xC0, base, false);
        if (status == 0)
            status = ReadPair(c, false, FrameTimeoutMs);
        if (status == 0)
            status = ReadPair(s, true, FrameTimeoutMs);
        if (status != 0)
            return status;
        cosine[i] = static_cast<int16_t>(Word(c));
        sine[i] = static_cast<int16_t>(Word(s));
    }
    return 0;
}

// Switches between ASIC and ADC for each sample, so every value triple costs two chip selects. The
// two unnamed parameters have no effect. A triple is stored only when all its reads succeeded;
// later entries stay zero after a failure.
int Spibridge::Read_JUNO5_SCRI(uint8_t address, unsigned count, uint8_t, uint8_t, std::vector<int16_t>& sine,
                               std::vector<int16_t>& cosine, std::vector<uint16_t>& reference)
{
    if (count == 0 || !IsConnected())
        return -1;
    const uint8_t base = static_cast<uint8_t>(address & ~3u);
    sine.assign(count, 0);
    cosine.assign(count, 0);
    reference.assign(count, 0);
    for (unsigned i = 0; i < count; ++i) {
        if (!SetChipSelect(CS_J5))
            return -1;
        uint8_t c[2], s[2], r[2];
        int status = Frame(0xC0, base, false);
        if (status == 0)
            status = ReadPair(c, false, SampleTimeoutMs);
        if (status == 0)
            status = ReadPair(s, true, SampleTimeoutMs);
        if (status != 0)
            return status;
        if (!SetChipSelect(CS_ADC))
            return -1;
        status = ReadPair(r, true, SampleTimeoutMs);
        if (status != 0)
            return status;
        cosine[i] = static_cast<int16_t>(Word(c));
        sine[i] = static_cast<int16_t>(Word(s));
        reference[i] = AdcValue(r);
    }
    return 0;
}

// Selects the ADC once and then takes one reading per select cycle. A count of 0 succeeds without
// touching out or the bridge.
int Spibridge::Read_JUNO5_RI(unsigned count, std::vector<uint16_t>& out)
{
    if (count == 0)
        return 0;
    if (!IsConnected() || !SetChipSelect(CS_ADC))
        return -1;
    out.assign(count, 0);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t r[2];
        const int status = ReadPair(r, true, AdcTimeoutMs);
        if (status != 0)
            return status;
        out[i] = AdcValue(r);
    }
    return 0;
}

// Selects nothing itself: the ADC must already be the chip selected. A short transfer gives
// 0xFFFF, which no reading can equal because AdcValue ends at 1023.
uint16_t Spibridge::RIANA()
{
    if (m_device == 0)
        return 0;
    uint8_t r[2];
    const int status = ReadPair(r, true, AdcTimeoutMs);
    if (status == ShortTransfer)
        return 0xFFFF;
    if (status != 0)
        return static_cast<uint16_t>(status);
    return AdcValue(r);
}

// Packs all requests into one transfer. An answer comes back two bytes after its request, so two
// zero bytes are added at the end to clock out the last one. Two requests make 10 bytes, with the
// answers at rx offsets 2, 4, 6 and 8. The limit on count keeps 4 * count + 2 within 32 bits.
int Spibridge::Read32Bulk(uint8_t address, unsigned count, std::vector<uint16_t>& out)
{
    if (count == 0 || count > (std::numeric_limits<uint32_t>::max() - 2) / 4 || !RefreshChipSelect())
        return -1;
    std::vector<uint8_t> tx;
    tx.reserve(4 * size_t(count) + 2);
    for (unsigned i = 0; i < count; ++i)
        tx.insert(tx.end(), {0xC0, address, 0xE0, 0x00});
    tx.insert(tx.end(), {0x00, 0x00});
    std::vector<uint8_t> rx(tx.size(), 0);
    out.assign(2 * size_t(count), 0);
    const int status = WriteRead(tx.data(), rx.data(), tx.size(), true, BulkTimeoutMs);
    if (status != 0)
        return status;
    for (size_t k = 0; k < out.size(); ++k)
        out[k] = Word(&rx[2 + 2 * k]);
    return 0;
}

int Spibridge::Read_JUNO5_Reg_SinCosBulk(uint8_t address, unsigned count, std::vector<int16_t>& sine,
                                         std::vector<int16_t>& cosine)
{
    if (count == 0 || count > (std::numeric_limits<uint32_t>::max() - 2) / 4 || !RefreshChipSelect())
        return -1;
    const uint8_t base = static_cast<uint8_t>(address & ~3u);
    std::vector<uint8_t> tx;
    tx.reserve(4 * size_t(count) + 2);
    for (unsigned i = 0; i < count; ++i)
        tx.insert(tx.end(), {0xC0, base, 0xE0, 0x00});
    tx.insert(tx.end(), {0x00, 0x00});
    std::vector<uint8_t> rx(tx.size(), 0);
    sine.assign(count, 0);
    cosine.assign(count, 0);
    const int status = WriteRead(tx.data(), rx.data(), tx.size(), true, BulkTimeoutMs);
    if (status != 0)
        return status;
    // Each sample fills four bytes, shifted by the two-byte answer delay: sample 0 has its cosine
    // at 2 and its sine at 4, sample 1 at 6 and 8.
    for (size_t i = 0; i < count; ++i) {
        cosine[i] = static_cast<int16_t>(Word(&rx[4 * i + 2]));
        sine[i] = static_cast<int16_t>(Word(&rx[4 * i + 4]));
    }
    return 0;
}

// Appends to the list instead of replacing it, and adds nothing on failure. The time is taken
// after the values were read. ReadSinCos and ReadRef do the same but put NotRead where they have
// no value.
bool Spibridge::ReadSinCosRef(std::vector<RawSample>* samples)
{
    if (!samples || !IsConnected() || !SetChipSelect(CS_J5))
        return false;
    std::vector<int16_t> sine, cosine;
    std::vector<uint16_t> reference;
    if (Read_JUNO5_SCRI(0x50, 1, 3, 0, sine, cosine, reference) != 0 || sine.empty() || cosine.empty() ||
        reference.empty())
        return false;
    samples->emplace_back(sine[0], cosine[0], reference[0], GetCurrentTimeOffset());
    return true;
}

bool Spibridge::ReadSinCos(std::vector<RawSample>* samples)
{
    if (!samples || !IsConnected() || !SetChipSelect(CS_J5))
        return false;
    if (Read_JUNO5_Reg_SinCos(0x50, 1, m_sine, m_cosine) != 0 || m_sine.empty() || m_cosine.empty())
        return false;
    samples->emplace_back(m_sine[0], m_cosine[0], NotRead, GetCurrentTimeOffset());
    return true;
}

bool Spibridge::ReadRef(std::vector<RawSample>* samples)
{
    if (!samples || !IsConnected() || !SetChipSelect(CS_ADC))
        return false;
    std::vector<uint16_t> reference;
    if (Read_JUNO5_RI(1, reference) != 0 || reference.empty())
        return false;
    samples->emplace_back(NotRead, NotRead, reference[0], GetCurrentTimeOffset());
    return true;
}

// ---------------------------------------------------------------------------
// FPGA

int Spibridge::Read_FGPA_Reg_16bit(uint8_t address, uint16_t count, std::vector<uint16_t>& out)
{
    if (count == 0 || !RefreshChipSelect())
        return -1;
    out.assign(count, 0);
    for (unsigned i = 0; i < count; ++i) {
        uint8_t bytes[2];
        int status = Frame(0xC0, static_cast<uint8_t>(address + i), false);
        if (status == 0)
            status = ReadPair(bytes, true, FrameTimeoutMs);
        if (status != 0)
            return status;
        out[i] = Word(bytes);
    }
    return 0;
}

int Spibridge::Write_FPGA_Reg(uint8_t address, uint16_t length, std::vector<uint8_t>& data)
{
    // Both chips take the same write frames, so the current chip select alone decides which one
    // receives them.
    return Write_JUNO5_Reg(address, length, data);
}

// Reads scattered registers in one transfer. Two addresses a and b send C0 a C0 b 00 00, and the
// results are taken from rx offsets 2 and 4. On a failed transfer values keeps its old content.
int Spibridge::Read_FPGA_Reg_Batch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values)
{
    if (!RefreshChipSelect())
        return -1;
    if (addresses.empty()) {
        values.clear();
        return 0;
    }
    std::vector<uint8_t> tx;
    tx.reserve(2 * addresses.size() + 2);
    for (uint8_t a : addresses)
        tx.insert(tx.end(), {0xC0, a});
    tx.insert(tx.end(), {0x00, 0x00});
    std::vector<uint8_t> rx(tx.size(), 0);
    const int status = WriteRead(tx.data(), rx.data(), tx.size(), true, BulkTimeoutMs);
    if (status != 0)
        return status == Refused ? ShortTransfer : status;
    // Each answer arrives one frame after its request.
    values.resize(addresses.size());
    for (size_t i = 0; i < addresses.size(); ++i)
        values[i] = Word(&rx[2 * i + 2]);
    return 0;
}

// Selects the FPGA itself, sends the start address, and then reads all bytes in one transfer
// without releasing the select in between.
int Spibridge::Read_FPGA_Reg_Continiuously(uint8_t address, uint16_t length, std::vector<uint8_t>& out)
{
    // The burst length has 11 bits.
    if (length > 0x7FF || !IsConnected() || !SetChipSelect(CS_FPGA))
        return -1;
    int status = Frame(0x80, address, false);
    if (status != 0)
        return status;
    std::vector<uint8_t> tx(size_t(length) + 2, 0);
    // The top three bits of the length share a byte with the command: a length of 0x234 gives 42
    // 34. The reply has two bytes for this header, which are skipped when copying to out.
    tx[0] = static_cast<uint8_t>(0x40 + ((length >> 8) & 7));
    tx[1] = static_cast<uint8_t>(length & 0xFF);
    std::vector<uint8_t> rx(tx.size(), 0);
    status = WriteRead(tx.data(), rx.data(), tx.size(), true, FrameTimeoutMs);
    if (status != 0)
        return status;
    out.assign(rx.begin() + 2, rx.end());
    return 0;
}

int Spibridge::Write_FPGA_Reg_Continiuously(uint8_t address, uint16_t length, std::vector<uint8_t>& data)
{
    if (!IsConnected())
        return -1;
    // The limit of 1024 is lower than what the 11-bit length field could carry. At that limit the
    // header is 64 00.
    if (data.size() < length || length > 1024 || !SetChipSelect(CS_FPGA))
        return -1;
    int status = Frame(0x80, address, false);
    if (status != 0)
        return status;
    std::vector<uint8_t> tx;
    tx.reserve(size_t(length) + 2);
    tx.push_back(static_cast<uint8_t>(0x60 + ((length >> 8) & 7)));
    tx.push_back(static_cast<uint8_t>(length & 0xFF));
    tx.insert(tx.end(), data.begin(), data.begin() + length);
    return Write(tx.data(), static_cast<uint32_t>(tx.size()), true, FrameTimeoutMs);
}

bool Spibridge::ReadFPGA16(unsigned address, uint16_t* out)
{
    if (!out || !IsConnected() || !SetChipSelect(CS_FPGA))
        return false;
    if (Read_FGPA_Reg_16bit(static_cast<uint8_t>(address), 1, m_words) != 0)
        return false;
    *out = m_words[0];
    return true;
}

bool Spibridge::ReadFPGABatch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values)
{
    if (!IsConnected() || !SetChipSelect(CS_FPGA))
        return false;
    return Read_FPGA_Reg_Batch(addresses, values) == 0;
}

bool Spibridge::WriteFPGA8(unsigned address, uint8_t value)
{
    if (!IsConnected() || !SetChipSelect(CS_FPGA))
        return false;
    std::vector<uint8_t> data(1, value);
    return Write_FPGA_Reg(static_cast<uint8_t>(address), 1, data) == 0;
}

// ---------------------------------------------------------------------------
// External EEPROM

namespace {

// Byte addresses run from 0 to 4095; a request past the end is shortened,
// one that starts past it is refused.
bool ClipExtEepromRange(unsigned start, unsigned& count)
{
    if (start >= ExtEepromSize)
        return false;
    // The check above keeps this subtraction from wrapping. A start of 4090 with a count of 10
    // leaves 6 bytes.
    count = std::min(count, ExtEepromSize - start);
    return true;
}

} // namespace

// The caller must size out to at least count beforehand, otherwise the request is refused. If the
// range is shortened at the end of the chip, the result is still 0 and the remaining bytes of out
// are left alone.
int Spibridge::Read_Microchip_EEPROM(uint16_t start, uint16_t count, std::vector<uint8_t>& out)
{
    if (count == 0)
        return 0;
    unsigned n = count;
    if (out.size() < n || !ClipExtEepromRange(start, n))
        return Refused;
    if (!RefreshChipSelect())
        return -1;
    std::vector<uint8_t> tx, rx;
    for (unsigned done = 0; done < n;) {
        // Each chunk is a complete read command with its own address, so 600 bytes are read as
        // 250, 250 and 100, each with 3 header bytes in front.
        const unsigned chunk = std::min(n - done, ExtEepromChunk);
        const unsigned address = start + done;
        tx.assign(chunk + 3, 0);
        tx[0] = 0x03;
        tx[1] = static_cast<uint8_t>(address >> 8);
        tx[2] = static_cast<uint8_t>(address);
        rx.assign(tx.size(), 0);
        const int status = WriteRead(tx.data(), rx.data(), tx.size(), true, ExtEepromTimeoutMs);
        if (status != 0)
            return status;
        std::copy(rx.begin() + 3, rx.end(), out.begin() + done);
        done += chunk;
    }
    return 0;
}

int Spibridge::Write_Microchip_EEPROM(uint16_t start, uint16_t count, std::vector<uint8_t>& data)
{
    if (count == 0)
        return 0;
    unsigned n = count;
    if (data.size() < n || !ClipExtEepromRange(start, n))
        return Refused;
    if (!RefreshChipSelect())
        return -1;
    const unsigned end = start + n;
    std::vector<uint8_t> tx;
    for (unsigned address = start, source = 0; address < end;) {
        // A write must not cross a page boundary, because such chips wrap around within the page.
        // For 20 bytes from address 30, the pieces are 2 bytes up to 32, then 16 up to 48, then 2.
        const unsigned length = std::min(end - address, ExtEepromPage - address % ExtEepromPage);
        const uint8_t enable = 0x06;
        // Needed again for each page, since the chip drops its write enable when a page write
        // finishes.
        int status = Write(&enable, 1, true, ExtEepromTimeoutMs);
        if (status != 0)
            return status;
        tx.assign({0x02, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
        tx.insert(tx.end(), data.begin() + source, data.begin() + source + length);
        status = Write(tx.data(), static_cast<uint32_t>(tx.size()), true, ExtEepromTimeoutMs);
        if (status != 0)
            return status;
        address += length;
        source += length;
        // The next page can start only after the chip has finished this one, as it ignores write
        // commands while busy.
        status = wait_WIP_Reset();
        if (status != 0)
            return status;
    }
    return 0;
}

// The status parameter changes only on success. The answer is the second byte; the first was
// clocked in while the command went out.
int Spibridge::ReadExtEepromStatus(uint8_t& status)
{
    if (!IsConnected())
        return NotConnected;
    const uint8_t tx[2] = {0x05, 0xFF};
    uint8_t rx[2] = {0xCC, 0xCC};
    const int result = WriteRead(tx, rx, 2, true, ExtEepromTimeoutMs);
    if (result == 0)
        status = rx[1];
    return result;
}

// Polls bit 0 of the status until it clears. The limit is a number of polls, not a time, and a
// failed poll ends the wait at once.
int Spibridge::wait_WIP_Reset()
{
    for (int poll = 0; poll < ExtEepromPolls; ++poll) {
        uint8_t status = 0xFF;
        const int result = ReadExtEepromStatus(status);
        if (result != 0)
            return result;
        if ((status & 0x01) == 0)
            return 0;
    }
    return StillBusy;
}

// Returns 0xCC without a connection and 0xFF when the read failed.
uint8_t Spibridge::Read_Microchip_EEPROM_Status()
{
    if (!IsConnected())
        return 0xCC;
    uint8_t status = 0xFF;
    return ReadExtEepromStatus(status) == 0 ? status : 0xFF;
}

bool Spibridge::ReadExtEEProm(unsigned address, uint8_t* out)
{
    if (!out || !IsConnected() || !SetChipSelect(CS_EXTEEPROM))
        return false;
    std::vector<uint8_t> byte(1, 0);
    if (Read_Microchip_EEPROM(static_cast<uint16_t>(address), 1, byte) != 0)
        return false;
    *out = byte[0];
    return true;
}

bool Spibridge::WriteExtEEProm(unsigned address, uint8_t value)
{
    if (!IsConnected() || !SetChipSelect(CS_EXTEEPROM))
        return false;
    std::vector<uint8_t> byte(1, value);
    return Write_Microchip_EEPROM(static_cast<uint16_t>(address), 1, byte) == 0;
}

// ---------------------------------------------------------------------------
// Serial flash

int Spibridge::FlashCommand(std::initializer_list<uint8_t> bytes)
{
    const std::vector<uint8_t> tx(bytes);
    return Write(tx.data(), static_cast<uint32_t>(tx.size()), true, FlashCommandTimeoutMs);
}

int Spibridge::FlashWriteEnable()
{
    return FlashCommand({0x06});
}

// Checks the time only after a poll, so a chip that is ready is recognised even on the first pass.
// The 15 s run from the start of this call.
int Spibridge::FlashWaitReady()
{
    const int64_t start = Now();
    for (;;) {
        const uint8_t tx[2] = {0x05, 0x00};
        uint8_t rx[2] = {0xFF, 0xFF};
        const int status = WriteRead(tx, rx, 2, true, FlashShortTimeoutMs);
        if (status == 0 && (rx[1] & 0x01) == 0)
            return 0;
        // A failed read counts as busy, unless the bridge is gone.
        if (status != 0 && !IsConnected())
            return NotConnected;
        if ((Now() - start) / TicksPerMs >= FlashBusyLimitMs)
            return StillBusy;
        m_clock->SleepMs(1);
    }
}

// Sizes out with zeros before anything can fail, so after an error it still has the full length.
// The transfer carries 4 bytes of command and address ahead of the data, which the copy at the end
// skips.
int Spibridge::FlashRead(unsigned address, size_t length, std::vector<uint8_t>& out)
{
    out.assign(length, 0);
    if (m_device == 0)
        return NotConnected;
    int status = FlashWriteEnable();
    if (status != 0)
        return status;
    std::vector<uint8_t> tx;
    tx.reserve(length + 4);
    tx.push_back(0x03);
    PutAddress24(tx, address);
    tx.resize(length + 4, 0);
    std::vector<uint8_t> rx(tx.size(), 0);
    status = WriteRead(tx.data(), rx.data(), tx.size(), true, FlashReadTimeoutMs);
    if (status != 0)
        return status;
    std::copy(rx.begin() + 4, rx.end(), out.begin());
    return 0;
}

std::vector<uint8_t> Spibridge::M25P40_READ_IDENTIFICATION()
{
    std::vector<uint8_t> id(20, 0);
    if (m_device == 0)
        return id;
    std::vector<uint8_t> tx(21, 0), rx(21, 0);
    tx[0] = 0x9F;
    // The first received byte belongs to the opcode and is dropped. On failure the caller gets 20
    // zero bytes.
    if (WriteRead(tx.data(), rx.data(), tx.size(), true, FlashShortTimeoutMs) == 0)
        std::copy(rx.begin() + 1, rx.end(), id.begin());
    return id;
}

// Takes register numbers 1 to 3 and returns 255 for any failure. A raw 255 would have bits 5 and 6
// set and is rejected too, so 255 never stands for a register value.
uint8_t Spibridge::M25P40_READ_STATUS_REGISTER(uint8_t which)
{
    static const uint8_t opcodes[] = {0x05, 0x35, 0x33};
    if (which < 1 || which > 3 || m_device == 0)
        return 255;
    const uint8_t tx[2] = {opcodes[which - 1], 0x00};
    uint8_t rx[2] = {0xFF, 0xFF};
    if (WriteRead(tx, rx, 2, true, FlashShortTimeoutMs) != 0)
        return 255;
    // Bits 5 and 6 never read set on a sound part.
    return (rx[1] & 0x60) != 0 ? 255 : rx[1];
}

// The write enable must come directly before, or the flash ignores the new value. Returns once the
// bytes are sent and does not poll the busy bit.
int Spibridge::M25P40_WRITE_STATUS_REGISTER(uint8_t value)
{
    if (m_device == 0)
        return NotConnected;
    int status = FlashWriteEnable();
    if (status != 0)
        return status;
    const uint8_t tx[2] = {0x01, value};
    uint8_t rx[2];
    return WriteRead(tx, rx, 2, true, FlashShortTimeoutMs);
}

// Gives an empty vector for a length of 0 or less, and zero bytes in full length when the read
// fails.
std::vector<uint8_t> Spibridge::M25P40_READ_DATA_BYTES(unsigned address, int length)
{
    std::vector<uint8_t> data;
    if (length > 0)
        FlashRead(address, static_cast<size_t>(length), data);
    return data;
}

// Any address inside the sector will do. Returns only when the chip reports ready, a poll limit
// passes or the connection is lost.
int Spibridge::M25P40_SECTOR_ERASE(unsigned address)
{
    if (m_device == 0)
        return NotConnected;
    int status = FlashWriteEnable();
    if (status == 0)
        status = FlashCommand({0xD8, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address)});
    if (status != 0)
        return status;
    return FlashWaitReady();
}

int Spibridge::M25P40_BULK_ERASE()
{
    if (m_device == 0)
        return NotConnected;
    int status = FlashWriteEnable();
    if (status == 0)
        status = FlashCommand({0xC7});
    if (status != 0)
        return status;
    return FlashWaitReady();
}

// Writes data at any offset within one sector and keeps the rest: read the sector, patch it,
// erase, then program it all. With erased set, the caller vouches that the sector is blank;
// programming can only turn 1 bits into 0, so old content would mix with the new. A failure during
// programming leaves the sector partly written.
int Spibridge::M25P40_SECTOR_PROGRAM(unsigned address, std::vector<uint8_t>& data, bool erased)
{
    if (m_device == 0)
        return NotConnected;
    // Address 0x012345 splits into base 0x010000 and offset 0x2345, which leaves 65536 - 9029 =
    // 56507 bytes for data.
    const unsigned offset = address % FlashSector;
    const unsigned base = address - offset;
    // The data must fit the sector from the offset on; nothing is touched otherwise.
    if (data.size() > FlashSector - offset)
        return Refused;
    if (data.empty())
        return 0;

    std::vector<uint8_t> patched;
    // Points at data when it fills the sector, which saves the read and a 64 KiB copy. Otherwise
    // it points at the patched image, which has to be read before the erase wipes the sector.
    const std::vector<uint8_t>* image = &data;
    if (data.size() != FlashSector) {
        const int status = FlashRead(base, FlashSector, patched);
        if (status != 0)
            return status;
        std::copy(data.begin(), data.end(), patched.begin() + offset);
        image = &patched;
    }
    if (!erased) {
        const int status = M25P40_SECTOR_ERASE(base);
        if (status != 0)
            return status;
    }
    std::vector<uint8_t> tx;
    // Programs all 256 pages, each with its own write enable and its own wait, as the flash
    // accepts neither a longer write nor a new one while busy.
    for (unsigned page = 0; page < FlashSector; page += FlashPage) {
        int status = FlashWriteEnable();
        if (status != 0)
            return status;
        tx.assign({0x02});
        PutAddress24(tx, base + page);
        tx.insert(tx.end(), image->begin() + page, image->begin() + page + FlashPage);
        status = Write(tx.data(), static_cast<uint32_t>(tx.size()), true, FlashCommandTimeoutMs);
        if (status == 0)
            status = FlashWaitReady();
        if (status != 0)
            return status;
    }
    return 0;
}

// Afterwards the flash ignores other commands until M25P40_RELEASE_POWER_DOWN is sent.
int Spibridge::M25P40_DEEP_POWER_DOWN()
{
    if (m_device == 0)
        return NotConnected;
    return FlashCommand({0xB9});
}

int Spibridge::M25P40_RELEASE_POWER_DOWN()
{
    if (m_device == 0)
        return NotConnected;
    return FlashCommand({0xAB});
}

int Spibridge::M25P40_QUAD_SPI_ENALBE()
{
    if (m_device == 0)
        return NotConnected;
    const uint8_t status1 = M25P40_READ_STATUS_REGISTER(1);
    const uint8_t status2 = M25P40_READ_STATUS_REGISTER(2);
    // Writing back a status that could not be read would set random protection bits.
    if (status1 == 255 || status2 == 255)
        return -1;
    int status = FlashWriteEnable();
    if (status != 0)
        return status;
    // One command writes both registers, so register 1 has to be sent back as it was read. In
    // register 2 only bit 1 is added: 0x00 becomes 0x02, and a value that already has the bit
    // stays the same.
    const uint8_t tx[3] = {0x01, status1, static_cast<uint8_t>(status2 | 0x02)};
    uint8_t rx[3];
    return WriteRead(tx, rx, 3, true, FlashShortTimeoutMs);
}

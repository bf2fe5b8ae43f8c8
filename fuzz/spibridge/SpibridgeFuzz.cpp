// The bridge library against a faulty bench. The input is a script: its first
// byte picks the preset (bits 0-2: rdx, tsxa, dvx, nivo, blank), whether the
// bridge connects first (bit 3) and whether the device answers garbage from
// the start (bit 7); then come operations, each an opcode and its arguments:
// calls of the bridge library, faults of the bench, random label words and
// registers written into the head, garbage answers on and off, time passing,
// the label read and mapped fields. While garbage is on, every byte a
// transfer reads back is taken from the end of the input (0xFF once it is
// used up, like a floating bus). Results are checked for what success promises;
// from the unplugging of the bridge until it is plugged in and connected again,
// no read may report success.

#include "Bench.h"
#include "BridgeClock.h"
#include "ELabelReader.h"
#include "FuzzSupport.h"
#include "Mapper.h"
#include "Spibridge.h"

#include <algorithm>
#include <string>
#include <vector>

#ifndef VANTORA_FUZZ_MAPPING_XML
// Fallback for a build that passes no path. It is relative, so the document is looked up from the
// working directory of the run.
#define VANTORA_FUZZ_MAPPING_XML "ParameterMapping.xml"
#endif

namespace {

// Run picks one with (first & 7) % 5, so the values 5, 6 and 7 wrap round to rdx, tsxa and dvx.
const char* const Presets[] = {"rdx", "tsxa", "dvx", "nivo", "blank"};
// Shared::names holds one list per entry here, in the same order, and PickName uses one index for
// both. A group added here gets its list without further change.
const char* const Groups[] = {"JUNO5_Params",      "Label_Version_1", "FPGA_Params_NIVO",
                              "FPGA_Params_CARDO", "FPGA_Params_DVX", "EEPROM_Params_DVX"};

// Bounds the work one input can cause: reading stops after 96 operations even when bytes are left.
constexpr int MaxOperations = 96;
// Operations that may poll a busy device for long or parse the mapping document.
constexpr int MaxSlowOperations = 4;

// Bridge time that passes only by the bridge's own waits (and a little per reading).
class ScriptClock : public BridgeClock {
public:
    // Each reading moves time on by 10 ticks, so a loop that polls until a deadline ends even if
    // it never sleeps.
    int64_t NowTicks() override { return m_ticks += 10; }
    // One millisecond is 10000 ticks, so a tick is 100 ns and the step made by a reading is 1 µs.
    // The cast comes before the multiplication so that the product is formed in 64 bits; in 32
    // bits it would wrap from 429497 ms on.
    void SleepMs(unsigned milliseconds) override { m_ticks += int64_t(milliseconds) * 10000; }
    void Advance(unsigned milliseconds) { SleepMs(milliseconds); }

private:
    // Belongs to one Script, so every input starts from the same time and replays alike.
    int64_t m_ticks = 1;
};

// Hands every call on to the script's bridge, so that one mapper loaded at
// start-up serves all inputs.
class Forward : public DataInterface {
public:
    // Set by Script's constructor and cleared by its destructor. The methods below use it without
    // a test, so nothing may call through this object while no Script is alive.
    DataInterface* target = nullptr;

    int EnumerateDevices() override { return target->EnumerateDevices(); }
    bool Connect(unsigned index) override { return target->Connect(index); }
    bool Connect() override { return target->Connect(); }
    bool Reset() override { return target->Reset(); }
    bool SetPlatineType(PlatineType type) override { return target->SetPlatineType(type); }
    bool Disconnect() override { return target->Disconnect(); }
    bool IsConnected() override { return target->IsConnected(); }
    bool ReadRegister16(unsigned a, uint16_t* out) override { return target->ReadRegister16(a, out); }
    bool ReadSinCosRef(std::vector<RawSample>* s) override { return target->ReadSinCosRef(s); }
    bool ReadSinCos(std::vector<RawSample>* s) override { return target->ReadSinCos(s); }
    bool ReadRef(std::vector<RawSample>* s) override { return target->ReadRef(s); }
    bool ReadEEProm(unsigned w, uint16_t* out) override { return target->ReadEEProm(w, out); }
    bool ReadFPGA16(unsigned a, uint16_t* out) override { return target->ReadFPGA16(a, out); }
    bool ReadFPGABatch(const std::vector<uint8_t>& a, std::vector<uint16_t>& v) override
    {
        // The caller's vector is passed by reference, so the bridge fills it directly and nothing
        // has to be copied back.
        return target->ReadFPGABatch(a, v);
    }
    bool WriteFPGA8(unsigned a, uint8_t v) override { return target->WriteFPGA8(a, v); }
    bool ReadExtEEProm(unsigned a, uint8_t* out) override { return target->ReadExtEEProm(a, out); }
    bool WriteExtEEProm(unsigned a, uint8_t v) override { return target->WriteExtEEProm(a, v); }
    bool WriteEEProm(unsigned w, uint16_t v) override { return target->WriteEEProm(w, v); }
    bool EraseEEProm(unsigned w) override { return target->EraseEEProm(w); }
    bool SetJ5ID(uint8_t i) override { return target->SetJ5ID(i); }
    void SetDeviceID(uint8_t i) override { target->SetDeviceID(i); }
};

// What is costly to set up and does not depend on the input: the parsed mapping and the field
// names of each group. The mapper keeps the address of forward, so an object of this type must
// stay where it was created.
struct Shared {
    // Declared before the mapper, which is given its address, and therefore destroyed after it.
    Forward forward;
    Mapper mapper{&forward};
    std::vector<std::vector<std::string>> names; // per group of Groups

    Shared()
    {
        // The result is not tested. A group that then cannot be loaded ends up with an empty list,
        // and the mapped-field operations skip it.
        mapper.LoadConfiguration(VANTORA_FUZZ_MAPPING_XML);
        for (const char* group : Groups) {
            std::vector<std::string> list;
            ParameterMap map;
            if (mapper.LoadMapping(group) && mapper.ReturnMapping(group, map))
                for (const auto& entry : map)
                    list.push_back(entry.first);
            // Pushed even when the group could not be loaded; leaving it out would shift the later
            // lists against Groups.
            names.push_back(list);
        }
    }
};

// Runs one input. The constructor wires clock, bridge and shared mapper together, Run plays the
// operations, and the destructor takes back the pointers that the longer-lived bench and Shared
// hold into this object. Only one Script may exist at a time, since both are shared.
class Script {
public:
    Script(const uint8_t* data, size_t size, Shared& shared)
        : m_in(data, size), m_shared(shared), m_bench(vbench::Bench::Instance())
    {
        // Set before any other bridge call, so that even the first connect waits on scripted time
        // and not on real time.
        m_bridge.SetClock(&m_clock);
        m_shared.forward.target = &m_bridge;
    }
    ~Script()
    {
        // The source installed by Garbage points at m_in, and the bench outlives this object. Left
        // in place, it would read a destroyed input on the next transfer.
        m_bench.SetMisoSource(nullptr);
        m_shared.forward.target = nullptr;
    }

    void Run()
    {
        const uint8_t first = m_in.Byte();
        // Rebuilds the bench, which also drops the handles, faults and garbage source of the
        // previous input. What the script sets on the bench must therefore come after this line.
        m_bench.LoadPreset(Presets[(first & 7) % 5]);
        // Takes the noise from the heads of bridge 0, so that their signals do not depend on
        // chance.
        m_bench.SetNoise(0, 0);
        if (first & 0x80)
            Garbage(true);
        // The connect comes after the garbage switch, so with both bits set (first byte 0x88) the
        // bridge already meets garbage while connecting.
        if (first & 0x08) {
            // The board kind is carried over by its number, so BoardKind and PlatineType have to
            // keep the same numbering.
            m_bridge.SetPlatineType(static_cast<PlatineType>(m_bench.Kind(0)));
            m_bridge.Connect(0u);
        }
        // Several operations accept missing arguments, so an input may end in the middle of one;
        // emptiness is tested only between operations.
        for (int n = 0; n < MaxOperations && !m_in.Empty(); ++n) {
            // The try block sits inside the loop, so a throw ends just the one operation and the
            // script goes on with the bridge in whatever state that left. Exceptions of any other
            // type are not caught and end the run.
            try {
                Step();
            } catch (const char* text) {
                // The one exception the library throws on purpose.
                FUZZ_CHECK(std::string(text) == "Bad chip select call!");
            }
        }
    }

private:
    void Garbage(bool on)
    {
        if (!on) {
            m_bench.SetMisoSource(nullptr);
            return;
        }
        // Garbage comes out of the same input as the script, taken from the other end, so the
        // input alone decides a run. The pointer is valid until the destructor removes the source.
        fuzz::Input* in = &m_in;
        m_bench.SetMisoSource([in](uint8_t* bytes, uint32_t count) {
            for (uint32_t i = 0; i < count; ++i)
                bytes[i] = in->BackByte(0xFF);
        });
    }

    // True for the first four requests of an input and false from then on. A refused operation
    // does nothing more, but the argument bytes it has already taken stay used.
    bool Slow() { return m_slow++ < MaxSlowOperations; }

    // A read's outcome: it cannot have succeeded without the device.
    bool Read(bool succeeded)
    {
        FUZZ_CHECK(!(succeeded && m_gone));
        return succeeded;
    }
    // For the calls that answer a status, where 0 is success. A bool result picks the other
    // overload, so both kinds of call share the check on m_gone.
    bool Read(int status) { return Read(status == 0); }

    // Bit 0 picks ASIC 0 or 1, whether or not the board has a second one; the bench ignores faults
    // and values for an ASIC that does not exist.
    uint8_t Asic() { return static_cast<uint8_t>(m_in.Byte() & 1); }

    void Step()
    {
        Spibridge& b = m_bridge;
        // Opcodes are 0 to 33, with 33 in the default branch; a byte of 40 gives 40 % 34 = 6.
        // Adding an operation changes the divisor and with it what existing inputs do.
        switch (m_in.Byte() % 34) {
        case 0:
            // Connect is the left operand so that it runs in either case. Success lifts the ban on
            // reads only after a replug, and this is the only place that lifts it.
            if (b.Connect(0, static_cast<eClkRate>(m_in.Byte() & 7)) && m_replugged)
                m_gone = m_replugged = false;
            // While the bridge is still unplugged it may not claim a connection. After a replug
            // nothing is demanded of IsConnected until a connect has succeeded.
            FUZZ_CHECK(!(m_gone && !m_replugged && b.IsConnected()));
            break;
        case 1:
            b.Disconnect();
            break;
        case 2:
            b.SetPlatineType(static_cast<PlatineType>(m_in.Byte() % 6));
            break;
        case 3:
            b.SetJ5ID(static_cast<uint8_t>(m_in.Byte() % 3));
            break;
        case 4: {
            uint16_t value = 0;
            Read(b.ReadRegister16(m_in.Byte(), &value));
            uint32_t wide = 0;
            Read(b.ReadRegister32(m_in.Byte(), &wide));
            break;
        }
        case 5: {
            uint16_t value = 0;
            Read(b.ReadEEProm(m_in.Below(1024), &value));
            break;
        }
        case 6: {
            // Any 16-bit word address with a count of 0 to 16, so ranges that run past the end of
            // the memory occur too.
            const uint16_t word = m_in.Word();
            const unsigned count = m_in.Byte() % 17;
            std::vector<uint16_t> out;
            if (Read(b.Read_JUNO5_EEPROM(word, count, out)))
                FUZZ_CHECK(out.size() == count);
            break;
        }
        case 7: {
            const uint8_t address = m_in.Byte();
            const uint16_t count = static_cast<uint16_t>(m_in.Byte() % 9);
            std::vector<uint16_t> words;
            if (Read(b.Read_JUNO5_Reg_16bit(address, count, words)))
                FUZZ_CHECK(words.size() == count);
            std::vector<uint32_t> longs;
            if (Read(b.Read_JUNO5_Reg_32bit(address, count, longs)))
                FUZZ_CHECK(longs.size() == count);
            break;
        }
        case 8: {
            uint16_t value = 0;
            Read(b.ReadFPGA16(m_in.Byte(), &value));
            std::vector<uint16_t> words;
            const uint16_t count = static_cast<uint16_t>(m_in.Byte() % 9);
            if (Read(b.Read_FGPA_Reg_16bit(m_in.Byte(), count, words)))
                FUZZ_CHECK(words.size() == count);
            break;
        }
        case 9: {
            std::vector<uint8_t> addresses(m_in.Byte() % 17);
            for (uint8_t& a : addresses)
                a = m_in.Byte();
            // Starts with three stale entries to show that the result replaces the content. With
            // five addresses, a call that appended would leave 8 values and fail the size check.
            std::vector<uint16_t> values(3, 7);
            if (Read(b.ReadFPGABatch(addresses, values)))
                FUZZ_CHECK(values.size() == addresses.size());
            break;
        }
        case 10: {
            const uint8_t address = m_in.Byte();
            // 0 to 2303 bytes, so a single request can be far longer than the other reads of this
            // script.
            const uint16_t length = static_cast<uint16_t>(m_in.Word() % 0x900);
            std::vector<uint8_t> out;
            if (Read(b.Read_FPGA_Reg_Continiuously(address, length, out)))
                FUZZ_CHECK(out.size() == length);
            break;
        }
        case 11: {
            uint8_t value = 0;
            Read(b.ReadExtEEProm(m_in.Below(5000), &value));
            b.Read_Microchip_EEPROM_Status();
            break;
        }
        case 12: {
            const uint16_t start = static_cast<uint16_t>(m_in.Below(4400));
            const uint16_t count = static_cast<uint16_t>(m_in.Below(600));
            // The buffer size is drawn apart from the count, so the call meets buffers that are
            // too small, too large and empty.
            std::vector<uint8_t> out(m_in.Below(700), 0);
            const int status = b.Read_Microchip_EEPROM(start, count, out);
            // A request for nothing can report success without touching the device, so it proves
            // nothing about the connection and is left out of the check.
            if (count > 0)
                Read(status);
            break;
        }
        case 13: {
            std::vector<RawSample> samples;
            const size_t before = samples.size();
            switch (m_in.Byte() % 3) {
            case 0:
                if (Read(b.ReadSinCosRef(&samples)))
                    FUZZ_CHECK(samples.size() == before + 1);
                break;
            case 1:
                if (Read(b.ReadSinCos(&samples)))
                    FUZZ_CHECK(samples.size() == before + 1);
                break;
            default:
                if (Read(b.ReadRef(&samples)))
                    FUZZ_CHECK(samples.size() == before + 1);
                break;
            }
            break;
        }
        case 14: {
            const uint8_t address = m_in.Byte();
            const unsigned count = m_in.Byte() % 9;
            std::vector<int16_t> sine, cosine;
            std::vector<uint16_t> reference;
            // One call fills three lists, and on success each must hold one entry per sample; a
            // shorter list would put sine, cosine and reference out of step.
            if (Read(b.Read_JUNO5_SCRI(address, count, 3, 0, sine, cosine, reference)))
                FUZZ_CHECK(sine.size() == count && cosine.size() == count && reference.size() == count);
            if (Read(b.Read_JUNO5_Reg_SinCos(address, count, sine, cosine)))
                FUZZ_CHECK(sine.size() == count && cosine.size() == count);
            break;
        }
        case 15: {
            const unsigned count = m_in.Byte() % 9;
            std::vector<uint16_t> out;
            const int status = b.Read_JUNO5_RI(count, out);
            // As with the block read above, a count of 0 is exempt, and the && keeps such a status
            // from reaching Read at all.
            if (count > 0 && Read(status))
                FUZZ_CHECK(out.size() == count);
            b.RIANA();
            break;
        }
        case 16: {
            const uint8_t address = m_in.Byte();
            const unsigned count = m_in.Byte() % 65;
            std::vector<uint16_t> out;
            // Each 32-bit register comes back as two 16-bit words, so the largest count of 64
            // yields 128 words.
            if (Read(b.Read32Bulk(address, count, out)))
                FUZZ_CHECK(out.size() == 2 * size_t(count));
            std::vector<int16_t> sine, cosine;
            if (Read(b.Read_JUNO5_Reg_SinCosBulk(address, count, sine, cosine)))
                FUZZ_CHECK(sine.size() == count && cosine.size() == count);
            break;
        }
        case 17:
            b.SetChipSelect(static_cast<CP2130CS>(m_in.Byte() % 8));
            break;
        case 18: {
            switch (m_in.Byte() % 4) {
            case 0:
                b.SetChipSelect(static_cast<uint8_t>(m_in.Byte() % 12));
                break;
            case 1: {
                const unsigned pin = m_in.Byte() % 12;
                b.SetGPIO(pin, m_in.Flag() ? High : Low);
                break;
            }
            case 2: {
                GPIO_Level level = Low;
                b.GetGPIOLevel(static_cast<uint8_t>(m_in.Byte() % 12), &level);
                break;
            }
            default: {
                uint16_t channels = 0, pins = 0;
                b.GetChipSelect(&channels, &pins);
                break;
            }
            }
            break;
        }
        case 19: {
            // The size is checked without asking for success: the reply has 20 bytes even when the
            // device is gone or every transfer fails.
            FUZZ_CHECK(b.M25P40_READ_IDENTIFICATION().size() == 20);
            b.M25P40_READ_STATUS_REGISTER(static_cast<uint8_t>(m_in.Byte() % 5));
            // The M25P40 holds 512 KiB (0x80000 bytes), so addresses up to 0x8FFFF also reach
            // beyond its end.
            const unsigned address = m_in.Long() % 0x90000;
            // Gives -4 to 2095. The result must be empty for a negative or zero length and
            // otherwise have the full length, whatever the transfers did.
            const int length = static_cast<int>(m_in.Word() % 2100) - 4;
            const std::vector<uint8_t> bytes = b.M25P40_READ_DATA_BYTES(address, length);
            FUZZ_CHECK(bytes.size() == (length > 0 ? size_t(length) : 0));
            break;
        }
        case 20: {
            const unsigned what = m_in.Byte() % 7;
            const unsigned address = m_in.Long() % 0x90000;
            // The two erases and the sector program are the calls that may poll for long, so only
            // they draw on the budget. The address bytes are used up either way.
            if ((what == 1 || what == 2 || what == 3) && !Slow())
                break;
            switch (what) {
            case 0:
                b.M25P40_WRITE_STATUS_REGISTER(m_in.Byte());
                break;
            case 1:
                b.M25P40_SECTOR_ERASE(address);
                break;
            case 2:
                b.M25P40_BULK_ERASE();
                break;
            case 3: {
                // Either a whole 64 KiB sector of the flash or a short piece of 0 to 599 bytes,
                // empty included.
                std::vector<uint8_t> data(m_in.Flag() ? 65536 : m_in.Below(600), 0x5A);
                b.M25P40_SECTOR_PROGRAM(address, data, m_in.Flag());
                break;
            }
            case 4:
                b.M25P40_DEEP_POWER_DOWN();
                break;
            case 5:
                b.M25P40_RELEASE_POWER_DOWN();
                break;
            default:
                b.M25P40_QUAD_SPI_ENALBE();
                break;
            }
            break;
        }
        case 21: {
            const unsigned word = m_in.Below(1024);
            const uint16_t value = m_in.Word();
            if (m_in.Flag())
                b.EraseEEProm(word);
            b.WriteEEProm(word, value);
            // The list has 0 to 3 words while the count passed along is 0 to 4, so the two often
            // disagree, for example 4 words announced and 1 given.
            std::vector<uint16_t> data(m_in.Byte() % 4, value);
            b.Write_JUNO5_EEPROM(static_cast<uint16_t>(word), static_cast<unsigned>(m_in.Byte() % 5), data);
            b.Erase_JUNO5_EEPROM(static_cast<uint16_t>(word), m_in.Byte() % 3);
            break;
        }
        case 22: {
            const uint8_t address = m_in.Byte();
            b.WriteFPGA8(address, m_in.Byte());
            std::vector<uint8_t> data(m_in.Byte() % 4, 0xA5);
            // Drawn apart from the size of data, so the announced length may be longer or shorter
            // than what is there.
            const uint16_t length = static_cast<uint16_t>(m_in.Byte() % 5);
            if (m_in.Flag())
                b.Write_JUNO5_Reg(address, length, data);
            else
                b.Write_FPGA_Reg(address, length, data);
            break;
        }
        case 23: {
            const uint8_t address = m_in.Byte();
            const uint16_t length = static_cast<uint16_t>(m_in.Word() % 1100);
            // Up to 1099 bytes, independent of length, which lets a long write come with an empty
            // buffer.
            std::vector<uint8_t> data(m_in.Word() % 1100, 0x3C);
            b.Write_FPGA_Reg_Continiuously(address, length, data);
            break;
        }
        case 24: {
            if (!Slow())
                break;
            // Runs past 4095, the last address that RandomHead fills, so that writes across and
            // beyond the end are tried as well.
            const unsigned address = m_in.Below(4200);
            b.WriteExtEEProm(address, m_in.Byte());
            std::vector<uint8_t> data(m_in.Below(80), 0x77);
            b.Write_Microchip_EEPROM(static_cast<uint16_t>(address), static_cast<uint16_t>(m_in.Below(80)), data);
            break;
        }
        case 25: {
            std::vector<uint8_t> tx(m_in.Byte() % 65);
            for (uint8_t& byte : tx)
                byte = m_in.Byte();
            std::vector<uint8_t> rx;
            if (m_in.Flag()) {
                const int status = b.TransferData_In_One_CS(tx, rx);
                // Empty data, and a portion of 0 in the other branch, leave nothing to transfer,
                // so neither is judged as a read.
                if (!tx.empty() && Read(status))
                    FUZZ_CHECK(rx.size() == tx.size());
            } else {
                const uint16_t portion = static_cast<uint16_t>(m_in.Byte() % 20);
                const int status = b.TransferData_In_CS_Portions(tx, rx, portion);
                if (!tx.empty() && portion > 0 && Read(status))
                    FUZZ_CHECK(rx.size() == tx.size());
            }
            break;
        }
        case 26:
            switch (m_in.Byte() % 4) {
            case 0:
                b.Reset();
                break;
            case 1:
                b.ResetFPGA();
                break;
            case 2:
                b.ChangeClkRate(static_cast<eClkRate>(m_in.Byte() & 7));
                break;
            default:
                b.EnumerateDevices();
                b.GetCurrentTimeOffset();
                break;
            }
            break;
        case 27:
            Fault();
            break;
        case 28:
            RandomHead();
            break;
        case 29:
            Garbage(m_in.Flag());
            break;
        case 30:
            // Up to about 65 s at once. It moves the bridge's clock only; the bench keeps its own
            // manual clock.
            m_clock.Advance(m_in.Word());
            break;
        case 31:
            if (Slow())
                ReadLabel();
            break;
        case 32:
            MappedField();
            break;
        default:
            if (Slow())
                MappedFieldOnBridge();
            break;
        }
    }

    void Fault()
    {
        switch (m_in.Byte() % 9) {
        case 0:
            m_bench.FailTransfers(m_in.Byte() % 4, m_in.Byte());
            break;
        case 1:
            m_bench.ShortTransfers(m_in.Byte() % 4);
            break;
        case 2:
            m_bench.AnswerAlreadyDone(m_in.Flag());
            break;
        case 3:
            m_bench.FailDeviceCount(m_in.Flag());
            break;
        case 4:
            m_bench.Unplug(0);
            // From here on Read rejects any success. Clearing m_replugged matters when the bridge
            // is pulled a second time before it was connected again.
            m_gone = true;
            m_replugged = false;
            break;
        case 5:
            m_bench.Replug(0);
            // m_gone stays set: the old handle remains dead on the bench, so plugging in is not
            // enough for a read to succeed.
            m_replugged = true;
            break;
        case 6:
            m_bench.AsicEepromStaysBusy(0, Asic(), m_in.Flag());
            break;
        case 7:
            m_bench.ExtEepromStaysBusy(0, m_in.Flag());
            break;
        default:
            m_bench.CorruptLabel(0, Asic());
            break;
        }
    }

    // A head whose label and registers are random: words straight into the models.
    void RandomHead()
    {
        const unsigned what = m_in.Byte() % 4;
        const int asic = Asic();
        unsigned address = m_in.Word();
        // Writes 1 to 8 values to consecutive addresses. Each target wraps the running address
        // into its own range, so no start address has to be refused.
        for (unsigned n = 1 + m_in.Byte() % 8; n > 0; --n, ++address) {
            const uint16_t value = m_in.Word();
            switch (what) {
            case 0:
                // Folds the address into the 24 label words 128 to 151; an address of 30 lands on
                // 128 + 30 % 24 = 134.
                m_bench.SetAsicEeprom(0, asic, 128 + address % 24, value);
                break;
            case 1:
                m_bench.SetAsicRegister(0, asic, static_cast<uint8_t>(address), value);
                break;
            case 2:
                m_bench.SetFpgaRegister(0, static_cast<uint8_t>(address), value);
                break;
            default:
                m_bench.SetExtEeprom(0, address % 4096, static_cast<uint8_t>(value));
                break;
            }
        }
    }

    // What the program does to identify a head.
    void ReadLabel()
    {
        ELabelReader reader(&m_bridge, VANTORA_FUZZ_MAPPING_XML);
        reader.GetLabelLoadError();
        bool ok = false;
        reader.GetProductType(&ok);
        // Holds no matter how many of the label words could be read, so it is checked without
        // looking at ok.
        FUZZ_CHECK(reader.CompleteRead());
        try {
            // Either getter may throw, and the text is checked here. If it travelled on to Run, it
            // would be compared with the chip-select message and fail there.
            reader.GetSerialNumber(&ok);
            reader.GetID(&ok);
        } catch (const char* text) {
            FUZZ_CHECK(std::string(text) == "Unable to read EEPROM");
        }
    }

    // Reports the group through the reference and returns a name of it, or null when the group has
    // no names. The pointer stays good because the lists are not changed after Shared was built.
    const std::string* PickName(unsigned& group)
    {
        group = m_in.Byte() % (sizeof(Groups) / sizeof(Groups[0]));
        const std::vector<std::string>& list = m_shared.names[group];
        if (list.empty())
            return nullptr;
        return &list[m_in.Below(static_cast<unsigned>(list.size()))];
    }

    void MappedField()
    {
        unsigned group = 0;
        const std::string* name = PickName(group);
        // The shared mapper has one group in force, which is whatever the last operation or even
        // the last input left, so the group is loaded anew before each use.
        if (name == nullptr || !m_shared.mapper.LoadMapping(Groups[group]))
            return;
        Mapper& mapper = m_shared.mapper;
        unsigned value = 0;
        switch (m_in.Byte() % 7) {
        case 0:
            mapper.ReadRegister(*name, &value);
            break;
        case 1:
            mapper.ReadEEProm(*name, &value);
            break;
        case 2:
            mapper.ReadFpga(*name, &value);
            break;
        case 3:
            mapper.ReadExtEEProm(*name, &value);
            break;
        case 4:
            mapper.WriteEEProm(*name, m_in.Word());
            break;
        case 5:
            mapper.WriteFPGA8(*name, m_in.Byte());
            break;
        default:
            mapper.WriteExtEEProm(*name, m_in.Word());
            break;
        }
    }

    void MappedFieldOnBridge()
    {
        unsigned group = 0;
        const std::string* name = PickName(group);
        // Lives for one operation and talks to the bridge directly, not through Forward. It has to
        // parse the document again, which is why Step counts this as slow.
        Mapper mapper(&m_bridge);
        if (name == nullptr || !mapper.LoadConfiguration(VANTORA_FUZZ_MAPPING_XML) ||
            !mapper.LoadMapping(Groups[group]))
            return;
        std::vector<uint32_t> out;
        int result = 0;
        switch (m_in.Byte() % 6) {
        case 0:
            result = mapper.Read_JUNO5_EEPROM(*name, out);
            break;
        case 1:
            result = mapper.Read_JUNO5_Reg(*name, out);
            break;
        case 2:
            result = mapper.Read_FPGA_Reg(*name, out);
            break;
        case 3:
            result = mapper.Write_JUNO5_EEPROM(*name, {m_in.Word()});
            break;
        case 4:
            result = mapper.Write_JUNO5_Reg(*name, {m_in.Byte()});
            break;
        default:
            result = mapper.Write_FPGA_Reg(*name, {m_in.Byte()});
            break;
        }
        FUZZ_CHECK(result == 0 || result == -1 || result == -2);
        // Writes leave the list empty and are not judged by it. A read that delivered something
        // must have delivered exactly one value for the one name.
        if (result == 0 && !out.empty())
            FUZZ_CHECK(out.size() == 1);
    }

    fuzz::Input m_in;
    Shared& m_shared;
    vbench::Bench& m_bench;
    // Declared before m_bridge, so that the clock still exists while the bridge is being
    // destroyed.
    ScriptClock m_clock;
    Spibridge m_bridge;
    // Counts every request made to Slow, the refused ones included.
    int m_slow = 0;
    bool m_gone = false;      // unplugged, not yet connected again
    bool m_replugged = false; // plugged in again since
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runs once, on the first input, and the object is never deleted. The time scale of 0 removes
    // all waiting, and the manual clock stands still unless advanced; loading a preset changes
    // neither, so both hold for all later inputs.
    static Shared* shared = [] {
        fuzz::SilenceStandardStreams();
        vbench::Bench& bench = vbench::Bench::Instance();
        bench.SetTimeScale(0);
        bench.UseManualClock(true);
        return new Shared;
    }();
    // The input must outlive the script, and the script must be gone before the next one starts,
    // because its destructor detaches it from the bench.
    Script script(data, size, *shared);
    script.Run();
    return 0;
}

#pragma once

// The simulated encoder bench: the bridges attached to the PC and the boards
// behind them. The CP2130 stand-in serves every call from here. Tests use
// this API to choose a preset, inspect the bus and inject faults.

#include "BenchExport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vbench {

// The electronics behind one bridge (numbered as the program's platine types).
enum class BoardKind : int {
    IncInterface = 1, // incremental-interface board (NIVO)
    AbsInterface = 2, // absolute-interface board (TSXA/RDXA)
    IncHead = 4,      // plain incremental head
    DualHead = 5      // dual head with two ASICs (DVX)
};

// One call into the bridge library as the bench saw it.
struct BusEvent {
    enum class Kind {
        Open, Close, Reset, SetSpiDelay, SetControlByte, SetChipSelect, SetGpio, GetGpio, GetChipSelect,
        Write, ReadSync, WriteRead
    };
    Kind kind;
    unsigned bridge = 0;             // index of the bridge among the attached ones
    int csPin = -1;                  // chip-select pin active during the call (-1: none)
    std::map<int, int> gpio;         // GPIO levels driven during the call
    int arg0 = 0, arg1 = 0;          // pin and level/mode of chip-select and GPIO calls
    std::vector<uint8_t> out;        // bytes the PC sent
    std::vector<uint8_t> in;         // bytes the PC received
    bool release = false;            // chip select released at the end
    int result = 0;                  // status code returned
};

// Which device a transfer reached after decoding pin and GPIOs.
enum class Target { None, Asic0, Asic1, Fpga, ExtEeprom, Flash, RefAdc };

class Board;

class BENCH_EXPORT Bench {
public:
    static Bench& Instance();

    // Replaces all bridges by a preset: "rdx" (default), "tsxa", "dvx", "nivo",
    // "blank", "none". Anything else: false and nothing changes.
    bool LoadPreset(const std::string& name);
    // Applies VANTORA_BENCH (a preset name, or the path of a bench description file).
    bool LoadFromEnvironment();
    static std::vector<std::string> PresetNames();

    // 1 = real bridge timing, 0 = no waiting at all, anything else scales every delay.
    void SetTimeScale(double scale);
    double TimeScale() const;

    // Time of the physical model: the real clock by default; a manual clock
    // only moves through AdvanceTime.
    void UseManualClock(bool manual);
    void AdvanceTime(double seconds);
    double Now() const;

    // Bridges
    size_t BridgeCount() const;
    std::string SerialNumber(unsigned bridge) const;
    BoardKind Kind(unsigned bridge) const;
    void Unplug(unsigned bridge);   // the bridge vanishes, open handles fail
    void Replug(unsigned bridge);

    // Bus log (off by default)
    void EnableBusLog(bool on);
    std::vector<BusEvent> TakeBusLog();   // returns and clears
    // Where the last transfer of a bridge went.
    Target LastTarget(unsigned bridge) const;

    // Fault injection (all cleared by LoadPreset)
    void FailTransfers(int count, int code);       // the next count transfers return code
    void ShortTransfers(int count);                // the next count transfers move one byte less
    void AnswerAlreadyDone(bool on);               // chip-select and GPIO calls return 0x50
    void FailDeviceCount(bool on);                 // CP213x_GetNumDevices fails
    void AsicEepromStaysBusy(unsigned bridge, int asic, bool on);
    void ExtEepromStaysBusy(unsigned bridge, bool on);
    void CorruptLabel(unsigned bridge, int asic);  // breaks the label identifier

    // Direct access to the models (no bus traffic)
    uint16_t AsicRegister(unsigned bridge, int asic, uint8_t address) const;
    void SetAsicRegister(unsigned bridge, int asic, uint8_t address, uint16_t value);
    uint16_t AsicEeprom(unsigned bridge, int asic, unsigned word) const;
    void SetAsicEeprom(unsigned bridge, int asic, unsigned word, uint16_t value);
    uint16_t FpgaRegister(unsigned bridge, uint8_t address) const;
    void SetFpgaRegister(unsigned bridge, uint8_t address, uint16_t value);
    uint8_t ExtEeprom(unsigned bridge, unsigned address) const;
    void SetExtEeprom(unsigned bridge, unsigned address, uint8_t value);
    uint8_t Flash(unsigned bridge, unsigned address) const;
    void SetFlash(unsigned bridge, unsigned address, uint8_t value);
    bool AsicInReset(unsigned bridge) const;

    // Physical model of a bridge's scale and head(s)
    void SetSpeed(unsigned bridge, double millimetresPerSecond);
    void SetPosition(unsigned bridge, double millimetres);
    double Position(unsigned bridge) const;
    void SetMountingOffset(unsigned bridge, int asic, double millimetres); // 0 = nominal gap
    void SetNoise(unsigned bridge, double volts);

    // Additions beyond the first contract ------------------------------------

    // Reads another parameter-mapping document and rebuilds the current bench
    // on it (the default document is the one of the source tree).
    bool LoadMapping(const std::string& path);
    std::string MappingPath() const;
    // Applies a bench description text (key=value lines, see sim/README.md).
    bool LoadDescription(const std::string& text);
    // Name of the preset or description in force.
    std::string CurrentBench() const;
    // Delay of the last bridge call: what real hardware needs (seconds) and
    // what the bench waited for after the time scale.
    double LastCallNominalDelay() const;
    double LastCallDelay() const;
    // Nominal delay of a transfer of count bytes on a bridge as it stands.
    double TransferDelay(unsigned bridge, uint32_t count) const;

    // Used by the CP2130 stand-in: each call is served under the lock and
    // then paced to the bridge's timing outside it.
    int ServeGetNumDevices(uint32_t* count);
    int ServeOpen(uint32_t index, uint64_t* handle);
    int ServeIsOpened(uint64_t handle);
    int ServeClose(uint64_t handle);
    int ServeReset(uint64_t handle);
    int ServeSetSpiDelay(uint64_t handle, uint8_t channel);
    int ServeSetControlByte(uint64_t handle, uint8_t channel, uint8_t value);
    int ServeSetChipSelect(uint64_t handle, uint8_t channel, uint8_t mode);
    int ServeSetGpio(uint64_t handle, uint8_t pin, uint8_t mode, uint8_t level);
    int ServeGetGpio(uint64_t handle, uint8_t pin, uint8_t* mode, uint8_t* level);
    int ServeGetChipSelect(uint64_t handle, uint16_t* channelMask, uint16_t* pinMask);
    int ServeTransfer(BusEvent::Kind kind, uint64_t handle, const uint8_t* out, uint8_t* in, uint32_t count,
                      bool release, uint32_t* moved);

    // The mutex that guards the whole bench, and a board by bridge index
    // (null when there is none); hold the lock while using the board.
    std::mutex& Lock() const;
    Board* OpenBoard(unsigned bridge);

    // Faults in the middle of a long sequence (e.g. the segment table write
    // of the absolute-interface board) -----------------------------------------

    // The next skip transfers go through, then count transfers return code
    // (cleared by LoadPreset and by FailTransfers).
    void FailTransfersAfter(int skip, int count, int code);
    // The same, counting and failing only the transfers that reach target;
    // the others go through.
    void FailTransfersTo(Target target, int skip, int count, int code);

    // Additions for the device and signal adjustment tabs ---------------------

    // Programs one item of a head's electronic label into its EEPROM, as the
    // factory would: "LabelVersion" or a name of Label_Version_1 (a newer
    // label version, a code the reader does not know). False when there is
    // no such head or the mapping has no place for the name.
    bool SetLabelItem(unsigned bridge, int asic, const std::string& name, uint32_t value);
    // The ASIC's automatic compensation, off on every preset: while on, the
    // gain registers (KGVPRES, KGVPREC) follow the head's amplitude, so that
    // a head moved out of its mounting gap shows as rising gains until the
    // registers run out. A reload keeps it; LoadPreset switches it off.
    void SetCompensation(unsigned bridge, int asic, bool on);

    // The bridge's own chip-select and GPIO state, as raw access leaves it --

    // The active chip-select channel of a bridge (-1: none, or no such bridge).
    int ActiveChipSelect(unsigned bridge) const;
    // The level a GPIO pin of a bridge reads (0 or 1; -1: no such pin or bridge).
    int GpioLevel(unsigned bridge, unsigned pin) const;

    // A device answering garbage (fuzzing) ---------------------------------

    // While a source is set, the bytes that every transfer reads back (MISO)
    // come from it instead of the chips: the source fills count bytes. The
    // chips still see the bytes sent and keep their state; faults, timing and
    // the bus log work as before (the log shows the source's bytes). The
    // source is called under the bench lock and must not call the bench.
    // An empty source gives the chips' answers back; LoadPreset clears it.
    using MisoSource = std::function<void(uint8_t* in, uint32_t count)>;
    void SetMisoSource(MisoSource source);

    // Dual head (DVX system) ---------------------------------------------------
    // The dual-head FPGA models a flange of TOTAL_PITCHES pitches (the head's
    // line count) whose eccentricity makes the head difference vary over one
    // turn. The FPGA synchronises the heads at the first reference mark after
    // power-up (INCFG 3) and reports cumm_head_diff against the reference it
    // took there: the head offset stored in the external EEPROM (STREF bit 15,
    // loaded at power-up, used by firmware revisions above 6), else the head
    // difference at that mark.

    // Amplitude of the head difference over one turn in micrometres (6 by default).
    void SetDvxHeadVariation(unsigned bridge, double micrometres);
    // The model's head difference at a flange angle (degrees), in micrometres.
    double DvxHeadDifference(unsigned bridge, double degrees) const;
    // The reference of cumm_head_diff in micrometres; NaN before the heads are synchronised.
    double DvxReference(unsigned bridge) const;
    // FW_Revision of the dual-head FPGA, now and after every power-up (0x0213 by default).
    void SetDvxFirmwareRevision(unsigned bridge, uint16_t revision);
    // Sets a named field of a bridge's FPGA as its own logic would (no hold):
    // ERROR 1 latches an error that an acknowledgement clears, INCFG 2 makes a
    // permanent single head; static fields keep the value until the FPGA powers
    // up again. False when the FPGA or the field is missing.
    bool SetFpgaField(unsigned bridge, const std::string& name, uint32_t value);
    // Block protection of the external EEPROM over its whole array: writes are
    // taken and ignored (a read-back shows the old content). Cleared by LoadPreset.
    void ProtectExtEeprom(unsigned bridge, bool on);

    // Additions for the absolute interface expert tab --------------------------

    // Raises alarm bits of the absolute-interface board's status words on
    // top of what the board finds itself: "STATUS_INTERFACE" (the alarms
    // the control sees) or "STATUS_INTERN" (bits 0-7 also go into its
    // history byte, as a real error would). They stay until raised again
    // with 0 or the bench is reloaded. False for another word or board.
    bool RaiseAlarms(unsigned bridge, const std::string& word, uint16_t bits);

    // Additions for the calibration tab -------------------------------------

    // Detunes a head (asic -1: every head of the bridge): its signals leave
    // the factory settings with these amplitude factors, offsets (volts) and
    // phase error (degrees). The ASIC's compensation, while on, works the
    // error off its gain, offset and phase registers as the scale moves; a
    // calibration then stores those values. LoadPreset makes heads ideal again.
    void DetuneHead(unsigned bridge, int asic, double ampSin, double ampCos, double offsetSin, double offsetCos,
                    double phaseDegrees);

private:
    Bench();
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vbench

#include "Bench.h"

#include "BenchClock.h"
#include "BenchDescription.h"
#include "Board.h"
#include "LabelWriter.h"
#include "ParameterMap.h"
#include "Presets.h"
#include "cp213x_standin.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <limits>
#include <thread>

#ifndef VANTORA_MAPPING_XML
// Used when the build names no document; being relative, it depends on the working directory.
#define VANTORA_MAPPING_XML "ParameterMapping.xml"
#endif

namespace vbench {

namespace {

// Waits until the deadline: sleeps most of the way, then yields for the rest.
void PaceUntil(std::chrono::steady_clock::time_point deadline)
{
    using namespace std::chrono;
    // A sleep may wake late, so it aims 100 µs early. For a deadline 250 µs away it sleeps 150 µs
    // and yields for the last 100; one that is 50 µs away is reached by yielding alone.
    auto coarse = deadline - microseconds(100);
    if (steady_clock::now() < coarse)
        std::this_thread::sleep_until(coarse);
    while (steady_clock::now() < deadline)
        std::this_thread::yield();
}

// Measures from its own construction, so time already spent on a call counts towards its delay.
// With 300 µs to fill and 120 µs used, Wait takes another 180; a call that ran longer than its
// delay does not wait at all.
class Pacer {
public:
    Pacer() : start_(std::chrono::steady_clock::now()) {}
    void Wait(double seconds) const
    {
        // With a time scale of 0 every delay ends up here, and the bench runs as fast as the
        // machine allows.
        if (seconds <= 0)
            return;
        PaceUntil(start_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(seconds)));
    }

private:
    std::chrono::steady_clock::time_point start_;
};

// What a call on a handle logs beside its kind, bridge, pins and status, and
// how long it takes on real hardware.
struct Call {
    int arg0 = 0, arg1 = 0;
    double nominal = Board::UsbRoundTrip;
};

// Nothing to add to a logged call.
struct NoBytes {
    void operator()(BusEvent&) const {}
};

} // namespace

// The whole state of the bench. Apart from Paced and OnHandle, its methods take no lock and expect
// the caller to hold the mutex. The mutex is not recursive, so code that runs under it must not
// call the locking methods of Bench.
struct Bench::Impl {
    mutable std::mutex mutex;
    // The clock and the map come before the boards, which are constructed with them, and so are
    // destroyed after them.
    BenchClock clock;
    ParameterMap map;
    std::vector<BridgeSpec> specs;
    std::vector<std::unique_ptr<Board>> boards;
    // One flag per board, under the same index; Build fills both lists together.
    std::vector<bool> plugged;
    std::string current;
    // These three settings apply to the whole bench and are stored so that every rebuild can put
    // them back. Changes made to a single head or ASIC through Bench are not stored and vanish
    // with the next Build.
    double mounting = 0;
    bool compensation = false;
    HeadError detune;

    // A handle whose bridge was unplugged stays listed with alive false. That is how a lost device
    // is told from a handle that was closed or never existed.
    struct Handle {
        unsigned bridge;
        bool alive;
    };
    std::map<uint64_t, Handle> handles;
    // Build does not reset this, so a handle from before a reload cannot match one given out
    // later.
    uint64_t nextHandle = 0x4B500000u;

    bool logOn = false;
    std::vector<BusEvent> log;

    // failSkip transfers pass first, then failCount transfers fail with failCode; shortCount
    // transfers lose their last byte. ServeTransfer uses the counters up.
    int failCount = 0, failCode = 0, shortCount = 0, failSkip = 0;
    std::optional<Target> failTarget;
    bool alreadyDone = false, failDeviceCount = false;
    MisoSource misoSource;

    double lastNominal = 0, lastDelay = 0;

    // Makes new boards from specs, all of them plugged in, and applies the bench-wide settings.
    // Handles refer to boards by index and must go with them. Pointers got from OpenBoard are
    // invalid afterwards.
    void Build()
    {
        boards.clear();
        plugged.clear();
        handles.clear();
        for (const BridgeSpec& s : specs) {
            boards.push_back(std::make_unique<Board>(s, clock, map));
            plugged.push_back(true);
            for (size_t i = 0; i < boards.back()->AsicCount(); ++i) {
                // An offset of 0 leaves the head as the board made it, whereas the error and the
                // compensation are set in any case.
                if (mounting != 0)
                    boards.back()->Head(static_cast<int>(i))->SetMountingOffset(mounting);
                boards.back()->Head(static_cast<int>(i))->SetError(detune);
                boards.back()->Asic(static_cast<int>(i))->SetCompensation(compensation);
            }
        }
        failCount = failCode = shortCount = failSkip = 0;
        failTarget.reset();
        alreadyDone = failDeviceCount = false;
        // A garbage source does not survive a reload either, so it has to be installed after the
        // bench was loaded. Logging itself stays on; only the collected events are dropped.
        misoSource = nullptr;
        log.clear();
    }

    // Reported problems do not stop the load: they are printed, and what could be understood takes
    // effect.
    void Apply(const BenchDescription& d)
    {
        for (const std::string& p : d.problems)
            std::cerr << "bench: " << p << "\n";
        // Must come before Build, which hands the map to the boards. The same path is not loaded a
        // second time.
        if (!d.mapping.empty() && d.mapping != map.Path())
            map.Load(d.mapping);
        // Scale and clock mode keep their present value when the description is silent about them,
        // while the three settings further down fall back to their defaults.
        if (d.timeScale)
            clock.SetScale(*d.timeScale);
        if (d.manualClock)
            clock.UseManual(*d.manualClock);
        mounting = d.mounting ? *d.mounting : 0;
        compensation = d.compensation.value_or(false);
        detune = d.detune.value_or(HeadError{});
        specs = d.bridges;
        current = d.name;
        Build();
    }

    // Null for an index past the end. It does not look at plugged, so tests can still prepare and
    // inspect a board while its bridge is unplugged.
    Board* BoardAt(unsigned bridge) const
    {
        return bridge < boards.size() ? boards[bridge].get() : nullptr;
    }

    Juno5Asic* AsicAt(unsigned bridge, int asic) const
    {
        Board* b = BoardAt(bridge);
        return b ? b->Asic(asic) : nullptr;
    }

    // The board of a live handle, or the status that the call fails with.
    Board* Resolve(uint64_t handle, unsigned* bridge, int* status)
    {
        auto it = handles.find(handle);
        // An unknown handle leaves *bridge untouched, so the caller has to initialise it if it is
        // going to log it.
        if (handle == 0 || it == handles.end()) {
            *status = CP213X_INVALID_HANDLE;
            return nullptr;
        }
        *bridge = it->second.bridge;
        // By now the bridge is already reported, so a call on a dead handle is still logged under
        // the right bridge. The index fits because handles are cleared whenever the boards are.
        if (!it->second.alive || !plugged[it->second.bridge]) {
            *status = CP213X_DEVICE_NOT_FOUND;
            return nullptr;
        }
        *status = CP213X_SUCCESS;
        return boards[it->second.bridge].get();
    }

    void Record(BusEvent::Kind kind, unsigned bridge, const Board* board, int arg0, int arg1, int result)
    {
        if (!logOn)
            return;
        BusEvent e;
        e.kind = kind;
        e.bridge = bridge;
        // Taken after the call has acted, so a chip-select or GPIO event shows the pins as that
        // call left them. Without a board the event keeps its default pins.
        if (board) {
            e.csPin = board->CsPin();
            e.gpio = board->GpioLevels();
        }
        e.arg0 = arg0;
        e.arg1 = arg1;
        e.result = result;
        log.push_back(std::move(e));
    }

    // What a chip-select or GPIO call answers: its status, or "already done"
    // in place of success while AnswerAlreadyDone is on.
    int AlreadyDone(int result) const
    {
        // Failures pass unchanged, and the board has already carried out the request; only the
        // answer differs.
        return result == CP213X_SUCCESS && alreadyDone ? CP213X_ALREADY_DONE : result;
    }

    // Seconds a call takes on real hardware, and what the bench waits.
    double Delay(double nominal)
    {
        // Both figures are kept, so a test can check the timing without waiting: at scale 0 the
        // nominal time is still there while the delay is 0.
        lastNominal = nominal;
        lastDelay = nominal * clock.Scale();
        return lastDelay;
    }

    // Serves a call that is paced like the bridge: serve(status) runs under
    // the lock, sets the status and returns the call's nominal delay; the
    // scaled delay, counted from the start of the call, is waited for outside
    // the lock.
    template <typename Serve>
    int Paced(Serve serve)
    {
        // Started before the lock is taken, so time spent waiting for another thread is part of
        // the call's duration.
        Pacer pace;
        double wait;
        int result;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // serve has to set the status on every path, as result starts out without a value.
            wait = Delay(serve(result));
        }
        // The lock is free again here, so one thread's simulated transfer does not hold up calls
        // from others.
        pace.Wait(wait);
        return result;
    }

    // Serves a paced call on a handle and logs it. act(board, status) does the
    // call's own work and returns a Call: board is null when the handle is not
    // live, status holds the outcome of resolving the handle and act may
    // change it. bytes(event) completes the logged event when the log is on.
    template <typename Act, typename Bytes = NoBytes>
    int OnHandle(BusEvent::Kind kind, uint64_t handle, Act act, Bytes bytes = {})
    {
        return Paced([&](int& result) {
            unsigned bridge = 0;
            Board* b = Resolve(handle, &bridge, &result);
            // Recording follows the action, because the log wants its final status, arguments and
            // pins. Close removes its handle in this step, but the board pointer stays good since
            // boards are owned elsewhere.
            Call call = act(b, result);
            Record(kind, bridge, b, call.arg0, call.arg1, result);
            // Record has just appended this call's event under the same lock and the same
            // condition, so the last entry is the right one.
            if (logOn)
                bytes(log.back());
            return call.nominal;
        });
    }
};

Bench& Bench::Instance()
{
    // Created on the first call, which also loads the mapping and the bench named by the
    // environment. It is the one bench of the process, so settings carry over between its users.
    static Bench bench;
    return bench;
}

Bench::Bench() : d(std::make_unique<Impl>())
{
    // The mapping document of the source tree, unless VANTORA_BENCH_MAPPING names another.
    const char* mapping = std::getenv("VANTORA_BENCH_MAPPING");
    // Comes before the bench is loaded, since the boards are built with this map. A variable that
    // is set but empty counts as not set.
    d->map.Load(mapping && *mapping ? mapping : VANTORA_MAPPING_XML);
    LoadFromEnvironment();
}

bool Bench::LoadPreset(const std::string& name)
{
    std::vector<BridgeSpec> specs;
    // The specs go into a local list first, so an unknown name returns false and leaves the
    // running bench as it was.
    if (!Presets::Build(name, specs))
        return false;
    std::lock_guard<std::mutex> lock(d->mutex);
    d->specs = specs;
    d->current = name;
    // A preset starts from plain settings and not from those of an earlier description. The time
    // scale, the clock mode and the mapping are kept.
    d->mounting = 0;
    d->compensation = false;
    d->detune = HeadError{};
    d->Build();
    return true;
}

bool Bench::LoadFromEnvironment()
{
    const char* env = std::getenv("VANTORA_BENCH");
    BenchDescription desc = BenchDescription::FromSetting(env ? env : "");
    std::lock_guard<std::mutex> lock(d->mutex);
    d->Apply(desc);
    // False means that the description had problems, not that nothing was loaded: it has been
    // applied all the same.
    return desc.problems.empty();
}

bool Bench::LoadDescription(const std::string& text)
{
    BenchDescription desc = BenchDescription::Parse(text);
    std::lock_guard<std::mutex> lock(d->mutex);
    d->Apply(desc);
    return desc.problems.empty();
}

std::vector<std::string> Bench::PresetNames()
{
    return Presets::Names();
}

// Rebuilds the boards even when the document could not be loaded, so open handles, planned faults
// and changes to single boards are lost in both cases.
bool Bench::LoadMapping(const std::string& path)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    bool ok = d->map.Load(path);
    d->Build();
    return ok;
}

std::string Bench::MappingPath() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->map.Path();
}

std::string Bench::CurrentBench() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->current;
}

void Bench::SetTimeScale(double scale)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->clock.SetScale(scale);
}

double Bench::TimeScale() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->clock.Scale();
}

void Bench::UseManualClock(bool manual)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->clock.UseManual(manual);
}

void Bench::AdvanceTime(double seconds)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->clock.Advance(seconds);
}

double Bench::Now() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->clock.Now();
}

double Bench::LastCallNominalDelay() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->lastNominal;
}

double Bench::LastCallDelay() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->lastDelay;
}

// What a transfer of count bytes would take with the board's present settings, in seconds and
// without the time scale; 0 if there is no such bridge.
double Bench::TransferDelay(unsigned bridge, uint32_t count) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    return b ? Board::UsbRoundTrip + b->WireTime(count) : 0;
}

size_t Bench::BridgeCount() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    return d->boards.size();
}

std::string Bench::SerialNumber(unsigned bridge) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    return b ? b->Serial() : std::string();
}

BoardKind Bench::Kind(unsigned bridge) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    // An index without a board also reads as IncHead, so use BridgeCount to tell the two apart.
    return b ? b->Kind() : BoardKind::IncHead;
}

void Bench::Unplug(unsigned bridge)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (bridge >= d->boards.size())
        return;
    d->plugged[bridge] = false;
    // Handles keep their own dead mark because plugged becomes true again on a replug; the program
    // has to open the device anew.
    for (auto& h : d->handles)
        if (h.second.bridge == bridge)
            h.second.alive = false; // stays dead, also after a replug
}

void Bench::Replug(unsigned bridge)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (bridge >= d->boards.size() || d->plugged[bridge])
        return;
    d->plugged[bridge] = true;
    // Reached only for a bridge that was unplugged, so replugging a connected one does not disturb
    // its board.
    d->boards[bridge]->PowerCycle();
}

void Bench::EnableBusLog(bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->logOn = on;
    if (!on)
        d->log.clear();
}

std::vector<BusEvent> Bench::TakeBusLog()
{
    std::lock_guard<std::mutex> lock(d->mutex);
    std::vector<BusEvent> out;
    // Hands over the collected events and leaves an empty log; logging continues if it was on.
    out.swap(d->log);
    return out;
}

Target Bench::LastTarget(unsigned bridge) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    return b ? b->LastTarget() : Target::None;
}

void Bench::FailTransfers(int count, int code)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->failCount = count > 0 ? count : 0;
    d->failCode = code;
    // Clears the skip count and target that FailTransfersAfter or FailTransfersTo may have left,
    // so the next transfers fail whichever chip they address. A count of 0 or less ends the
    // failures.
    d->failSkip = 0;
    d->failTarget.reset();
}

void Bench::ShortTransfers(int count)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // Replaces the number still open and does not add to it; 0 or less switches short transfers
    // off.
    d->shortCount = count > 0 ? count : 0;
}

void Bench::AnswerAlreadyDone(bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->alreadyDone = on;
}

void Bench::FailDeviceCount(bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->failDeviceCount = on;
}

void Bench::AsicEepromStaysBusy(unsigned bridge, int asic, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Juno5Asic* a = d->AsicAt(bridge, asic))
        a->SetEepromStaysBusy(on);
}

void Bench::ExtEepromStaysBusy(unsigned bridge, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge))
        if (SerialEeprom* e = b->ExtEeprom())
            e->SetStaysBusy(on);
}

void Bench::CorruptLabel(unsigned bridge, int asic)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Juno5Asic* a = d->AsicAt(bridge, asic))
        LabelWriter::Corrupt(*a, d->map);
}

uint16_t Bench::AsicRegister(unsigned bridge, int asic, uint8_t address) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Juno5Asic* a = d->AsicAt(bridge, asic);
    return a ? a->Register16(address) : 0;
}

void Bench::SetAsicRegister(unsigned bridge, int asic, uint8_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Juno5Asic* a = d->AsicAt(bridge, asic))
        a->SetRegister16(address, value);
}

uint16_t Bench::AsicEeprom(unsigned bridge, int asic, unsigned word) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Juno5Asic* a = d->AsicAt(bridge, asic);
    return a ? a->Eeprom(word) : 0;
}

void Bench::SetAsicEeprom(unsigned bridge, int asic, unsigned word, uint16_t value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Juno5Asic* a = d->AsicAt(bridge, asic))
        a->SetEeprom(word, value);
}

uint16_t Bench::FpgaRegister(unsigned bridge, uint8_t address) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Board* b = d->BoardAt(bridge);
    InterfaceFpga* f = b ? b->Fpga() : nullptr;
    if (!f)
        return 0;
    // The FPGA model catches up with the present time only when told to, so without this a counter
    // would read as of the last update.
    f->Update();
    return f->Register(address);
}

void Bench::SetFpgaRegister(unsigned bridge, uint8_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge))
        if (InterfaceFpga* f = b->Fpga())
            f->SetRegister(address, value);
}

uint8_t Bench::ExtEeprom(unsigned bridge, unsigned address) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    const SerialEeprom* e = b ? b->ExtEeprom() : nullptr;
    return e ? e->Byte(address) : 0;
}

void Bench::SetExtEeprom(unsigned bridge, unsigned address, uint8_t value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge))
        if (SerialEeprom* e = b->ExtEeprom())
            e->SetByte(address, value);
}

uint8_t Bench::Flash(unsigned bridge, unsigned address) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    return b ? b->Flash().Byte(address) : 0;
}

void Bench::SetFlash(unsigned bridge, unsigned address, uint8_t value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge))
        b->Flash().SetByte(address, value);
}

bool Bench::AsicInReset(unsigned bridge) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    return b && b->AsicInReset();
}

void Bench::SetSpeed(unsigned bridge, double millimetresPerSecond)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge)) {
        if (InterfaceFpga* f = b->Fpga())
            f->Update(); // the counters follow the motion up to the change
        b->Motion().SetSpeed(millimetresPerSecond, d->clock.Now());
    }
}

void Bench::SetPosition(unsigned bridge, double millimetres)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge)) {
        InterfaceFpga* f = b->Fpga();
        if (f)
            f->Update();
        b->Motion().SetPosition(millimetres, d->clock.Now());
        if (f)
            f->Update(); // the jump counts as a move over the scale
    }
}

double Bench::Position(unsigned bridge) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    return b ? b->Motion().Position(d->clock.Now()) : 0;
}

void Bench::SetMountingOffset(unsigned bridge, int asic, double millimetres)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge))
        if (SignalModel* h = b->Head(asic)) {
            if (InterfaceFpga* f = b->Fpga())
                f->Update(); // marks passed so far were seen with the old gap
            h->SetMountingOffset(millimetres);
        }
}

void Bench::SetNoise(unsigned bridge, double volts)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge))
        for (size_t i = 0; i < b->AsicCount(); ++i)
            b->Head(static_cast<int>(i))->SetNoise(volts);
}

// For callers that work on a Board directly: hold this mutex from before OpenBoard until the last
// use of the pointer. Calling a locking method of Bench from the same thread in that time would
// deadlock.
std::mutex& Bench::Lock() const
{
    return d->mutex;
}

// Takes no lock itself, as the caller should hold the one from Lock. The bench keeps ownership,
// and the next load destroys the board; null means there is no such bridge.
Board* Bench::OpenBoard(unsigned bridge)
{
    return d->BoardAt(bridge);
}

void Bench::FailTransfersAfter(int skip, int count, int code)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->failCount = count > 0 ? count : 0;
    d->failCode = code;
    // With skip 2 and count 1, the first two transfers pass, the third fails and the fourth passes
    // again.
    d->failSkip = skip > 0 ? skip : 0;
    d->failTarget.reset();
}

void Bench::FailTransfersTo(Target target, int skip, int count, int code)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    d->failCount = count > 0 ? count : 0;
    d->failCode = code;
    d->failSkip = skip > 0 ? skip : 0;
    // Only transfers that reach this target are counted, for the skip as well as for the failures;
    // those to other chips pass in between without using anything up.
    d->failTarget = target;
}

bool Bench::SetLabelItem(unsigned bridge, int asic, const std::string& name, uint32_t value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Juno5Asic* a = d->AsicAt(bridge, asic);
    return a && LabelWriter::SetItem(*a, d->map, name, value);
}

void Bench::SetCompensation(unsigned bridge, int asic, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Juno5Asic* a = d->AsicAt(bridge, asic))
        a->SetCompensation(on);
}

// ---- dual head --------------------------------------------------------------

void Bench::SetDvxHeadVariation(unsigned bridge, double micrometres)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge))
        if (InterfaceFpga* f = b->Fpga())
            f->SetHeadVariation(micrometres);
}

double Bench::DvxHeadDifference(unsigned bridge, double degrees) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    const InterfaceFpga* f = b ? b->Fpga() : nullptr;
    // The model works in millimetres and this call in micrometres, hence the factor; a board
    // without an FPGA gives 0.
    return f ? f->HeadDifferenceMm(degrees) * 1000.0 : 0.0;
}

double Bench::DvxReference(unsigned bridge) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    const InterfaceFpga* f = b ? b->Fpga() : nullptr;
    const std::optional<double> reference = f ? f->ReferenceMm() : std::nullopt;
    // Not-a-number stands for a reference that is not available, because 0 is a valid position.
    // Test for it with isnan, as it compares unequal to everything, itself included.
    return reference ? *reference * 1000.0 : std::numeric_limits<double>::quiet_NaN();
}

void Bench::SetDvxFirmwareRevision(unsigned bridge, uint16_t revision)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge))
        if (InterfaceFpga* f = b->Fpga())
            f->SetFirmwareRevision(revision);
}

bool Bench::SetFpgaField(unsigned bridge, const std::string& name, uint32_t value)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Board* b = d->BoardAt(bridge);
    InterfaceFpga* f = b ? b->Fpga() : nullptr;
    return f && f->SetField(name, value);
}

void Bench::ProtectExtEeprom(unsigned bridge, bool on)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    if (Board* b = d->BoardAt(bridge))
        if (SerialEeprom* e = b->ExtEeprom())
            e->SetProtected(on);
}

bool Bench::RaiseAlarms(unsigned bridge, const std::string& word, uint16_t bits)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Board* b = d->BoardAt(bridge);
    InterfaceFpga* f = b ? b->Fpga() : nullptr;
    return f && f->RaiseAlarms(word, bits);
}

void Bench::DetuneHead(unsigned bridge, int asic, double ampSin, double ampCos, double offsetSin, double offsetCos,
                       double phaseDegrees)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    Board* b = d->BoardAt(bridge);
    // An amplitude of 0 or less refuses the whole call, so no head is changed halfway.
    if (!b || ampSin <= 0 || ampCos <= 0)
        return;
    for (size_t i = 0; i < b->AsicCount(); ++i)
        if (asic < 0 || static_cast<size_t>(asic) == i)
            b->Head(static_cast<int>(i))->SetError({ampSin, ampCos, offsetSin, offsetCos, phaseDegrees});
}

// ---- the CP2130 stand-in's calls --------------------------------------------

int Bench::ServeGetNumDevices(uint32_t* count)
{
    return d->Paced([&](int& result) {
        // A missing pointer is reported before the planned failure, and on any failure *count is
        // left alone.
        if (!count) {
            result = CP213X_INVALID_PARAMETER;
        } else if (d->failDeviceCount) {
            result = CP213X_DEVICE_IO_FAILED;
        } else {
            uint32_t n = 0;
            for (bool p : d->plugged)
                n += p ? 1 : 0;
            *count = n;
            result = CP213X_SUCCESS;
        }
        return Board::UsbRoundTrip;
    });
}

int Bench::ServeOpen(uint32_t index, uint64_t* handle)
{
    return d->Paced([&](int& result) {
        result = CP213X_DEVICE_NOT_FOUND;
        unsigned bridge = 0;
        uint32_t seen = 0;
        bool found = false;
        for (unsigned i = 0; i < d->boards.size(); ++i) {
            if (!d->plugged[i])
                continue;
            // The index counts plugged bridges only. With three bridges and the first one
            // unplugged, index 1 passes over bridge 1, where seen is 0, and opens bridge 2.
            if (seen++ == index) {
                bridge = i;
                found = true;
                break;
            }
        }
        if (!handle) {
            result = CP213X_INVALID_PARAMETER;
        } else if (found) {
            // Each open gets a number of its own, so a bridge can have several live handles, and
            // closing one leaves the others valid.
            uint64_t h = ++d->nextHandle;
            d->handles[h] = {bridge, true};
            *handle = h;
            result = CP213X_SUCCESS;
        }
        // A failed search logs the index asked for in place of a bridge, and no pins.
        d->Record(BusEvent::Kind::Open, found ? bridge : index, found ? d->boards[bridge].get() : nullptr,
                  static_cast<int>(index), 0, result);
        return Board::UsbRoundTrip;
    });
}

// Answers straight away: it is neither paced nor logged, and the figures for the last call's delay
// stay as they were.
int Bench::ServeIsOpened(uint64_t handle)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    unsigned bridge;
    int status;
    return d->Resolve(handle, &bridge, &status) ? 1 : 0;
}

int Bench::ServeClose(uint64_t handle)
{
    return d->OnHandle(BusEvent::Kind::Close, handle, [&](Board*, int&) {
        // The status was settled before this, so closing a handle of an unplugged bridge reports a
        // missing device yet still removes it. Closing it again gives an invalid handle.
        d->handles.erase(handle); // never valid again
        return Call{};
    });
}

int Bench::ServeReset(uint64_t handle)
{
    return d->OnHandle(BusEvent::Kind::Reset, handle, [&](Board* b, int&) {
        // Restarts the board but leaves the handle open, so the program can go on with it.
        if (b)
            b->PowerUp();
        return Call{};
    });
}

int Bench::ServeSetSpiDelay(uint64_t handle, uint8_t channel)
{
    return d->OnHandle(BusEvent::Kind::SetSpiDelay, handle, [&](Board* b, int& result) {
        // Only the channel is checked; the delay has no effect on the model, and the call shows up
        // just in the log and the timing.
        if (b && channel >= Board::Pins)
            result = CP213X_INVALID_PARAMETER;
        return Call{channel, 0};
    });
}

int Bench::ServeSetControlByte(uint64_t handle, uint8_t channel, uint8_t value)
{
    return d->OnHandle(BusEvent::Kind::SetControlByte, handle, [&](Board* b, int& result) {
        if (b)
            result = b->SetControlByte(channel, value);
        return Call{channel, value};
    });
}

int Bench::ServeSetChipSelect(uint64_t handle, uint8_t channel, uint8_t mode)
{
    return d->OnHandle(BusEvent::Kind::SetChipSelect, handle, [&](Board* b, int& result) {
        if (b)
            result = d->AlreadyDone(b->SetChipSelect(channel, mode));
        return Call{channel, mode};
    });
}

int Bench::ServeSetGpio(uint64_t handle, uint8_t pin, uint8_t mode, uint8_t level)
{
    return d->OnHandle(BusEvent::Kind::SetGpio, handle, [&](Board* b, int& result) {
        if (b)
            result = d->AlreadyDone(b->SetGpio(pin, mode, level));
        return Call{pin, level};
    });
}

int Bench::ServeGetGpio(uint64_t handle, uint8_t pin, uint8_t* mode, uint8_t* level)
{
    return d->OnHandle(BusEvent::Kind::GetGpio, handle, [&](Board* b, int& result) {
        uint8_t m = 0, l = 0;
        if (b) {
            result = b->GetGpio(pin, &m, &l);
            // The caller's variables change on success only, and either pointer may be null. After
            // a failure the log shows level 0.
            if (result == CP213X_SUCCESS) {
                if (mode)
                    *mode = m;
                if (level)
                    *level = l;
            }
        }
        return Call{pin, l};
    });
}

int Bench::ServeGetChipSelect(uint64_t handle, uint16_t* channelMask, uint16_t* pinMask)
{
    return d->OnHandle(BusEvent::Kind::GetChipSelect, handle, [&](Board* b, int&) {
        // For a handle that is not live the masks keep what the caller had in them, so the status
        // has to be looked at first.
        if (b)
            b->GetChipSelect(channelMask, pinMask);
        return Call{};
    });
}

int Bench::ServeTransfer(BusEvent::Kind kind, uint64_t handle, const uint8_t* out, uint8_t* in, uint32_t count,
                         bool release, uint32_t* moved)
{
    // Shared by both lambdas: transfer sets the number of bytes that really moved and the log uses
    // it. It stays 0 for a failed transfer, which is then logged without data.
    uint32_t n = 0;
    auto transfer = [&](Board* b, int& result) {
        // Cleared before anything can fail, so the caller never sees a count from an earlier
        // transfer.
        if (moved)
            *moved = 0;
        // A read needs no output buffer and a write no input buffer; a combined transfer needs
        // both. With a count of 0 neither is required.
        if (b && count > 0 && ((kind != BusEvent::Kind::ReadSync && !out) ||
                               (kind != BusEvent::Kind::Write && !in)))
            result = CP213X_INVALID_PARAMETER;
        if (b && result == CP213X_SUCCESS) {
            bool fails = false;
            // The target is decoded from the board's state at this moment. A skipped transfer
            // lowers only failSkip and is then served normally.
            if (d->failCount > 0 && (!d->failTarget || b->Decode() == *d->failTarget)) {
                if (d->failSkip > 0)
                    --d->failSkip;
                else
                    fails = true;
            }
            if (fails) {
                --d->failCount;
                // The board is not involved, so a failed transfer changes nothing in the chips
                // behind it.
                result = d->failCode;
            } else {
                n = count;
                // Of 5 bytes, 4 are moved and the status still says success, so only *moved gives
                // the loss away. The last byte of the input buffer is not written.
                if (d->shortCount > 0 && n > 0) {
                    --d->shortCount;
                    --n; // the last byte never moved
                }
                b->Transfer(kind == BusEvent::Kind::ReadSync ? nullptr : out,
                            kind == BusEvent::Kind::Write ? nullptr : in, n, release);
                // Overwrites what the board answered, after the board has seen the transfer, so
                // the chips' state advances as usual. The source runs under the bench's lock and
                // must not call back into Bench.
                if (d->misoSource && kind != BusEvent::Kind::Write && n > 0)
                    d->misoSource(in, n);
                if (moved)
                    *moved = n;
            }
        }
        // Timed by the number of bytes asked for, so failed and short transfers take as long as
        // complete ones. Without a board only the USB round trip remains.
        return Call{0, 0, Board::UsbRoundTrip + (b ? b->WireTime(count) : 0)};
    };
    auto bytes = [&](BusEvent& e) {
        // A pure read has no output data, so it is logged as zeros, one for each byte moved.
        if (kind == BusEvent::Kind::ReadSync)
            e.out.assign(n, 0x00);
        else if (out)
            e.out.assign(out, out + n);
        if (kind != BusEvent::Kind::Write && in)
            e.in.assign(in, in + n);
        e.release = release;
    };
    return d->OnHandle(kind, handle, transfer, bytes);
}

// ---- the bridge's own chip-select and GPIO state -----------------------------

int Bench::ActiveChipSelect(unsigned bridge) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    // -1 comes from here when there is no such bridge.
    return b ? b->CsPin() : -1;
}

int Bench::GpioLevel(unsigned bridge, unsigned pin) const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    const Board* b = d->BoardAt(bridge);
    uint8_t mode = 0, level = 0;
    // The range test has to precede the cast: pin 256 would otherwise become pin 0 and return a
    // valid level.
    if (!b || pin >= static_cast<unsigned>(Board::Pins) || b->GetGpio(static_cast<uint8_t>(pin), &mode, &level) != 0)
        return -1;
    return level;
}

void Bench::SetMisoSource(MisoSource source)
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // An empty source switches back to the board's own answers. What it captures must stay alive
    // until it is replaced or the bench is reloaded.
    d->misoSource = std::move(source);
}

} // namespace vbench

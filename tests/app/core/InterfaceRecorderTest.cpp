/*
 * Checks that InterfaceRecorder passes device calls through to an inner interface, logs the reads
 * with time stamps in a SensorRecord and stores that record to disk. Rig wires the chain: a
 * TableDevice as the inner interface, a ManualClock for the stamps and a recorder writing into a
 * temporary folder. A test fills the device tables, calls the recorder and inspects Record(), or
 * loads the stored file again. Setup goes in the order interface, Connect, board type: Connect
 * fixes time zero, and SetPlatineType sizes the logs kept per ASIC.
 */
#include "InterfaceRecorder.h"
#include "ManualClock.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

// A device that answers from tables and counts its writes.
class TableDevice : public DataInterface {
public:
    // Register keys are address + 1000 * asic, so register 0x20 of ASIC 1 sits at 1032. The other
    // tables are not split by ASIC.
    std::map<unsigned, uint16_t> registers, eeprom, fpga;
    std::map<unsigned, uint8_t> extEeprom;
    bool connected = false;
    bool failReads = false;
    bool throwOnRegister = false;
    // Counts writes and erases of the different memories together.
    int writes = 0;
    uint8_t asic = 0;
    PlatineType platine = NoPlatine;

    int EnumerateDevices() override { return 1; }
    bool Connect(unsigned) override { return connected = true; }
    bool Connect() override { return connected = true; }
    bool Reset() override { return true; }
    bool SetPlatineType(PlatineType type) override { platine = type; return true; }
    bool Disconnect() override { connected = false; return true; }
    bool IsConnected() override { return connected; }
    bool ReadRegister16(unsigned address, uint16_t* out) override
    {
        // Thrown as a const char*, the exact type the exception test expects, and before the
        // output word is touched.
        if (throwOnRegister)
            throw "Bad chip select call!";
        return Read(registers, address + 1000u * asic, out);
    }
    // Captures append to the caller's vector, and do so even with failReads set, so a failed
    // capture also leaves data to log.
    bool ReadSinCosRef(std::vector<RawSample>* s) override { s->emplace_back(1, 2, 3, 0.5); return !failReads; }
    bool ReadSinCos(std::vector<RawSample>* s) override { s->emplace_back(1, 2, NotRead, 0.5); return !failReads; }
    bool ReadRef(std::vector<RawSample>* s) override { s->emplace_back(NotRead, NotRead, 3, 0.5); return !failReads; }
    bool ReadEEProm(unsigned word, uint16_t* out) override { return Read(eeprom, word, out); }
    bool ReadFPGA16(unsigned address, uint16_t* out) override { return Read(fpga, address, out); }
    bool ReadFPGABatch(const std::vector<uint8_t>& addresses, std::vector<uint16_t>& values) override
    {
        // Unknown addresses are skipped, so later words move up and the result is shorter than the
        // request, which counts as a failure.
        values.clear();
        for (uint8_t a : addresses)
            if (fpga.count(a))
                values.push_back(fpga[a]);
        return !failReads && values.size() == addresses.size();
    }
    bool WriteFPGA8(unsigned, uint8_t) override { return ++writes > 0; }
    bool ReadExtEEProm(unsigned address, uint8_t* out) override
    {
        // Leaves the output byte untouched on failure, unlike Read.
        if (failReads || !extEeprom.count(address))
            return false;
        *out = extEeprom[address];
        return true;
    }
    bool WriteExtEEProm(unsigned, uint8_t) override { return ++writes > 0; }
    bool WriteEEProm(unsigned, uint16_t) override { return ++writes > 0; }
    bool EraseEEProm(unsigned) override { return ++writes > 0; }
    bool SetJ5ID(uint8_t index) override
    {
        // ASIC 1 can be selected only on the Dvx and Dual boards. A refusal keeps the earlier
        // selection, and a later SetPlatineType does not reset it.
        if (index > 1 || (index == 1 && platine != DvxPlatine && platine != DualPlatine))
            return false;
        asic = index;
        return true;
    }
    void SetDeviceID(uint8_t) override {}

private:
    // Writes a recognizable word even on failure, so a test can see that the recorder hands it on
    // and logs it. The mask fits the word to the width of T; for uint16_t it stays 0xBEEF.
    template <class T>
    bool Read(std::map<unsigned, T>& table, unsigned address, T* out)
    {
        if (failReads || !table.count(address)) {
            *out = 0xBEEF & T(~0);
            return false;
        }
        *out = table[address];
        return true;
    }
};

// Members are destroyed in reverse order, so the recorder must stay last: its destructor may still
// write into dir, and it holds a pointer to the clock.
struct Rig {
    QTemporaryDir dir;
    ManualClock clock;
    std::shared_ptr<TableDevice> device = std::make_shared<TableDevice>();
    std::unique_ptr<InterfaceRecorder> recorder;

    // The default type gives one set of ASIC logs; DvxPlatine gives two.
    explicit Rig(PlatineType type = IncPlatine)
    {
        recorder = std::make_unique<InterfaceRecorder>(Path(), std::vector<std::string>{"KGVPRES", "KOMPC"});
        recorder->SetClock(&clock);
        recorder->SetInterface(device);
        EXPECT_TRUE(recorder->Connect());
        recorder->SetPlatineType(type);
    }
    std::wstring Path() const { return dir.filePath("rec.vtr").toStdWString(); }
};

} // namespace

TEST(InterfaceRecorder, LogsReadsWithMillisecondTimeStampsAndFailedReadsToo)
{
    Rig rig;
    rig.device->registers[0x0C] = 0x1234;
    // The stamp is cut, not rounded: 1.2345678 becomes 1.234, where rounding would give 1.235.
    rig.clock.AdvanceSeconds(1.2345678);
    uint16_t word = 0;
    EXPECT_TRUE(rig.recorder->ReadRegister16(0x0C, &word));
    EXPECT_FALSE(rig.recorder->ReadRegister16(0x0E, &word));
    EXPECT_EQ(word, 0xBEEF) << "the result passes back unchanged";

    const SensorRecord& record = rig.recorder->Record();
    ASSERT_EQ(record.RegisterLog.size(), 1u);
    const auto& good = record.RegisterLog[0].at(0x0C);
    ASSERT_EQ(good.size(), 1u);
    EXPECT_DOUBLE_EQ(good[0].Time, 1.234);
    EXPECT_TRUE(good[0].Ok);
    EXPECT_EQ(good[0].Value, 0x1234u);
    // A failed read is logged with the word the device left in the output.
    const auto& bad = record.RegisterLog[0].at(0x0E);
    EXPECT_FALSE(bad[0].Ok);
    EXPECT_EQ(bad[0].Value, 0xBEEFu);
}

TEST(InterfaceRecorder, ASecondConnectOnAnOpenBridgeKeepsTheTimeBase)
{
    Rig rig;
    rig.device->registers[1] = 1;
    rig.clock.AdvanceSeconds(0.5);
    EXPECT_TRUE(rig.recorder->Connect()); // the start page connects the sensor once more
    uint16_t word;
    rig.recorder->ReadRegister16(1, &word);
    // Had the second Connect restarted the time base, the stamp would be 0.
    EXPECT_DOUBLE_EQ(rig.recorder->Record().RegisterLog[0].at(1)[0].Time, 0.5);
}

TEST(InterfaceRecorder, DualHeadLogsPerAsicAndAFailedSelectionKeepsTheAsic)
{
    Rig rig(DvxPlatine);
    rig.device->registers[0x20] = 1;
    // Key of register 0x20 on ASIC 1; the different values tell the two chips apart.
    rig.device->registers[1000 + 0x20] = 2;
    uint16_t word;
    rig.recorder->ReadRegister16(0x20, &word);
    ASSERT_TRUE(rig.recorder->SetJ5ID(1));
    rig.recorder->ReadRegister16(0x20, &word);
    EXPECT_FALSE(rig.recorder->SetJ5ID(2));
    // The refused index 2 leaves ASIC 1 selected, so this read lands in the second log as well.
    rig.recorder->ReadRegister16(0x20, &word);
    std::vector<RawSample> samples;
    rig.recorder->ReadSinCos(&samples);

    const SensorRecord& record = rig.recorder->Record();
    ASSERT_EQ(record.ChipCount(), 2u);
    EXPECT_EQ(record.RegisterLog[0].at(0x20).size(), 1u);
    ASSERT_EQ(record.RegisterLog[1].at(0x20).size(), 2u);
    EXPECT_EQ(record.RegisterLog[1].at(0x20)[1].Value, 2u);
    EXPECT_TRUE(record.CaptureLog[0].empty());
    EXPECT_EQ(record.CaptureLog[1].size(), 1u);
}

TEST(InterfaceRecorder, PlatineTypeClearsPerAsicLogsOnlyAndAStaleAsicIndexIsNotLogged)
{
    Rig rig(DvxPlatine);
    rig.device->registers[1000 + 0x20] = 2;
    rig.device->fpga[0x10] = 7;
    rig.device->extEeprom[3] = 9;
    uint16_t word;
    uint8_t byte;
    rig.recorder->ReadFPGA16(0x10, &word);
    rig.recorder->ReadExtEEProm(3, &byte);
    ASSERT_TRUE(rig.recorder->SetJ5ID(1));
    rig.recorder->ReadRegister16(0x20, &word);

    // Shrinks the per-ASIC logs from two to one, so the selected index 1 now points past them. The
    // reads below still reach the device and succeed, but have no log to enter.
    rig.recorder->SetPlatineType(IncPlatine); // ASIC 1 stays selected in the recorder
    EXPECT_TRUE(rig.recorder->ReadRegister16(0x20, &word));
    std::vector<RawSample> samples;
    EXPECT_TRUE(rig.recorder->ReadSinCos(&samples));

    const SensorRecord& record = rig.recorder->Record();
    ASSERT_EQ(record.ChipCount(), 1u);
    EXPECT_TRUE(record.RegisterLog[0].empty());
    EXPECT_TRUE(record.CaptureLog[0].empty());
    // The FPGA and external EEPROM logs are not kept per ASIC, so the entries made before the
    // change survive.
    EXPECT_EQ(record.FpgaLog.at(0x10).size(), 1u);
    EXPECT_EQ(record.ExtEEPromLog.at(3).size(), 1u);
}

TEST(InterfaceRecorder, BatchLogsOneEntryPerAddressWithOneTimeStamp)
{
    Rig rig;
    rig.device->fpga = {{3, 30}, {5, 50}};
    std::vector<uint16_t> values;
    rig.clock.AdvanceSeconds(0.5);
    // Address 3 is asked twice and gets two entries, 5 gets one.
    EXPECT_TRUE(rig.recorder->ReadFPGABatch({3, 5, 3}, values));
    // With 5 gone the device returns one word for two addresses. The entry for the missing word
    // gets value 0 and Ok false.
    rig.device->fpga.erase(5);
    EXPECT_FALSE(rig.recorder->ReadFPGABatch({3, 5}, values)); // one word short

    const ValueLog& log = rig.recorder->Record().FpgaLog;
    ASSERT_EQ(log.at(3).size(), 3u);
    ASSERT_EQ(log.at(5).size(), 2u);
    // Exact comparison works because one stamp is taken for the whole batch.
    EXPECT_EQ(log.at(3)[0].Time, log.at(5)[0].Time);
    EXPECT_EQ(log.at(3)[1].Time, log.at(3)[0].Time);
    EXPECT_EQ(log.at(5)[1].Value, 0u);
    EXPECT_FALSE(log.at(5)[1].Ok);
}

TEST(InterfaceRecorder, CapturesCopyTheWholeVectorAndWritesAreNotLogged)
{
    Rig rig;
    // The sample already present is logged too: 1 + 1 gives 2 samples in the first entry, and the
    // failed capture after it 2 + 1 = 3.
    std::vector<RawSample> samples{RawSample(9, 9, 9, 0.1)};
    rig.recorder->ReadSinCosRef(&samples);
    rig.device->failReads = true;
    rig.recorder->ReadRef(&samples);
    rig.recorder->WriteEEProm(1, 2);
    rig.recorder->EraseEEProm(1);
    rig.recorder->WriteFPGA8(1, 2);
    rig.recorder->WriteExtEEProm(1, 2);

    const SensorRecord& record = rig.recorder->Record();
    ASSERT_EQ(record.CaptureLog[0].size(), 2u);
    EXPECT_EQ(record.CaptureLog[0][0].Samples.size(), 2u);
    EXPECT_TRUE(record.CaptureLog[0][0].Ok);
    EXPECT_EQ(record.CaptureLog[0][1].Samples.size(), 3u);
    EXPECT_FALSE(record.CaptureLog[0][1].Ok);
    EXPECT_TRUE(record.EEPromLog[0].empty());
    EXPECT_TRUE(record.FpgaLog.empty());
    EXPECT_TRUE(record.ExtEEPromLog.empty());
    // The three writes and the erase did reach the device.
    EXPECT_EQ(rig.device->writes, 4);
}

TEST(InterfaceRecorder, AnExceptionOfTheDevicePassesAndThatCallIsNotLogged)
{
    Rig rig;
    rig.device->throwOnRegister = true;
    uint16_t word;
    // The exception has to keep its type on the way through the recorder.
    EXPECT_THROW(rig.recorder->ReadRegister16(1, &word), const char*);
    EXPECT_TRUE(rig.recorder->Record().RegisterLog[0].empty());
}

TEST(InterfaceRecorder, DisconnectWritesTheFileAlsoAfterTheBridgeDropped)
{
    Rig rig;
    rig.device->registers[1] = 11;
    uint16_t word;
    rig.recorder->ReadRegister16(1, &word);
    rig.recorder->MarkRecordingStart();
    // From here the device reports closed. Disconnect must not take that as nothing to do, or the
    // recording would be lost; the failed read below belongs in the file too.
    rig.device->connected = false; // the bridge went away
    rig.device->failReads = true;
    rig.recorder->ReadRegister16(1, &word);
    EXPECT_FALSE(rig.recorder->IsConnected());
    EXPECT_TRUE(rig.recorder->Disconnect());
    EXPECT_TRUE(rig.recorder->IsStored());

    SensorRecord loaded;
    std::string error;
    ASSERT_TRUE(loaded.LoadFile(rig.Path(), &error)) << error;
    ASSERT_EQ(loaded.RegisterLog[0].at(1).size(), 2u);
    EXPECT_EQ(loaded.ParameterNames, (std::vector<std::string>{"KGVPRES", "KOMPC"}));
    // Only the length is checked, as the text depends on the moment of the run.
    EXPECT_EQ(loaded.Date.size(), 16u);
}

TEST(InterfaceRecorder, AFileThatCannotBeWrittenIsReportedAndDisconnectStillCompletes)
{
    ManualClock clock;
    auto device = std::make_shared<TableDevice>();
    InterfaceRecorder recorder(L"no/such/folder/rec.vtr", {});
    recorder.SetClock(&clock);
    recorder.SetInterface(device);
    recorder.Connect();
    recorder.SetPlatineType(IncPlatine);
    // The result of Disconnect does not tell of the lost file; a caller has to ask IsStored and
    // LastError.
    EXPECT_TRUE(recorder.Disconnect());
    EXPECT_FALSE(device->connected);
    EXPECT_FALSE(recorder.IsStored());
    EXPECT_FALSE(recorder.LastError().empty());
}

// A later write that fails (the earlier file may be cut short by it) must
// not go on reporting the earlier success.
TEST(InterfaceRecorder, ARewriteThatFailsIsNotReportedAsStored)
{
    Rig rig;
    uint16_t word;
    // Address 1 is not in the table, so this logs a failed read, which is enough to give the
    // record content.
    rig.recorder->ReadRegister16(1, &word);
    EXPECT_TRUE(rig.recorder->Disconnect());
    ASSERT_TRUE(rig.recorder->IsStored());
    ASSERT_TRUE(rig.dir.remove()); // the folder is gone, nothing new was logged
    // Disconnect writes again even with nothing new logged, and the failure turns the record back
    // into unsaved data.
    EXPECT_TRUE(rig.recorder->Disconnect());
    EXPECT_FALSE(rig.recorder->IsStored());
    EXPECT_FALSE(rig.recorder->LastError().empty());
    EXPECT_TRUE(rig.recorder->HasUnsavedData());
}

TEST(InterfaceRecorder, DestructionWritesWhatWasNotYetStored)
{
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("late.vtr").toStdWString();
    {
        // The inner scope destroys the recorder before the file is loaded, while dir outlives it.
        // Disconnect is not called, so the destructor has to do the writing.
        auto device = std::make_shared<TableDevice>();
        InterfaceRecorder recorder(path, {});
        recorder.SetInterface(device);
        recorder.Connect();
        recorder.SetPlatineType(IncPlatine);
        std::vector<RawSample> samples;
        recorder.ReadSinCos(&samples);
    }
    SensorRecord loaded;
    ASSERT_TRUE(loaded.LoadFile(path));
    EXPECT_EQ(loaded.CaptureLog[0].size(), 1u);
}

TEST(InterfaceRecorder, WithoutAnInnerInterfaceEverythingFails)
{
    InterfaceRecorder recorder(L"unused.vtr", {});
    uint16_t word;
    // The result -1 tells a missing interface from a count of 0 devices.
    EXPECT_EQ(recorder.EnumerateDevices(), -1);
    EXPECT_FALSE(recorder.Connect());
    EXPECT_FALSE(recorder.ReadRegister16(1, &word));
    EXPECT_FALSE(recorder.IsConnected());
}

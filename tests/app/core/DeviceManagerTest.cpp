/*
 * Runs DeviceManager against the vbench bench: presets decide which encoder is found, and the
 * tests check what connecting, recording and replaying then yield. The usual path is to load a
 * preset, call ConnectDevice, fetch the Sensor and read through it, with an InterfaceRecorder
 * passed along where a file is wanted. Manager and bench are both process-wide singletons. The
 * fixture discards the manager around each test, but the bench keeps its state, so switches such
 * as a failing device count, the bus log or an unplugged bridge are set back by the test that used
 * them.
 */
#include "Bench.h"
#include "CoreTestEnvironment.h"
#include "DeviceManager.h"
#include "ELabelReader.h"
#include "InterfacePlayback.h"
#include "InterfaceRecorder.h"
#include "ManualChoice.h"
#include "Sensor.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <fstream>

namespace {

class DeviceManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Also done before the test, so that it starts with a new manager even if code outside
        // this fixture created one.
        DeviceManager::DeleteInstance();
        vbench::Bench::Instance().SetTimeScale(0);
    }
    void TearDown() override
    {
        DeviceManager::DeleteInstance();
        QCoreApplication::processEvents(); // drops a pending dialog answer
    }
    static DeviceManager& Manager() { return *DeviceManager::Instance(); }
    // Has to return void, because ASSERT_TRUE leaves the function with a plain return.
    static void Preset(const char* name) { ASSERT_TRUE(vbench::Bench::Instance().LoadPreset(name)); }
};

// Returns the text of a thrown string literal, or an empty string if nothing was thrown. The copy
// into std::string makes EXPECT_EQ compare characters rather than pointers. Exceptions of other
// types pass through and fail the test in GoogleTest.
template <class F>
std::string Thrown(F f)
{
    try {
        f();
    } catch (const char* text) {
        return text;
    }
    return "";
}

struct PresetCase {
    const char* preset;
    int manualChoice;   // combo index, -1 cancels, -2: no dialog expected
    int result;
    // Compared only after a successful connect; the rows that expect a failure carry 0 as a
    // filler.
    int platineType;
    const char* serial; // first entry of the encoder list, or null for none
};

// Must stay in the namespace of PresetCase: GoogleTest finds it by argument-dependent lookup and
// would otherwise print the raw bytes of the struct.
void PrintTo(const PresetCase& c, std::ostream* os) { *os << c.preset << ", manual choice " << c.manualChoice; }

class ConnectPreset : public DeviceManagerTest, public ::testing::WithParamInterface<PresetCase> {};

} // namespace

TEST_P(ConnectPreset, ConnectsAsTheProgramDoes)
{
    const PresetCase& c = GetParam();
    Preset(c.preset);

    const std::list<EncoderEntry> encoders = Manager().EnumerateEncoders();
    if (c.serial) {
        ASSERT_EQ(encoders.size(), 1u);
        EXPECT_EQ(encoders.front().index, 0);
        EXPECT_EQ(encoders.front().interfaceKind, "CP2130");
        EXPECT_EQ(encoders.front().serialNumber, c.serial);
        EXPECT_TRUE(encoders.front().available);
    } else {
        EXPECT_TRUE(encoders.empty());
    }

    int dialogs = 0;
    // Set up before ConnectDevice, which does not return until the dialog is answered. For -2
    // nothing is set up and the count stays 0; a dialog that opens anyway is caught by the
    // watchdog of CoreTestEnvironment, which fails the test and rejects the dialog on the second
    // tick that sees it.
    if (c.manualChoice != -2)
        AnswerManualChoice(c.manualChoice, &dialogs);
    QString error;
    EXPECT_EQ(Manager().ConnectDevice("CP2130", 0, nullptr, &error), c.result) << error.toStdString();
    EXPECT_EQ(dialogs, c.manualChoice == -2 ? 0 : 1);

    // After a failed attempt the manager has no sensor but still hands out an interface, which
    // must be closed. That differs from a fresh instance, where GetInterface throws as well.
    if (c.result != DeviceManager::Connected) {
        EXPECT_EQ(Thrown([] { Manager().GetSensor(); }), "No sensor available!");
        EXPECT_FALSE(Manager().IsConnected());
        EXPECT_FALSE(Manager().GetInterface()->IsConnected());
        return;
    }
    std::shared_ptr<Sensor> sensor = Manager().GetSensor();
    EXPECT_TRUE(sensor->Connect());
    EXPECT_TRUE(Manager().IsConnected());
    EXPECT_EQ(sensor->GetPlatineType(), c.platineType);
    EXPECT_EQ(sensor->GetSystemTypeConfig().SystemType, "Default");
    EXPECT_EQ(sensor->GetSystemTypeConfig().FunctionalReserveRed, 25);
    bool ok = false;
    // Only checks that the answer parses as a number, not which number it is. toUInt writes ok on
    // every call, so the later EEPROM check cannot pass on the value left over from this one.
    sensor->ReadRegister("KGVPRES").toUInt(&ok);
    EXPECT_TRUE(ok);
    bool available = false;
    sensor->GetHealth("AmplitudeSin", &available);
    EXPECT_TRUE(available);
    if (c.platineType == DvxPlatine) {
        EXPECT_TRUE(sensor->SetJ5ID(1));
        sensor->ReadEEProm("KGVPRES").toUInt(&ok);
        EXPECT_TRUE(ok);
    }
    if (c.platineType != CardoPlatine) {
        EXPECT_EQ(sensor->ReadSinCosRef().size(), 1u);
    }
}

// The blank rows pin the order of the choices in the dialog: index 1 gives IncPlatine, 2
// CardoPlatine and 3 DvxPlatine, while -1 cancels and ends in NoSystemType. The encoder is still
// listed there, with NoSN as its serial number.
INSTANTIATE_TEST_SUITE_P(
    Presets, ConnectPreset,
    ::testing::Values(PresetCase{"rdx", -2, DeviceManager::Connected, IncPlatine, "SN_40127A"},
                      PresetCase{"tsxa", -2, DeviceManager::Connected, CardoPlatine, "SN_1180442B"},
                      PresetCase{"dvx", -2, DeviceManager::Connected, DvxPlatine, "SN_7731A"},
                      // a TSX head on the incremental-interface board: the label names TSX
                      PresetCase{"nivo", -2, DeviceManager::Connected, IncPlatine, "SN_55210C"},
                      PresetCase{"blank", 1, DeviceManager::Connected, IncPlatine, "NoSN"},
                      PresetCase{"blank", 3, DeviceManager::Connected, DvxPlatine, "NoSN"},
                      PresetCase{"blank", 2, DeviceManager::Connected, CardoPlatine, "NoSN"},
                      PresetCase{"blank", -1, DeviceManager::NoSystemType, 0, "NoSN"},
                      PresetCase{"none", -2, DeviceManager::NoConnection, 0, nullptr}),
    [](const ::testing::TestParamInfo<PresetCase>& info) {
        // Test names must be unique within the suite, and blank occurs four times, so the row
        // index is appended: blank_4 to blank_7.
        return std::string(info.param.preset) + "_" + std::to_string(info.index);
    });

TEST_F(DeviceManagerTest, NothingStoredOnAFreshInstance)
{
    EXPECT_EQ(Thrown([] { Manager().GetSensor(); }), "No sensor available!");
    EXPECT_EQ(Thrown([] { Manager().GetInterface(); }), "No interface available!");
    EXPECT_FALSE(Manager().IsConnected());
    EXPECT_EQ(Manager().GetInterfaceNames(), std::vector<QString>{"CP2130"});
    EXPECT_EQ(Manager().CreateInterface(""), nullptr);
    EXPECT_EQ(Manager().Configurations().size(), 1u);
}

TEST_F(DeviceManagerTest, AFailingDeviceCountGivesAnEmptyList)
{
    // With this preset the list normally holds one encoder, so an empty list below comes from the
    // failing count and not from an empty bench.
    Preset("rdx");
    vbench::Bench::Instance().FailDeviceCount(true);
    EXPECT_TRUE(Manager().EnumerateEncoders().empty());
    vbench::Bench::Instance().FailDeviceCount(false);
}

TEST_F(DeviceManagerTest, ASystemWithoutATabSetIsReportedAndTheConnectionClosed)
{
    Preset("rdx");
    vbench::Bench& bench = vbench::Bench::Instance();
    // Replaces only the low four bits and keeps the other twelve, so a word of 0x1234 would become
    // 0x1233. It has to happen before ConnectDevice reads the label.
    bench.SetAsicEeprom(0, 0, 141, (bench.AsicEeprom(0, 0, 141) & 0xFFF0) | 3); // product type BWQ
    QString error;
    EXPECT_EQ(Manager().ConnectDevice("CP2130", 0, nullptr, &error), DeviceManager::UnsupportedSystem);
    EXPECT_TRUE(error.contains("BWQ")) << error.toStdString();
    EXPECT_TRUE(error.contains("cannot be diagnosed")) << error.toStdString();
    EXPECT_FALSE(Manager().GetInterface()->IsConnected());
    EXPECT_EQ(Thrown([] { Manager().GetSensor(); }), "No sensor available!");
}

TEST_F(DeviceManagerTest, AHeadAnsweringTheSingleHeadIdIsNotProbedAsDualHead)
{
    Preset("rdx");
    // With an unreadable label the connect falls back to the manual choice, which is cancelled
    // below; that explains the expected NoSystemType.
    vbench::Bench::Instance().CorruptLabel(0, 0);
    vbench::Bench::Instance().EnableBusLog(true);
    // The result is dropped so that the loop below looks only at bus traffic of the connect
    // itself.
    vbench::Bench::Instance().TakeBusLog();
    AnswerManualChoice(-1);
    EXPECT_EQ(Manager().ConnectDevice("CP2130", 0, nullptr), DeviceManager::NoSystemType);
    for (const vbench::BusEvent& e : vbench::Bench::Instance().TakeBusLog()) {
        if (e.kind == vbench::BusEvent::Kind::SetGpio) {
            // Only GPIO 6 driven to 1 counts as a failure; setting it to 0 or switching another
            // pin is allowed.
            EXPECT_FALSE(e.arg0 == 6 && e.arg1 == 1) << "the second ASIC was selected";
        }
    }
    vbench::Bench::Instance().EnableBusLog(false);
}

TEST_F(DeviceManagerTest, AFinishedRecordingIsStoredAlsoAfterTheBridgeDropped)
{
    Preset("rdx");
    QTemporaryDir dir;
    const QString path = dir.filePath("drop.vtr");
    auto recorder = std::make_shared<InterfaceRecorder>(path.toStdWString(), std::vector<std::string>{"KGVPRES"});
    ASSERT_EQ(Manager().ConnectDevice("CP2130", 0, recorder), DeviceManager::Connected);
    std::shared_ptr<Sensor> sensor = Manager().GetSensor();
    recorder->MarkRecordingStart();
    for (int i = 0; i < 5; ++i)
        sensor->ReadSinCos();
    vbench::Bench::Instance().Unplug(0);
    // This read fails because the bridge is gone, yet it is recorded too: five good captures plus
    // this one make the 6 expected below, the last with Ok false.
    sensor->ReadSinCos();
    EXPECT_FALSE(Manager().IsConnected());

    QString error;
    EXPECT_TRUE(Manager().FinishRecording(&error)) << error.toStdString();
    SensorRecord record;
    ASSERT_TRUE(record.LoadFile(path.toStdWString()));
    ASSERT_EQ(record.CaptureLog.size(), 1u);
    EXPECT_EQ(record.CaptureLog[0].size(), 6u);
    EXPECT_FALSE(record.CaptureLog[0].back().Ok);
    // The bench outlives the test, so the bridge is plugged in again for the tests that follow.
    vbench::Bench::Instance().Replug(0);
}

TEST_F(DeviceManagerTest, DeletingTheInstanceWritesTheRecordingEvenWhenTheBridgeIsGone)
{
    Preset("rdx");
    QTemporaryDir dir;
    const QString path = dir.filePath("gone.vtr");
    auto recorder = std::make_shared<InterfaceRecorder>(path.toStdWString(), std::vector<std::string>{});
    ASSERT_EQ(Manager().ConnectDevice("CP2130", 0, recorder), DeviceManager::Connected);
    Manager().GetSensor()->ReadSinCos();
    // Gives up the test's own reference, so the recorder is not kept alive from here while
    // DeleteInstance has to get the file written.
    recorder.reset();
    vbench::Bench::Instance().Unplug(0);
    DeviceManager::DeleteInstance();
    SensorRecord record;
    ASSERT_TRUE(record.LoadFile(path.toStdWString()));
    EXPECT_EQ(record.CaptureLog[0].size(), 1u);
    vbench::Bench::Instance().Replug(0);
}

TEST_F(DeviceManagerTest, ARecordingThatCannotBeWrittenIsReportedAsNotStored)
{
    Preset("rdx");
    // The missing folder does not disturb the connect; the error surfaces only when
    // FinishRecording tries to write.
    auto recorder = std::make_shared<InterfaceRecorder>(L"no/such/folder/rec.vtr", std::vector<std::string>{});
    ASSERT_EQ(Manager().ConnectDevice("CP2130", 0, recorder), DeviceManager::Connected);
    QString error;
    EXPECT_FALSE(Manager().FinishRecording(&error));
    EXPECT_TRUE(error.contains("could not be stored")) << error.toStdString();
}

TEST_F(DeviceManagerTest, ADamagedRecordingDoesNotLoadAndLeavesTheManagerAsItWas)
{
    Preset("rdx");
    ASSERT_EQ(Manager().ConnectDevice("CP2130", 0, nullptr), DeviceManager::Connected);
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.vtr");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // OpenPlayback reads the file.
    std::ofstream(path.toStdString(), std::ios::binary) << "not a recording";
    QString error;
    EXPECT_EQ(Manager().OpenPlayback(path, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
    // The sensor connected before the failed load must still be the current one, and its
    // connection still open.
    EXPECT_EQ(Manager().GetSensor()->GetPlatineType(), IncPlatine);
    EXPECT_TRUE(Manager().IsConnected());
}

// Works in two stages: a normal rdx session is recorded with its label, then the stored label is
// altered in the file and replayed. A live connect to such a system ends in UnsupportedSystem,
// whereas the replay opens and reports NoPlatine.
TEST_F(DeviceManagerTest, AReplayOfASystemWithoutATabSetOpensWithoutASystemType)
{
    Preset("rdx");
    QTemporaryDir dir;
    const std::wstring path = dir.filePath("bwq.vtr").toStdWString();
    auto recorder = std::make_shared<InterfaceRecorder>(path, std::vector<std::string>{});
    ASSERT_EQ(Manager().ConnectDevice("CP2130", 0, recorder), DeviceManager::Connected);
    {
        // These reads put the label words into the recording; without them the log would have no
        // entry for address 141 to alter. The reader holds a raw interface pointer, so its block
        // ends before the manager is deleted.
        ELabelReader reader(Manager().GetInterface().get(), "Qt5Nnp.dll"); // as the main window does
        Manager().GetSensor()->ReadAllEEProm();
        bool ok = false;
        reader.GetProductType(&ok);
        ASSERT_TRUE(ok);
    }
    recorder->MarkRecordingStart(); // replay starts here, after the label reads
    ASSERT_TRUE(Manager().FinishRecording());
    DeviceManager::DeleteInstance();

    SensorRecord record;
    ASSERT_TRUE(record.LoadFile(path));
    ASSERT_TRUE(record.EEPromLog[0].count(141));
    // The address can have been logged more than once, so each logged value is changed; otherwise
    // the replay could still return the old type for one of the reads.
    for (RecordedValue& value : record.EEPromLog[0][141])
        value.Value = (value.Value & 0xFFF0) | 3; // the label now names BWQ
    ASSERT_TRUE(record.SaveFile(path));

    QString error;
    std::shared_ptr<InterfacePlayback> playback = Manager().OpenPlayback(QString::fromStdWString(path), &error);
    ASSERT_NE(playback, nullptr) << error.toStdString();
    EXPECT_EQ(Manager().GetSensor()->GetPlatineType(), NoPlatine);
    EXPECT_EQ(Manager().GetSensor()->GetSystemTypeConfig().SystemType, "");
}

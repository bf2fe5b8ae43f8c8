/*
 * Records a session from the bench, reopens the stored file and checks that a sensor on the
 * playback gives the same health values and samples as the live one did. Control runs through the
 * single DeviceManager instance: it is deleted before a preset is loaded, again once the recording
 * is stored, and after each test, so that playback cannot lean on the live connection. Within a
 * recording the order counts: connect, read the label and memories, mark the start, then select
 * and read each head.
 */
#include "Bench.h"
#include "CoreTestEnvironment.h"
#include "DeviceManager.h"
#include "ELabelReader.h"
#include "InterfacePlayback.h"
#include "InterfaceRecorder.h"
#include "Sensor.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <map>

namespace {

const char* const HealthNames[] = {"AmplitudeSin", "AmplitudeCos", "OffsetSin", "OffsetCos", "Phase", "FunctionalReserve"};
// Given to the recorder and also read as registers between the samples; the playback must report
// the same list.
const std::vector<std::string> WatchedNames = {"KGVPRES", "KGVPREC", "KOMPS", "KOMPC", "KDTAPHIF"};

struct HeadData {
    std::map<std::string, float> health;
    std::vector<SignalSample> samples;
};

// What the main window reads for its one-line summary when a recording starts.
void ReadLabelSummary(DataInterface* device)
{
    ELabelReader reader(device, "Qt5Nnp.dll");
    ASSERT_FALSE(reader.GetLabelLoadError());
    bool ok = false;
    reader.GetSerialNumber(&ok);
    reader.GetProductType(&ok);
    reader.GetStrichzahl(&ok);
    reader.GetInterface(&ok);
    reader.GetTeilungsperiode(&ok);
    EXPECT_TRUE(ok);
}

// With samples, each of 25 rounds calls ReadSinCos and then reads the watched registers, so both
// kinds of read alternate in the recording. The health values come after them. The replay passes
// false and fetches the samples itself.
HeadData ReadHead(Sensor& sensor, bool withSamples)
{
    HeadData data;
    if (withSamples) {
        for (int i = 0; i < 25; ++i) {
            const auto samples = sensor.ReadSinCos();
            data.samples.insert(data.samples.end(), samples.begin(), samples.end());
            for (const std::string& name : WatchedNames)
                sensor.ReadRegister(QString::fromStdString(name));
        }
    }
    for (const char* name : HealthNames) {
        bool available = false;
        data.health[name] = sensor.GetHealth(name, &available);
        EXPECT_TRUE(available) << name;
    }
    return data;
}

struct ReplayCase {
    const char* preset;
    int platineType;
    int heads;
};

void PrintTo(const ReplayCase& c, std::ostream* os) { *os << c.preset; }

class RecordReplay : public ::testing::TestWithParam<ReplayCase> {
protected:
    void SetUp() override
    {
        DeviceManager::DeleteInstance();
        ASSERT_TRUE(vbench::Bench::Instance().LoadPreset(GetParam().preset));
        vbench::Bench::Instance().SetTimeScale(0);
        vbench::Bench::Instance().SetNoise(0, 0);
    }
    void TearDown() override { DeviceManager::DeleteInstance(); }
};

} // namespace

// Records from the bench as the program does, stores, reopens the file and
// checks that the sensor answers the same health values and samples.
TEST_P(RecordReplay, ReplayAnswersAsTheDeviceDid)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("session.vtr");
    std::vector<HeadData> live;
    {
        auto recorder = std::make_shared<InterfaceRecorder>(path.toStdWString(), WatchedNames);
        DeviceManager& manager = *DeviceManager::Instance();
        QString error;
        ASSERT_EQ(manager.ConnectDevice("CP2130", 0, recorder, &error), DeviceManager::Connected)
            << error.toStdString();
        std::shared_ptr<Sensor> sensor = manager.GetSensor();
        ASSERT_TRUE(sensor->Connect());
        ReadLabelSummary(manager.GetInterface().get());
        sensor->ReadAllEEProm();
        sensor->ReadAllRegisters();
        sensor->ReadAllFpga();
        // The label, EEPROM, register and FPGA reads lie before the mark, the reads of the heads
        // after it.
        recorder->MarkRecordingStart();
        for (int head = 0; head < GetParam().heads; ++head) {
            ASSERT_TRUE(sensor->SetJ5ID(static_cast<uint8_t>(head)));
            live.push_back(ReadHead(*sensor, true));
            ASSERT_EQ(live.back().samples.size(), 25u);
        }
        ASSERT_TRUE(manager.FinishRecording(&error)) << error.toStdString();
        DeviceManager::DeleteInstance();
    }

    QString error;
    std::shared_ptr<InterfacePlayback> playback = DeviceManager::Instance()->OpenPlayback(path, &error);
    ASSERT_NE(playback, nullptr) << error.toStdString();
    EXPECT_EQ(playback->GetParameterNames(), WatchedNames);
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    EXPECT_EQ(sensor->GetPlatineType(), GetParam().platineType) << "the system type comes from the recorded label";
    EXPECT_TRUE(sensor->IsConnected());
    EXPECT_LE(playback->StartTime(), playback->EndTime());

    // At the end time all recorded reads lie in the past, so one call of ReadSinCos must return
    // the 25 samples of a head, where the live sensor gave one per call.
    playback->Seek(playback->EndTime());
    for (int head = 0; head < GetParam().heads; ++head) {
        ASSERT_TRUE(sensor->SetJ5ID(static_cast<uint8_t>(head)));
        const HeadData replayed = ReadHead(*sensor, false);
        EXPECT_EQ(replayed.health, live[head].health) << "head " << head;
        const std::vector<SignalSample> samples = sensor->ReadSinCos();
        EXPECT_EQ(samples.size(), live[head].samples.size());
        EXPECT_EQ(samples, live[head].samples) << "head " << head;
    }
    // Heads count from 0, so the number of heads is the first invalid index: 1 for rdx, 2 for dvx.
    EXPECT_FALSE(sensor->SetJ5ID(static_cast<uint8_t>(GetParam().heads)));
}

// The last argument names each test after its preset, so presets must be distinct and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Presets, RecordReplay,
                         ::testing::Values(ReplayCase{"rdx", IncPlatine, 1}, ReplayCase{"tsxa", CardoPlatine, 1},
                                           ReplayCase{"dvx", DvxPlatine, 2}),
                         [](const ::testing::TestParamInfo<ReplayCase>& info) { return std::string(info.param.preset); });

/*
 * Samples a dual-head encoder on a worker thread and shows the results on the GUI thread, which
 * also saves and deletes the head offset. The constructor fetches what the conversion of a sample
 * needs; if that fails, the graph is switched off while the status display goes on. Results travel
 * through a mutex-guarded queue to a queued slot call, so the worker itself touches no widget. The
 * sampling state has no lock: it belongs to the worker until the join and to the GUI thread after
 * it, so one-off device work has to hold a PauseAcquisition.
 */
#include "DVXTab.h"

#include "ui_DVXTab.h"

#include "CurveData.h"
#include "DeviceManager.h"
#include "ELabelReader.h"
#include "MappingFile.h"
#include "Sensor.h"
#include "SignalData.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPen>
#include <QPixmap>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>

namespace {

constexpr std::chrono::milliseconds TickPeriod(20);
// With the status tick a full cycle is 21 ticks, so the lamps follow the device about every 420
// ms.
constexpr uint32_t SamplesPerRefresh = 20;
constexpr int StorageLightMs = 3000;
// At this limit a turn has 35000 * 16384 = 573440000 counts, which still fits the unsigned 32-bit
// value a position is read into.
constexpr unsigned MaxPitches = 35000;
constexpr double CountsPerPitch = 16384.0;
// The error curve keeps its newest points (about seven minutes of samples),
// older ones go in chunks: a refresh of the graph stays near 2 ms.
constexpr uint64_t MaxErrorPoints = 20000;
constexpr uint64_t TrimChunk = 2000;

// Folds a missing, unconnected or throwing device into a null pointer, so callers have one case to
// test. The shared pointer keeps the sensor alive for the caller's whole operation.
std::shared_ptr<Sensor> ConnectedSensor()
{
    std::shared_ptr<Sensor> sensor;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
    } catch (...) {
        return nullptr;
    }
    return sensor && sensor->IsConnected() ? sensor : nullptr;
}

} // namespace

// Joins the worker for the lifetime of a one-off device operation on the GUI
// thread, shows the busy cursor meanwhile and restarts the worker if it ran.
class DVXTab::PauseAcquisition {
public:
    // Whether the worker ran is recorded in the initializer list, before the body joins it; asked
    // afterwards, joinable() would be false and the worker would not come back.
    explicit PauseAcquisition(DVXTab* tab)
        : m_tab(tab), m_wasRunning(tab->worker.joinable())
    {
        m_tab->StopAcquisition();
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~PauseAcquisition()
    {
        QApplication::restoreOverrideCursor();
        if (m_wasRunning)
            m_tab->StartAcquisition();
    }
    // A copy would restore the override cursor a second time and break the pairing with the
    // constructor.
    PauseAcquisition(const PauseAcquisition&) = delete;
    PauseAcquisition& operator=(const PauseAcquisition&) = delete;

private:
    DVXTab* m_tab;
    bool m_wasRunning;
};

DVXTab::DVXTab(QWidget* parent)
    : Notifytab(parent), ui(new Ui::dvxtab)
{
    ui->setupUi(this);
    ui->OffsetAvailableLight->TurnOff();
    ui->OffsetStoredLight->TurnOff();
    ui->SingleModeLight->TurnOff();
    ui->DualModeLight->TurnOff();
    ui->OffsetErrorSign->setPixmap(QPixmap(QStringLiteral(":/images/WarningSign.png"))
                                       .scaled(25, 25, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ClearOffsetError();

    try {
        std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
        bool ok = false;
        // A failed conversion yields 0 and clears ok. Either that or a count outside 1 to 35000
        // disables the graph, so countsPerTurn is nonzero whenever samples are taken.
        const unsigned pitches = sensor->ReadFpga(QStringLiteral("TOTAL_PITCHES")).toUInt(&ok) & 0xFFFF;
        if (ok && pitches >= 1 && pitches <= MaxPitches)
            countsPerTurn = static_cast<uint64_t>(pitches) * static_cast<uint64_t>(CountsPerPitch);
        else
            graphEnabled = false;
        ELabelReader reader(DeviceManager::Instance()->GetInterface().get(), MappingFile::LocalPath());
        if (reader.GetLabelLoadError()) {
            graphEnabled = false;
        } else {
            bool textOk = false;
            gratingPeriod = GratingPeriodFromText(QString::fromStdWString(reader.GetTeilungsperiode(&textOk)));
            if (gratingPeriod == 0)
                graphEnabled = false;
        }
    } catch (...) {
        // No device: the graph stays disabled; the status shows the rest.
        graphEnabled = false;
    }

    // The limits have to match the initial yMin and yMax, which AddErrorPoint widens from.
    ui->ErrorGraph->SetupAxes(QStringLiteral("Error [um]"), -30, 30, QStringLiteral("Flange Degree"), 0, 360, 45);
    errorCurve = ui->ErrorGraph->SetupCurve(QPen(Qt::black));

    connect(&storageTimer, &QTimer::timeout, this, &DVXTab::DisableStorageOpLight);
    auto* scene = new QGraphicsScene(this);
    ui->OffsetWarningSign->setScene(scene);
    infoItem = new QGraphicsPixmapItem(QPixmap(QStringLiteral(":/images/InfoSign.png"))
                                           .scaled(50, 50, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    scene->addItem(infoItem);
}

DVXTab::~DVXTab()
{
    // The worker uses members of this object, and destroying a std::thread that is still joinable
    // ends the process, so the join comes before anything is torn down.
    StopAcquisition();
    delete ui;
}

int DVXTab::GratingPeriodFromText(const QString& text)
{
    for (int period : {500, 1000, 3000})
        if (text.contains(QString::number(period)))
            return period;
    return 0;
}

void DVXTab::Activate()
{
    if (ReloadPending) {
        ReloadPending = false;
        const std::shared_ptr<Sensor> sensor = ConnectedSensor();
        if (!sensor)
            return;
        bool ok = false;
        unsigned revision = 0;
        try {
            revision = sensor->ReadFpga(QStringLiteral("FW_Revision")).toUInt(&ok);
        } catch (...) {
            ok = false;
        }
        // An unreadable revision counts as 1, which puts it on the side of the firmware without
        // offset functions.
        fwRevision = ok ? (revision & 0xFFFF) : 1;
        if (fwRevision > 6) {
            ui->OffsetWarningLabel->hide();
            ui->OffsetWarningSign->hide();
        } else {
            const std::initializer_list<QWidget*> offsetWidgets = {
                ui->OffsetAvailableLabel, ui->OffsetAvailableLight, ui->OffsetStoredLabel,
                ui->OffsetStoredLight,    ui->DeleteButton,         ui->SaveButton};
            // The Save and Delete buttons stay disabled later too, because ShowStatus enables them
            // only for a revision above 6.
            for (QWidget* widget : offsetWidgets)
                widget->setEnabled(false);
        }
    }

    ui->ErrorGraph->setEnabled(graphEnabled);
    // The graph shows or hides its "disabled" panel on this event.
    QCoreApplication::postEvent(ui->ErrorGraph, new QEvent(QEvent::EnabledChange));
    if (graphEnabled)
        ui->ErrorGraph->Start();
    else
        ui->ErrorGraph->Stop();
    ui->ResetGraphButton->setEnabled(graphEnabled);
    StartAcquisition();
}

// Samples queued before the join still reach the curve; a status queued before it is dropped by
// its run number.
void DVXTab::Deactivate()
{
    ui->ErrorGraph->Stop();
    StopAcquisition();
}

void DVXTab::StartAcquisition()
{
    // Makes a second call harmless: assigning to a std::thread that is still joinable would end
    // the process.
    if (worker.joinable())
        return;
    // Clears the request left by the previous stop before the new thread can look at it.
    m_stop.Reset();
    // Passed to the thread by value, so the worker never reads runId, which the GUI thread
    // changes. The first run is 1, its stop raises runId to 2 and the next run is 3; a late status
    // marked 1 then matches nothing.
    const uint64_t run = ++runId;
    worker = std::thread([this, run] { AcquisitionLoop(run); });
}

void DVXTab::StopAcquisition()
{
    if (!worker.joinable())
        return;
    m_stop.Request();
    // Blocks until the tick in progress has ended, including its device accesses. From here on the
    // sampling state belongs to the calling thread.
    worker.join();
    // A status of that run that the GUI thread has not shown yet is stale now.
    ++runId;
}

void DVXTab::AcquisitionLoop(uint64_t run)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point next = Clock::now() + TickPeriod;
    for (;;) {
        if (m_stop.WaitUntil(next))
            return;
        AcquireData(run);
        // A tick that ran late is followed at once, as a timer's would be.
        next = std::max(next + TickPeriod, Clock::now());
    }
}

void DVXTab::AcquireData(uint64_t run)
{
    // An exception leaving the thread function would end the process, so a failed tick is dropped
    // here and the loop carries on.
    try {
        // tickCount starts at 100000, so the very first tick reads the status; until that has
        // reported dual mode, no sample is taken. The count survives a pause, and the cycle
        // resumes where it stopped.
        if (tickCount < SamplesPerRefresh) {
            // Counted before sampling, so ticks that throw or take nothing still lead on to the
            // next status reading.
            ++tickCount;
            TakeErrorSample();
            return;
        }
        // Reset before the reading: a status that throws is tried again after another 20 sample
        // ticks, not on the next one.
        tickCount = 0;
        Result result;
        result.run = run;
        result.status = RefreshStatus();
        PostResult(result);
    } catch (...) {
        // A device that went away shows at the next status reading.
    }
}

void DVXTab::TakeErrorSample()
{
    // graphEnabled is settled in the constructor, before a worker exists; the other two flags come
    // from the last successful status reading.
    if (!graphEnabled || !dualModeActive || errorActive)
        return;
    const std::shared_ptr<Sensor> sensor = ConnectedSensor();
    if (!sensor)
        return;
    Result result;
    result.isPoint = true;
    result.point = AcquireErrorSample(*sensor, countsPerTurn, gratingPeriod);
    // A point carries no run number, since a measured error stays valid after the worker has
    // stopped.
    if (result.point.taken)
        PostResult(result);
}

void DVXTab::PostResult(const Result& result)
{
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(resultsMutex);
        first = results.empty();
        results.push_back(result);
    }
    // One notification until the GUI thread has taken what is there.
    if (first)
        QMetaObject::invokeMethod(this, "TakeResults", Qt::QueuedConnection);
}

void DVXTab::TakeResults()
{
    std::vector<Result> taken;
    {
        std::lock_guard<std::mutex> lock(resultsMutex);
        // The swap leaves the queue empty, so the next result posts a new notification, and the
        // slow widget work below runs without holding up the worker.
        taken.swap(results);
    }
    for (const Result& result : taken) {
        if (result.isPoint)
            AddErrorPoint(result.point.x, result.point.y);
        else if (result.run == runId) // a status of a stopped run is stale
            ShowStatus(result.status);
    }
}

// The freeze makes both counters belong to the same instant; read from a turning encoder one after
// the other, they would describe different angles.
DVXTab::ErrorPoint DVXTab::AcquireErrorSample(Sensor& sensor, uint64_t countsPerTurn, int gratingPeriod)
{
    ErrorPoint point;
    if (!sensor.WriteFpga(QStringLiteral("FreezeRegister"), 1))
        return point;
    bool ok = false;
    const unsigned difference = sensor.ReadFpga(QStringLiteral("cumm_head_diff")).toUInt(&ok);
    unsigned position = 0;
    if (ok)
        position = sensor.ReadFpga(QStringLiteral("exc_total_pos")).toUInt(&ok);
    if (!ok) {
        // The snapshot is released all the same, so the counters do not stay frozen.
        sensor.WriteFpga(QStringLiteral("FreezeRegister"), 0);
        return point;
    }
    if (!sensor.WriteFpga(QStringLiteral("FreezeRegister"), 0))
        return point;
    if (position == 0 || countsPerTurn == 0)
        return point;
    // The low 16 bits are a signed number: 0xFE00 becomes -512.
    const int16_t d = static_cast<int16_t>(difference & 0xFFFF);
    // With 1000 pitches a turn has 16384000 counts, so position 4096000 is 90 degrees. A
    // difference of -512 at a period of 1000 um gives -512 * 1000 / 16384 / 2 = -15.625 um.
    point.x = static_cast<double>(position) / static_cast<double>(countsPerTurn) * 360.0;
    point.y = d * static_cast<double>(gratingPeriod) / CountsPerPitch / 2.0;
    point.taken = true;
    return point;
}

DVXTab::Status DVXTab::ReadStatus(Sensor& sensor)
{
    Status status;
    status.connected = true;
    bool ok = false;
    // After the first failure ok stays false, and the remaining reads return 0 without asking the
    // device, so one test at the end covers the whole sequence.
    auto read = [&sensor, &ok](const char* name) {
        return ok ? sensor.ReadFpga(QString::fromLatin1(name)).toUInt(&ok) & 0xFFFF : 0u;
    };
    ok = true;
    // The value is not used, but a failure here still marks the whole status as unread.
    read("ri_abst");
    const unsigned riValid = read("ri_valid");
    read("diff_ri");
    const unsigned syncEnabled = read("sync_en");
    unsigned error = read("ERROR");
    if (ok && error != 0) {
        // Acknowledged once: an error that clears with it counts as none.
        sensor.WriteFpga(QStringLiteral("ERROR"), 1);
        error = read("ERROR");
    }
    const unsigned inputConfig = read("INCFG");
    // Leaves connected true and read false, which ShowStatus treats differently from a missing
    // device.
    if (!ok)
        return status;
    status.read = true;
    status.riValid = riValid != 0;
    status.syncEnabled = syncEnabled != 0;
    status.error = error != 0;
    status.inputConfig = inputConfig;
    return status;
}

// Runs on the worker, or on the GUI thread while a PauseAcquisition holds the worker joined; it
// writes the sampling flags without a lock. A failed reading leaves those flags as they were.
DVXTab::Status DVXTab::RefreshStatus()
{
    const std::shared_ptr<Sensor> sensor = ConnectedSensor();
    if (!sensor)
        return Status();
    Status status = ReadStatus(*sensor);
    if (!status.read)
        return status;
    errorActive = status.error;
    // Another input configuration keeps the last dual-mode setting.
    if (!status.error && status.inputConfig == 3)
        dualModeActive = status.syncEnabled;
    bool ok = false;
    const unsigned offset = sensor->ReadExtEEProm(QStringLiteral("STREF")).toUInt(&ok);
    status.offsetRead = ok;
    status.offset = offset & 0xFFFF;
    return status;
}

void DVXTab::ShowStatus(const Status& status)
{
    if (!status.connected) {
        ui->OffsetAvailableLight->TurnOff();
        ui->DeleteButton->setEnabled(false);
        ui->SaveButton->setEnabled(false);
        return;
    }
    if (!status.read) {
        ResetOffsetControls();
        return;
    }
    // All three go dark first, so that exactly one mode lamp is lit afterwards.
    ui->SingleModeLight->TurnOff();
    ui->DualModeLight->TurnOff();
    ui->ErrorModeLight->TurnOff();
    if (status.error) {
        ui->ErrorModeLight->TurnRed();
    } else if (status.inputConfig == 3) {
        if (status.syncEnabled)
            ui->DualModeLight->TurnGreen();
        else
            ui->SingleModeLight->TurnYellow();
    } else {
        ui->SingleModeLabel->setText(QStringLiteral("DVX is in permanent single head mode"));
        ui->SingleModeLight->TurnYellow();
        ui->DualModeLabel->setEnabled(false);
        ui->DualModeLight->setEnabled(false);
        ui->ErrorModeLight->setEnabled(false);
        ui->ErrorModeLabel->setEnabled(false);
    }

    const bool available = !status.error && status.riValid && fwRevision > 6;
    if (available)
        ui->OffsetAvailableLight->TurnGreen();
    else
        ui->OffsetAvailableLight->TurnOff();
    ui->SaveButton->setEnabled(available);

    // Also takes back the availability shown just above, so neither button can be used while the
    // stored offset is unknown.
    if (!status.offsetRead) {
        ResetOffsetControls();
        return;
    }
    // Firmware without the offset functions may hold anything there: nothing to delete.
    const bool stored = (status.offset & 0x8000) != 0 && fwRevision > 6;
    if (stored) {
        if (storageOpActive)
            ui->OffsetStoredLight->TurnYellow();
        else
            ui->OffsetStoredLight->TurnGreen();
    } else {
        ui->OffsetStoredLight->TurnOff();
    }
    ui->DeleteButton->setEnabled(stored);
}

void DVXTab::ResetOffsetControls()
{
    ui->OffsetAvailableLight->TurnOff();
    ui->DeleteButton->setEnabled(false);
    ui->SaveButton->setEnabled(false);
}

void DVXTab::AddErrorPoint(double x, double y)
{
    SignalData& points = errorCurve->GetSignalData();
    points.Append(QPointF(x, y));
    points.LockForRead();
    const uint64_t count = points.Size();
    points.Unlock();
    // The cut comes with point 22001 and leaves 20000, so the next one is 2001 points away.
    if (count > MaxErrorPoints + TrimChunk)
        points.KeepLast(static_cast<int>(MaxErrorPoints));
    // The margin of 10 avoids rescaling at every new peak: 34 moves the top to 44, and values up
    // to 44 then leave the axis alone.
    if (y > yMax) {
        yMax = y + 10;
        ui->ErrorGraph->SetYRange(yMin, yMax);
    }
    if (y < yMin) {
        yMin = y - 10;
        ui->ErrorGraph->SetYRange(yMin, yMax);
    }
}

void DVXTab::ShowOffsetError(const QString& text)
{
    ui->OffsetErrorLabel->setText(text);
    ui->OffsetErrorLabel->show();
    ui->OffsetErrorSign->show();
}

void DVXTab::ClearOffsetError()
{
    ui->OffsetErrorLabel->clear();
    ui->OffsetErrorLabel->hide();
    ui->OffsetErrorSign->hide();
}

void DVXTab::DisableStorageOpLight()
{
    // Changes the flag alone; the lamp turns from yellow to green when the next status is shown.
    storageOpActive = false;
}

void DVXTab::on_DeleteButton_clicked()
{
    // Declared outside the try block, so the worker restarts only after a caught error has been
    // reported.
    const PauseAcquisition pause(this);
    try {
        DeleteOffset();
    } catch (...) {
        ShowOffsetError(QStringLiteral("Offset not deleted: the encoder did not answer!"));
    }
}

void DVXTab::DeleteOffset()
{
    const std::shared_ptr<Sensor> sensor = ConnectedSensor();
    if (!sensor)
        return;
    // STREF goes first because its bit 15 marks an offset as stored; if this write fails, INDIFF
    // is left untouched.
    if (!sensor->WriteExtEEProm(QStringLiteral("STREF"), 0)) {
        ShowOffsetError(QStringLiteral("Offset not deleted: writing STREF failed!"));
        return;
    }
    if (!sensor->WriteExtEEProm(QStringLiteral("INDIFF"), 0)) {
        ShowOffsetError(QStringLiteral("Offset not deleted: writing INDIFF failed!"));
        return;
    }
    const Status status = RefreshStatus();
    if (status.offsetRead && (status.offset & 0x8000) != 0)
        ShowOffsetError(QStringLiteral("Offset not deleted: STREF still holds an offset!"));
    else
        ClearOffsetError();
    ShowStatus(status);
}

void DVXTab::on_SaveButton_clicked()
{
    const PauseAcquisition pause(this);
    try {
        SaveOffset();
    } catch (...) {
        ShowOffsetError(QStringLiteral("Offset not stored: the encoder did not answer!"));
    }
}

void DVXTab::SaveOffset()
{
    const std::shared_ptr<Sensor> sensor = ConnectedSensor();
    if (!sensor)
        return;
    bool ok = false;
    const unsigned difference = sensor->ReadFpga(QStringLiteral("diff_ri")).toUInt(&ok);
    if (!ok) {
        ShowOffsetError(QStringLiteral("Offset not stored: diff_ri could not be read!"));
        return;
    }
    // Bit 15 is the mark that ShowStatus and DeleteOffset test: 0x0123 is stored as 0x8123, and a
    // difference of 0 as 0x8000, which stays distinct from the 0 of a deleted offset.
    const uint16_t value = static_cast<uint16_t>((difference & 0xFFFF) | 0x8000);
    if (!sensor->WriteExtEEProm(QStringLiteral("STREF"), value)) {
        ShowOffsetError(QStringLiteral("Offset not stored: writing STREF failed!"));
        return;
    }
    const unsigned stored = sensor->ReadExtEEProm(QStringLiteral("STREF")).toUInt(&ok);
    if (!ok) {
        ShowOffsetError(QStringLiteral("Offset not verified: STREF could not be read back!"));
        return;
    }
    if ((stored & 0xFFFF) != value) {
        // Not left half-stored.
        if (sensor->WriteExtEEProm(QStringLiteral("STREF"), 0))
            ShowOffsetError(QStringLiteral("Offset not stored: STREF read back differs!"));
        else
            ShowOffsetError(QStringLiteral("Offset not stored: STREF read back differs and could not be cleared!"));
    } else {
        ClearOffsetError();
    }
    // Set before the status is shown, so a stored offset appears in yellow at once. Saving again
    // within the three seconds starts the timer afresh.
    storageOpActive = true;
    storageTimer.start(StorageLightMs);
    ShowStatus(RefreshStatus());
}

void DVXTab::on_ResetGraphButton_clicked()
{
    errorCurve->GetSignalData().Clear();
    // The remembered limits return together with the axis; otherwise AddErrorPoint would compare
    // new points with the old, wider range and not widen the axis.
    yMin = -30;
    yMax = 30;
    ui->ErrorGraph->SetYRange(-30, 30);
}

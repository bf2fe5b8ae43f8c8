/*
 * Guides the calibration of a measuring head and stores the outcome in its EEPROM. Starting erases
 * the calibration date and launches a worker thread, which samples both signals until amplitude
 * and offset have been good often enough and then captures the compensation registers. Its outcome
 * comes back through queued signals to the slots that set lights, buttons and status. Writing,
 * resetting and saving run as jobs on a second thread behind a progress dialog, and FinishJob
 * joins that thread before it evaluates the report. The click handlers keep run and job apart, and
 * leaving the tab joins both threads.
 */
#include "CalibTab.h"

#include "ui_CalibTab.h"

#include "BlockingProgress.h"
#include "BusyCursor.h"
#include "CipherContainer.h"
#include "Colors.h"
#include "ContainerKey.h"
#include "CurveData.h"
#include "DataInterface.h"
#include "DeviceManager.h"
#include "ELabelReader.h"
#include "MappingFile.h"
#include "RecordDialog.h"
#include "Sensor.h"
#include "SignalLight.h"
#include "XYGraph.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QSaveFile>

#include <cmath>
#include <exception>

namespace {

// A history above this length loses its oldest HistoryDrop values before the next batch is added:
// 30001 values shrink to 25001.
constexpr size_t HistoryLimit = 30000;
constexpr size_t HistoryDrop = 5000;
constexpr size_t PrimingValues = 11;
// Differences up to this size count as noise, both when the travel is summed and when an extreme
// is confirmed.
constexpr double StepThreshold = 0.02;
// The summed steps must exceed this before a stretch of the history is searched for extremes.
constexpr double WindowTravel = 0.2;
// In the extremes 0 means "none found", so a real extreme of exactly 0 is replaced by this tiny
// value.
constexpr double AcceptedZero = 1e-11;
constexpr int HitsNeeded = 40;  // more than this on both channels
constexpr int FirstCalibrationYear = 2017;

// Mind the sense of this flag: the code writes 1 when a date is stored and 0 when it is erased.
const QString NotSetFlag = QStringLiteral("CalibNotSet");
const QString DayField = QStringLiteral("CalibDay");
const QString MonthField = QStringLiteral("CalibMonth");
// Holds the years since 2000, so 2024 is stored as 24.
const QString YearField = QStringLiteral("CalibYear");
const QString PhaseRegister = QStringLiteral("KDTAPHIF");

const QString EraseFailedText =
    QStringLiteral("Vantora was unable to erase the calibration date. Calibration data may be corrupted!");
const QString DateFailedText =
    QStringLiteral("Vantora was unable to write the calibration date. Calibration data may be corrupted!");

// Turns the text that GetSensor may throw into a null pointer, which the callers test for.
std::shared_ptr<Sensor> CurrentSensor()
{
    try {
        return DeviceManager::Instance()->GetSensor();
    } catch (const char* text) {
        qDebug() << "Calibration:" << text;
    }
    return nullptr;
}

// Tells an unreadable value from a stored 0: toUInt gives 0 in both cases, and only the return
// value differs.
bool ReadUnsigned(Sensor& sensor, const QString& name, unsigned& value)
{
    bool ok = false;
    value = sensor.ReadEEProm(name).toUInt(&ok);
    return ok;
}

// The switch has no default label, so a compiler can warn when a new Failure has no text here.
QString FailureText(CalibTab::Failure failure)
{
    switch (failure) {
    case CalibTab::ConnectionLost:
        return QStringLiteral("The connection to the measuring head was lost.");
    case CalibTab::CaptureFailed:
        return QStringLiteral("The compensation registers could not be read.");
    case CalibTab::ValuesNotStored:
        return QStringLiteral("The calibration values could not be stored in the measuring head.");
    case CalibTab::DateNotStored:
        return QStringLiteral("The calibration date could not be stored in the measuring head.");
    case CalibTab::DateNotErased:
        return QStringLiteral("The calibration date could not be erased.");
    case CalibTab::DefaultsNotStored:
        return QStringLiteral("The default parameters could not be stored in the measuring head.");
    case CalibTab::ResetFailed:
        return QStringLiteral("The measuring head could not be reset.");
    case CalibTab::LabelUnreadable:
        return QStringLiteral("The serial number could not be read from the electronic label.");
    case CalibTab::ParametersUnreadable:
        return QStringLiteral("The parameters could not be read from the measuring head.");
    case CalibTab::FileNotWritten:
        return QStringLiteral("The parameter file could not be written.");
    case CalibTab::NoFailure:
        break;
    }
    return QString();
}

} // namespace

// The button's text doubles as its state: the click handler starts a run if the text contains
// "Start" and stops one otherwise. The stop text therefore must not contain that word.
const QString CalibTab::StartText = QStringLiteral("Start Calibration");
const QString CalibTab::StopText = QStringLiteral("Stop Calibration");

// A date counts when all four values were readable, the flag is 1 and the day exists in the
// calendar. Day 31, month 2, year 24 is refused even with the flag set, and so is an erased date
// of zeros.
bool CalibTab::CalibDate::IsSet() const
{
    return ok && flag == 1 && QDate(static_cast<int>(year) + 2000, static_cast<int>(month), static_cast<int>(day)).isValid();
}

const std::vector<QString>& CalibTab::CapturedRegisters()
{
    // Built at the first call, which the language makes safe across threads; the worker uses this
    // list too. The names match the keys of the default maps.
    static const std::vector<QString> names = {
        QStringLiteral("KOMPC"), QStringLiteral("KOMPS"), QStringLiteral("KGVPREC"),
        QStringLiteral("KGVPRES"), QStringLiteral("KACOS"), QStringLiteral("KASIN"),
        QStringLiteral("KOCOS"), QStringLiteral("KOSIN"), QStringLiteral("KDTAPHIF")};
    return names;
}

// The registers a calibration writes, at the middle of their range: the
// offsets, gains and fine corrections of both channels and the phase code.
CalibTab::ParameterValues CalibTab::RevisionADefaults()
{
    return {{QStringLiteral("KOMPC"), 128},   {QStringLiteral("KOMPS"), 128}, {QStringLiteral("KGVPREC"), 128},
            {QStringLiteral("KGVPRES"), 128}, {QStringLiteral("KACOS"), 128}, {QStringLiteral("KASIN"), 128},
            {QStringLiteral("KOCOS"), 128},   {QStringLiteral("KOSIN"), 128}, {QStringLiteral("KDTAPHIF"), 256}};
}

// Revision C's front end needs more gain and a later phase.
CalibTab::ParameterValues CalibTab::RevisionCDefaults()
{
    ParameterValues values = RevisionADefaults();
    values[QStringLiteral("KGVPREC")] = 140;
    values[QStringLiteral("KGVPRES")] = 140;
    values[QStringLiteral("KDTAPHIF")] = 300;
    return values;
}

CalibTab::CalibTab(QWidget* parent)
    : Notifytab(parent), ui(new Ui::CalibTab), m_revisionA(RevisionADefaults()), m_revisionC(RevisionCDefaults()),
      m_today([] { return QDate::currentDate(); })
{
    ui->setupUi(this);
    // Leaves room around a balanced signal: with an amplitude below 1.05 and an offset below 0.05
    // its extremes stay within 0.525 + 0.05 = 0.575.
    ui->CalibGraph->SetupAxes(QStringLiteral("Cos [V]"), -0.7, 0.7, QStringLiteral("Sin [V]"), -0.7, 0.7);
    m_curve = ui->CalibGraph->SetupCurve(QPen(Qt::black));
    ui->StartCalibButton->setText(StartText);
    ui->WriteCalibButton->setEnabled(false);
    ui->CalibDateLabel->setText(QString());
    SetStatus(QStringLiteral("Press Start Calibration and move the scale steadily over several signal periods."));
    // These signals are emitted from the worker, and CalibError also by Fail on the GUI thread.
    // The queued connection makes the slots run in the GUI thread's event loop, after the emitting
    // function has moved on.
    connect(this, &CalibTab::CalibRunning, this, &CalibTab::ReactRunning, Qt::QueuedConnection);
    connect(this, &CalibTab::CalibDone, this, &CalibTab::ReactDone, Qt::QueuedConnection);
    connect(this, &CalibTab::CalibStopped, this, &CalibTab::ReactStopped, Qt::QueuedConnection);
    connect(this, &CalibTab::CalibError, this, &CalibTab::ReactError, Qt::QueuedConnection);
}

// The threads use this object and its widgets, so both must be joined before ui is deleted.
CalibTab::~CalibTab()
{
    Deactivate();
    delete ui;
}

void CalibTab::Activate()
{
    std::shared_ptr<Sensor> sensor = CurrentSensor();
    try {
        if (sensor)
            sensor->SetJ5ID(HeadIndex);
        if (ReloadPending) {
            // Cleared before the reads, so that a read that throws is not repeated at the next
            // activation unless the flag is set again.
            ReloadPending = false;
            BusyCursor busy;
            DrawTarget();
            ShowCalibDate();
            m_serial = ReadSerialNumber();
        }
    } catch (const char* text) {
        qDebug() << "Calibration:" << text;
    } catch (const std::exception& e) {
        qDebug() << "Calibration:" << e.what();
    }
    ui->CalibGraph->Start();
}

// Gives an empty text when the label can't be read. The result only feeds the proposed file name;
// the save job reads the number again for the file itself.
QString CalibTab::ReadSerialNumber()
{
    try {
        std::shared_ptr<DataInterface> device = DeviceManager::Instance()->GetInterface();
        ELabelReader reader(device.get(), MappingFile::LocalPath());
        bool ok = false;
        const std::string serial = reader.GetLabelLoadError() ? std::string() : reader.GetSerialNumber(&ok);
        if (ok)
            return QString::fromLatin1(serial.c_str());
    } catch (const char* text) {
        qDebug() << "Calibration: serial number:" << text;
    }
    return QString();
}

// Blocks until both threads have ended. A calibration is told to stop, while a job runs to its own
// end, and its result is then shown without message boxes. The button text is set first because
// Running() is false once the worker is joined.
void CalibTab::Deactivate()
{
    if (Running())
        ui->StartCalibButton->setText(StartText);
    StopWorker();
    FinishJob(0);
    ui->CalibGraph->Stop();
}

void CalibTab::SetDateSource(std::function<QDate()> today)
{
    m_today = std::move(today);
}

// Falls back to the system date when an empty function was set as the source.
QDate CalibTab::Today() const
{
    return m_today ? m_today() : QDate::currentDate();
}

CalibTab::ParameterValues CalibTab::CapturedValues() const
{
    // Returns a copy made under the lock, so the caller can go on with it while a new run clears
    // the map.
    std::lock_guard<std::mutex> lock(m_capturedMutex);
    return m_captured;
}

// ---- the run ------------------------------------------------------------------

bool CalibTab::Running() const
{
    // A thread that has returned stays joinable until it is joined, so joinable() alone would
    // report a finished run as still running.
    return m_worker.joinable() && !m_workerEnded;
}

bool CalibTab::Busy() const
{
    // m_job stays joinable until FinishJob has joined it, so a job also counts as busy between its
    // last step and its report.
    return Running() || m_job.joinable();
}

// m_stop stays set afterwards; the start handler clears it before the next thread is made. The
// worker looks at the flag between reads, so the join waits for the step in progress.
void CalibTab::StopWorker()
{
    if (!m_worker.joinable())
        return;
    m_stop = true;
    m_worker.join();
}

void CalibTab::on_StartCalibButton_clicked()
{
    // This is the stop click. The lights and the other buttons follow when the queued CalibStopped
    // arrives.
    if (!ui->StartCalibButton->text().contains(QStringLiteral("Start"), Qt::CaseInsensitive)) {
        ui->StartCalibButton->setText(StartText);
        StopWorker();
        return;
    }
    if (m_job.joinable())
        return;
    ui->StartCalibButton->setText(StopText);
    // Joins the thread of an earlier run that ended by itself. Without this the assignment to
    // m_worker below would terminate the program.
    StopWorker();

    std::shared_ptr<Sensor> sensor = CurrentSensor();
    bool erased = false;
    CalibDate date;
    if (sensor) {
        BusyCursor busy;
        try {
            // The old date goes before the signals are touched, so a run that is stopped or fails
            // leaves a head that reads as not calibrated.
            erased = EraseCalibDate(*sensor);
            // The date as the head holds it now: a write it ignored leaves the old one.
            date = ReadCalibDate(*sensor);
            erased = erased && !date.IsSet();
        } catch (const char* text) {
            qDebug() << "Calibration:" << text;
        } catch (const std::exception& e) {
            qDebug() << "Calibration:" << e.what();
        }
    }
    ShowDate(date);
    if (!erased) {
        // Nothing runs: the button says so.
        ui->StartCalibButton->setText(StartText);
        // Set directly instead of through Fail, as no queued CalibError is wanted here: status and
        // button are already in place.
        m_failure = DateNotErased;
        SetStatus(FailureText(DateNotErased));
        QMessageBox::critical(nullptr, QStringLiteral("Error"), EraseFailedText, QMessageBox::Ok);
        return;
    }
    SetButtons(false, false, StopText);
    // Both flags must be reset before the thread starts. A leftover m_stop would end the run at
    // its first check, and a leftover m_workerEnded would make Running() deny it.
    m_stop = false;
    m_workerEnded = false;
    m_worker = std::thread(&CalibTab::CalibrationLoop, this);
}

// Body of the worker thread. The outcome starts as Error, so a run that ends by one of the caught
// exceptions is reported as a lost connection.
void CalibTab::CalibrationLoop()
{
    Outcome outcome = Outcome::Error;
    try {
        outcome = Calibrate();
    } catch (const char* text) {
        qDebug() << "Calibration:" << text;
        m_failure = ConnectionLost;
    } catch (const std::exception& e) {
        qDebug() << "Calibration:" << e.what();
        m_failure = ConnectionLost;
    }
    // Set before the signal, so that the slot it triggers finds Running() false and the buttons it
    // enables work at once.
    m_workerEnded = true;
    switch (outcome) {
    case Outcome::Stopped:
        emit CalibStopped();
        break;
    case Outcome::Done:
        emit CalibDone();
        break;
    case Outcome::Error:
        emit CalibError();
        break;
    }
}

// Runs on the worker thread in two phases: it first fills the histories, then evaluates batch
// after batch until both channels have enough hits, the user stops or the connection is lost.
// Widgets are reached through queued calls to DrawTarget; m_curve takes the samples directly.
CalibTab::Outcome CalibTab::Calibrate()
{
    // The shared pointer keeps the sensor alive for the whole run, even if the device manager lets
    // go of it.
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    m_sine = Channel();
    m_cosine = Channel();
    {
        std::lock_guard<std::mutex> lock(m_capturedMutex);
        // Values of an earlier run must not be left for the Write button when this run doesn't
        // finish.
        m_captured.clear();
    }
    QMetaObject::invokeMethod(this, "DrawTarget", Qt::QueuedConnection);

    auto lost = [this] {
        if (DeviceManager::Instance()->IsConnected())
            return false;
        m_failure = ConnectionLost;
        return true;
    };
    // Takes just the first sample of each batch, so the 11 values come from 11 batches that held
    // data. Empty batches add nothing, which is why the stop flag and the connection are checked
    // on each turn as well.
    while (m_sine.history.size() < PrimingValues) {
        const std::vector<SignalSample> batch = sensor->ReadSinCos();
        if (!batch.empty()) {
            m_sine.history.push_back(std::get<0>(batch.front()));
            m_cosine.history.push_back(std::get<1>(batch.front()));
        }
        if (m_stop)
            return Outcome::Stopped;
        if (lost())
            return Outcome::Error;
    }
    emit CalibRunning();

    int sineHits = 0, cosineHits = 0;
    bool targetDrawn = false;
    std::vector<double> sines, cosines;
    for (;;) {
        if (m_stop)
            return Outcome::Stopped;
        if (lost())
            return Outcome::Error;
        const std::vector<SignalSample> batch = sensor->ReadSinCos();
        sines.clear();
        cosines.clear();
        for (const SignalSample& s : batch) {
            m_curve->GetSignalData().Append(QPointF(std::get<0>(s), std::get<1>(s)));
            sines.push_back(std::get<0>(s));
            cosines.push_back(std::get<1>(s));
        }
        // One result per channel and batch: a hit counts up, a miss starts that channel over, and
        // 0 (no new extreme) leaves its count alone. The other channel keeps its count in each
        // case.
        const int sine = Evaluate(m_sine, sines);
        if (sine > 0) {
            ++sineHits;
        } else if (sine < 0) {
            sineHits = 0;
            targetDrawn = false;
        }
        const int cosine = Evaluate(m_cosine, cosines);
        if (cosine > 0) {
            ++cosineHits;
        } else if (cosine < 0) {
            cosineHits = 0;
            targetDrawn = false;
        }
        // Once both channels have a hit, the graph is cleared and the ring drawn afresh, one time
        // until a miss on either channel arms it again.
        if (sineHits > 0 && cosineHits > 0 && !targetDrawn) {
            targetDrawn = true;
            QMetaObject::invokeMethod(this, "DrawTarget", Qt::QueuedConnection);
        }
        // Reached with the 41st hit of the slower channel, provided the other one still holds its
        // own.
        if (sineHits > HitsNeeded && cosineHits > HitsNeeded) {
            if (CaptureRegisters(*sensor))
                return Outcome::Done;
            // A failed capture can have two causes; asking for the connection again tells a lost
            // head from an unreadable register.
            m_failure = lost() ? ConnectionLost : CaptureFailed;
            return Outcome::Error;
        }
    }
}

int CalibTab::Evaluate(Channel& c, const std::vector<double>& values)
{
    if (!TrackExtremes(c.history, values, c.foundMinimum, c.foundMaximum))
        return 0;
    bool changed = false;
    // A 0 means that the window showed no maximum, so the last known one stays. An unchanged value
    // is not news either; otherwise a resting scale would collect hits without moving.
    if (c.foundMaximum != 0 && c.foundMaximum != c.maximum) {
        c.maximum = c.foundMaximum;
        changed = true;
    }
    if (c.foundMinimum != 0 && c.foundMinimum != c.minimum) {
        c.minimum = c.foundMinimum;
        changed = true;
    }
    // Needs one extreme of each kind, and at least one of them new since the last judgement.
    if (c.maximum == 0 || c.minimum == 0 || !changed)
        return 0;
    c.amplitude = c.maximum - c.minimum;
    c.offset = (c.maximum + c.minimum) * 0.5;
    return IsHit(c.amplitude, c.offset) ? 1 : -1;
}

// The amplitude is the full span from minimum to maximum. The limits themselves don't count as a
// hit.
bool CalibTab::IsHit(double amplitude, double offset)
{
    return amplitude > 0.95 && amplitude < 1.05 && std::fabs(offset) < 0.05;
}

// Walks back from the newest value and sums the steps until the signal has travelled more than
// WindowTravel; gives the index reached, or -1 when the history holds too little movement. For
// 0.00, 0.10, 0.11, 0.20, 0.30 the steps are 0.10 and 0.09, then 0.10 is skipped as noise, and the
// step of 0.11 to 0.00 brings the sum to 0.30: the result is 0.
int CalibTab::FindWindowStart(const std::vector<double>& history)
{
    if (history.empty())
        return -1;
    double reference = history.back();
    double travel = 0;
    // The decrement in the condition makes the body start at the value before the newest and end
    // with index 0. A history of one value skips the loop.
    for (size_t i = history.size() - 1; i-- > 0;) {
        const double step = std::fabs(reference - history[i]);
        // The reference stays where it was, so a slow drift still counts once it has added up to
        // more than the threshold.
        if (step <= StepThreshold)
            continue;
        travel += step;
        reference = history[i];
        if (travel > WindowTravel)
            return static_cast<int>(i);
    }
    return -1;
}

// Looks for turning points in the latest window. Without a window both outputs keep their former
// values, so a scale at rest repeats the last result, which Evaluate then sees as unchanged.
void CalibTab::FindExtremes(const std::vector<double>& history, double& minimum, double& maximum)
{
    const int start = FindWindowStart(history);
    if (start < 0)
        return;
    double smallest = history[static_cast<size_t>(start)];
    double largest = smallest;
    for (size_t i = static_cast<size_t>(start); i < history.size(); ++i) {
        if (history[i] < smallest)
            smallest = history[i];
        if (history[i] >= largest)
            largest = history[i];
    }
    const double first = history[static_cast<size_t>(start)];
    const double newest = history.back();
    // An extreme stands only if the signal has clearly come and gone again, that is, it differs
    // from both ends of the window by more than the threshold. For 0.30, 0.50, 0.45 the maximum
    // 0.50 stands, but the smallest value is the start of the window itself, so there is no
    // minimum.
    const bool maximumStands = largest - first > StepThreshold && largest - newest > StepThreshold;
    const bool minimumStands = first - smallest > StepThreshold && newest - smallest > StepThreshold;
    maximum = !maximumStands ? 0 : (largest == 0 ? AcceptedZero : largest);
    minimum = !minimumStands ? 0 : (smallest == 0 ? AcceptedZero : smallest);
}

// Feeds the values in one by one and searches again after each. The outputs hold what the last
// search left, so an extreme seen early in a batch can be replaced by 0 before the batch ends.
bool CalibTab::TrackExtremes(std::vector<double>& history, const std::vector<double>& values, double& minimum,
                             double& maximum)
{
    // Trimming takes from the front, as FindWindowStart works from the newest value backwards.
    if (history.size() > HistoryLimit)
        history.erase(history.begin(), history.begin() + HistoryDrop);
    for (double v : values) {
        history.push_back(v);
        FindExtremes(history, minimum, maximum);
    }
    return minimum != 0 || maximum != 0;
}

bool CalibTab::CaptureRegisters(Sensor& sensor)
{
    // Held through all the register reads, so a call of CapturedValues waits for them.
    std::lock_guard<std::mutex> lock(m_capturedMutex);
    m_captured.clear();
    for (const QString& name : CapturedRegisters()) {
        bool ok = false;
        const unsigned value = sensor.ReadRegister(name).toUInt(&ok);
        if (!ok)
            return false;
        m_captured[name] = static_cast<uint16_t>(value);
    }
    // The EEPROM holds the phase as a code; register values below 256 count backwards.
    uint16_t& phase = m_captured[PhaseRegister];
    // A register value of 10 becomes 245 and 255 becomes 0, while 300 is stored as it is.
    if (phase < 256)
        phase = static_cast<uint16_t>(255 - phase);
    return true;
}

void CalibTab::DrawTarget()
{
    // The curve is emptied even when there is no sensor to take the ring from.
    m_curve->GetSignalData().Clear();
    std::shared_ptr<Sensor> sensor = CurrentSensor();
    if (!sensor)
        return;
    double a = 0, b = 0, c = 0, d = 0;
    sensor->GetSignalLimits(&a, &b, &c, &d);
    ui->CalibGraph->ClearRings();
    QPen pen(GreenColor);
    pen.setBrush(QBrush(GreenColor, Qt::SolidPattern));
    pen.setJoinStyle(Qt::MiterJoin);
    ui->CalibGraph->AddRing(a, a - b, pen);
}

// ---- reactions ------------------------------------------------------------------

void CalibTab::SetButtons(bool write, bool resetAndSave, const QString& startText)
{
    ui->WriteCalibButton->setEnabled(write);
    ui->ResetCalibButton->setEnabled(resetAndSave);
    ui->SaveToFileButton->setEnabled(resetAndSave);
    // This text also decides what the next click on the button does, see the click handler.
    ui->StartCalibButton->setText(startText);
}

void CalibTab::SetStatus(const QString& text)
{
    ui->CalibStatusLabel->setText(text);
}

// Arrives once the histories are filled. Like the other reactions it sets all five lights, so
// nothing is left over from an earlier outcome.
void CalibTab::ReactRunning()
{
    ui->RunningLight->TurnGreen();
    ui->DoneLight->TurnOff();
    ui->ErrorLight->TurnOff();
    ui->WrittenLight->TurnOff();
    ui->ResetLight->TurnOff();
    SetButtons(false, false, StopText);
    SetStatus(QStringLiteral("Calibration is running: keep moving the scale until the signals stay on the green ring."));
}

// The one place that enables the Write button, so values can be written just after a run that
// reached its end.
void CalibTab::ReactDone()
{
    ui->RunningLight->TurnOff();
    ui->DoneLight->TurnGreen();
    ui->ErrorLight->TurnOff();
    ui->WrittenLight->TurnOff();
    ui->ResetLight->TurnOff();
    SetButtons(true, true, StartText);
    SetStatus(QStringLiteral("The signals are balanced. Write stores the compensation values in the measuring head."));
}

// Write stays disabled: the run emptied the captured values when it began.
void CalibTab::ReactStopped()
{
    ui->RunningLight->TurnOff();
    ui->DoneLight->TurnOff();
    ui->ErrorLight->TurnOff();
    ui->WrittenLight->TurnOff();
    ui->ResetLight->TurnOff();
    SetButtons(false, true, StartText);
    SetStatus(QStringLiteral("Calibration stopped. The measuring head is not calibrated."));
}

void CalibTab::ReactError()
{
    ui->RunningLight->TurnOff();
    ui->DoneLight->TurnOff();
    ui->ErrorLight->TurnRed();
    ui->WrittenLight->TurnOff();
    ui->ResetLight->TurnOff();
    SetButtons(false, true, StartText);
    QString text = FailureText(LastFailure());
    if (!m_failureDetail.isEmpty())
        text += QLatin1Char(' ') + m_failureDetail;
    // Used up here, so that a later failure without a detail doesn't repeat this one.
    m_failureDetail.clear();
    SetStatus(text);
}

// Only records the failure and queues ReactError, which reads both members when the event loop
// runs again. Of two calls made before that, the second decides the text.
void CalibTab::Fail(Failure failure, const QString& detail)
{
    m_failure = failure;
    m_failureDetail = detail;
    emit CalibError();
}

// ---- the calibration date -------------------------------------------------------

CalibTab::CalibDate CalibTab::ReadCalibDate(Sensor& sensor)
{
    CalibDate date;
    // Stops at the first value that can't be read. ok is then false, and the values after it stay
    // as constructed.
    date.ok = ReadUnsigned(sensor, NotSetFlag, date.flag) && ReadUnsigned(sensor, DayField, date.day) &&
              ReadUnsigned(sensor, MonthField, date.month) && ReadUnsigned(sensor, YearField, date.year);
    return date;
}

bool CalibTab::WriteCalibDate(Sensor& sensor, const QDate& date)
{
    // Nothing is written for an invalid date or one before 2017, which keeps the year offset below
    // positive.
    if (!date.isValid() || date.year() < FirstCalibrationYear)
        return false;
    // The flag goes last: a date that is written only in part is not taken for one.
    return sensor.WriteEEProm(DayField, static_cast<uint16_t>(date.day())) &&
           sensor.WriteEEProm(MonthField, static_cast<uint16_t>(date.month())) &&
           sensor.WriteEEProm(YearField, static_cast<uint16_t>(date.year() - 2000)) &&
           sensor.WriteEEProm(NotSetFlag, 1);
}

bool CalibTab::EraseCalibDate(Sensor& sensor)
{
    // Clears the flag first, the reverse of writing: if a later step fails, what is left of the
    // date no longer counts as one.
    return sensor.WriteEEProm(NotSetFlag, 0) && sensor.WriteEEProm(DayField, 0) && sensor.WriteEEProm(MonthField, 0) &&
           sensor.WriteEEProm(YearField, 0);
}

// A date that can't be read is shown like one that isn't set.
void CalibTab::ShowCalibDate()
{
    CalibDate date;
    if (std::shared_ptr<Sensor> sensor = CurrentSensor()) {
        try {
            date = ReadCalibDate(*sensor);
        } catch (const char* text) {
            qDebug() << "Calibration:" << text;
        } catch (const std::exception& e) {
            qDebug() << "Calibration:" << e.what();
        }
    }
    ShowDate(date);
}

void CalibTab::ShowDate(const CalibDate& date)
{
    if (date.IsSet())
        ui->CalibDateLabel->setText(QStringLiteral("Last calibration was done at date %1.%2.%3.")
                                        .arg(date.day)
                                        .arg(date.month)
                                        .arg(date.year + 2000));
    else
        ui->CalibDateLabel->setText(QStringLiteral("Calibration is not done."));
}

// ---- parameter maps -----------------------------------------------------------

bool CalibTab::WriteParameterMap(Sensor& sensor, const ParameterValues& values)
{
    // Stops at the first value that is refused; those written before it stay in the head.
    // VerifyParameterMap then compares the whole map with what the EEPROM holds.
    for (const auto& entry : values)
        if (!sensor.WriteEEProm(entry.first, entry.second))
            return false;
    return true;
}

bool CalibTab::VerifyParameterMap(Sensor& sensor, const ParameterValues& values)
{
    for (const auto& entry : values) {
        // An unreadable value counts as a mismatch, so a stored 0 is not confused with a failed
        // read.
        unsigned stored = 0;
        if (!ReadUnsigned(sensor, entry.first, stored) || stored != entry.second)
            return false;
    }
    return true;
}

// ---- jobs behind the progress dialog ----------------------------------------------

void CalibTab::StartJob(const QString& title, const QString& text, int steps, Job job, JobEnd end)
{
    auto* progress = new BlockingProgress(this, title, text, steps);
    QProgressBar* bar = progress->Bar();
    progress->show();
    m_progress = progress;
    QApplication::setOverrideCursor(Qt::WaitCursor);

    // Lets FinishJob recognise the queued end of a job that Deactivate has already finished.
    const unsigned id = ++m_jobId;
    m_jobEnd = std::move(end);
    // The tab owns the report and the thread fills it through the plain pointer. No lock is
    // needed, because the GUI thread reads it after the join.
    m_jobReport = std::make_unique<JobReport>();
    JobReport* report = m_jobReport.get();
    // The thread reports its steps to the bar and its end to the tab by
    // queued calls; both live until the thread has been joined.
    m_job = std::thread([this, job, report, bar, id] {
        try {
            // The job calls this on its own thread; the queued call moves the step to the bar's
            // thread.
            job(*report, [bar](int step) {
                QMetaObject::invokeMethod(bar, "setValue", Qt::QueuedConnection, Q_ARG(int, step));
            });
        } catch (const char* text) {
            qDebug() << "Calibration:" << text;
            // A failure that the job has already recorded says more than the exception, so it is
            // kept.
            if (report->failure == NoFailure)
                report->failure = ConnectionLost;
        } catch (const std::exception& e) {
            qDebug() << "Calibration:" << e.what();
            if (report->failure == NoFailure)
                report->failure = ConnectionLost;
        }
        // Also reached after the exceptions caught above; otherwise the dialog and the wait cursor
        // would stay.
        QMetaObject::invokeMethod(this, "FinishJob", Qt::QueuedConnection, Q_ARG(unsigned, id));
    });
}

// id 0: the tab is left or closed; the job's end is shown without asking anything.
void CalibTab::FinishJob(unsigned id)
{
    // Drops the queued call of a job already finished through id 0, also when a newer job is
    // running by then.
    if (!m_job.joinable() || (id != 0 && id != m_jobId))
        return;
    m_job.join();
    std::unique_ptr<JobReport> report = std::move(m_jobReport);
    // The members are emptied before the end handler runs. That handler may open a message box,
    // whose event loop can start another job that fills them again.
    JobEnd end = std::move(m_jobEnd);
    m_jobEnd = nullptr;
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
    }
    m_progress = nullptr;
    QApplication::restoreOverrideCursor();
    if (end && report)
        end(*report, id != 0);
}


// ---- Write ------------------------------------------------------------------------

void CalibTab::on_WriteCalibButton_clicked()
{
    if (Busy())
        return;
    // The run has ended, but its thread may still need joining.
    if (m_worker.joinable())
        m_worker.join();
    const ParameterValues values = CapturedValues();
    std::shared_ptr<Sensor> sensor = CurrentSensor();
    // An empty map means that no values were captured, so there is nothing to store.
    if (!sensor || values.empty()) {
        Fail(sensor ? ValuesNotStored : ConnectionLost);
        return;
    }
    ui->WriteCalibButton->setEnabled(false);
    // Taken once, so that the date written and the date compared agree even if midnight passes in
    // between.
    const QDate today = Today();
    // Writing and checking take one step per value, the date three more. With nine values that
    // makes 21, reported as 9, 18, 19, 20 and 21.
    const int steps = static_cast<int>(2 * values.size()) + 3;
    StartJob(
        QStringLiteral("Write"), QStringLiteral("Storing the calibration in the measuring head ..."), steps,
        [sensor, values, today](JobReport& report, const Progress& progress) {
            const int count = static_cast<int>(values.size());
            bool stored = WriteParameterMap(*sensor, values);
            progress(count);
            stored = stored && VerifyParameterMap(*sensor, values);
            progress(2 * count);
            // Without confirmed values no date is written, so the head goes on reading as not
            // calibrated.
            if (!stored) {
                report.failure = ValuesNotStored;
            } else {
                const bool written = WriteCalibDate(*sensor, today);
                progress(2 * count + 1);
                // The date counts only as the head now holds it.
                const CalibDate date = ReadCalibDate(*sensor);
                // A successful write is not enough: the date read back must be valid and equal to
                // today's in day, month and year.
                if (!written || !date.IsSet() || date.day != static_cast<unsigned>(today.day()) ||
                    date.month != static_cast<unsigned>(today.month()) ||
                    date.year + 2000 != static_cast<unsigned>(today.year()))
                    report.failure = DateNotStored;
            }
            progress(2 * count + 2);
            // Read in either case, so that the label shows what the head holds and not what was
            // sent.
            report.date = ReadCalibDate(*sensor);
            report.dateRead = true;
            progress(2 * count + 3);
        },
        [this](const JobReport& report, bool interactive) {
            // False when the job ended by an exception before its last read; the label then keeps
            // its text.
            if (report.dateRead)
                ShowDate(report.date);
            if (report.failure == ValuesNotStored || report.failure == ConnectionLost) {
                Fail(report.failure);
                return;
            }
            ui->RunningLight->TurnOff();
            ui->DoneLight->TurnOff();
            ui->ErrorLight->TurnOff();
            ui->WriteCalibButton->setEnabled(false);
            if (report.failure == NoFailure) {
                ui->WrittenLight->TurnGreen();
                SetStatus(QStringLiteral("The calibration values and today's date are stored in the measuring head."));
                return;
            }
            // The values went in, the date did not: the head is not calibrated.
            Fail(report.failure);
            // When the tab is being left or closed, no message box may wait for an answer; the
            // failure is still recorded.
            if (interactive)
                QMessageBox::critical(nullptr, QStringLiteral("Error"), DateFailedText, QMessageBox::Ok);
        });
}

// ---- Reset ------------------------------------------------------------------------

void CalibTab::on_ResetCalibButton_clicked()
{
    if (Busy())
        return;
    // The revision is checked first, so that a refused reset leaves the date alone.
    const QString revision = ui->RevisionBox->currentText();
    // Stays null when the chosen text names neither revision, and the reset is then refused before
    // anything is written.
    const ParameterValues* defaults = nullptr;
    if (revision.contains(QStringLiteral("Rev. A"), Qt::CaseInsensitive))
        defaults = &m_revisionA;
    else if (revision.contains(QStringLiteral("Rev. C"), Qt::CaseInsensitive))
        defaults = &m_revisionC;
    if (!defaults) {
        QMessageBox::critical(nullptr, QStringLiteral("Invalid Revision"),
                              QStringLiteral("This revision version is not valid."), QMessageBox::Ok);
        return;
    }
    if (m_worker.joinable())
        m_worker.join();
    std::shared_ptr<Sensor> sensor = CurrentSensor();
    if (!sensor) {
        Fail(ConnectionLost);
        return;
    }
    // The job gets its own copy, so its thread doesn't depend on the maps of the tab.
    const ParameterValues values = *defaults;
    // One step for the date, two per value and one for the reset: nine values make 20, reported as
    // 1, 10, 19 and 20.
    const int steps = static_cast<int>(2 * values.size()) + 2;
    StartJob(
        QStringLiteral("Reset"), QStringLiteral("Writing the default parameters of %1 ...").arg(revision), steps,
        [sensor, values](JobReport& report, const Progress& progress) {
            const int count = static_cast<int>(values.size());
            const bool erased = EraseCalibDate(*sensor);
            report.date = ReadCalibDate(*sensor);
            report.dateRead = true;
            progress(1);
            // The defaults replace the calibrated values, so they are written only once the date
            // is gone. Otherwise the head could claim a calibration it no longer has.
            if (!erased || report.date.IsSet()) {
                report.failure = DateNotErased;
                return;
            }
            bool stored = WriteParameterMap(*sensor, values);
            progress(1 + count);
            stored = stored && VerifyParameterMap(*sensor, values);
            progress(1 + 2 * count);
            if (!stored) {
                report.failure = DefaultsNotStored;
                return;
            }
            // Runs after the defaults have been read back as stored, so a head with a partly
            // written set isn't reset.
            if (!sensor->Reset())
                report.failure = ResetFailed;
            progress(2 + 2 * count);
        },
        [this](const JobReport& report, bool) {
            if (report.dateRead)
                ShowDate(report.date);
            if (report.failure != NoFailure) {
                Fail(report.failure);
                return;
            }
            ui->RunningLight->TurnOff();
            ui->DoneLight->TurnOff();
            ui->ErrorLight->TurnOff();
            ui->WrittenLight->TurnOff();
            ui->ResetLight->TurnGreen();
            SetStatus(QStringLiteral("The default parameters are stored; the measuring head is not calibrated."));
        });
}

// ---- Save -------------------------------------------------------------------------

QString CalibTab::ParameterText(const QDate& date, const QString& serial, const std::map<QString, unsigned>& values)
{
    // A label byte that would break the lines of the file is not written as it is.
    QString safeSerial = serial;
    // Replaces control characters, line breaks among them, by an underscore: a serial number with
    // a line feed after "A" can't start a second line.
    for (QChar& c : safeSerial)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    QString text = QStringLiteral("Date;") + date.toString(Qt::TextDate) + QLatin1Char('\n');
    text += QStringLiteral("SN;") + safeSerial + QLatin1Char('\n');
    text += QLatin1Char('\n');
    // The map is sorted by name, so the same parameters come out in the same order each time, one
    // per line as in "KACOS;128".
    for (const auto& entry : values)
        text += entry.first + QLatin1Char(';') + QString::number(entry.second) + QLatin1Char('\n');
    return text;
}

// Enciphers the text before the file is opened, so a failure there leaves the path alone. error
// may be null.
bool CalibTab::WriteParameterFile(const QString& path, const QString& text, QString* error)
{
    std::vector<uint8_t> bytes;
    if (!CipherContainer::Encode(text.toUtf8().toStdString(), bytes, ContainerKey::Current())) {
        if (error)
            *error = QStringLiteral("The parameters could not be enciphered.");
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target at commit, so an existing file
    // survives a failed save.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const qint64 size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char*>(bytes.data()), size) != size) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

void CalibTab::on_SaveToFileButton_clicked()
{
    if (Busy())
        return;
    const QString proposal =
        m_serial.isEmpty() ? QString() : RecordDialog::FileNameSafe(m_serial) + QStringLiteral(".prm");
    // The file dialog runs an event loop in which the tab may be destroyed or a run may start. The
    // check after it therefore asks for the tab first and then for Busy() again.
    QPointer<CalibTab> self(this);
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save Parameters"), proposal,
                                                      QStringLiteral("Parameter File (*.prm)"));
    if (!self || path.isEmpty() || Busy())
        return;
    std::shared_ptr<Sensor> sensor = CurrentSensor();
    std::shared_ptr<DataInterface> device;
    try {
        device = DeviceManager::Instance()->GetInterface();
    } catch (const char* text) {
        qDebug() << "Calibration:" << text;
    }
    if (!sensor || !device || !sensor->IsConnected()) {
        Fail(ConnectionLost);
        return;
    }
    const ParameterMap* mapping = sensor->GetMapping(0);
    std::vector<QString> names;
    if (mapping)
        for (const auto& entry : *mapping)
            if (entry.second.EEPromSlot != -1)
                names.push_back(QString::fromStdString(entry.first));
    const QDate today = Today();
    StartJob(
        QStringLiteral("Save Parameters"), QStringLiteral("Reading the parameters of the measuring head ..."),
        static_cast<int>(names.size()) + 1,
        [sensor, device, names](JobReport& report, const Progress& progress) {
            bool ok = false;
            try {
                // The reader takes a plain pointer; the shared pointer captured by the job keeps
                // the device alive meanwhile.
                ELabelReader reader(device.get(), MappingFile::LocalPath());
                report.serial = QString::fromLatin1(reader.GetSerialNumber(&ok).c_str());
            } catch (const char* text) {
                // Caught here so that the failure is reported as an unreadable label and not, as
                // StartJob would do, as a lost connection.
                qDebug() << "Calibration: serial number:" << text;
                ok = false;
            }
            if (!ok) {
                report.failure = LabelUnreadable;
                return;
            }
            int step = 0;
            progress(++step);
            for (const QString& name : names) {
                unsigned value = 0;
                // One unreadable parameter ends the job, so no file with gaps is written.
                if (!ReadUnsigned(*sensor, name, value)) {
                    report.failure = ParametersUnreadable;
                    return;
                }
                report.values[name] = value;
                progress(++step);
            }
        },
        [this, path, today](const JobReport& report, bool interactive) {
            if (report.failure != NoFailure) {
                Fail(report.failure);
                return;
            }
            QString error;
            // Runs on the GUI thread with the complete set of values. The file is also written
            // when the tab is left during the job; just the message box is omitted then.
            if (!WriteParameterFile(path, ParameterText(today, report.serial, report.values), &error)) {
                qDebug() << "Calibration: parameter file" << path << error;
                Fail(FileNotWritten, error);
                return;
            }
            SetStatus(QStringLiteral("The parameters are saved in %1.").arg(QDir::toNativeSeparators(path)));
            if (interactive)
                QMessageBox::information(nullptr, QStringLiteral("Parameters saved!"),
                                         QStringLiteral("Parameters have been saved to file ") + path,
                                         QMessageBox::Ok);
        });
}

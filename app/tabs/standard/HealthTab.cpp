/*
 * Shows the head's health values on gauges while a worker thread does the reading. Activate joins
 * any earlier worker, sets the gauge zones if a reload is pending and starts Poll. Poll puts each
 * complete set of readings into m_latest and queues AcquireData, which takes the set over on the
 * GUI thread, updates the fields and chooses the sign. The hand-over runs through m_latest and
 * m_posted under m_mutex, and m_stop ends the worker. The worker must be joined before the tab's
 * members or widgets go away.
 */
#include "HealthTab.h"

#include "ui_HealthTab.h"

#include "Colors.h"
#include "DeviceManager.h"
#include "HealthBar.h"
#include "Sensor.h"

#include <QDebug>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLineEdit>

#include <chrono>
#include <exception>

namespace {

// This text and the next also serve as the sign's state: AcquireData compares the label with them,
// so the label must hold exactly one of the two.
const QString OkText = QStringLiteral("Mesuring head is within tolerance levels.");
const QString WarningText =
    QStringLiteral("Measuring head is reaching its compensation limit! Please check your assembly!");
const QString FunctionalReserveKey = QStringLiteral("FunctionalReserve");

QPixmap Sign(const char* path)
{
    return QPixmap(QString::fromLatin1(path)).scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QPen ZonePen(const QColor& color)
{
    QPen pen(color);
    pen.setBrush(QBrush(color, Qt::SolidPattern));
    return pen;
}

QString Percent(double value)
{
    return QString::number(value, 'f', 0) + QLatin1Char('%');
}

} // namespace

HealthTab::HealthTab(bool showFunctionalReserve, QWidget* parent) : Notifytab(parent), ui(new Ui::HealthTab)
{
    ui->setupUi(this);
    m_scene = new QGraphicsScene(this);
    ui->WarningSignSymbol->setScene(m_scene);
    m_sign = new QGraphicsPixmapItem(Sign(":/images/OKSign.png"));
    m_scene->addItem(m_sign);
    ui->WarningSignText->setText(OkText);
    // Still read and judged every poll while hidden.
    if (!showFunctionalReserve)
        ui->FunctionalReserveFrame->hide();

    // The gauge's object name yields the parameter name: "AmplitudeBarSin" becomes "AmplitudeSin",
    // which is passed to GetHealth and also prefixes the names of the text fields. Renaming a
    // gauge in the form therefore changes what is read. m_gauges and m_keys are filled together
    // and share their indices.
    for (HealthBar* gauge : findChildren<HealthBar*>()) {
        QString key = gauge->objectName();
        key.remove(QStringLiteral("Bar"), Qt::CaseInsensitive);
        if (key.contains(FunctionalReserveKey))
            continue;
        m_gauges.push_back(gauge);
        m_keys.push_back(key);
    }
}

HealthTab::~HealthTab()
{
    // Poll uses this object, and destroying a std::thread that is still joinable ends the program,
    // so the join comes first.
    StopWorker();
    delete ui;
}

void HealthTab::Activate()
{
    StopWorker();
    std::shared_ptr<Sensor> sensor;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
        sensor->SetJ5ID(HeadIndex);
        // The flag is cleared only after the configuration has been read, so a failure here leaves
        // the zones to be set on the next activation.
        if (ReloadPending) {
            SetZones(sensor->GetSystemTypeConfig());
            ReloadPending = false;
        }
    } catch (const char* text) {
        qDebug() << "Signal adjustment not started:" << text;
        return;
    } catch (const std::exception& e) {
        qDebug() << "Signal adjustment not started:" << e.what();
        return;
    }
    StartWorker(std::move(sensor));
}

void HealthTab::Deactivate()
{
    StopWorker();
}

// The thresholds are distances from either end of the scale. With red 10 and yellow 30 the zones
// are red from -100 to -90, yellow to -70, green to 70, yellow to 90 and red to 100. The zones
// only stay in order while red <= yellow <= 100.
void HealthTab::SetSymmetricZones(float red, float yellow, HealthBar* gauge)
{
    gauge->SetRange(-100, 100);
    gauge->AddZone(-100, red - 100.0f, ZonePen(RedColor));
    gauge->AddZone(red - 100.0f, yellow - 100.0f, ZonePen(YellowColor));
    gauge->AddZone(yellow - 100.0f, 100.0f - yellow, ZonePen(GreenColor));
    gauge->AddZone(100.0f - yellow, 100.0f - red, ZonePen(YellowColor));
    gauge->AddZone(100.0f - red, 100, ZonePen(RedColor));
}

void HealthTab::SetZones(const SystemTypeConfig& c)
{
    SetSymmetricZones(static_cast<float>(c.PhaseRed), static_cast<float>(c.PhaseYellow), ui->PhaseBar);
    SetSymmetricZones(static_cast<float>(c.AmplitudeRed), static_cast<float>(c.AmplitudeYellow),
                      ui->AmplitudeBarSin);
    SetSymmetricZones(static_cast<float>(c.AmplitudeRed), static_cast<float>(c.AmplitudeYellow),
                      ui->AmplitudeBarCos);
    SetSymmetricZones(static_cast<float>(c.OffsetRed), static_cast<float>(c.OffsetYellow), ui->OffsetBarSin);
    SetSymmetricZones(static_cast<float>(c.OffsetRed), static_cast<float>(c.OffsetYellow), ui->OffsetBarCos);

    // The reserve has just one bad end: with a threshold of 20, 0 to 20 is red and 20 to 100 is
    // green.
    HealthBar* reserve = ui->FunctionalReserveBar;
    reserve->SetShowCenterLine(false);
    reserve->SetRange(0, 100);
    reserve->AddZone(0, c.FunctionalReserveRed, ZonePen(RedColor));
    reserve->AddZone(c.FunctionalReserveRed, 100, ZonePen(GreenColor));
    reserve->SetShowSigns(false);
}

void HealthTab::StartWorker(std::shared_ptr<Sensor> sensor)
{
    // A request left over from StopWorker would end the new loop at once, so it is cleared before
    // the thread starts. The previous worker must already be joined, since assigning to a joinable
    // std::thread ends the program. The worker gets its own copy of the keys and a share in the
    // sensor.
    m_stop.Reset();
    m_worker = std::thread(&HealthTab::Poll, this, std::move(sensor), m_keys);
}

void HealthTab::StopWorker()
{
    // A worker that ended by itself after an exception is still joinable and is joined here too;
    // without a worker the call does nothing.
    if (!m_worker.joinable())
        return;
    m_stop.Request();
    m_worker.join();
}

bool HealthTab::Pause(std::chrono::microseconds time)
{
    return !m_stop.WaitFor(time);
}

// Returns false as soon as a stop is requested between two values; the readings are then
// incomplete and Poll discards them.
bool HealthTab::ReadOnce(Sensor& sensor, const std::vector<QString>& keys, Readings& readings)
{
    // The sensor's lock is not fair: a short pause after every value lets a
    // waiting GUI-thread call (the connection watch) in before the next one.
    const std::chrono::microseconds breather(1000);
    readings.configuration = sensor.GetSystemTypeConfig();
    readings.values.clear();
    for (const QString& key : keys) {
        readings.values.push_back(sensor.GetHealth(key));
        if (!Pause(breather))
            return false;
    }
    readings.functionalReserve = sensor.GetHealth(FunctionalReserveKey);
    return Pause(breather);
}

void HealthTab::Poll(std::shared_ptr<Sensor> sensor, std::vector<QString> keys)
{
    using Clock = std::chrono::steady_clock;
    // An exception ends polling altogether, with the last values left on display, until Activate
    // starts a new worker.
    try {
        while (!m_stop.IsRequested()) {
            // The period runs from start to start: a poll of 30 ms is followed by a wait of 70 ms.
            const Clock::time_point start = Clock::now();
            Readings readings;
            if (!ReadOnce(*sensor, keys, readings))
                break;
            bool post = false;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                // A poll the GUI thread has not shown yet is replaced, not queued behind.
                m_latest = std::move(readings);
                // At most one AcquireData is queued at a time. If one is still waiting, it will
                // pick up the newer readings, so a busy GUI thread does not collect a backlog.
                post = !m_posted;
                m_posted = true;
            }
            if (post)
                QMetaObject::invokeMethod(this, "AcquireData", Qt::QueuedConnection);
            // The rest of the period; a poll that took longer is followed at once.
            m_stop.WaitUntil(start + std::chrono::milliseconds(PollPeriodMs));
        }
    } catch (const char* text) {
        qDebug() << "Signal adjustment poll stopped:" << text;
    } catch (const std::exception& e) {
        qDebug() << "Signal adjustment poll stopped:" << e.what();
    }
}

void HealthTab::SetField(const QString& name, const QString& text)
{
    if (QLineEdit* field = findChild<QLineEdit*>(name))
        field->setText(text);
}

void HealthTab::AcquireData()
{
    Readings readings;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_posted)
            return;
        readings = std::move(m_latest);
        // Cleared under the same lock that takes the readings, so a poll finishing while these are
        // being drawn queues a new call.
        m_posted = false;
    }
    const SystemTypeConfig& c = readings.configuration;
    bool outOfTolerance = false;
    for (size_t i = 0; i < m_gauges.size() && i < readings.values.size(); ++i) {
        HealthBar* gauge = m_gauges[i];
        const QString& key = m_keys[i];
        const double v = readings.values[i];
        gauge->SetValue(v);
        // A disabled gauge still gets its value, but its texts are left alone and it has no say in
        // the warning.
        if (!gauge->isEnabled())
            continue;
        const QString text = Percent(v);
        SetField(key + QStringLiteral("ValueCurrent"), text);
        // Runs after SetValue and compares with the gauge's own extremes, so the text changes only
        // when the current value reaches one of them.
        if (v <= gauge->GetMin())
            SetField(key + QStringLiteral("ValueMin"), text);
        if (v >= gauge->GetMax())
            SetField(key + QStringLiteral("ValueMax"), text);
        double yellow = 0;
        if (key == QLatin1String("Phase"))
            yellow = c.PhaseYellow;
        else if (key.contains(QLatin1String("Amplitude"), Qt::CaseInsensitive))
            yellow = c.AmplitudeYellow;
        else if (key.contains(QLatin1String("Offset"), Qt::CaseInsensitive))
            yellow = c.OffsetYellow;
        else
            continue;
        // The warning already starts in the yellow zone: with yellow 30, any value below -70 or
        // above 70 counts as out of tolerance.
        if (v < yellow - 100 || v > 100 - yellow)
            outOfTolerance = true;
    }

    const double g = readings.functionalReserve;
    HealthBar* reserve = ui->FunctionalReserveBar;
    reserve->SetValue(g);
    const QString text = Percent(g);
    ui->FunctionalReserveValueCurrent->setText(text);
    if (g <= reserve->GetMin())
        ui->FunctionalReserveValueMin->setText(text);
    if (g >= reserve->GetMax())
        ui->FunctionalReserveValueMax->setText(text);
    if (g < c.FunctionalReserveRed)
        outOfTolerance = true;

    // The sign is changed only on a transition, which spares loading and scaling the image on
    // every poll.
    if (outOfTolerance && ui->WarningSignText->text() == OkText)
        SetSignToWarning();
    else if (!outOfTolerance && ui->WarningSignText->text() == WarningText)
        SetSignToOk();
}

void HealthTab::SetSignToOk()
{
    m_sign->setPixmap(Sign(":/images/OKSign.png"));
    ui->WarningSignText->setText(OkText);
}

void HealthTab::SetSignToWarning()
{
    m_sign->setPixmap(Sign(":/images/WarningSign.png"));
    ui->WarningSignText->setText(WarningText);
}

void HealthTab::on_MinMaxReset_clicked()
{
    // Searches all gauges instead of using m_gauges, because that list leaves out the functional
    // reserve.
    for (HealthBar* gauge : findChildren<HealthBar*>())
        gauge->ResetMinMax();
}

#include "AnalogTab.h"
#include "ui_AnalogTab.h"

#include "Colors.h"
#include "CurveData.h"
#include "DataInterface.h"
#include "DeviceManager.h"
#include "OsciWidget.h"
#include "ParameterCapture.h"
#include "ScaleType.h"
#include "XYGraph.h"

#include <QDebug>
#include <QSignalBlocker>
#include <QTimer>

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>

namespace {

using Clock = std::chrono::steady_clock;

// Oscilloscope y range and axis title of each data source.
struct SourceView {
    double yMin;
    double yMax;
    const char* title;
};
const SourceView SourceViews[] = {{-0.8, 0.8, "Voltage [V]"},
                                  {-1.8, 1.8, "Voltage [V]"},
                                  {-1.8, 1.8, "Voltage [V]"},
                                  {0.0, 1.0, "Magnitude [V]"}};

// Far below every y range: the curves of the other mode stay out of sight.
constexpr double Hidden = -2000.0;
// Two sine zero crossings closer than this many sample periods are aliasing.
constexpr double AliasPeriods = 1.5318;
constexpr double AliasStep = 0.02;
constexpr double StartRate = 333.0;
constexpr int RateSamples = 1000;
constexpr int RiPauseDelayMs = 100;

const char* const TriggerText = "Trigger RI";
const char* const WatchingText = "Watching RI";
const char* const PauseText = "Pause";
const char* const ResumeText = "Resume";

int64_t MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// From the acquisition thread: the oscilloscope's enabled state changes on
// the GUI thread, in the order asked.
void SetOsciEnabled(OsciWidget* osci, bool enabled)
{
    QMetaObject::invokeMethod(osci, "setEnabled", Qt::QueuedConnection, Q_ARG(bool, enabled));
}

QPen TolerancePen()
{
    QPen pen(QBrush(GreenColor, Qt::SolidPattern), 1.0);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Holds the read locks of several stores for a scope, in the given order.
class ReadLocks {
public:
    explicit ReadLocks(std::vector<SignalData*> stores)
        : m_stores(std::move(stores))
    {
        for (SignalData* store : m_stores)
            store->LockForRead();
    }
    ~ReadLocks()
    {
        for (auto store = m_stores.rbegin(); store != m_stores.rend(); ++store)
            (*store)->Unlock();
    }
    ReadLocks(const ReadLocks&) = delete;
    ReadLocks& operator=(const ReadLocks&) = delete;

private:
    std::vector<SignalData*> m_stores;
};

} // namespace

AnalogTab::AnalogTab(bool fullView, bool showRi, QWidget* parent)
    : Notifytab(parent)
    , ui(new Ui::AnalogTab)
{
    Build(fullView);
    if (!showRi) {
        ui->PauseAtRiButton->hide();
        ui->SinCosRef->hide();
        ui->Ri->hide();
    }
    ui->ParamCap->SetupSelectable(20);
    SetupPlots();
}

AnalogTab::AnalogTab(const std::vector<std::string>& names, int periodMs, bool fullView, QWidget* parent)
    : Notifytab(parent)
    , ui(new Ui::AnalogTab)
{
    Build(fullView);
    ui->ParamCap->SetupFixed(names, periodMs);
    SetupPlots();
}

AnalogTab::~AnalogTab()
{
    StopWorker();
    delete ui;
}

void AnalogTab::Build(bool fullView)
{
    ui->setupUi(this);
    m_pauseTimer = new QTimer(this);
    m_pauseTimer->setSingleShot(true);
    connect(m_pauseTimer, &QTimer::timeout, this, &AnalogTab::Pause);

    int platineType = 0;
    try {
        platineType = DeviceManager::Instance()->GetSensor()->GetPlatineType();
    } catch (const char* text) {
        qDebug() << "AnalogTab:" << text;
    }
    if (platineType == CardoPlatine) {
        // The absolute-interface board has no reference-mark ADC.
        ui->SinCosRef->hide();
        ui->PauseAtRiButton->hide();
        ui->Ri->hide();
    }
    if (!fullView) {
        ui->SinCosTableBox->hide();
        ui->ParameterCaptureValueBox->hide();
        ui->ParamterCaputeOptions->hide();
        ui->SinCosRef->hide();
        ui->PauseAtRiButton->hide();
    }
}

void AnalogTab::SetupPlots()
{
    OsciWidget* osci = ui->SinCosOsci;
    osci->Setup(QStringLiteral("Voltage [V]"), -0.7, 0.7, QStringLiteral("Time [s]"), 4.0, Absolute, false);

    {
        const QSignalBlocker blocker(ui->xRange);
        ui->xRange->setRange(0.01, 10.0);
        ui->xRange->setValue(4.0);
    }
    OsciWidget* watchPlot = ui->ParamCap->GetOsciWidget();
    connect(ui->xRange, QOverload<double>::of(&QDoubleSpinBox::valueChanged), osci, &OsciWidget::TimeframeChanged);
    connect(ui->xRange, QOverload<double>::of(&QDoubleSpinBox::valueChanged), watchPlot,
            &OsciWidget::TimeframeChanged);
    connect(osci, &OsciWidget::ScaleDivisionChanged, ui->xRange, &QDoubleSpinBox::setValue);
    connect(watchPlot, &OsciWidget::ScaleDivisionChanged, ui->xRange, &QDoubleSpinBox::setValue);

    sinData = static_cast<CurveData*>(osci->AddCurve(QStringLiteral("Sin"), QPen(Qt::red, 1))->data());
    cosData = static_cast<CurveData*>(osci->AddCurve(QStringLiteral("Cos"), QPen(Qt::blue, 1))->data());
    refData = static_cast<CurveData*>(osci->AddCurve(QStringLiteral("Ref"), QPen(Qt::magenta, 2))->data());
    magData = static_cast<CurveData*>(osci->AddCurve(QStringLiteral("Mag"), QPen(OrangeColor, 2))->data());

    ui->SinCosXY->SetupAxes(QStringLiteral("Cos [V]"), -0.7, 0.7, QStringLiteral("Sin [V]"), -0.7, 0.7);
    xyData = ui->SinCosXY->SetupCurve(QPen(Qt::black));

    QTableWidget* table = ui->SinCosTable;
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({QStringLiteral("Time [s]"), QStringLiteral("Sin [V]"), QStringLiteral("Cos [V]"),
                                      QStringLiteral("RI [V]")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    connect(ui->ParamLatestValue, &QRadioButton::pressed, ui->ParamCap, &ParameterCapture::SwitchToLatest);
    connect(ui->ParamOverTime, &QRadioButton::pressed, ui->ParamCap, &ParameterCapture::SwitchToOverTime);
}

void AnalogTab::Activate()
{
    try {
        DeviceManager::Instance()->GetSensor()->SetJ5ID(HeadIndex);
    } catch (const char* text) {
        qDebug() << "AnalogTab:" << text;
    }
    StartWorker();
    ui->SinCosOsci->Start();
    ui->SinCosXY->Start();
    if (ReloadPending) {
        ui->SinCosOsci->ResetZoom();
        ReloadPending = false;
    }
}

void AnalogTab::Deactivate()
{
    StopWorker();
    ui->SinCosOsci->Stop();
    ui->SinCosXY->Stop();
}

void AnalogTab::StartWorker()
{
    // A second activation without a deactivation in between restarts the thread.
    StopWorker();
    stopRequested = false;
    workerThread = std::thread(&AnalogTab::AcquisitionLoop, this);
}

void AnalogTab::StopWorker()
{
    stopRequested = true;
    if (workerThread.joinable())
        workerThread.join();
}

void AnalogTab::ResetAndRenewData()
{
    if (!workerThread.joinable())
        return;
    StopWorker();
    OsciWidget* osci = ui->SinCosOsci;
    osci->Stop();
    ui->SinCosXY->Stop();
    for (CurveData* data : {sinData, cosData, refData, magData, xyData})
        data->GetSignalData().Clear();
    osci->ResetZoom();
    const ScaleType view = ui->Relative->isChecked() ? Relative : Absolute;
    osci->SwitchTimeview(view);
    ui->ParamCap->GetOsciWidget()->SwitchTimeview(view);
    ui->ParamCap->ResetData();
    stopRequested = false;
    workerThread = std::thread(&AnalogTab::AcquisitionLoop, this);
    osci->Start();
    ui->SinCosXY->Start();
    osci->ResetZoom();
    osci->setEnabled(true);
}

void AnalogTab::on_PauseButton_clicked()
{
    // The user takes over: a pause still due after a reference mark is dropped.
    m_pauseTimer->stop();
    if (ui->PauseAtRiButton->text() == QLatin1String(WatchingText)) {
        riArmed = false;
        ui->PauseAtRiButton->setText(QString::fromLatin1(TriggerText));
    }
    if (ui->PauseButton->text() == QLatin1String(PauseText))
        Pause();
    else
        Resume();
}

void AnalogTab::on_PauseAtRiButton_clicked()
{
    if (ui->PauseAtRiButton->text() == QLatin1String(TriggerText)) {
        ui->SinCosRef->setChecked(true);
        riArmed = true;
        ui->PauseAtRiButton->setText(QString::fromLatin1(WatchingText));
    } else {
        riArmed = false;
        ui->PauseAtRiButton->setText(QString::fromLatin1(TriggerText));
    }
}

void AnalogTab::on_Ri_toggled(bool checked)
{
    if (checked)
        SelectSource(Ri);
}

void AnalogTab::on_SinCosRef_toggled(bool checked)
{
    if (checked)
        SelectSource(SinCosRef);
}

void AnalogTab::on_SinCos_toggled(bool checked)
{
    if (checked)
        SelectSource(SinCos);
}

void AnalogTab::on_Mag_toggled(bool checked)
{
    if (checked)
        SelectSource(Mag);
}

void AnalogTab::SelectSource(Source source)
{
    DataSource = source;
    const SourceView& view = SourceViews[source];
    ui->SinCosOsci->SetAxisTitle(QwtPlot::yLeft, QString::fromLatin1(view.title));
    ui->SinCosOsci->SetYRange(view.yMin, view.yMax);
}

void AnalogTab::on_Relative_toggled(bool checked)
{
    if (!checked)
        return;
    ui->SinCosOsci->SwitchTimeview(Relative);
    ui->ParamCap->GetOsciWidget()->SwitchTimeview(Relative);
    if (paused)
        FillDataTable();
}

void AnalogTab::on_Absolute_toggled(bool checked)
{
    if (!checked)
        return;
    ui->SinCosOsci->SwitchTimeview(Absolute);
    ui->ParamCap->GetOsciWidget()->SwitchTimeview(Absolute);
    if (paused)
        FillDataTable();
}

void AnalogTab::DelayedPause(int ms)
{
    // A timer rather than a sleep: the window keeps painting meanwhile.
    m_pauseTimer->start(std::max(ms, 0));
}

void AnalogTab::Pause()
{
    ui->SinCosOsci->Pause();
    ui->SinCosXY->Pause();
    ui->ParamCap->Pause();
    paused = true;
    FillDataTable();
    ui->SinCosTable->setEnabled(true);
    ui->PauseButton->setText(QString::fromLatin1(ResumeText));
}

void AnalogTab::Resume()
{
    ui->SinCosOsci->Resume();
    ui->SinCosXY->Resume();
    ui->ParamCap->Resume();
    paused = false;
    ui->SinCosTable->setEnabled(false);
    ui->PauseButton->setText(QString::fromLatin1(PauseText));
}

void AnalogTab::FillDataTable()
{
    QTableWidget* table = ui->SinCosTable;
    table->clearContents();
    // The plot's lock comes before the stores' locks.
    const QRectF visible = ui->SinCosOsci->GetVisibleRect();
    const double left = std::min(visible.left(), visible.right());
    const double right = std::max(visible.left(), visible.right());

    const ReadLocks locks({&sinData->GetSignalData(), &cosData->GetSignalData(), &refData->GetSignalData(),
                           &magData->GetSignalData()});
    // The four stores take every sample in the same order; a sample that met
    // a reader, or the pause, may be missing at the newest end of some of
    // them, so the rows come from the samples that all four hold.
    uint64_t count = sinData->size();
    for (CurveData* data : {cosData, refData, magData})
        count = std::min<uint64_t>(count, data->size());
    std::vector<uint64_t> rows;
    for (uint64_t i = count; i-- > 0;) {
        // Compared and shown as the plot draws it (shifted in the relative view).
        const double t = sinData->sample(i).x();
        if (t > right)
            continue;
        if (t < left)
            break;
        rows.push_back(i);
    }
    table->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const size_t i = static_cast<size_t>(rows[static_cast<size_t>(row)]);
        const double values[] = {sinData->sample(i).x(), sinData->sample(i).y(), cosData->sample(i).y(),
                                 refData->sample(i).y()};
        for (int column = 0; column < 4; ++column)
            table->setItem(row, column, new QTableWidgetItem(QString::number(values[column], 'f', 4)));
    }
}

void AnalogTab::RebuildRings(double r, double w)
{
    ui->SinCosXY->ClearRings();
    ui->SinCosXY->AddRing(r, r - w, TolerancePen());
}

void AnalogTab::DrawToleranceBands(int source, double r, double w, double a, double b)
{
    OsciWidget* osci = ui->SinCosOsci;
    const QPen pen = TolerancePen();
    osci->ClearShapes();
    auto band = [osci, &pen](double y1, double y2) { osci->AddRect(-1000000.0, 1000000.0, y1, y2, pen); };
    switch (source) {
    case SinCos:
        band(w, r);
        band(-r, -w);
        break;
    case SinCosRef:
        band(w, r);
        band(-r, -w);
        band(b, a);
        band(-a, -b);
        break;
    case Ri:
        band(b, a);
        band(-a, -b);
        break;
    case Mag:
        band(w, r);
        break;
    default:
        break;
    }
}

bool AnalogTab::ReadBatch(Sensor& sensor, int source, std::vector<SignalSample>& batch)
{
    try {
        switch (source) {
        case SinCosRef:
            batch = sensor.ReadSinCosRef();
            break;
        case Ri:
            batch = sensor.ReadRef();
            break;
        default:
            batch = sensor.ReadSinCos();
            break;
        }
        return true;
    } catch (const char* text) {
        qDebug() << "AnalogTab:" << text;
    } catch (const std::exception& e) {
        qDebug() << "AnalogTab:" << e.what();
    }
    batch.clear();
    return false;
}

void AnalogTab::AcquisitionLoop()
{
    std::shared_ptr<Sensor> sensor;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
    } catch (const char* text) {
        qDebug() << "AnalogTab:" << text;
        return;
    }
    if (!sensor)
        return;

    for (CurveData* data : {sinData, cosData, refData, magData, xyData})
        data->GetSignalData().Clear();

    double r = 0, w = 0, a = 0, b = 0;
    sensor->GetSignalLimits(&r, &w, &a, &b);
    // The source the bands are drawn for: one chosen while the thread waits
    // for its first samples below gets its bands in the first pass.
    int source = DataSource;
    DrawToleranceBands(source, r, w, a, b);
    QMetaObject::invokeMethod(this, "RebuildRings", Qt::QueuedConnection, Q_ARG(double, r), Q_ARG(double, w));

    int count = 0;
    Clock::time_point rateStart = Clock::now();

    // The first batch only sets the starting point of the alias guard.
    std::vector<SignalSample> batch;
    for (;;) {
        if (stopRequested)
            return;
        if (!DeviceManager::Instance()->IsConnected())
            return;
        ReadBatch(*sensor, SinCos, batch);
        if (!batch.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double lastCrossTime = std::get<3>(batch.front());
    double lastCrossSin = std::get<0>(batch.front());
    bool enabled = true;
    double lastFastCross = 0.0;
    double pps = StartRate;

    OsciWidget* osci = ui->SinCosOsci;
    SignalData& sinStore = sinData->GetSignalData();
    SignalData& cosStore = cosData->GetSignalData();
    SignalData& refStore = refData->GetSignalData();
    SignalData& magStore = magData->GetSignalData();
    SignalData& xyStore = xyData->GetSignalData();

    while (!stopRequested) {
        if (!DeviceManager::Instance()->IsConnected())
            break;
        const int current = DataSource;
        if (current != source)
            DrawToleranceBands(current, r, w, a, b);
        source = current;
        const Clock::time_point passStart = Clock::now();

        ReadBatch(*sensor, source, batch);
        count += static_cast<int>(batch.size());

        for (const SignalSample& sample : batch) {
            const double sine = std::get<0>(sample);
            const double cosine = std::get<1>(sample);
            const double reference = std::get<2>(sample);
            const double t = std::get<3>(sample);
            bool draw = true;
            if (source == SinCos || source == SinCosRef) {
                const bool crossing = (sine > 0 && lastCrossSin < 0) || (sine < 0 && lastCrossSin > 0);
                if (crossing) {
                    const double dt = t - lastCrossTime;
                    lastCrossTime = t;
                    if (count > RateSamples)
                        qDebug() << "Timediff: " << dt;
                    if (dt < AliasPeriods / pps && std::fabs(sine - lastCrossSin) > AliasStep) {
                        lastFastCross = t;
                        if (enabled) {
                            SetOsciEnabled(osci, false);
                            enabled = false;
                        }
                    } else if (!enabled && t - lastFastCross > 1.0) {
                        SetOsciEnabled(osci, true);
                        enabled = true;
                    }
                    lastCrossSin = sine;
                }
                if (!enabled) {
                    if (t - lastCrossTime > 0.5) {
                        SetOsciEnabled(osci, true);
                        enabled = true;
                    } else {
                        draw = false;
                    }
                }
            } else if (!enabled) {
                SetOsciEnabled(osci, true);
                enabled = true;
            }
            if (!draw)
                continue;
            if (source == Mag) {
                sinStore.Append(QPointF(t, Hidden));
                cosStore.Append(QPointF(t, Hidden));
                refStore.Append(QPointF(t, Hidden));
                magStore.Append(QPointF(t, std::sqrt(sine * sine + cosine * cosine)));
            } else {
                sinStore.Append(QPointF(t, sine));
                cosStore.Append(QPointF(t, cosine));
                refStore.Append(QPointF(t, reference));
                magStore.Append(QPointF(t, Hidden));
            }
        }

        for (const SignalSample& sample : batch)
            xyStore.Append(QPointF(std::get<0>(sample), std::get<1>(sample)));

        if (riArmed && (source == SinCosRef || source == Ri) && !paused) {
            for (const SignalSample& sample : batch) {
                if (std::get<2>(sample) > 0.0) {
                    QMetaObject::invokeMethod(this, "DelayedPause", Qt::QueuedConnection, Q_ARG(int, RiPauseDelayMs));
                    riArmed = false;
                    break;
                }
            }
        }

        if (!batch.empty())
            ui->ParamCap->Update(sensor, std::get<3>(batch.front()));

        if (count > RateSamples) {
            const int64_t ms = MillisecondsSince(rateStart);
            qDebug() << count << " Datapoints took " << ms << "ms. ";
            // A replay can hand over a whole burst within one millisecond.
            if (ms > 0)
                pps = static_cast<double>(count) / static_cast<double>(ms) * 1000.0;
            qDebug() << pps << " PPS";
            count = 0;
            rateStart = Clock::now();
        }

        if (MillisecondsSince(passStart) < 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

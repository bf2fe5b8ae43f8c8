#include "DVXRiTab.h"

#include "ui_DVXRiTab.h"

#include "CurveData.h"
#include "SignalData.h"
#include "DeviceManager.h"
#include "LinearGraph.h"
#include "RiCounter.h"
#include "Sensor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QMetaObject>
#include <QPixmap>
#include <QTableWidgetItem>
#include <QTimer>

#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString SpeedWarningText = QStringLiteral("Don't go faster than 12 mm/sec!!!");

constexpr double AxisMargin = 10.0;

// How often the GUI thread takes the marks the worker has found.
constexpr int MarksIntervalMs = 40;

// The Ri axis counts in steps of 1 while that gives a readable number of
// labels; a long run of marks gets a round step (2, 5, 10, 20, ...) instead,
// so the axis layout does not grow with every mark.
constexpr double MaxRiLabels = 20.0;

double RiAxisStep(double lower, double upper)
{
    const double range = upper - lower;
    double step = 1.0;
    for (int i = 0; range / step > MaxRiLabels; ++i)
        step *= (i % 3 == 1) ? 2.5 : 2.0;
    return step;
}

// One batch of samples; empty when the read failed.
std::vector<SignalSample> ReadBatch(Sensor& sensor)
{
    try {
        return sensor.ReadSinCosRef();
    } catch (const char*) {
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace

DVXRiTab::DVXRiTab(QWidget* parent) : Notifytab(parent), ui(new Ui::DVXRiTab)
{
    ui->setupUi(this);
    ui->tableWidget->setColumnCount(2);
    ui->tableWidget->setHorizontalHeaderLabels(
        {QStringLiteral("Ri at count [pitch]"), QStringLiteral("Difference [pitch]")});
    ui->tableWidget->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Sized to the rows in view (the newest ones), not to every row at each new mark.
    ui->tableWidget->horizontalHeader()->setResizeContentsPrecision(0);
    ui->tableWidget->verticalHeader()->setResizeContentsPrecision(0);
    ui->tableWidget->setRowCount(0);

    LinearGraph* graph = ui->RiPitchLinearGraph;
    graph->SetupAxes(QStringLiteral("Difference [pitch]"), m_yLower, m_yUpper, QStringLiteral("Ri #"), m_xLower,
                     m_xUpper, 1);
    m_curve = graph->SetupCurve(QPen(Qt::red, 2));
    graph->SetCurveStyle(QwtPlotCurve::Steps);
    graph->SetCurveInverted(true);

    m_scene = new QGraphicsScene(this);
    m_scene->addItem(new QGraphicsPixmapItem(QPixmap(QStringLiteral(":/images/WarningSign.png"))
                                                 .scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    ui->warningIcon->setScene(m_scene);
    ui->warningLabel->setText(SpeedWarningText);

    connect(this, &DVXRiTab::UpdatePitchCounterLineEdit, ui->lineEdit, &QLineEdit::setText);

    m_marksTimer = new QTimer(this);
    m_marksTimer->setInterval(MarksIntervalMs);
    connect(m_marksTimer, &QTimer::timeout, this, &DVXRiTab::TakeMarks);
}

DVXRiTab::~DVXRiTab()
{
    StopWorker();
    delete ui;
}

void DVXRiTab::Activate()
{
    StopWorker();
    m_stop = false;
    m_worker = std::thread(&DVXRiTab::CountingLoop, this);
    m_marksTimer->start();
    ui->RiPitchLinearGraph->Start();
}

void DVXRiTab::Deactivate()
{
    m_marksTimer->stop();
    StopWorker();
    DropPendingNews();
    ResetView();
    ui->RiPitchLinearGraph->Stop();
}

void DVXRiTab::StopWorker()
{
    if (!m_worker.joinable())
        return;
    m_stop = true;
    m_worker.join();
}

void DVXRiTab::DropPendingNews()
{
    std::lock_guard<std::mutex> lock(m_marksMutex);
    m_marks.clear();
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
}

void DVXRiTab::on_clearAtRiButton_clicked()
{
    m_clearAtRi = true;
    DropPendingNews();
    ResetView();
}

void DVXRiTab::on_clearButton_clicked()
{
    m_clearNow = true;
    DropPendingNews();
    ResetView();
}

void DVXRiTab::ResetView()
{
    ui->tableWidget->clearContents();
    ui->tableWidget->setRowCount(0);
    m_curve->GetSignalData().Clear();
    m_firstPoint = true;
    m_yLower = 0.0;
    m_yUpper = 10.0;
    m_xUpper = 10.0;
    ApplyAxes();
}

void DVXRiTab::ApplyAxes()
{
    LinearGraph* graph = ui->RiPitchLinearGraph;
    graph->SetYRange(m_yLower, m_yUpper);
    graph->setAxisScale(QwtPlot::xBottom, m_xLower, m_xUpper, RiAxisStep(m_xLower, m_xUpper));
    graph->replot();
}

void DVXRiTab::UpdateView(int count, int difference)
{
    AddRows({{count, difference}});
}

void DVXRiTab::TakeMarks()
{
    std::vector<std::pair<int, int>> marks;
    {
        std::lock_guard<std::mutex> lock(m_marksMutex);
        marks.swap(m_marks);
    }
    if (!marks.empty())
        AddRows(marks);
}

void DVXRiTab::PostMark(int count, int difference)
{
    std::lock_guard<std::mutex> lock(m_marksMutex);
    m_marks.emplace_back(count, difference);
}

void DVXRiTab::AddRows(const std::vector<std::pair<int, int>>& marks)
{
    QTableWidget* table = ui->tableWidget;
    const int first = table->rowCount();
    table->setRowCount(first + static_cast<int>(marks.size()));
    SignalData& store = m_curve->GetSignalData();
    for (size_t i = 0; i < marks.size(); ++i) {
        const int row = first + static_cast<int>(i);
        const int difference = marks[i].second;
        table->setItem(row, 0, new QTableWidgetItem(QString::number(marks[i].first)));
        table->setItem(row, 1, new QTableWidgetItem(QString::number(difference)));

        // Ri # counts from 1; the axes grow to keep every point in view.
        const double x = row + 1;
        const double y = difference;
        store.Append(QPointF(x, y));
        // Differences are never negative: the y axis starts at 0 and grows to
        // a round value above the largest point.
        const double top = std::ceil((y + AxisMargin) / 10.0) * 10.0;
        if (m_firstPoint) {
            m_yUpper = std::max(10.0, top);
            m_firstPoint = false;
        } else if (y > m_yUpper) {
            m_yUpper = top;
        }
        if (x + 1 > m_xUpper)
            m_xUpper = x + 1;
    }
    table->scrollToBottom();
    ApplyAxes();
}

void DVXRiTab::CountingLoop()
{
    std::shared_ptr<Sensor> sensor;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
    } catch (const char*) {
        return;
    } catch (const std::exception&) {
        return;
    }
    if (!sensor)
        return;

    RiCounter counter;
    for (;;) {
        if (m_stop)
            return;
        const std::vector<SignalSample> batch = ReadBatch(*sensor);
        if (!batch.empty()) {
            counter.Prime(std::get<1>(batch.front()), std::get<0>(batch.front()));
            break;
        }
        std::this_thread::yield();
    }

    std::optional<int> shownCount;
    while (!m_stop) {
        if (m_clearNow.exchange(false))
            counter.Restart();
        const std::vector<SignalSample> batch = ReadBatch(*sensor);
        if (batch.empty()) {
            std::this_thread::yield();
            continue;
        }
        for (const SignalSample& sample : batch) {
            int count = 0;
            int difference = 0;
            if (counter.Sample(std::get<1>(sample), std::get<0>(sample), std::get<2>(sample), m_clearAtRi, &count,
                               &difference))
                PostMark(count, difference);
        }
        // The count once per batch, and only when it moved.
        if (counter.Count() != shownCount) {
            shownCount = counter.Count();
            emit UpdatePitchCounterLineEdit(QString::number(*shownCount));
        }
    }
}

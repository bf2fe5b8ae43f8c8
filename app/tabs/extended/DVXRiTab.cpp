/*
 * Counts pitches on a worker thread and shows the count at each reference mark in a table and a
 * graph. CountingLoop reads batches of samples, feeds them to a RiCounter and leaves the marks in
 * m_marks under m_marksMutex; a timer on the GUI thread takes them in TakeMarks and adds them
 * through AddRows. The clear buttons and the stop reach the worker through atomic flags, which it
 * looks at between reads or hands to the counter. Crossings without a direction come back through
 * an atomic total that drives the too-fast warning. Deactivate joins the worker before it empties
 * the view, so no late mark can land in it.
 */
#include "DVXRiTab.h"

#include "ui_DVXRiTab.h"

#include "Colors.h"
#include "CurveData.h"
#include "SignalData.h"
#include "DeviceManager.h"
#include "LinearGraph.h"
#include "Sensor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QMetaObject>
#include <QPalette>
#include <QPixmap>
#include <QTableWidgetItem>
#include <QTimer>

#include <qwt_plot_curve.h>
#include <qwt_plot_zoneitem.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace {

const QString SpeedWarningText = QStringLiteral("Don't go faster than 12 mm/sec!!!");

const QString TooFastText = QStringLiteral("The scale moves too fast for this system's sample rate!");
const QString TooFastTip = QStringLiteral(
    "Cosine crossings come with steps too large to take their direction from, so the differences "
    "at the next marks are not valid counts. Move the scale more slowly.");
const QString NotValidText = QStringLiteral("not valid");
const QString NotValidTip = QStringLiteral(
    "Not a valid count: the scale moved too fast for this system's sample rate, and a cosine crossing "
    "since the previous mark had no direction of its own. The counter gave %1.");

// How long the too-fast warning stays after the last crossing without a direction.
constexpr qint64 TooFastHoldMs = 3000;

constexpr double AxisMargin = 10.0;

// How often the GUI thread takes the marks the worker has found.
constexpr int MarksIntervalMs = 40;

// The Ri axis counts in steps of 1 while that gives a readable number of
// labels; a long run of marks gets a round step (2, 5, 10, 20, ...) instead,
// so the axis layout does not grow with every mark.
constexpr double MaxRiLabels = 20.0;

// The factors 2, 2.5, 2 repeat, which gives 1, 2, 5, 10, 20, 50 and so on. A range of 100 is too
// long for steps of 1 (100 labels) and 2 (50 labels) and ends at 5, with 20 labels.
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
    // A failed read looks the same to the worker as a read without samples: it yields and tries
    // again until it is stopped.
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
    ui->tooFastLabel->setText(TooFastText);
    ui->tooFastLabel->setToolTip(TooFastTip);
    QPalette palette = ui->tooFastLabel->palette();
    palette.setColor(QPalette::WindowText, RedColor);
    ui->tooFastLabel->setPalette(palette);
    ui->tooFastLabel->hide();

    // The signal is emitted on the worker thread while the line edit lives on the GUI thread, so
    // Qt's automatic connection queues the text instead of setting it from the worker.
    connect(this, &DVXRiTab::UpdatePitchCounterLineEdit, ui->lineEdit, &QLineEdit::setText);

    m_marksTimer = new QTimer(this);
    m_marksTimer->setInterval(MarksIntervalMs);
    connect(m_marksTimer, &QTimer::timeout, this, &DVXRiTab::TakeMarks);
}

DVXRiTab::~DVXRiTab()
{
    // Joined before the form and the members go, because the worker still uses the flags, the
    // mutex and the mark list.
    StopWorker();
    delete ui;
}

void DVXRiTab::Activate()
{
    // A worker still running is joined first, since assigning to a joinable std::thread terminates
    // the program. The stop flag is cleared only after that, or the old worker might miss it.
    StopWorker();
    m_stop = false;
    m_worker = std::thread(&DVXRiTab::CountingLoop, this);
    m_marksTimer->start();
    ui->RiPitchLinearGraph->Start();
}

void DVXRiTab::Deactivate()
{
    m_marksTimer->stop();
    // The worker is joined before the pending marks are dropped; the other way round it could add
    // one more mark after the drop.
    StopWorker();
    DropPendingNews();
    ResetView();
    ui->RiPitchLinearGraph->Stop();
}

void DVXRiTab::StopWorker()
{
    if (!m_worker.joinable())
        return;
    // The flag is looked at between batches, so the join waits for a read that is under way.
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
    // The worker passes this flag to the counter with each sample, so the restart can wait for the
    // next reference mark. The view is emptied at once.
    m_clearAtRi = true;
    DropPendingNews();
    ResetView();
}

void DVXRiTab::on_clearButton_clicked()
{
    // The worker swaps this flag back to false before its next batch, so one press restarts the
    // count once.
    m_clearNow = true;
    DropPendingNews();
    ResetView();
}

void DVXRiTab::ResetView()
{
    ui->tableWidget->clearContents();
    ui->tableWidget->setRowCount(0);
    m_curve->GetSignalData().Clear();
    ClearShades();
    HideTooFast();
    // The next valid point sets the upper end of the y axis afresh instead of growing the old one.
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
    RiCounter::Mark mark;
    mark.count = count;
    mark.difference = difference;
    AddRows({mark});
}

void DVXRiTab::TakeMarks()
{
    std::vector<RiCounter::Mark> marks;
    {
        // Swapping under the lock leaves the worker an empty list and keeps the slow table work
        // outside the lock.
        std::lock_guard<std::mutex> lock(m_marksMutex);
        marks.swap(m_marks);
    }
    if (!marks.empty())
        AddRows(marks);
    // Runs on every tick, with or without new marks; otherwise the warning could not run out while
    // no mark comes.
    UpdateTooFast();
}

void DVXRiTab::UpdateTooFast()
{
    // Copied once, so the number compared is also the number remembered even if the worker adds to
    // it meanwhile. A change restarts the hold time: with the last change seen at 1000 ms, the
    // label goes at the first tick from 4000 ms on.
    const long crossings = m_crossingsWithoutDirection;
    if (crossings != m_seenCrossingsWithoutDirection) {
        m_seenCrossingsWithoutDirection = crossings;
        m_sinceTooFast.start();
        ui->tooFastLabel->show();
    } else if (!ui->tooFastLabel->isHidden() && m_sinceTooFast.elapsed() >= TooFastHoldMs) {
        ui->tooFastLabel->hide();
    }
}

void DVXRiTab::HideTooFast()
{
    // Taking over the worker's present total keeps crossings from before the reset from bringing
    // the warning back at the next tick.
    m_seenCrossingsWithoutDirection = m_crossingsWithoutDirection;
    ui->tooFastLabel->hide();
}

void DVXRiTab::PostMark(const RiCounter::Mark& mark)
{
    std::lock_guard<std::mutex> lock(m_marksMutex);
    m_marks.push_back(mark);
}

void DVXRiTab::ShadeNotValid(double x)
{
    // A difference belongs to the span from the previous mark to its own
    // (the curve is drawn as inverted steps); neighbouring spans share one shade.
    if (!m_shades.empty() && m_shades.back()->interval().maxValue() == x - 1) {
        // Not-valid marks at 4 and 5 first give a shade from 3 to 4, which then grows to 3 to 5.
        // The exact comparison of doubles works because mark positions are whole numbers.
        m_shades.back()->setInterval(m_shades.back()->interval().minValue(), x);
        return;
    }
    auto* shade = new QwtPlotZoneItem();
    shade->setOrientation(Qt::Vertical);
    shade->setInterval(x - 1, x);
    QColor fill = OrangeColor;
    fill.setAlpha(220);
    shade->setBrush(fill);
    shade->setPen(QPen(Qt::NoPen));
    shade->setZ(ui->RiPitchLinearGraph->GetCurve()->z() + 1); // over the step that spans the gap
    shade->attach(ui->RiPitchLinearGraph);
    m_shades.push_back(shade);
}

void DVXRiTab::ClearShades()
{
    // Deleting the shades here takes them from the plot, which would otherwise delete the attached
    // items with itself; the list must be emptied too, as ShadeNotValid looks at its last entry.
    for (QwtPlotZoneItem* shade : m_shades) {
        shade->detach();
        delete shade;
    }
    m_shades.clear();
}

void DVXRiTab::AddRows(const std::vector<RiCounter::Mark>& marks)
{
    QTableWidget* table = ui->tableWidget;
    const int first = table->rowCount();
    // All rows of the batch are made at once, and scrolling and replotting wait until after the
    // loop, so the cost of a redraw does not grow with the number of marks.
    table->setRowCount(first + static_cast<int>(marks.size()));
    SignalData& store = m_curve->GetSignalData();
    for (size_t i = 0; i < marks.size(); ++i) {
        const RiCounter::Mark& mark = marks[i];
        const int row = first + static_cast<int>(i);
        auto* countItem = new QTableWidgetItem(QString::number(mark.count));
        auto* differenceItem = new QTableWidgetItem(mark.valid ? QString::number(mark.difference) : NotValidText);
        // The number stays in the item's data even where the cell shows the not-valid text.
        differenceItem->setData(Qt::UserRole, mark.difference);
        if (!mark.valid) {
            const QString tip = NotValidTip.arg(mark.difference);
            differenceItem->setBackground(OrangeColor);
            differenceItem->setToolTip(tip);
            countItem->setToolTip(tip);
        }
        table->setItem(row, 0, countItem);
        table->setItem(row, 1, differenceItem);

        // Ri # counts from 1; the axes grow to keep every point in view.
        const double x = row + 1;
        if (x + 1 > m_xUpper)
            m_xUpper = x + 1;
        // A mark that is not valid keeps its row and its place on the x axis but adds no point and
        // leaves the y axis alone, so a wrong difference cannot stretch the scale.
        if (!mark.valid) {
            ShadeNotValid(x);
            continue;
        }
        const double y = mark.difference;
        store.Append(QPointF(x, y));
        // Differences are never negative: the y axis starts at 0 and grows to
        // a round value above the largest point.
        const double top = std::ceil((y + AxisMargin) / 10.0) * 10.0;
        // A first difference of 12 gives ceil(22 / 10) * 10 = 30, and one of 0 gives the least
        // height, 10. Later the axis only grows: with an upper end of 30, a 30 changes nothing and
        // a 31 raises it to 50.
        if (m_firstPoint) {
            m_yUpper = std::max(10.0, top);
            m_firstPoint = false;
        } else if (y > m_yUpper) {
            m_yUpper = top;
        }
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
            // The counter takes the sample's second element before its first, here and in Sample
            // below. The first batch that holds anything only sets the starting point; none of its
            // samples is counted.
            counter.Prime(std::get<1>(batch.front()), std::get<0>(batch.front()));
            break;
        }
        std::this_thread::yield();
    }

    // Empty at first, so it differs from any count and the first batch shows its count even when
    // that is 0.
    std::optional<int> shownCount;
    long crossingsWithoutDirection = 0;
    while (!m_stop) {
        if (m_clearNow.exchange(false))
            counter.Restart();
        const std::vector<SignalSample> batch = ReadBatch(*sensor);
        if (batch.empty()) {
            std::this_thread::yield();
            continue;
        }
        for (const SignalSample& sample : batch) {
            RiCounter::Mark mark;
            if (counter.Sample(std::get<1>(sample), std::get<0>(sample), std::get<2>(sample), m_clearAtRi, &mark))
                PostMark(mark);
        }
        if (counter.CrossingsWithoutDirection() != crossingsWithoutDirection) {
            // Only the increase is added, because the counter is new in each run while the shared
            // total goes on over all runs. With 4 added so far and the counter at 7, the total
            // rises by 3.
            m_crossingsWithoutDirection += counter.CrossingsWithoutDirection() - crossingsWithoutDirection;
            crossingsWithoutDirection = counter.CrossingsWithoutDirection();
        }
        // The count once per batch, and only when it moved.
        if (counter.Count() != shownCount) {
            shownCount = counter.Count();
            emit UpdatePitchCounterLineEdit(QString::number(*shownCount));
        }
    }
}

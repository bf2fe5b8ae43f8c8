/*
 * Keeps one Watch per parameter, tying a value field in the flow layout to a curve on the
 * oscilloscope page and to the full-scale value behind its percentage. Watches come in through
 * SetupFixed or the selector, both ending in AddParameter, and leave through RemoveParameter.
 * Update reads the registers in passes and feeds the fields and curves. m_mutex keeps the watch
 * map from changing during a pass; it is recursive because SetupFixed and ParamSelected hold it
 * while they call AddParameter, which locks it again.
 */
#include "ParameterCapture.h"
#include "ui_ParameterCapture.h"

#include "CurveData.h"
#include "DeviceManager.h"
#include "FlowLayout.h"
#include "OsciWidget.h"
#include "ScaleType.h"
#include "Sensor.h"
#include "SimpleOsci.h"
#include "Valuedit.h"

#include <QComboBox>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <qwt_plot_curve.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

namespace {

// The number of entries is also the limit on watches, since each watch holds one colour. The
// colours must differ from each other: RemoveParameter finds the entry to free by comparing
// colours.
const char* const ColourTable[] = {"#5B9BD5", "#ED7D31", "#A5A5A5", "#FFC000", "#70AD47", "#9E480E",
                                   "#636363", "#997300", "#264478", "#43682B", "#4472C4"};

// Object names are a parameter name plus one of these suffixes. RemoveParameter depends on that to
// get from a button to its box and its watch.
const QString ContainerSuffix = QStringLiteral("Container");
const QString LabelSuffix = QStringLiteral("Label");
const QString ValueSuffix = QStringLiteral("Value");
const QString RemoveSuffix = QStringLiteral("Remove");

// How often the watch curves drop what has left the plot's time window.
constexpr int DropStaleMs = 1000;

// A watch draws its value against 2^RegisterLen - 1; a field without register
// bits (or wider than the 32-bit value) has no range to draw against.
bool HasRegisterRange(const ParameterInfo& info)
{
    return info.RegisterLen >= 1 && info.RegisterLen <= 32;
}

// The ASIC parameter map of the current sensor, or null without a sensor.
// The sensor is kept in holder for as long as the map is used.
const ParameterMap* AsicMapping(std::shared_ptr<Sensor>& holder)
{
    try {
        holder = DeviceManager::Instance()->GetSensor();
    } catch (const char*) {
        // A thrown string counts as having no sensor; exceptions of other types pass through to
        // the caller.
        return nullptr;
    }
    return holder ? holder->GetMapping(0) : nullptr;
}

QString WithoutSuffix(const QString& text, const QString& suffix)
{
    return text.endsWith(suffix) ? text.left(text.size() - suffix.size()) : text;
}

} // namespace

ParameterCapture::ParameterCapture(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::ParameterCapture)
    , m_lastSample(Now())
{
    // The form must exist first: the flow layout goes onto its widget, and the oscilloscope
    // replaces one of its pages.
    m_ui->setupUi(this);
    m_flow = new FlowLayout(-1, -1, -1);
    m_ui->widget->setLayout(m_flow);
    for (const char* colour : ColourTable)
        m_colours.push_back({true, QColor(QString::fromLatin1(colour))});

    // The over-time page becomes an oscilloscope.
    QWidget* placeholder = m_ui->OverTime;
    m_ui->ParameterStack->removeWidget(placeholder);
    delete placeholder;
    // Clears the form's pointer so that nothing reaches the deleted page through it.
    m_ui->OverTime = nullptr;
    m_osci = new OsciWidget(m_ui->ParameterStack);
    // Index 1 is the page that SwitchToOverTime selects; the latest values stay at index 0.
    m_ui->ParameterStack->insertWidget(1, m_osci);
    m_osci->Setup(QStringLiteral("Percent"), -3, 103, QStringLiteral("Seconds"), 4.0, Absolute, true);
    connect(m_osci, &OsciWidget::ScaleDivisionChanged, this, &ParameterCapture::PassThroughScaleDivisionChanged);
    m_ui->ParameterStack->setCurrentIndex(0);

    // The plot drops old points only while it refreshes, and it does not
    // while the value page is shown: the curves would grow with every batch
    // for as long as the watch runs.
    auto* dropStale = new QTimer(this);
    dropStale->setInterval(DropStaleMs);
    connect(dropStale, &QTimer::timeout, this, &ParameterCapture::DropStaleValues);
    dropStale->start();
}

ParameterCapture::~ParameterCapture()
{
    // Frees just the struct of form pointers. The widgets themselves are children of this one and
    // go with the QWidget destructor.
    delete m_ui;
}

int64_t ParameterCapture::Now()
{
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    // Counts in units of 100 ns, so 10000 of them make a millisecond. The steady clock keeps the
    // pass interval unaffected when the system time is set.
    return std::chrono::duration_cast<Ticks>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void ParameterCapture::SetupSelectable(int periodMs)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_fixed = false;
        m_periodMs = periodMs;
    }
    m_flow->addWidget(CreateSelector());
}

void ParameterCapture::SetupFixed(const std::vector<std::string>& names, int periodMs)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_periodMs = periodMs;
    // Must be set before AddParameter, which reads it to decide whether a box gets a remove
    // button.
    m_fixed = true;
    for (const std::string& name : names) {
        // A name that AddParameter rejects, for instance because the sensor's map lacks it, is
        // skipped and the rest are still added.
        if (QFrame* box = AddParameter(QString::fromStdString(name)))
            m_flow->addWidget(box);
    }
}

OsciWidget* ParameterCapture::GetOsciWidget() const
{
    return m_osci;
}

std::vector<QString> ParameterCapture::GetWatchNames()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    std::vector<QString> names;
    for (const auto& watch : m_watches)
        names.push_back(watch.first);
    return names;
}

QWidget* ParameterCapture::CreateSelector()
{
    auto* container = new QWidget(m_ui->widget);
    container->setObjectName(QStringLiteral("NoInitContainer"));
    auto* layout = new QHBoxLayout(container);
    auto* select = new QComboBox(container);
    select->setObjectName(QStringLiteral("NoInitSelect"));
    select->setFixedSize(250, 30);
    layout->addWidget(select);

    // Item 0 is the prompt and carries no parameter name; ParamSelected ignores it.
    select->addItem(QStringLiteral("Add Parameter Watch"));
    std::shared_ptr<Sensor> sensor;
    if (const ParameterMap* map = AsicMapping(sensor)) {
        std::vector<std::pair<QString, QString>> items; // text, name
        for (const auto& entry : *map) {
            const ParameterInfo& info = entry.second;
            if (info.RegisterAddress == -1 || info.RegisterLen == -1 || !HasRegisterRange(info))
                continue;
            const QString name = QString::fromStdString(entry.first);
            // The group leads the text so that sorting puts the parameters of a group together.
            // The plain name travels as item data, because ParamSelected needs it without the
            // group.
            items.emplace_back(QString::fromStdString(info.Group) + QStringLiteral(" - ") + name, name);
        }
        std::sort(items.begin(), items.end());
        for (const auto& item : items)
            select->addItem(item.first, item.second);
    }
    // Connected after the list is filled: the first addItem moves the index from -1 to 0 and would
    // otherwise call ParamSelected.
    connect(select, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &ParameterCapture::ParamSelected);
    return container;
}

// Builds the box with its label, field and optional remove button, takes a colour and registers
// the watch. The caller puts the returned box into the layout. The checks that return null come
// before anything is created, so a refusal leaves no widget or used colour behind.
QFrame* ParameterCapture::AddParameter(const QString& name)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_watches.size() >= m_colours.size())
        return nullptr;
    std::shared_ptr<Sensor> sensor;
    const ParameterMap* map = AsicMapping(sensor);
    if (!map)
        return nullptr;
    const auto entry = map->find(name.toStdString());
    if (entry == map->end() || !HasRegisterRange(entry->second))
        return nullptr;

    auto* box = new QFrame(m_ui->widget);
    box->setObjectName(name + ContainerSuffix);
    box->setFrameShape(QFrame::StyledPanel);
    box->setFrameShadow(QFrame::Sunken);
    box->setLineWidth(1);
    auto* layout = new QHBoxLayout(box);
    auto* label = new QLabel(name, box);
    label->setObjectName(name + LabelSuffix);
    label->setFixedSize(70, 30);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(label);
    auto* field = new Valuedit(box);
    field->setObjectName(name + ValueSuffix);
    field->setFixedSize(140, 30);
    layout->addWidget(field);
    if (!m_fixed) {
        auto* remove = new QPushButton(QStringLiteral("x"), box);
        remove->setObjectName(name + RemoveSuffix);
        remove->setFixedSize(30, 30);
        connect(remove, &QPushButton::pressed, this, &ParameterCapture::RemoveParameter);
        layout->addWidget(remove);
    }

    QColor colour;
    // The size check above ensures that a free colour is left, as each watch uses one.
    for (Colour& entry : m_colours) {
        if (entry.free) {
            entry.free = false;
            colour = entry.colour;
            break;
        }
    }
    Watch watch;
    watch.curve = m_osci->AddCurve(name, QPen(colour, 2));
    // The highest value the register can hold: 8 bits give 255, 32 bits give 4294967295, which
    // still fits. HasRegisterRange admits no length below 1, so the divisor in Update is at least
    // 1.
    watch.maxValue = static_cast<uint32_t>(std::pow(2.0, entry->second.RegisterLen) - 1.0);
    watch.field = field;
    m_watches[name] = watch;
    return box;
}

void ParameterCapture::ParamSelected()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto* select = qobject_cast<QComboBox*>(sender());
    if (!select)
        select = m_ui->widget->findChild<QComboBox*>(QStringLiteral("NoInitSelect"));
    // Adding the fresh selector or going back to the prompt must not create a watch.
    if (!select || select->currentIndex() == 0)
        return;
    const QString name = select->currentData().toString();
    if (m_watches.count(name))
        return;
    // The selector is the last item in the flow. It is taken out and rebuilt so that the new box
    // lands in front of it.
    if (QLayoutItem* item = m_flow->takeAt(m_flow->count() - 1)) {
        if (QWidget* widget = item->widget()) {
            // The fresh selector takes the names at once.
            widget->setObjectName(QString());
            select->setObjectName(QString());
            widget->hide();
            // Deletion is deferred because the combo box inside may be the sender of the signal
            // being handled.
            widget->deleteLater();
        }
        delete item;
    }
    if (QFrame* box = AddParameter(name))
        m_flow->addWidget(box);
    // Added even when AddParameter refused, as the old selector is already gone.
    m_flow->addWidget(CreateSelector());
}

void ParameterCapture::RemoveParameter()
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const QObject* button = sender();
    if (!button)
        return;
    // For a parameter "Gain" the button is "GainRemove", which gives the box "GainContainer";
    // stripping that suffix below gives the map key "Gain".
    const QString boxName = WithoutSuffix(button->objectName(), RemoveSuffix) + ContainerSuffix;
    auto* box = m_ui->widget->findChild<QFrame*>(boxName);
    if (!box)
        return;
    box->hide();
    box->deleteLater();
    const QString name = WithoutSuffix(boxName, ContainerSuffix);
    const auto watch = m_watches.find(name);
    if (watch == m_watches.end())
        return;
    // Taken from the curve before RemoveCurve, since the pen is where a watch's colour is kept.
    const QColor colour = watch->second.curve->pen().color();
    for (Colour& entry : m_colours) {
        if (!entry.free && entry.colour == colour) {
            entry.free = true;
            break;
        }
    }
    m_osci->RemoveCurve(watch->second.curve);
    m_watches.erase(watch);
}

void ParameterCapture::Update(std::shared_ptr<Sensor> sensor, double time)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int64_t now = Now();
    const auto elapsed = static_cast<uint32_t>((now - m_lastSample) / 10000);
    // A pass reads every watch once, so waiting period times count averages one register read per
    // period: 50 ms and 4 watches give 4 reads every 200 ms. With no watches the limit is 0, and
    // each call just moves m_lastSample.
    if (static_cast<int64_t>(elapsed) < static_cast<int64_t>(m_periodMs) * static_cast<int64_t>(m_watches.size())) {
        // Between two register passes the curves advance flat.
        for (auto& watch : m_watches) {
            SignalData& store = static_cast<CurveData*>(watch.second.curve->data())->GetSignalData();
            store.LockForRead();
            const bool hasPoint = store.Size() > 0;
            const double y = hasPoint ? store.Value(store.Size() - 1).y() : 0.0;
            // Append tries for the write lock of the same store, so the read lock has to be
            // released first.
            store.Unlock();
            // A curve without a point stays empty until its first successful read, rather than
            // starting with a made-up 0.
            if (hasPoint)
                store.Append(QPointF(time, y));
        }
        return;
    }
    if (sensor) {
        for (auto& watch : m_watches) {
            const QString& name = watch.first;
            bool ok = false;
            const unsigned value = sensor->ReadRegister(name).toUInt(&ok);
            if (!ok)
                continue; // a failed read is not drawn as a value
            // Pausing freezes the field here. The point is still passed to the curve's store,
            // which drops it if that store is paused.
            if (!m_paused.load())
                watch.second.field->SetUInt(value);
            // A reading of 51 in an 8-bit register is 51 / 255 * 100 = 20 percent.
            const auto percent = static_cast<float>(static_cast<double>(value) / watch.second.maxValue * 100.0);
            // The value needs more bits than the map states. This is logged, and the point is
            // drawn unclamped.
            if (percent > 100.0f) {
                qDebug().noquote() << QStringLiteral("Wrong parameter configuration RegBitLen at: ") + name +
                                          QStringLiteral(". Assumed max: ") + QString::number(watch.second.maxValue) +
                                          QStringLiteral(". Current Value: ") + QString::number(value);
            }
            static_cast<CurveData*>(watch.second.curve->data())->GetSignalData().Append(QPointF(time, percent));
        }
    }
    // Also set without a sensor or after failed reads, so the next attempt waits for a full
    // interval.
    m_lastSample = now;
}

void ParameterCapture::DropStaleValues()
{
    // Only the GUI thread changes the watches, so reading them here needs no
    // lock (and does not wait for a sampling pass).
    const double window = m_osci->GetPlot()->GetTimeWindow();
    for (auto& watch : m_watches) {
        SignalData& store = static_cast<CurveData*>(watch.second.curve->data())->GetSignalData();
        store.LockForRead();
        const uint64_t size = store.Size();
        // Read under the store's lock because Update appends from another thread. With a newest
        // point at 10 s and a window of 4 s, points before 6 s go and one at exactly 6 s stays.
        const double newest = size > 0 ? store.Value(static_cast<size_t>(size - 1)).x() : 0.0;
        // ClearStaleValues takes the write lock and would block forever if this thread still held
        // the read lock.
        store.Unlock();
        if (size > 0)
            store.ClearStaleValues(newest - window);
    }
}

void ParameterCapture::SwitchToLatest()
{
    m_ui->ParameterStack->setCurrentIndex(0);
    // Stops the oscilloscope while its page is hidden; Update keeps adding points to the curves.
    m_osci->Stop();
}

void ParameterCapture::SwitchToOverTime()
{
    m_ui->ParameterStack->setCurrentIndex(1);
    m_osci->Start();
}

void ParameterCapture::Pause()
{
    // An atomic flag rather than m_mutex, so that the GUI does not wait for a register pass to
    // finish.
    m_paused.store(true);
    m_osci->Pause();
}

void ParameterCapture::Resume()
{
    m_paused.store(false);
    m_osci->Resume();
}

void ParameterCapture::TimeframeChanged(double newTimeFrame)
{
    m_osci->TimeframeChanged(newTimeFrame);
}

void ParameterCapture::ResetData()
{
    // Holds off Update until both curves and fields are empty. With no last point to extend, the
    // curves then stay empty until the next register pass.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_osci->Stop();
    for (auto& watch : m_watches)
        static_cast<CurveData*>(watch.second.curve->data())->GetSignalData().Clear();
    for (Valuedit* field : findChildren<Valuedit*>())
        field->Clear();
    m_osci->Start();
    m_osci->ResetZoom();
}

void ParameterCapture::PassThroughScaleDivisionChanged(double value)
{
    emit ScaleDivisionChanged(value);
}

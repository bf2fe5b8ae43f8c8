/*
 * Fills the value fields of a form from device registers, once on the GUI thread or over and over
 * on a worker thread. Both ways go through ReadFields, which pairs each value with its place in
 * the list of names, and Show, which puts it into the field. The worker touches no widget: it
 * leaves a round under m_roundMutex and queues TakeRound, which shows it on the GUI thread. The
 * text of the auto-reload button is the on/off state that the start and stop methods test.
 */
#include "DVXExpertTab.h"

#include "ui_DVXExpertTab.h"

#include "BusyCursor.h"
#include "DeviceManager.h"
#include "Mapper.h"
#include "Sensor.h"
#include "Valuedit.h"

#include <QApplication>
#include <QDebug>
#include <QMetaObject>

#include <chrono>
#include <exception>
#include <memory>

namespace {

const QString EnableAutoReloadText = QStringLiteral("Enable Auto-Reload");
const QString DisableAutoReloadText = QStringLiteral("Disable Auto-Reload");

constexpr auto ReloadPeriod = std::chrono::milliseconds(24);

const char* const SignedParameters[] = {"STREF", "INDEFF", "cumm_head_diff", "ri_abst", "diff_ri", "diff_akt",
                                        "diff12"};

// The sensor when one is connected, else null.
std::shared_ptr<Sensor> ConnectedSensor()
{
    // Exceptions end here, so callers see a failed look-up as "no sensor". The worker depends on
    // this, since its call stands outside its own try block and an exception leaving a thread ends
    // the program.
    try {
        std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
        if (sensor && sensor->IsConnected())
            return sensor;
    } catch (const char*) {
    } catch (const std::exception&) {
    }
    return nullptr;
}

} // namespace

DVXExpertTab::DVXExpertTab(QWidget* parent) : Notifytab(parent), ui(new Ui::DVXExpertTab)
{
    ui->setupUi(this);
}

DVXExpertTab::~DVXExpertTab()
{
    // The worker uses this object's members, so it must be joined before they go; destroying a
    // std::thread that is still joinable terminates the program.
    StopWorker();
    delete ui;
}

void DVXExpertTab::Activate()
{
    if (!ReloadPending)
        return;
    on_ReloadButton_clicked();
    ReloadPending = false;
}

void DVXExpertTab::Deactivate()
{
    StopAutoReload();
}

void DVXExpertTab::StartAutoReload()
{
    if (ui->AutoReloadButton->text() != EnableAutoReloadText)
        return;
    StopWorker();
    QStringList names;
    m_workerFields.clear();
    // Object names are read here on the GUI thread and copied to the worker. Names and
    // m_workerFields grow together, so an index into one fits the other.
    for (Valuedit* field : Fields()) {
        names.append(field->objectName());
        m_workerFields.emplace_back(field);
    }
    // A new number for each run lets ShowRound tell a round of an earlier run, whose indexes
    // belong to an older field list. It is raised after the old worker is joined and before the
    // new one starts.
    ++m_generation;
    m_stop.Reset();
    m_worker = std::thread(&DVXExpertTab::AutoReloadLoop, this, m_generation, names);
    ui->AutoReloadButton->setText(DisableAutoReloadText);
}

void DVXExpertTab::StopAutoReload()
{
    if (ui->AutoReloadButton->text() != DisableAutoReloadText)
        return;
    StopWorker();
    ui->AutoReloadButton->setText(EnableAutoReloadText);
}

void DVXExpertTab::StopWorker()
{
    if (!m_worker.joinable())
        return;
    m_stop.Request();
    m_worker.join();
}

void DVXExpertTab::on_AutoReloadButton_clicked()
{
    if (ui->AutoReloadButton->text() == DisableAutoReloadText)
        StopAutoReload();
    else
        StartAutoReload();
}

void DVXExpertTab::on_ReloadButton_clicked()
{
    const std::shared_ptr<Sensor> sensor = ConnectedSensor();
    if (!sensor)
        return;
    const BusyCursor busy;
    const std::vector<Valuedit*> fields = Fields();
    QStringList names;
    for (Valuedit* field : fields)
        names.append(field->objectName());
    try {
        // The index points into names, which was built from fields in the same order, so it finds
        // the right field even when unmapped names were skipped.
        for (const FieldRead& read : ReadFields(*sensor, names))
            Show(fields[static_cast<size_t>(read.index)], read);
    } catch (const char* text) {
        qDebug() << text;
    } catch (const std::exception& e) {
        qDebug() << e.what();
    }
}

std::vector<Valuedit*> DVXExpertTab::Fields() const
{
    const QList<Valuedit*> found = findChildren<Valuedit*>();
    return std::vector<Valuedit*>(found.begin(), found.end());
}

bool DVXExpertTab::IsSigned(const QString& name)
{
    for (const char* parameter : SignedParameters)
        if (name.compare(QLatin1String(parameter), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int DVXExpertTab::SignedValue(unsigned raw, int length)
{
    // With length 12, raw 0xFFF has bit 11 set and gives 4095 - 4096 = -1, while 0x7FF stays 2047.
    // Lengths outside 1 to 15 take the first branch, which also keeps the shifts below from
    // getting a negative count.
    const unsigned low = raw & 0xFFFFu;
    if (length <= 0 || length >= 16)
        return static_cast<int16_t>(static_cast<uint16_t>(low));
    const unsigned value = low & ((1u << length) - 1);
    if (value & (1u << (length - 1)))
        return static_cast<int>(value) - (1 << length);
    return static_cast<int>(value);
}

std::vector<DVXExpertTab::FieldRead> DVXExpertTab::ReadFields(Sensor& sensor, const QStringList& names,
                                                              const std::atomic<bool>* stop)
{
    std::vector<FieldRead> reads;
    const ParameterMap* map = sensor.GetMapping(1);
    for (int i = 0; i < names.size(); ++i) {
        if (stop && *stop)
            break;
        const QString& name = names[i];
        const ParameterInfo* info = nullptr;
        if (map) {
            const auto entry = map->find(name.toStdString());
            if (entry != map->end())
                info = &entry->second;
        }
        if (!info) {
            qDebug().noquote() << QStringLiteral("Name not foung: ") + name;
            continue;
        }
        FieldRead read;
        // The place in names, not in reads: if the second of three names is unmapped, the reads
        // carry 0 and 2.
        read.index = i;
        // A failed read gives the empty text, which shows as 0.
        read.raw = sensor.ReadFpga(name).toUInt();
        read.length = info->RegisterLen;
        read.isSigned = IsSigned(name);
        reads.push_back(read);
    }
    return reads;
}

void DVXExpertTab::Show(Valuedit* field, const FieldRead& read)
{
    field->SetBitLength(static_cast<unsigned>(read.length));
    if (read.isSigned)
        field->SetInt(SignedValue(read.raw, read.length));
    else
        field->SetUInt(read.raw);
}

void DVXExpertTab::ShowRound(int generation, const std::vector<FieldRead>& reads)
{
    if (generation != m_generation)
        return;
    for (const FieldRead& read : reads) {
        const size_t index = static_cast<size_t>(read.index);
        if (index < m_workerFields.size() && m_workerFields[index])
            Show(m_workerFields[index], read);
    }
}

void DVXExpertTab::TakeRound()
{
    std::vector<FieldRead> reads;
    int generation = 0;
    {
        // The lock covers only the swap, so the worker never waits for the widgets. Clearing the
        // pending flag in the same step makes the worker's next round queue a new call.
        std::lock_guard<std::mutex> lock(m_roundMutex);
        reads.swap(m_round);
        generation = m_roundGeneration;
        m_roundPending = false;
    }
    ShowRound(generation, reads);
}

void DVXExpertTab::AutoReloadLoop(int generation, QStringList names)
{
    using Clock = std::chrono::steady_clock;
    // The first round one period after the start, as a timer's first timeout.
    Clock::time_point next = Clock::now() + ReloadPeriod;
    for (;;) {
        if (m_stop.WaitUntil(next))
            return;
        // The sensor is looked up anew each round, so a device connected later is read without
        // restarting the loop, and a round without one is simply skipped.
        if (const std::shared_ptr<Sensor> sensor = ConnectedSensor()) {
            try {
                std::vector<FieldRead> reads = ReadFields(*sensor, names, m_stop.Flag());
                // The round waits under the lock; one queued call takes the
                // newest, so a slow GUI thread is not flooded.
                bool post = false;
                {
                    std::lock_guard<std::mutex> lock(m_roundMutex);
                    m_round = std::move(reads);
                    m_roundGeneration = generation;
                    // Only the round that finds no call pending posts one; later rounds replace
                    // the values which that call will take.
                    post = !m_roundPending;
                    m_roundPending = true;
                }
                if (post)
                    QMetaObject::invokeMethod(this, "TakeRound", Qt::QueuedConnection);
            } catch (const char* text) {
                qDebug() << text;
            } catch (const std::exception& e) {
                qDebug() << e.what();
            }
        }
        // A round longer than the period starts the next one at once, as a
        // timer that fell behind would; missed rounds are not made up.
        next += ReloadPeriod;
        // If a round was due at 100 ms and ends at 110, the next is due at 124. If it ends at 150,
        // 124 has passed and the next is due at 150.
        const Clock::time_point now = Clock::now();
        if (next < now)
            next = now;
    }
}

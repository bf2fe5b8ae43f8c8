/*
 * Runs one list of sensor reads at a time on a worker thread and passes the results to the GUI
 * thread through a vector guarded by a mutex. The worker posts each result and queues a call of
 * Drain, which hands the values out until the end mark, index -1, completes the run. A run number
 * tells results of the current run from stale ones. Apart from that vector and the atomic m_stop,
 * the changing members belong to the GUI thread, and the worker is joined before a run counts as
 * ended.
 */
#include "BackgroundReload.h"

#include "Sensor.h"

#include <QDebug>
#include <QProgressBar>
#include <QProgressDialog>
#include <QWidget>

#include <exception>

BackgroundReload::BackgroundReload(QWidget* owner, const QString& title, const QString& text)
    : m_owner(owner), m_title(title), m_text(text)
{
}

// Joins the worker, which uses this object, before the members go; no Finished is emitted.
BackgroundReload::~BackgroundReload()
{
    Stop();
}

bool BackgroundReload::Start(std::shared_ptr<Sensor> sensor, const QStringList& names, Read read)
{
    if (m_running || !sensor)
        return false;
    // Assigning to a std::thread that is still joinable would terminate the program.
    Join();
    m_running = true;
    m_stop = false;
    const quint64 run = ++m_run;

    // The dialog shows itself once the reads run longer than ShowAfterMs. Its
    // own bar is driven directly: QProgressDialog::setValue on a modal dialog
    // would process events inside the slot that hands over a result.
    m_dialog = new QProgressDialog(m_text, QStringLiteral("Cancel"), 0, names.size(), m_owner);
    m_dialog->setWindowTitle(m_title);
    m_dialog->setWindowModality(Qt::WindowModal);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->setMinimumDuration(ShowAfterMs);
    m_bar = new QProgressBar(m_dialog);
    m_dialog->setBar(m_bar);
    // A new bar comes with a range of 0 to 100, so it needs the number of reads here.
    m_bar->setRange(0, names.size());
    connect(m_dialog.data(), &QProgressDialog::canceled, this, &BackgroundReload::Cancel);
    m_dialog->setValue(0);

    m_thread = std::thread([this, run, sensor, names, read] {
        for (int i = 0; i < names.size() && !m_stop; ++i) {
            QVariant value;
            try {
                value = read(*sensor, names[i]);
            } catch (const char* text) {
                qWarning() << "Reading" << names[i] << "failed:" << text;
                // A failed read still delivers an empty text, so its index is reported and the
                // reads go on.
                value = QVariant(QString());
            } catch (const std::exception& e) {
                qWarning() << "Reading" << names[i] << "failed:" << e.what();
                value = QVariant(QString());
            }
            Post({run, i, value});
        }
        if (!m_stop)
            Post({run, -1, QVariant()});
    });
    return true;
}

void BackgroundReload::Post(const Result& result)
{
    {
        std::lock_guard<std::mutex> lock(m_resultsMutex);
        m_results.push_back(result);
    }
    // By name: nothing of this thread travels with the event but the call.
    QMetaObject::invokeMethod(this, "Drain", Qt::QueuedConnection);
}

void BackgroundReload::Drain()
{
    std::vector<Result> results;
    {
        std::lock_guard<std::mutex> lock(m_resultsMutex);
        // Swapping keeps the lock short and lets slots run without it. One Drain may take several
        // results; the calls queued for those then find nothing.
        results.swap(m_results);
    }
    for (const Result& result : results) {
        if (result.index < 0)
            Complete(result.run);
        else
            Deliver(result.run, result.index, result.value);
    }
}

void BackgroundReload::Deliver(quint64 run, int index, const QVariant& value)
{
    // A slot of ValueRead may stop the run while Drain still holds results of it. Their run number
    // no longer matches, so they are dropped here.
    if (run != m_run || !m_running)
        return;
    emit ValueRead(index, value);
    // CloseDialog clears m_bar, which can happen inside the signal above.
    if (m_bar)
        m_bar->setValue(index + 1);
}

void BackgroundReload::Complete(quint64 run)
{
    if (run != m_run || !m_running)
        return;
    Join();
    m_running = false;
    CloseDialog();
    // Comes last, so that a slot can start the next reload at once.
    emit Finished(true);
}

void BackgroundReload::Cancel()
{
    if (Stop())
        emit Finished(false);
}

bool BackgroundReload::Stop()
{
    m_stop = true;
    Join();
    {
        // With the worker joined nothing can be added any more, so this also drops the value of
        // the read that was just ending.
        std::lock_guard<std::mutex> lock(m_resultsMutex);
        m_results.clear();
    }
    if (!m_running)
        return false;
    ++m_run;
    m_running = false;
    CloseDialog();
    return true;
}

void BackgroundReload::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundReload::CloseDialog()
{
    m_bar = nullptr;
    if (!m_dialog)
        return;
    // Not deleted at once: this may run inside the dialog's own signal.
    m_dialog->disconnect(this);
    m_dialog->cancel(); // stops its timer to show itself
    m_dialog->hide();
    m_dialog->deleteLater();
    m_dialog = nullptr;
}

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class QProgressBar;
class QProgressDialog;
class QWidget;
class Sensor;

// Reads a list of named values from the sensor on a worker thread, one after
// the other in list order, and hands each result to the GUI thread. A modal
// progress dialog over the owner shows when the reads take longer than about
// half a second; the window keeps painting meanwhile.
class BackgroundReload : public QObject {
    Q_OBJECT

public:
    // One named read; runs on the worker thread.
    using Read = std::function<QVariant(Sensor&, const QString&)>;

    // title and text: of the progress dialog.
    BackgroundReload(QWidget* owner, const QString& title, const QString& text);
    ~BackgroundReload() override;

    // Starts the reads; false when a reload is running already.
    bool Start(std::shared_ptr<Sensor> sensor, const QStringList& names, Read read);
    // Ends a running reload after its current read and waits for the worker.
    // Results not handed over yet are dropped. True when a reload was cut short.
    bool Stop();
    bool IsRunning() const { return m_running; }

    // Time the progress dialog waits before it shows.
    static constexpr int ShowAfterMs = 500;

signals:
    // GUI thread, in the order of the names.
    void ValueRead(int index, const QVariant& value);
    // GUI thread: complete is false when the user cancelled.
    void Finished(bool complete);

private slots:
    // Hands the results that the worker left over to the GUI thread.
    void Drain();

private:
    struct Result {
        quint64 run = 0;
        int index = -1; // -1: the reads of the run are done
        QVariant value;
    };

    void Post(const Result& result);
    void Deliver(quint64 run, int index, const QVariant& value);
    void Complete(quint64 run);
    void Cancel();
    void Join();
    void CloseDialog();

    QWidget* m_owner;
    QString m_title;
    QString m_text;
    QPointer<QProgressDialog> m_dialog;
    QProgressBar* m_bar = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_resultsMutex;
    std::vector<Result> m_results; // under m_resultsMutex
    quint64 m_run = 0;
    bool m_running = false;
};

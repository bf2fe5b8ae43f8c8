#pragma once

#include "Notifytab.h"
#include "StopSignal.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class Sensor;
class Valuedit;

namespace Ui {
class DVXExpertTab;
}

// "DVX Diagnosis": the registers of the dual-head FPGA. The form is the
// parameter list: every value field is read by its object name from the
// group FPGA_Params_DVX. "Reload" reads all fields once on the GUI thread;
// the auto reload repeats that every 24 ms on a worker of the tab, which
// hands each round of values to the GUI thread.
class DVXExpertTab : public Notifytab {
    Q_OBJECT

public:
    explicit DVXExpertTab(QWidget* parent = nullptr);
    ~DVXExpertTab() override;

    // Reloads once when a reload is pending.
    void Activate() override;
    // Switches the auto reload off (the worker is joined).
    void Deactivate() override;

    void StartAutoReload();
    void StopAutoReload();
    bool AutoReloadRunning() const { return m_worker.joinable(); }

    // The parameters shown as signed numbers (the look-up ignores case).
    static bool IsSigned(const QString& name);
    // The low 16 bits of raw as a two's-complement number of length bits;
    // a length of 0 or of 16 and more gives a signed 16-bit number.
    static int SignedValue(unsigned raw, int length);

    // One field's read: its place in the field list and what the device gave.
    struct FieldRead {
        int index = 0;
        unsigned raw = 0;
        int length = 0;
        bool isSigned = false;
    };

private slots:
    void on_ReloadButton_clicked();
    void on_AutoReloadButton_clicked();

private:
    // GUI thread: takes the newest round the worker left (queued by name).
    Q_INVOKABLE void TakeRound();

    // The value fields below the tab in child order.
    std::vector<Valuedit*> Fields() const;
    // Reads the named fields in order: mapped names through the sensor,
    // unmapped ones are logged and skipped. Stops early when stop is set.
    static std::vector<FieldRead> ReadFields(Sensor& sensor, const QStringList& names,
                                             const std::atomic<bool>* stop = nullptr);
    static void Show(Valuedit* field, const FieldRead& read);
    // GUI thread: a worker's round, dropped when it belongs to an earlier run.
    void ShowRound(int generation, const std::vector<FieldRead>& reads);
    void AutoReloadLoop(int generation, QStringList names);
    void StopWorker();

    Ui::DVXExpertTab* ui;
    std::thread m_worker;
    StopSignal m_stop;
    int m_generation = 0;                  // numbers the worker runs
    // The worker's newest round, waiting for the GUI thread.
    std::mutex m_roundMutex;
    std::vector<FieldRead> m_round;
    int m_roundGeneration = 0;
    bool m_roundPending = false;
    std::vector<QPointer<Valuedit>> m_workerFields; // the fields of the current run, by index
};

#pragma once

#include "Notifytab.h"
#include "Sensor.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CurveData;
class QTimer;

namespace Ui {
class AnalogTab;
}

// Sine, cosine and reference-mark signal over time and cosine over sine,
// fed by an acquisition thread that reads sample batches as fast as the
// sensor delivers them. In the full view also a table of the visible samples
// and a watch of ASIC register parameters.
class AnalogTab : public Notifytab {
    Q_OBJECT

public:
    // Live display of one head.
    AnalogTab(bool fullView, bool showRi, QWidget* parent = nullptr);
    // Recording (period 20 ms) and replay (period 0) with fixed watches.
    AnalogTab(const std::vector<std::string>& names, int periodMs, bool fullView, QWidget* parent = nullptr);
    ~AnalogTab() override;

    void Activate() override;
    void Deactivate() override;

    // What the acquisition thread reads.
    enum Source { SinCos = 0, SinCosRef = 1, Ri = 2, Mag = 3 };

public slots:
    void ResetAndRenewData();

private slots:
    void on_PauseButton_clicked();
    void on_PauseAtRiButton_clicked();
    void on_Ri_toggled(bool checked);
    void on_SinCosRef_toggled(bool checked);
    void on_SinCos_toggled(bool checked);
    void on_Relative_toggled(bool checked);
    void on_Absolute_toggled(bool checked);
    void DelayedPause(int ms);
    void Pause();
    void Resume();
    void on_Mag_toggled(bool checked);

private:
    // GUI thread; the acquisition thread invokes it queued by name.
    Q_INVOKABLE void RebuildRings(double r, double w);

    void Build(bool fullView);
    void SetupPlots();
    void SelectSource(Source source);
    void FillDataTable();
    void StartWorker();
    void StopWorker();
    // Acquisition thread.
    void AcquisitionLoop();
    bool ReadBatch(Sensor& sensor, int source, std::vector<SignalSample>& batch);
    void DrawToleranceBands(int source, double r, double w, double a, double b);

    Ui::AnalogTab* ui;
    CurveData* sinData = nullptr;
    CurveData* cosData = nullptr;
    CurveData* refData = nullptr;
    CurveData* magData = nullptr;
    CurveData* xyData = nullptr;
    std::thread workerThread;
    std::atomic<bool> stopRequested{false};
    std::atomic<int> DataSource{SinCos};
    std::atomic<bool> riArmed{false};
    std::atomic<bool> paused{false};
    // The pause that follows a reference mark.
    QTimer* m_pauseTimer = nullptr;
};

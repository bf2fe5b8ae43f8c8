#pragma once

#include "Notifytab.h"

#include <QString>

#include <atomic>
#include <thread>

class CurveData;
class QGraphicsScene;
class Sensor;

namespace Ui {
class DVXRiTab;
}

// "Ri Counter": while the tab is current a worker reads sine, cosine and
// reference samples, counts pitches and reports the count at every reference
// mark with the difference to the previous one; the GUI thread lists them and
// plots the difference per mark. Two buttons restart the count, at once or at
// the next reference mark.
class DVXRiTab : public Notifytab {
    Q_OBJECT

public:
    explicit DVXRiTab(QWidget* parent = nullptr);
    ~DVXRiTab() override;

    // Starts the worker and the graph's refresh.
    void Activate() override;
    // Stops and joins the worker, then empties the view.
    void Deactivate() override;

    bool IsCounting() const { return m_worker.joinable(); }

signals:
    void UpdatePitchCounterLineEdit(QString text);

public slots:
    // GUI thread, queued by the worker at every reference mark.
    void UpdateView(int count, int difference);

private slots:
    void on_clearAtRiButton_clicked();
    void on_clearButton_clicked();

private:
    void CountingLoop();
    void StopWorker();
    void ResetView();
    // Drops the worker's news that has not been delivered yet.
    void DropPendingNews();
    void ApplyAxes();

    Ui::DVXRiTab* ui;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_clearAtRi{false};
    std::atomic<bool> m_clearNow{false};
    CurveData* m_curve = nullptr;  // owned by the graph
    QGraphicsScene* m_scene = nullptr;
    double m_yUpper = 10.0;
    double m_yLower = 0.0;
    double m_xUpper = 10.0;
    double m_xLower = 0.0;
    bool m_firstPoint = true;
};

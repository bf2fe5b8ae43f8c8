#pragma once

#include "Notifytab.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class CurveData;
class QGraphicsScene;
class QTimer;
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
    // GUI thread: one reference mark into the table and the graph.
    void UpdateView(int count, int difference);

private slots:
    // GUI thread, on a timer while the tab is current: takes every mark the
    // worker has found since, so a fast run of marks (or a device answering
    // garbage) cannot keep the event loop from answering.
    void TakeMarks();
    void on_clearAtRiButton_clicked();
    void on_clearButton_clicked();

private:
    void CountingLoop();
    void StopWorker();
    void ResetView();
    // Drops the worker's news that has not been delivered yet.
    void DropPendingNews();
    void ApplyAxes();
    // Appends (count, difference) rows to the table and the curve, then
    // scrolls and rescales once.
    void AddRows(const std::vector<std::pair<int, int>>& marks);
    // Worker: leaves one mark for the GUI thread to take.
    void PostMark(int count, int difference);

    Ui::DVXRiTab* ui;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_clearAtRi{false};
    std::atomic<bool> m_clearNow{false};
    CurveData* m_curve = nullptr;  // owned by the graph
    QGraphicsScene* m_scene = nullptr;
    QTimer* m_marksTimer = nullptr;
    double m_yUpper = 10.0;
    double m_yLower = 0.0;
    double m_xUpper = 10.0;
    double m_xLower = 0.0;
    bool m_firstPoint = true;
    std::mutex m_marksMutex;
    std::vector<std::pair<int, int>> m_marks; // (count, difference) not yet shown
};

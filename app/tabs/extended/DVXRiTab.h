#pragma once

#include "Notifytab.h"
#include "RiCounter.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class CurveData;
class QGraphicsScene;
class QTimer;
class QwtPlotZoneItem;
class Sensor;

namespace Ui {
class DVXRiTab;
}

// "Ri Counter": while the tab is current a worker reads sine, cosine and
// reference samples, counts pitches and reports the count at every reference
// mark with the difference to the previous one; the GUI thread lists them and
// plots the difference per mark. Two buttons restart the count, at once or at
// the next reference mark. A mark whose difference could not be counted
// (the scale moved too fast for the sample rate) is shown as not valid, and
// while that happens the tab says so.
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
    // garbage) cannot keep the event loop from answering; shows or hides the
    // too-fast warning.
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
    // Appends rows to the table and valid differences to the curve (a mark
    // that is not valid shades its span on the graph), then scrolls and
    // rescales once.
    void AddRows(const std::vector<RiCounter::Mark>& marks);
    void ShadeNotValid(double x);
    void ClearShades();
    // The too-fast warning: on while crossings without a direction come,
    // off once none came for a while or after a restart.
    void UpdateTooFast();
    void HideTooFast();
    // Worker: leaves one mark for the GUI thread to take.
    void PostMark(const RiCounter::Mark& mark);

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
    std::vector<RiCounter::Mark> m_marks; // not yet shown
    std::vector<QwtPlotZoneItem*> m_shades; // attached to the graph, which deletes them with itself
    // Crossings without a direction, added up by the worker; the GUI thread
    // compares with the number it last saw.
    std::atomic<long> m_crossingsWithoutDirection{0};
    long m_seenCrossingsWithoutDirection = 0;
    QElapsedTimer m_sinceTooFast;
};

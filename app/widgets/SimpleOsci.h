#pragma once

#include "WidgetsExport.h"

#include <QPen>
#include <QString>

#include <qwt_interval.h>
#include <qwt_plot.h>

#include <mutex>
#include <vector>

class CurveData;
class QwtPlotCurve;
class QwtPlotGrid;
class QwtPlotItem;
class QwtPlotZoomer;

// The oscilloscope's plot: curves, locks, refresh timer, time-axis paging and
// the purge of old samples. Used inside OsciWidget only.
//
// The recursive mutex guards the curve list, the time view, the pause flag and
// the attaching and detaching of plot items; replot and canvas drawing hold it
// and every curve store's read lock (in curve order) while they run.
class VANTORA_WIDGETS_EXPORT SimpleOsci : public QwtPlot {
    Q_OBJECT

public:
    explicit SimpleOsci(QWidget* parent = nullptr);
    ~SimpleOsci() override;

    QwtPlotCurve* AddCurve(const QString& title, const QPen& pen);
    void RemoveCurve(QwtPlotCurve* curve);
    void SetScaleType(int scaleType);
    int GetScaleType();
    void SetTimeWindow(double seconds);
    double GetTimeWindow() const;
    void Pause();
    void Resume();
    void ResetZoom();
    // Any thread.
    void AttachItem(QwtPlotItem* item);
    void DetachItem(QwtPlotItem* item);
    void Start();
    void Stop();
    bool IsRunning() const;
    double GetLatestX() const;
    QwtPlotZoomer* GetZoomer() const;
    // The axis as last set, also before the next replot has applied it.
    QwtInterval GetAxisInterval(int axis);
    // Outermost lock of the plot's items and curves (recursive).
    std::recursive_mutex& Mutex();

    void replot() override;

protected:
    void timerEvent(QTimerEvent* event) override;
    void drawCanvas(QPainter* painter) override;

private:
    void UpdateTimeAxis();
    // Under the mutex and the read locks.
    QwtInterval CurrentInterval(int axis);
    void LockCurves();
    void UnlockCurves();

    QwtPlotZoomer* m_zoomer = nullptr;
    QwtPlotGrid* m_grid = nullptr;
    std::recursive_mutex m_mutex;
    std::vector<CurveData*> m_curves;
    int m_scaleType = 1;
    bool m_paused = false;
    int m_timerId = -1;
    int m_tickCount = 0;
    double m_latestX = 0.0;
    double m_timeWindow = 12.0;
};

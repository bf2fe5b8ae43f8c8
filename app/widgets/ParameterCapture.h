#pragma once

#include "WidgetsExport.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FlowLayout;
class OsciWidget;
class QFrame;
class QwtPlotCurve;
class Sensor;
class Valuedit;

namespace Ui {
class ParameterCapture;
}

// Watches up to eleven ASIC register parameters: each watch shows the latest
// value in a value field and draws it over time as a percentage of its full
// register range. Update runs on the acquisition thread; everything else on
// the GUI thread.
class VANTORA_WIDGETS_EXPORT ParameterCapture : public QWidget {
    Q_OBJECT

public:
    explicit ParameterCapture(QWidget* parent = nullptr);
    ~ParameterCapture() override;

    // Live mode: watches are picked from a selector and removed with a button.
    void SetupSelectable(int periodMs);
    // Recording and replay: the given watches, no remove buttons.
    void SetupFixed(const std::vector<std::string>& names, int periodMs);
    OsciWidget* GetOsciWidget() const;
    // Acquisition thread: one sampling step. Each watch is read once per
    // period times the number of watches; calls in between extend the curves
    // with their last values.
    void Update(std::shared_ptr<Sensor> sensor, double time);

    // Names of the current watches, in name order.
    std::vector<QString> GetWatchNames();

signals:
    void ScaleDivisionChanged(double value);

public slots:
    void SwitchToLatest();
    void SwitchToOverTime();
    void Pause();
    void Resume();
    void TimeframeChanged(double newTimeFrame);
    void ResetData();

private slots:
    void PassThroughScaleDivisionChanged(double value);
    void RemoveParameter();
    void ParamSelected();
    // Drops the points of every watch curve that are older than the plot's
    // time window before its newest one, whether the plot refreshes or not.
    void DropStaleValues();

private:
    struct Watch {
        QwtPlotCurve* curve = nullptr;
        uint32_t maxValue = 0;
        Valuedit* field = nullptr;
    };
    struct Colour {
        bool free;
        QColor colour;
    };

    QFrame* AddParameter(const QString& name);
    QWidget* CreateSelector();
    static int64_t Now();

    Ui::ParameterCapture* m_ui;
    OsciWidget* m_osci = nullptr;
    FlowLayout* m_flow = nullptr;
    bool m_fixed = false;
    int m_periodMs = 0;
    int64_t m_lastSample = 0;
    std::atomic<bool> m_paused{false};
    std::recursive_mutex m_mutex;
    std::map<QString, Watch> m_watches;
    std::vector<Colour> m_colours;
};

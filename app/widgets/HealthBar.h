#pragma once

#include "WidgetsExport.h"

#include <QPen>
#include <QWidget>

#include <atomic>
#include <mutex>
#include <vector>

class QTimer;

// Horizontal gauge: coloured zones, the current value and the lowest and
// highest value seen, each as a black tick. Repaints itself every 16 ms.
//
// Every setter may be called from any thread and none of them repaints. The
// value, the has-value flag and the extremes are atomics; the zones and the
// range lie under the zone lock.
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4251) // private std members are never used from outside
#endif

class VANTORA_WIDGETS_EXPORT HealthBar : public QWidget {
    Q_OBJECT

public:
    explicit HealthBar(QWidget* parent = nullptr);
    ~HealthBar() override;

    // The pen's brush fills the zone; later zones paint over earlier ones.
    void AddZone(double start, double end, QPen pen);
    // Also resets the extremes so that the next value sets both.
    void SetRange(double lower, double upper);
    void SetValue(double value);
    double GetMin() const;
    double GetMax() const;
    // Both extremes become the current value.
    void ResetMinMax();
    void SetShowSigns(bool show);
    void SetShowCenterLine(bool show);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Zone {
        QPen pen;
        double end;
        double start;
    };

    // Lowers the minimum and raises the maximum to include value.
    void TakeExtremes(double value);

    mutable std::mutex m_zoneLock;
    std::vector<Zone> m_zones;
    std::atomic<bool> m_hasValue{false};
    std::atomic<bool> m_showCenterLine{true};
    std::atomic<bool> m_showSigns{true};
    double m_upper = 100.0; // under m_zoneLock
    double m_lower = 0.0;   // under m_zoneLock
    std::atomic<double> m_minSeen{100.0};
    std::atomic<double> m_maxSeen{0.0};
    std::atomic<double> m_value{50.0};
    QTimer* m_timer;
};

#if defined(_MSC_VER)
#pragma warning(pop)
#endif

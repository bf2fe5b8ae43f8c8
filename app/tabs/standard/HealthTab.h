#pragma once

#include "Notifytab.h"
#include "StopSignal.h"
#include "SystemTypeConfig.h"

#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class HealthBar;
class QGraphicsPixmapItem;
class QGraphicsScene;
class Sensor;

namespace Ui {
class HealthTab;
}

// The six health values of the head's signal ASIC as gauges, each with its
// current, lowest and highest value, and one OK or warning sign, while the
// installer adjusts the head. While the tab is current a worker reads the
// values every 100 ms; the GUI thread shows each poll as it arrives.
class HealthTab : public Notifytab {
    Q_OBJECT

public:
    explicit HealthTab(bool showFunctionalReserve, QWidget* parent = nullptr);
    ~HealthTab() override;

    void Activate() override;
    void Deactivate() override;

    static constexpr int PollPeriodMs = 100;

private slots:
    void SetSignToWarning();
    void SetSignToOk();
    // Shows the latest poll the worker handed over.
    void AcquireData();
    void on_MinMaxReset_clicked();

private:
    // One poll: the values of the polled gauges in their order, the
    // functional reserve, and the sensor's thresholds at that moment.
    struct Readings {
        std::vector<float> values;
        float functionalReserve = 0;
        SystemTypeConfig configuration;
    };

    void SetSymmetricZones(float red, float yellow, HealthBar* gauge);
    void SetZones(const SystemTypeConfig& configuration);
    void StartWorker(std::shared_ptr<Sensor> sensor);
    void StopWorker();
    // Worker thread: polls until told to stop.
    void Poll(std::shared_ptr<Sensor> sensor, std::vector<QString> keys);
    bool ReadOnce(Sensor& sensor, const std::vector<QString>& keys, Readings& readings);
    // Waits a little; false when the worker is told to stop meanwhile.
    bool Pause(std::chrono::microseconds time);
    void SetField(const QString& name, const QString& text);

    Ui::HealthTab* ui;
    QGraphicsScene* m_scene;
    QGraphicsPixmapItem* m_sign;
    // The gauges a poll reads by name (creation order, the functional reserve
    // left out) and their parameter names.
    std::vector<HealthBar*> m_gauges;
    std::vector<QString> m_keys;

    std::thread m_worker;
    StopSignal m_stop;
    std::mutex m_mutex;              // guards m_latest and m_posted
    Readings m_latest;
    bool m_posted = false;           // an AcquireData is queued for m_latest
};

#pragma once

#include "Notifytab.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace Ui {
class NIVOTab;
}

class Sensor;
class SignalLight;
class Valuedit;

// "Incremental Interface": positions, alarm and error flags of the
// incremental-interface board, and for experts the internal positions and
// the reference-mark edges with their plot. A worker polls the board's FPGA
// every 16 ms while the tab is current.
class NIVOTab : public Notifytab {
    Q_OBJECT

public:
    // expert 1 shows the expert boxes; otherwise they are hidden (but filled).
    explicit NIVOTab(int expert, QWidget* parent = nullptr);
    ~NIVOTab() override;

    // Reads the scaling parameters and starts the worker when they are valid.
    void Activate() override;
    // Stops and joins the worker.
    void Deactivate() override;

private slots:
    // The worker's body.
    void LoadData();

private:
    bool ConfigureFields(Sensor& sensor);
    void Poll(Sensor& sensor, uint32_t& internalOffset, uint32_t& edge1, uint32_t& edge2);
    static void ShowValue(Valuedit* field, int value);
    static void PostLamp(SignalLight* light, const char* slot);

    Ui::NIVOTab* ui;
    uint32_t lastRiEdge1 = 0;
    uint32_t lastRiEdge2 = 0;
    std::thread worker;
    std::atomic<bool> stopRequested{false};
    uint8_t linearRotaryBit = 0; // 1 linear, 0 rotary; set before the worker starts
};

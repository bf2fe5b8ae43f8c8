#pragma once

#include "Notifytab.h"
#include "StopSignal.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

class Sensor;
class SignalLight;
class Valuedit;

namespace Ui {
class CardoTab;
}

// "Absolute Interface" of the absolute-interface board for the expert: the
// four position registers, the interface and internal alarm words and the
// initialisation chain as lamp rows, the analogue signal switch, three
// values of the incremental path and, per emitter, its enable state, PRC
// code and absolute code.
//
// A worker polls the board every 16 ms while the tab is current; each cycle's
// reads lie between FreezeRegister 3 and 0, so they form one snapshot.
class CardoTab : public Notifytab {
    Q_OBJECT

public:
    explicit CardoTab(QWidget* parent = nullptr);
    ~CardoTab() override;

    void Activate() override;
    void Deactivate() override;

private:
    // Firmware revision, field scaling and emitter code width; false when
    // the worker must not start.
    bool LoadSettings(Sensor& sensor);
    void StopWorker();
    void PollLoop();
    void PollOnce(Sensor& sensor);
    // One status word to the sixteen lamps prefix1 .. prefix16; with invert
    // a set bit shows green.
    void UpdateAlarmLights(Sensor& sensor, const QString& parameter, const QString& prefix, bool invert);
    // Reads a value with the conversion of linearRotaryBit; false when the read failed.
    bool ReadValue(Sensor& sensor, const char* parameter, int* value) const;
    void ShowValue(Sensor& sensor, const char* parameter, Valuedit* field);
    // Notes the lamp's new state (Off, Green, Red) unless the worker asked
    // for it last time.
    void SetLight(SignalLight* light, int state);
    // Hands one cycle's values and lamp changes to the view at once.
    void Publish();

    Ui::CardoTab* ui;
    std::thread worker;
    StopSignal m_stop;
    uint8_t linearRotaryBit = 0;
    uint32_t fwRevision = 0;

    // Every lamp of the form by object name, filled by the constructor and
    // read-only afterwards.
    QHash<QString, SignalLight*> m_lights;
    // The state the worker last asked of each lamp; the worker's own
    // (cleared before it starts).
    QHash<SignalLight*, int> m_requested;
    // The values and lamp changes of the cycle in progress; the worker's own.
    std::vector<std::pair<Valuedit*, int>> m_values;
    std::vector<std::pair<SignalLight*, int>> m_lightChanges;
};

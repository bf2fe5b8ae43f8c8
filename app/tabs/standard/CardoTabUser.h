#pragma once

#include "Notifytab.h"
#include "StopSignal.h"

#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

class BlockingProgress;
class Sensor;
class SignalLight;

namespace Ui {
class cardotab_user;
}

// "Position Display" of the absolute-interface board: the absolute position
// as a number and as 32 bit lamps, the encoder's error state and, on a
// TSXA-L, the current segment and the setting of the segment.
//
// A worker polls the board every 150 ms while the tab is current. Setting
// the segment rewrites the segment table and resets the encoder twice; it
// runs on a thread of its own with the polling stopped, while a modal
// progress dialog keeps the window painting and lets no other work start.
class CardoTabUser : public Notifytab {
    Q_OBJECT

public:
    explicit CardoTabUser(QWidget* parent = nullptr);
    ~CardoTabUser() override;

    void Activate() override;
    void Deactivate() override;

    // The segment table in the board's external EEPROM: 64 entries of four
    // bytes from address 1700 (value low byte, value high byte, data byte,
    // CRC-8 of the three). An index above 63 is refused without any device
    // access; so is a call without an interface.
    static bool ReadSegmentEntry(unsigned index, uint16_t* value, uint8_t* data);
    static bool WriteSegmentEntry(unsigned index, uint16_t value, uint8_t data);
    static bool ClearSegmentEntry(unsigned index);

private slots:
    void on_pushButton_setSegment_clicked();

private:
    struct SegmentRun {
        bool succeeded = false;
    };

    void StartPolling();
    void PollLoop();
    void PollOnce(Sensor& sensor);
    void StopPolling();
    // The first activation's reads; LoadScaling sets the segment size and
    // the scaling of the position field from the firmware's words.
    void LoadDeviceSettings();
    void LoadScaling(Sensor& sensor);
    bool SegmentSizeKnown() const;
    // Steps of the segment setting after the worker has stopped; progress
    // gets the number of steps done so far.
    static void RunSetSegment(uint16_t k, uint32_t size, SegmentRun* run, const std::function<void(int)>& progress);
    // Joins a segment setting that ran; with report, tells a failure and
    // polls again.
    void FinishSetSegment(bool report);

    Ui::cardotab_user* ui;
    std::thread worker;
    StopSignal m_stop;
    bool segmentFeature = false;
    uint32_t segmentSize = 1;
    int32_t segmentCount = 0;

    std::array<SignalLight*, 32> m_bitLights{};
    SignalLight* m_errorLight = nullptr;
    bool m_active = false;

    std::thread m_segmentThread;
    std::unique_ptr<SegmentRun> m_segmentRun;
    unsigned m_segmentRunId = 0;
    QPointer<BlockingProgress> m_progress;
};

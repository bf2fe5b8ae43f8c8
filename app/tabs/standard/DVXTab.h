#pragma once

#include "Notifytab.h"
#include "StopSignal.h"

#include <QString>
#include <QTimer>

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

class CurveData;
class QGraphicsPixmapItem;
class Sensor;

namespace Ui {
class dvxtab;
}

// "DVX System": operating mode of a dual-head system, the head offset kept
// in its external EEPROM, and the position error between the two heads that
// the system corrects, over one flange turn. While the tab is current a worker
// takes twenty error samples and then one status reading, one every 20 ms,
// and hands the results to the GUI thread.
class DVXTab : public Notifytab {
    Q_OBJECT

public:
    explicit DVXTab(QWidget* parent = nullptr);
    ~DVXTab() override;
    DVXTab(const DVXTab&) = delete;
    DVXTab& operator=(const DVXTab&) = delete;

    void Activate() override;
    void Deactivate() override;

    // Grating period in micrometres named by a label text: the first of
    // "500", "1000" and "3000" that it contains; 0 when none.
    static int GratingPeriodFromText(const QString& text);

    // One error sample: flange angle in degrees and error in micrometres.
    struct ErrorPoint {
        bool taken = false;
        double x = 0;
        double y = 0;
    };
    // Reads one sample inside a FreezeRegister bracket (any thread; no widgets).
    static ErrorPoint AcquireErrorSample(Sensor& sensor, uint64_t countsPerTurn, int gratingPeriod);

    // What one status reading found.
    struct Status {
        bool connected = false;
        bool read = false;        // every FPGA status parameter was read
        bool error = false;       // ERROR still set after the acknowledgement
        bool riValid = false;
        bool syncEnabled = false;
        unsigned inputConfig = 0; // low 16 bits of INCFG
        bool offsetRead = false;  // STREF read from the external EEPROM
        unsigned offset = 0;      // low 16 bits of STREF
    };
    // The FPGA part of a status reading, in its fixed order; an ERROR that is
    // set is acknowledged once and asked again (any thread; no widgets).
    static Status ReadStatus(Sensor& sensor);

private slots:
    void DisableStorageOpLight();
    void on_DeleteButton_clicked();
    void on_SaveButton_clicked();
    void on_ResetGraphButton_clicked();
    // Appends a sample to the curve (newest 20000 to 22000 kept) and widens the error axis.
    void AddErrorPoint(double x, double y);
    // Shows what the worker handed over since the last call.
    void TakeResults();

private:
    // Stops the worker for one-off device work on the GUI thread and starts
    // it again afterwards if it ran.
    class PauseAcquisition;

    void StartAcquisition();
    void StopAcquisition();
    void AcquisitionLoop(uint64_t run);
    // One tick: a sample, or every 21st tick the status (acquisition thread).
    void AcquireData(uint64_t run);
    void TakeErrorSample();
    // Reads the status and updates the sampling state; the lamps follow from ShowStatus.
    Status RefreshStatus();
    void ShowStatus(const Status& status);
    // A worker result for the GUI thread: a point, or a status of the given run.
    struct Result {
        bool isPoint = false;
        ErrorPoint point;
        uint64_t run = 0;
        Status status;
    };
    void PostResult(const Result& result);
    void ResetOffsetControls();
    void SaveOffset();
    void DeleteOffset();
    void ShowOffsetError(const QString& text);
    void ClearOffsetError();

    Ui::dvxtab* ui;
    bool graphEnabled = true;
    uint64_t countsPerTurn = 0;
    int gratingPeriod = 0;
    CurveData* errorCurve = nullptr;
    double yMin = -30;
    double yMax = 30;
    // Owned by the acquisition: the worker while it runs, else the GUI thread.
    bool dualModeActive = false;
    bool errorActive = false;
    uint32_t tickCount = 100000;
    QTimer storageTimer;
    bool storageOpActive = false;
    unsigned fwRevision = 0;
    QGraphicsPixmapItem* infoItem = nullptr;

    std::thread worker;
    StopSignal m_stop;
    uint64_t runId = 0;         // GUI thread: the worker run whose status results count
    std::mutex resultsMutex;
    std::vector<Result> results; // under resultsMutex
};

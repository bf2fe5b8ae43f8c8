#pragma once

#include "Notifytab.h"

#include <QDate>
#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CurveData;
class DataInterface;
class QProgressBar;
class BlockingProgress;
class Sensor;

namespace Ui {
class CalibTab;
}

// Calibrates the signal compensation of the head's ASIC. While the user
// moves the scale, a worker reads sine/cosine samples, plots them and follows
// the peaks of each channel; once amplitude and offset of both channels have
// stayed within tolerance for more than 40 evaluations it captures the
// compensation registers. Write stores them with today's date in the ASIC
// EEPROM, Reset erases the date and writes the default set of the chosen
// hardware revision, Save writes every EEPROM parameter to an enciphered
// "*.prm" file. Write, Reset and Save run on a thread of their own behind a
// modal progress dialog, so the window keeps painting.
class CalibTab : public Notifytab {
    Q_OBJECT

public:
    using ParameterValues = std::map<QString, uint16_t>;

    // The date as the head stores it (year less 2000).
    struct CalibDate {
        bool ok = false;  // all four fields read
        unsigned flag = 0, day = 0, month = 0, year = 0;
        // A stored date: the flag is 1 and the fields make a real date.
        bool IsSet() const;
    };

    // Why the last CalibError came.
    enum Failure {
        NoFailure,
        ConnectionLost,
        CaptureFailed,
        ValuesNotStored,
        DateNotStored,
        DateNotErased,
        DefaultsNotStored,
        ResetFailed,
        LabelUnreadable,
        ParametersUnreadable,
        FileNotWritten
    };

    static const QString StartText;  // "Start Calibration"
    static const QString StopText;   // "Stop Calibration"
    // Registers captured at the end of a run, in capture order.
    static const std::vector<QString>& CapturedRegisters();
    // Default sets written by Reset.
    static ParameterValues RevisionADefaults();
    static ParameterValues RevisionCDefaults();

    explicit CalibTab(QWidget* parent = nullptr);
    ~CalibTab() override;

    void Activate() override;
    void Deactivate() override;

    // Today's date for the calibration date and the parameter file.
    void SetDateSource(std::function<QDate()> today);
    ParameterValues CapturedValues() const;
    Failure LastFailure() const { return static_cast<Failure>(m_failure.load()); }

    // Peak tracking of one channel. The window reaches back from the newest
    // value until the signal has travelled more than 0.2 (steps of 0.02 or
    // less ignored); -1 when the history never travels that far.
    static int FindWindowStart(const std::vector<double>& history);
    // The window's maximum and minimum when they stand out from both its
    // ends by more than 0.02, else 0 (an accepted 0 is given as 1e-11);
    // without a window both keep their values.
    static void FindExtremes(const std::vector<double>& history, double& minimum, double& maximum);
    // Appends the values (the oldest 5000 dropped first once the history
    // holds more than 30000) and finds the extremes after each; true when
    // either is non-zero.
    static bool TrackExtremes(std::vector<double>& history, const std::vector<double>& values, double& minimum,
                              double& maximum);
    // Amplitude (peak to peak) and offset within tolerance.
    static bool IsHit(double amplitude, double offset);

    // Device steps, each stopping at the first failure.
    static CalibDate ReadCalibDate(Sensor& sensor);
    static bool WriteCalibDate(Sensor& sensor, const QDate& date);
    static bool EraseCalibDate(Sensor& sensor);
    static bool WriteParameterMap(Sensor& sensor, const ParameterValues& values);
    // Reads every value back: a write that the EEPROM silently ignored shows here.
    static bool VerifyParameterMap(Sensor& sensor, const ParameterValues& values);

    // The parameter file: its text, and the text enciphered into path by
    // way of a temporary file, so a failure leaves any older file whole.
    static QString ParameterText(const QDate& date, const QString& serial, const std::map<QString, unsigned>& values);
    static bool WriteParameterFile(const QString& path, const QString& text, QString* error);

signals:
    void CalibRunning();
    void CalibDone();
    void CalibStopped();
    void CalibError();

private slots:
    void on_StartCalibButton_clicked();
    void on_WriteCalibButton_clicked();
    void on_ResetCalibButton_clicked();
    void on_SaveToFileButton_clicked();
    void ReactRunning();
    void ReactDone();
    void ReactStopped();
    void ReactError();
    void DrawTarget();
    void FinishJob(unsigned id);

private:
    // One channel's peaks as the worker follows them.
    struct Channel {
        std::vector<double> history;
        double maximum = 0, minimum = 0;      // accepted peaks, 0 = none yet
        double amplitude = 0, offset = 0;     // of the last evaluation
        double foundMinimum = 0, foundMaximum = 0;
    };

    // What a job found out, handed to its end on the GUI thread.
    struct JobReport {
        Failure failure = NoFailure;
        bool dateRead = false;
        CalibDate date;
        QString serial;
        std::map<QString, unsigned> values;
    };
    using Progress = std::function<void(int)>;
    using Job = std::function<void(JobReport&, const Progress&)>;
    using JobEnd = std::function<void(const JobReport&, bool interactive)>;

    enum class Outcome { Stopped, Done, Error };

    void CalibrationLoop();
    Outcome Calibrate();
    // -1 a miss, 1 a hit, 0 nothing new to judge.
    static int Evaluate(Channel& channel, const std::vector<double>& values);
    bool CaptureRegisters(Sensor& sensor);
    void StopWorker();
    bool Running() const;
    bool Busy() const;

    void ShowCalibDate();
    void ShowDate(const CalibDate& date);
    void Fail(Failure failure, const QString& detail = QString());
    // The label's serial number, empty when it cannot be read.
    static QString ReadSerialNumber();
    void SetButtons(bool write, bool resetAndSave, const QString& startText);
    void SetStatus(const QString& text);
    QDate Today() const;

    void StartJob(const QString& title, const QString& text, int steps, Job job, JobEnd end);

    Ui::CalibTab* ui;
    CurveData* m_curve = nullptr;
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_workerEnded{true};
    std::atomic<int> m_failure{NoFailure};
    QString m_failureDetail;  // GUI thread: shown with the next failure

    Channel m_sine, m_cosine;
    mutable std::mutex m_capturedMutex;
    ParameterValues m_captured;
    ParameterValues m_revisionA, m_revisionC;
    std::function<QDate()> m_today;
    QString m_serial;  // from the label at the first activation, for the file name

    std::thread m_job;
    unsigned m_jobId = 0;
    JobEnd m_jobEnd;
    std::unique_ptr<JobReport> m_jobReport;
    QPointer<BlockingProgress> m_progress;
};

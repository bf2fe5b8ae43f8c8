#pragma once

#include "Notifytab.h"
#include "StopSignal.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QCheckBox;
class QProgressBar;
class QProgressDialog;
class QRadioButton;
class QWidget;
class Spibridge;

namespace Ui {
class ManualTab;
}

// Direct access to the USB-to-SPI bridge: raw chip select and GPIO levels of
// the interface board, and 16-bit register runs on the current chip select.
// Every result goes to the debug log and to the message line of the tab.
// Writes, and reads of more than WorkerReadWords words, run on a worker of
// the tab behind a progress dialog, so the window keeps answering.
class ManualTab : public Notifytab {
    Q_OBJECT

public:
    explicit ManualTab(QWidget* parent = nullptr);
    ~ManualTab() override;

    void Activate() override;
    // Stops a write or a read that is still running (what was done stays).
    void Deactivate() override;

    // Decimal, else hexadecimal (leading "0x" allowed), else binary;
    // 0xFFFFFFFF when none of them fits.
    static unsigned ParseNumber(const QString& text);

    // Longer runs are read on the worker: a word takes two bridge calls,
    // about 2 ms, so 64 words keep the window busy for about 140 ms.
    static constexpr unsigned WorkerReadWords = 64;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // A write or a read is running on the worker.
    bool IsBusy() const { return m_worker.joinable(); }
    bool IsWriting() const { return IsBusy() && m_job == Job::Write; }
    bool IsReading() const { return IsBusy() && m_job == Job::Read; }

private slots:
    void on_BytesValue_editingFinished();
    void on_ReadDataButton_clicked();
    void on_WriteDataButton_clicked();
    void on_ChipSelectButton_clicked();
    void on_ChipGetButton_clicked();

    // Queued from the worker.
    void JobProgress(int generation, int done);
    void JobDone(int generation);

private:
    struct Channel {
        QRadioButton* button;
        uint8_t channel;
    };
    struct Pin {
        QCheckBox* box;
        uint8_t pin;
        bool writable;
    };
    enum class Job { None, Read, Write };
    enum class ReadOutcome { Refused, Failed, Complete, Started };

    unsigned ReadByteCount(bool* ok);
    // The bridge of a live connection, or null with the reason shown.
    std::shared_ptr<Spibridge> Bridge(const char* notConnected);
    // Whether the chip select applied on the bridge is one channel of this board.
    bool CheckChipSelect(Spibridge& bridge);
    bool BoardHasChannel(unsigned channel) const;
    // Reads the run the fields name into the table, a long run on the worker.
    ReadOutcome ReadData();
    // Reads words registers from address one after the other, the frames of
    // one run read, until a call fails or stop is raised; the words read stay,
    // zeros follow a failure once transfers began. The failed call's status, else 0.
    static int ReadRun(Spibridge& bridge, unsigned address, unsigned words, std::vector<uint16_t>& values,
                       const StopSignal* stop, const std::function<void(unsigned)>& progress);
    // Puts a read into the table and reports it; true when all words were read.
    bool ShowRead(unsigned address, unsigned words, const std::vector<uint16_t>& values, int status);
    // The workers.
    void ReadWords(int generation, std::shared_ptr<Spibridge> bridge, unsigned address, unsigned words);
    void WriteBytes(int generation, std::shared_ptr<Spibridge> bridge, uint8_t start, std::vector<uint8_t> bytes);
    // The progress dialog of a job; it shows after showAfterMs (0: at once).
    void StartJob(Job job, const QString& text, int steps, int showAfterMs);
    // After the worker has ended: reports, and goOn lets a write read its run back.
    void FinishJob(bool goOn);
    void FinishRead();
    void FinishWrite(bool readBack);
    void WriteComplete(const QString& readError);
    void UpdateButtons(bool busy = false);
    // Logs the text and shows it as an error.
    void Fail(const QString& text);
    void Report(const QString& text, bool error);

    Ui::ManualTab* ui;
    int m_platineType = 0;
    bool m_noBridge = false;          // built on a recorder or a playback
    std::vector<Channel> m_channels;  // radio buttons of the shown page
    std::vector<Pin> m_pins;          // GPIO boxes of the shown page, ascending pins

    // The worker and what it hands back (read by the GUI thread after the join).
    std::thread m_worker;
    StopSignal m_stop;
    Job m_job = Job::None;
    int m_generation = 0;             // numbers the jobs: late news of a stopped one is dropped
    std::atomic<int> m_written{0};
    std::atomic<bool> m_writeFailed{false};
    int m_writeCount = 0;
    uint8_t m_writeStart = 0;
    unsigned m_readAddress = 0;
    unsigned m_readWords = 0;
    std::vector<uint16_t> m_readValues;
    int m_readStatus = 0;
    bool m_readBackOfWrite = false;   // the running read ends a write
    QPointer<QProgressDialog> m_progress;
    QPointer<QProgressBar> m_bar;
};

#pragma once

#include "Notifytab.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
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
class ManualTab : public Notifytab {
    Q_OBJECT

public:
    explicit ManualTab(QWidget* parent = nullptr);
    ~ManualTab() override;

    void Activate() override;
    // Stops a write that is still running (the bytes written so far stay).
    void Deactivate() override;

    // Decimal, else hexadecimal (leading "0x" allowed), else binary;
    // 0xFFFFFFFF when none of them fits.
    static unsigned ParseNumber(const QString& text);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // A write is running on the worker.
    bool IsWriting() const { return m_writer.joinable(); }

private slots:
    void on_BytesValue_editingFinished();
    void on_ReadDataButton_clicked();
    void on_WriteDataButton_clicked();
    void on_ChipSelectButton_clicked();
    void on_ChipGetButton_clicked();

    // Queued from the write worker.
    void WriteProgress(int generation, int written);
    void WriteDone(int generation);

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

    unsigned ReadByteCount(bool* ok);
    // The bridge of a live connection, or null with the reason shown.
    std::shared_ptr<Spibridge> Bridge(const char* notConnected);
    // Whether the chip select applied on the bridge is one channel of this board.
    bool CheckChipSelect(Spibridge& bridge);
    bool BoardHasChannel(unsigned channel) const;
    // Reads the run the fields name into the table; false when it refused or failed.
    bool ReadData();
    // The worker: one byte after the other, 10 ms apart, until done, failed or stopped.
    void WriteBytes(int generation, std::shared_ptr<Spibridge> bridge, uint8_t start, std::vector<uint8_t> bytes);
    // After the worker has ended: reports and, when asked, reads the fields' run back.
    void FinishWrite(bool readBack);
    void UpdateButtons(bool writing = false);
    // Logs the text and shows it as an error.
    void Fail(const QString& text);
    void Report(const QString& text, bool error);

    Ui::ManualTab* ui;
    int m_platineType = 0;
    bool m_noBridge = false;          // built on a recorder or a playback
    std::vector<Channel> m_channels;  // radio buttons of the shown page
    std::vector<Pin> m_pins;          // GPIO boxes of the shown page, ascending pins

    // The write worker and what it hands back.
    std::thread m_writer;
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stop = false;
    std::atomic<int> m_written{0};
    std::atomic<bool> m_writeFailed{false};
    int m_generation = 0;             // numbers the writes: late news of a stopped one is dropped
    int m_writeCount = 0;
    uint8_t m_writeStart = 0;
    QPointer<QProgressDialog> m_progress;
    QPointer<QProgressBar> m_bar;
};

/*
 * Reads and writes device registers by hand, and sets or shows the bridge's chip select and GPIO
 * pins. Writes and long reads run on one worker thread; StartJob prepares the job and its progress
 * dialog, and the worker reports back with queued calls to JobProgress and JobDone. A joinable
 * m_worker marks a job as running and keeps the buttons' slots from starting another. JobDone or
 * Deactivate joins the thread and then calls FinishJob, which reports the result and, after a
 * complete write, may start the read-back. The generation number sorts out calls queued by an
 * earlier job.
 */
#include "ManualTab.h"

#include "ui_ManualTab.h"

#include "BusyCursor.h"
#include "Colors.h"
#include "DataInterface.h"
#include "DeviceManager.h"
#include "Sensor.h"
#include "Spibridge.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QEvent>
#include <QHeaderView>
#include <QProgressBar>
#include <QProgressDialog>
#include <QRadioButton>
#include <QTableWidgetItem>
#include <QTimer>

#include <chrono>
#include <map>
#include <utility>

namespace {

// ParseNumber's answer for text that is no number; it lies above every register address and 16-bit
// value.
constexpr unsigned Invalid = 0xFFFFFFFFu;
// Registers have 8-bit addresses: a run never passes 0xff.
constexpr unsigned LastAddress = 0xFF;
// 256 registers, which is 512 in the byte field, as each register read counts as two bytes.
constexpr unsigned MaxWords = LastAddress + 1;
// Waited after each byte written, so 256 rows take at least 2.56 s in pauses alone.
constexpr int BytePauseMs = 10;
// A write still running after this long shows its progress dialog.
constexpr int ProgressDelayMs = 500;

const char* const NoBridgeText =
    "Manual access needs a live bridge connection; a recording or a replay has none.";

// ParseNumber must be able to read this form back, as a write takes its address and values from
// table cells that ShowRead filled with it.
QString Hex(unsigned value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

void Log(const QString& text)
{
    qDebug().noquote() << text;
}

// The one channel a chip-select mask names, or -1.
int SingleChannel(uint16_t mask)
{
    // Mask 4 is channel 2. Mask 0 (none active) and mask 6 (channels 1 and 2 together) both give
    // -1.
    switch (mask) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    default: return -1;
    }
}

} // namespace

ManualTab::ManualTab(QWidget* parent) : Notifytab(parent), ui(new Ui::ManualTab)
{
    ui->setupUi(this);
    ui->DataTable->setColumnCount(2);
    ui->DataTable->setHorizontalHeaderLabels({QStringLiteral("Address"), QStringLiteral("Value")});
    ui->DataTable->verticalHeader()->hide();
    ui->DataTable->horizontalHeader()->setStretchLastSection(true);
    ui->CSNivo->hide();
    ui->CSInc->hide();
    ui->CSCardo->hide();
    // The flash-access line is an input of the bridge: it shows what was read.
    for (QCheckBox* box : {ui->NIVO_FPGA_FLASH_ACC_N, ui->ABS_FPGA_FLASH_ACC_N}) {
        box->setFocusPolicy(Qt::NoFocus);
        box->installEventFilter(this);
    }

    std::shared_ptr<DataInterface> device;
    try {
        // Both look-ups share one try block: if the first throws, the board type keeps its initial
        // value and device stays null.
        m_platineType = DeviceManager::Instance()->GetSensor()->GetPlatineType();
        device = DeviceManager::Instance()->GetInterface();
    } catch (const char*) {
    }

    // The board decides which page shows and fills the two lists that the chip-select slots work
    // from. A channel entry ties a button to its number; a pin entry ties a box to its pin and
    // says whether the pin may be written. For an unlisted board both lists stay empty, and those
    // slots return at once.
    switch (m_platineType) {
    case NivoPlatine:
        ui->CSNivo->show();
        m_channels = {{ui->NIVO_SPI_CS_FLASH, 1}, {ui->NIVO_SPI_CS_ADC, 0}, {ui->NIVO_SPI_CS_FPGA, 2}};
        m_pins = {{ui->NIVO_FPGA_J5_CS_MUX, 3, true},   {ui->NIVO_FPGA_FLASH_ACC_N, 4, false},
                  {ui->NIVO_FPGA_PROG_B, 5, true},      {ui->NIVO_AK_ENA, 6, true},
                  {ui->NIVO_EXT_ASIC_RESET, 7, true},   {ui->NIVO_STU_TST, 8, true},
                  {ui->NIVO_OP_CALIB_SEL, 9, true},     {ui->NIVO_SPI_USB_GPIO_10, 10, true}};
        break;
    case CardoPlatine:
        ui->CSCardo->show();
        m_channels = {{ui->ABS_SPI_CS_FLASH, 1}, {ui->ABS_SPI_CS_FPGA, 2}};
        m_pins = {{ui->ABS_FPGA_CS_MUX0, 3, true},    {ui->ABS_FPGA_FLASH_ACC_N, 4, false},
                  {ui->ABS_FPGA_PROG_B, 5, true},     {ui->ABS_FPGA_CS_MUX1, 6, true},
                  {ui->ABS_EXT_ASIC_RESET, 7, true},  {ui->ABS_SPI_USB_GPIO_8, 8, true},
                  {ui->ABS_SPI_USB_GPIO_10, 10, true}};
        break;
    case IncPlatine:
        ui->CSInc->show();
        m_channels = {{ui->INC_SPI_CS_ADC, 0}, {ui->INC_SPI_CS_FPGA, 2}};
        m_pins = {{ui->INC_AK_ENA, 6, true}, {ui->INC_EXT_ASIC_RESET, 7, true}, {ui->INC_STU_TST, 8, true}};
        break;
    default:
        break;
    }

    // A recorder or a playback has no bridge behind this tab's operations.
    if (device && !std::dynamic_pointer_cast<Spibridge>(device)) {
        m_noBridge = true;
        Report(QString::fromLatin1(NoBridgeText), true);
    }
    UpdateButtons();
}

ManualTab::~ManualTab()
{
    // The stop request keeps the join short: the worker ends after the transfer under way instead
    // of running the job to its end. No result is reported here.
    m_stop.Request();
    if (m_worker.joinable())
        m_worker.join();
    delete ui;
}

bool ManualTab::eventFilter(QObject* watched, QEvent* event)
{
    // The read-only boxes take no clicks and no keys.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // Swallowing the event keeps the user from toggling the box, while setChecked from
        // on_ChipGetButton_clicked still works because it sends no mouse or key event.
        return true;
    default:
        return Notifytab::eventFilter(watched, event);
    }
}

void ManualTab::Activate()
{
    if (ReloadPending)
        ReloadPending = false;
}

void ManualTab::Deactivate()
{
    if (!m_worker.joinable())
        return;
    // After this join, a JobDone still queued by the worker finds nothing joinable, or a newer
    // generation, and returns without finishing the job twice.
    m_stop.Request();
    m_worker.join();
    // No device work once the tab is left: the bytes written are not read back.
    FinishJob(false);
}

unsigned ManualTab::ParseNumber(const QString& text)
{
    // Decimal is tried first, so "10" is ten; "1f" and "0x10" fail there and are read as
    // hexadecimal, giving 31 and 16.
    bool ok = false;
    unsigned value = text.toUInt(&ok, 10);
    if (ok)
        return value;
    value = text.toUInt(&ok, 16);
    if (ok)
        return value;
    value = text.toUInt(&ok, 2);
    if (ok)
        return value;
    return Invalid;
}

unsigned ManualTab::ReadByteCount(bool* ok)
{
    *ok = false;
    // A count of 0 passes with ok set, which is why success is reported apart from the number;
    // ReadData turns 0 away itself.
    const unsigned bytes = ParseNumber(ui->BytesValue->text());
    if (bytes == Invalid) {
        Fail(QStringLiteral("Byte number invalid!"));
        return 0;
    }
    if (bytes % 2 != 0) {
        Fail(QStringLiteral("Bytes must be a multiple of 2"));
        return 0;
    }
    *ok = true;
    return bytes;
}

std::shared_ptr<Spibridge> ManualTab::Bridge(const char* notConnected)
{
    // Each way out with null has already put its message on the tab, so callers just return. The
    // shared pointer handed out keeps the bridge alive for as long as a worker holds it.
    std::shared_ptr<DataInterface> device;
    try {
        device = DeviceManager::Instance()->GetInterface();
    } catch (const char*) {
    }
    if (!device) {
        Fail(QString::fromLatin1(notConnected));
        return nullptr;
    }
    auto bridge = std::dynamic_pointer_cast<Spibridge>(device);
    if (!bridge) {
        Fail(QString::fromLatin1(NoBridgeText));
        return nullptr;
    }
    if (!bridge->IsConnected()) {
        Fail(QString::fromLatin1(notConnected));
        return nullptr;
    }
    return bridge;
}

bool ManualTab::BoardHasChannel(unsigned channel) const
{
    // The absolute-interface board has no reference ADC on channel 0.
    if (m_platineType == CardoPlatine)
        return channel == 1 || channel == 2;
    return channel <= 2;
}

bool ManualTab::CheckChipSelect(Spibridge& bridge)
{
    // Both the read and the write ask for this first and go on only when exactly one channel is
    // active and the board has it. The reason for a refusal is reported here.
    uint16_t channels = 0, pins = 0;
    if (bridge.GetChipSelect(&channels, &pins) != 0) {
        Fail(QStringLiteral("Unable to read the chip select!"));
        return false;
    }
    const int channel = SingleChannel(channels);
    if (channel < 0) {
        Fail(QStringLiteral("Bad chip select call! No single chip-select channel is active (mask %1).")
                 .arg(Hex(channels)));
        return false;
    }
    // The sign was tested above, so the cast cannot turn -1 into a huge channel number.
    if (!BoardHasChannel(static_cast<unsigned>(channel))) {
        Fail(QStringLiteral("Bad chip select call! This board has no chip-select channel %1.").arg(channel));
        return false;
    }
    return true;
}

void ManualTab::on_BytesValue_editingFinished()
{
    bool ok = false;
    const int bytes = ui->BytesValue->text().toInt(&ok);
    // Text that does not fit is passed over silently and the table keeps its rows; ReadByteCount
    // reports it when a read is asked for.
    if (!ok || bytes < 0 || bytes % 2 != 0)
        return;
    if (static_cast<unsigned>(bytes / 2) > MaxWords) {
        Report(QStringLiteral("Byte number too large: at most %1 bytes (%2 registers).").arg(2 * MaxWords).arg(MaxWords),
               true);
        return;
    }
    // 20 bytes make 10 rows. New rows have no items, and the write refuses such rows until a read
    // has filled them.
    ui->DataTable->setRowCount(bytes / 2);
}

void ManualTab::on_ReadDataButton_clicked()
{
    // The thread stays joinable until JobDone has joined it, so this also holds off a click that
    // comes after the worker's last transfer but before its result is shown.
    if (m_worker.joinable())
        return;
    ReadData();
}

ManualTab::ReadOutcome ManualTab::ReadData()
{
    // Serves the read button and the read-back after a write. Started means that the result comes
    // later through FinishRead; with any other outcome the message is already on the tab.
    std::shared_ptr<Spibridge> bridge = Bridge("Not connected!");
    if (!bridge)
        return ReadOutcome::Refused;
    bool ok = false;
    const unsigned bytes = ReadByteCount(&ok);
    if (!ok)
        return ReadOutcome::Refused;
    if (bytes == 0) {
        Fail(QStringLiteral("Nothing to read: the byte number is 0."));
        return ReadOutcome::Refused;
    }
    const unsigned address = ParseNumber(ui->AddressValue->text());
    if (address == Invalid) {
        Fail(QStringLiteral("Address invalid!"));
        return ReadOutcome::Refused;
    }
    const unsigned words = bytes / 2;
    // 16 words from 0xF0 end at 0xFF and fit; 17 do not. The two single tests come first and keep
    // the sum from wrapping round, and words is at least 1 here because 0 bytes was refused above.
    if (address > LastAddress || words > MaxWords || address + words - 1 > LastAddress) {
        Fail(QStringLiteral("Address invalid! Registers run from 0x0 to 0xff; %1 words from %2 do not fit.")
                 .arg(words)
                 .arg(Hex(address)));
        return ReadOutcome::Refused;
    }

    BusyCursor busy;
    if (!CheckChipSelect(*bridge))
        return ReadOutcome::Refused;
    if (words > WorkerReadWords) {
        // Kept for FinishRead, which needs the range after the worker has ended. StartJob must run
        // before the thread is made, since it sets the generation passed along and clears an old
        // stop request.
        m_readAddress = address;
        m_readWords = words;
        StartJob(Job::Read, QStringLiteral("Reading %1 words from %2 ...").arg(words).arg(Hex(address)),
                 static_cast<int>(words), 0);
        m_worker = std::thread(&ManualTab::ReadWords, this, m_generation, std::move(bridge), address, words);
        return ReadOutcome::Started;
    }
    std::vector<uint16_t> values;
    // A short run is read right here on the GUI thread, without a way to stop it or a progress
    // report.
    const int status = ReadRun(*bridge, address, words, values, nullptr, nullptr);
    return ShowRead(address, words, values, status) ? ReadOutcome::Complete : ReadOutcome::Failed;
}

int ManualTab::ReadRun(Spibridge& bridge, unsigned address, unsigned words, std::vector<uint16_t>& values,
                       const StopSignal* stop, const std::function<void(unsigned)>& progress)
{
    // Reads one register per call so that a stop can take effect between words. A stopped run
    // returns 0 with fewer values than asked for, which is how ShowRead knows it. If the third of
    // five reads fails, the result holds two values and three zeros; if the first fails without
    // data, it stays empty and the table is left as it is.
    values.clear();
    values.reserve(words);
    std::vector<uint16_t> word;
    for (unsigned i = 0; i < words; ++i) {
        if (stop && stop->IsRequested())
            break;
        word.clear();
        const int status = bridge.Read_FGPA_Reg_16bit(static_cast<uint8_t>(address + i), 1, word);
        if (status != 0) {
            // As one run: nothing when the bridge refused at once, else zeros for the rest.
            if (i > 0 || !word.empty())
                values.resize(words, 0);
            return status;
        }
        // A read that succeeds but brings no word counts as 0, so value i always belongs to
        // address + i.
        values.push_back(word.empty() ? 0 : word.front());
        if (progress)
            progress(i + 1);
    }
    return 0;
}

bool ManualTab::ShowRead(unsigned address, unsigned words, const std::vector<uint16_t>& values, int status)
{
    // An error is told by the status, a stop by status 0 with too few values; true is returned
    // only for a full run without an error. Rows without a value keep their old content, and
    // values beyond the last row are not shown.
    if (status != 0)
        Log(QStringLiteral("Error at read!"));
    const int rows = ui->DataTable->rowCount();
    for (size_t i = 0; i < values.size() && static_cast<int>(i) < rows; ++i) {
        auto* addressItem = new QTableWidgetItem(Hex(address + static_cast<unsigned>(i)));
        // The address cell is locked because a write takes its start address from the first row.
        addressItem->setFlags(addressItem->flags() & ~Qt::ItemIsEditable);
        ui->DataTable->setItem(static_cast<int>(i), 0, addressItem);
        ui->DataTable->setItem(static_cast<int>(i), 1, new QTableWidgetItem(Hex(values[i])));
    }
    if (status == 0 && values.size() < words) {
        Log(QStringLiteral("Read stopped"));
        Report(QStringLiteral("Read stopped after %1 of %2 words.").arg(values.size()).arg(words), true);
        return false;
    }
    Log(QStringLiteral("Read complete"));
    if (status != 0) {
        Report(QStringLiteral("Error at read! The values shown may be incomplete."), true);
        return false;
    }
    Report(QStringLiteral("Read complete"), false);
    return true;
}

void ManualTab::ReadWords(int generation, std::shared_ptr<Spibridge> bridge, unsigned address, unsigned words)
{
    std::vector<uint16_t> values;
    // Stays -1 if the read throws, so an exception is reported like a failed read and does not
    // leave the thread.
    int status = -1;
    try {
        // Progress is queued to the GUI thread, as the worker must not touch the bar itself.
        status = ReadRun(*bridge, address, words, values, &m_stop, [this, generation](unsigned done) {
            QMetaObject::invokeMethod(this, "JobProgress", Qt::QueuedConnection, Q_ARG(int, generation),
                                      Q_ARG(int, static_cast<int>(done)));
        });
    } catch (...) {
    }
    // Taken by the GUI thread once it has joined this thread.
    m_readValues = std::move(values);
    // The results are stored before JobDone is queued and read only after the join, so they need
    // no lock.
    m_readStatus = status;
    QMetaObject::invokeMethod(this, "JobDone", Qt::QueuedConnection, Q_ARG(int, generation));
}

void ManualTab::on_WriteDataButton_clicked()
{
    if (m_worker.joinable())
        return;
    std::shared_ptr<Spibridge> bridge = Bridge("Not connected");
    if (!bridge)
        return;
    const int rows = ui->DataTable->rowCount();
    if (rows == 0) {
        Fail(QStringLiteral("Nothing to write"));
        return;
    }
    // Rows that no read has filled hold nothing to send.
    QTableWidgetItem* first = ui->DataTable->item(0, 0);
    for (int i = 0; i < rows; ++i) {
        if (!first || !ui->DataTable->item(i, 1)) {
            Fail(QStringLiteral("Nothing to write: row %1 holds no value; read the registers first.").arg(i + 1));
            return;
        }
    }
    // The start is the address shown in the first row, not the one in the address field, so the
    // values go back to where they were read.
    const unsigned start = ParseNumber(first->text());
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(rows));
    // All rows are checked before the first byte is sent, so one bad cell stops the whole write
    // instead of leaving it half done.
    for (int i = 0; i < rows; ++i) {
        const QString text = ui->DataTable->item(i, 1)->text();
        const unsigned value = ParseNumber(text);
        if (value == Invalid || value > 0xFFFF) {
            Fail(QStringLiteral("Value invalid in row %1 (%2): \"%3\" is not a 16-bit number. Nothing was written.")
                     .arg(i + 1)
                     .arg(Hex(start + static_cast<unsigned>(i)))
                     .arg(text));
            return;
        }
        // One byte goes out per row, the low one: a cell with 0x1234 gives 0x34.
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    {
        BusyCursor busy;
        if (!CheckChipSelect(*bridge))
            return;
    }

    // Reset before the thread starts, because the worker sets both; FinishWrite compares them with
    // the count and start kept here.
    m_written = 0;
    m_writeFailed = false;
    m_writeCount = rows;
    m_writeStart = static_cast<uint8_t>(start);
    StartJob(Job::Write, QStringLiteral("Writing %1 bytes from %2 ...").arg(rows).arg(Hex(start)), rows,
             ProgressDelayMs);
    m_worker = std::thread(&ManualTab::WriteBytes, this, m_generation, std::move(bridge), m_writeStart, std::move(bytes));
}

void ManualTab::StartJob(Job job, const QString& text, int steps, int showAfterMs)
{
    // From here on, progress or end calls queued by the previous job no longer match and are
    // ignored.
    ++m_generation;
    m_stop.Reset();
    m_job = job;
    auto* dialog = new QProgressDialog(text, QStringLiteral("Cancel"), 0, steps, this);
    // The bar is driven directly: the dialog's own setValue would spin a nested event loop.
    m_bar = new QProgressBar(dialog);
    m_bar->setRange(0, steps);
    m_bar->setValue(0);
    dialog->setBar(m_bar);
    dialog->setWindowModality(Qt::WindowModal);
    // The dialog must neither close nor reset itself at the last step; FinishJob takes it away
    // once the worker is joined.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    // Cancel only asks for a stop. The worker then ends its loop and queues JobDone as usual, so a
    // cancelled job is finished on the same path as a complete one.
    connect(dialog, &QProgressDialog::canceled, this, [this] { m_stop.Request(); });
    m_progress = dialog;
    if (showAfterMs <= 0) {
        dialog->show();
    } else {
        dialog->hide();
        // The dialog is the timer's context, so the call is dropped once the dialog is deleted.
        // The test covers the time before that, when the job has ended or another one has its own
        // dialog.
        QTimer::singleShot(showAfterMs, dialog, [this, dialog] {
            if (m_worker.joinable() && m_progress == dialog)
                dialog->show();
        });
    }
    UpdateButtons(true);
}

void ManualTab::WriteBytes(int generation, std::shared_ptr<Spibridge> bridge, uint8_t start, std::vector<uint8_t> bytes)
{
    // Taken before the loop because bytes loses its first element with each pass.
    const size_t count = bytes.size();
    for (size_t i = 0; i < count; ++i) {
        if (m_stop.IsRequested())
            break;
        // An exception leaves the -1 in place and counts as a failed write.
        int status = -1;
        try {
            status = bridge->Write_JUNO5_Reg(static_cast<uint8_t>(start + i), 1, bytes);
        } catch (...) {
        }
        if (status != 0) {
            m_writeFailed = true;
            break;
        }
        // The byte just written leaves the front, so the next call finds its own there: with 0xA,
        // 0xB from 0x10, the first call is for 0x10 with 0xA in front, the second for 0x11 with
        // 0xB.
        bytes.erase(bytes.begin());
        // Raised only after a success, so after a failure m_writeStart + m_written is the address
        // that failed.
        m_written = static_cast<int>(i + 1);
        QMetaObject::invokeMethod(this, "JobProgress", Qt::QueuedConnection, Q_ARG(int, generation),
                                  Q_ARG(int, static_cast<int>(i + 1)));
        // The pause ends early on a stop request, so Cancel and Deactivate need not sit it out.
        m_stop.WaitFor(std::chrono::milliseconds(BytePauseMs));
    }
    QMetaObject::invokeMethod(this, "JobDone", Qt::QueuedConnection, Q_ARG(int, generation));
}

void ManualTab::JobProgress(int generation, int done)
{
    // A call that arrives after FinishJob finds no bar, and one from an earlier job has the wrong
    // number.
    if (generation == m_generation && m_bar)
        m_bar->setValue(done);
}

void ManualTab::JobDone(int generation)
{
    if (generation != m_generation || !m_worker.joinable())
        return; // Deactivate has finished it already
    // The join is short, since queuing this call was the last thing the worker did.
    m_worker.join();
    FinishJob(true);
}

void ManualTab::FinishJob(bool goOn)
{
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
    }
    m_progress = nullptr;
    m_bar = nullptr;
    // The job is copied and all job state cleared before the result is handled, because
    // FinishWrite may start a read-back whose StartJob sets the same members again. Clearing them
    // afterwards would wipe out the new job.
    const Job job = m_job;
    m_job = Job::None;
    UpdateButtons(false);
    if (job == Job::Write)
        FinishWrite(goOn);
    else if (job == Job::Read)
        FinishRead();
}

void ManualTab::FinishRead()
{
    const bool complete = ShowRead(m_readAddress, m_readWords, m_readValues, m_readStatus);
    m_readValues.clear();
    // This read checked a write, so the write's own result is reported last. The message label
    // still holds what ShowRead has just said about the failure.
    if (m_readBackOfWrite) {
        m_readBackOfWrite = false;
        WriteComplete(complete ? QString() : ui->MessageLabel->text());
    }
}

void ManualTab::FinishWrite(bool readBack)
{
    const int written = m_written;
    // Tested before the short count, since a failed write is short as well. If 3 of 10 bytes from
    // 0x20 were written, the message names 0x23.
    if (m_writeFailed) {
        Log(QStringLiteral("Error at write!"));
        Report(QStringLiteral("Error at write! %1 of %2 bytes were written; the byte for %3 failed.")
                   .arg(written)
                   .arg(m_writeCount)
                   .arg(Hex(static_cast<uint8_t>(m_writeStart + written))),
               true);
        return;
    }
    if (written < m_writeCount) {
        Log(QStringLiteral("Write stopped"));
        Report(QStringLiteral("Write stopped after %1 of %2 bytes.").arg(written).arg(m_writeCount), true);
        return;
    }
    if (!readBack) {
        WriteComplete(QString());
        return;
    }
    // The read-back is the ordinary read, so it takes address and byte count from the form's
    // fields.
    switch (ReadData()) {
    case ReadOutcome::Started:
        // Setting this after the start is early enough: JobDone is queued and cannot run before
        // this GUI-thread call has returned.
        m_readBackOfWrite = true; // reported when the read has ended
        return;
    case ReadOutcome::Complete:
        WriteComplete(QString());
        return;
    case ReadOutcome::Refused:
    case ReadOutcome::Failed:
        // Fail or ShowRead has just put the reason on the label; it is passed on before
        // WriteComplete replaces the text.
        WriteComplete(ui->MessageLabel->text());
        return;
    }
}

void ManualTab::WriteComplete(const QString& readError)
{
    Log(QStringLiteral("Write complete!"));
    if (readError.isEmpty())
        Report(QStringLiteral("Write complete!"), false);
    else
        Report(QStringLiteral("Write complete! The read-back failed: ") + readError, true);
}

void ManualTab::on_ChipSelectButton_clicked()
{
    if (m_pins.empty() || m_worker.joinable())
        return; // no page for this board
    std::shared_ptr<Spibridge> bridge = Bridge("Not connected");
    if (!bridge)
        return;
    BusyCursor busy;
    // The first checked button sets the channel; with none checked the bridge's chip select is
    // left alone.
    for (const Channel& c : m_channels) {
        if (c.button->isChecked()) {
            bridge->SetChipSelect(static_cast<uint8_t>(c.channel));
            break;
        }
    }
    // The writable pins are collected and set in one call; read-only pins are left out.
    std::map<uint8_t, GPIO_Level> levels;
    for (const Pin& p : m_pins)
        if (p.writable)
            levels[p.pin] = p.box->isChecked() ? High : Low;
    if (bridge->SetGPIO(levels)) {
        Log(QStringLiteral("CS/GPIO Set!"));
        Report(QStringLiteral("CS/GPIO Set!"), false);
    } else {
        Fail(QStringLiteral("Error on GPIO Set!"));
    }
}

void ManualTab::on_ChipGetButton_clicked()
{
    if (m_pins.empty() || m_worker.joinable())
        return; // no page for this board
    std::shared_ptr<Spibridge> bridge = Bridge("Not connected");
    if (!bridge)
        return;
    BusyCursor busy;
    uint16_t channels = 0, pins = 0;
    bridge->GetChipSelect(&channels, &pins);
    for (const Channel& c : m_channels) {
        // Qt does not let the checked button of an exclusive group be unchecked, so exclusiveness
        // is off while the old choice is cleared.
        c.button->setAutoExclusive(false);
        c.button->setChecked(false);
        c.button->setAutoExclusive(true);
    }
    const int channel = SingleChannel(channels);
    bool shown = false;
    for (const Channel& c : m_channels) {
        if (static_cast<int>(c.channel) == channel) {
            c.button->setChecked(true);
            shown = true;
        }
    }
    for (const Pin& p : m_pins) {
        GPIO_Level level = Low;
        if (!bridge->GetGPIOLevel(p.pin, &level)) {
            // Stops at the first pin that cannot be read: boxes before it show new levels, the
            // rest keep their old ones.
            Fail(QStringLiteral("Unable to read GPIO Pin: ") + QString::number(p.pin));
            return;
        }
        p.box->setChecked(level == High);
    }
    Log(QStringLiteral("CS/GPIO Read!"));
    QString note;
    // The cases run from the mask to the page. On the IncPlatine board, channel 1 passes the first
    // two tests but has no button, so the last note is given. Any note makes the message an error.
    if (channel < 0)
        note = QStringLiteral(" No single chip-select channel is active (mask %1).").arg(Hex(channels));
    else if (!BoardHasChannel(static_cast<unsigned>(channel)))
        note = QStringLiteral(" Bad chip select: this board has no chip-select channel %1.").arg(channel);
    else if (!shown)
        note = QStringLiteral(" Chip-select channel %1 is active; this page has no button for it.").arg(channel);
    Report(QStringLiteral("CS/GPIO Read!") + note, !note.isEmpty());
}

void ManualTab::UpdateButtons(bool busy)
{
    // Without a bridge the buttons stay disabled even when the tab is not busy.
    const bool enabled = !m_noBridge && !busy;
    for (QWidget* w : {static_cast<QWidget*>(ui->ChipGetButton), static_cast<QWidget*>(ui->ChipSelectButton),
                       static_cast<QWidget*>(ui->ReadDataButton), static_cast<QWidget*>(ui->WriteDataButton)})
        w->setEnabled(enabled);
}

void ManualTab::Fail(const QString& text)
{
    Log(text);
    Report(text, true);
}

void ManualTab::Report(const QString& text, bool error)
{
    ui->MessageLabel->setText(text);
    ui->MessageLabel->setProperty("error", error);
    QPalette palette = ui->MessageLabel->palette();
    // The normal colour comes from the application's palette, because the label's own may still be
    // red from the last error.
    palette.setColor(QPalette::WindowText, error ? RedColor : QApplication::palette().color(QPalette::WindowText));
    ui->MessageLabel->setPalette(palette);
}

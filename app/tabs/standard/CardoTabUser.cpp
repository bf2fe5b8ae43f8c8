#include "CardoTabUser.h"

#include "ui_CardoTabUser.h"

#include "BlockingProgress.h"
#include "Crc8.h"
#include "DataInterface.h"
#include "DeviceManager.h"
#include "ELabelReader.h"
#include "MappingFile.h"
#include "Sensor.h"
#include "SignalLight.h"
#include "Valuedit.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QProgressBar>

#include <chrono>
#include <exception>

namespace {

constexpr unsigned SegmentTableAddress = 1700;
constexpr unsigned SegmentEntries = 64;
constexpr unsigned SegmentEntrySize = 4;
constexpr uint8_t Crc8Polynomial = 0x97;
constexpr uint32_t UnknownSegmentSize = 0xFFFFFFFF;
constexpr int SegmentBits = 15;
constexpr auto PollPeriod = std::chrono::milliseconds(150);
// Write of entry 0, 63 clears, reset, position, write, clear, reset, read
// back; the step after them marks the end of the run, however it went.
constexpr int SetSegmentSteps = 70;
constexpr int SetSegmentEnded = SetSegmentSteps + 1;

unsigned EntryAddress(unsigned index)
{
    return SegmentTableAddress + SegmentEntrySize * index;
}

// The interface for one segment table operation; null when there is none.
std::shared_ptr<DataInterface> TableInterface()
{
    try {
        return DeviceManager::Instance()->GetInterface();
    } catch (const char* text) {
        qDebug() << "Segment table:" << text;
    }
    return nullptr;
}

unsigned ReadUInt(Sensor& sensor, const char* name, bool* ok)
{
    return sensor.ReadFpga(QString::fromLatin1(name)).toUInt(ok);
}

// The TSXA-L: label version 4 or later, "TSXA", "TSXA > 34200".
bool LabelOffersSegments()
{
    std::shared_ptr<DataInterface> device = DeviceManager::Instance()->GetInterface();
    ELabelReader reader(device.get(), MappingFile::LocalPath());
    if (reader.GetLabelLoadError())
        return false;
    bool ok = false;
    bool parsed = false;
    const int version = QString::fromStdWString(reader.GetLabelVersion(&ok)).toInt(&parsed, 10);
    if (!ok || !parsed || version < 4)
        return false;
    const std::wstring type = reader.GetProductType(&ok);
    if (!ok || type != L"TSXA")
        return false;
    const std::wstring extended = reader.GetExtendedProductType(&ok);
    return ok && extended == L"TSXA > 34200";
}

void InvokeLater(QObject* target, const char* method)
{
    if (target)
        QMetaObject::invokeMethod(target, method, Qt::QueuedConnection);
}

void SetTextLater(QObject* target, const QString& text)
{
    QMetaObject::invokeMethod(target, "setText", Qt::QueuedConnection, Q_ARG(QString, text));
}

} // namespace

CardoTabUser::CardoTabUser(QWidget* parent) : Notifytab(parent), ui(new Ui::cardotab_user)
{
    ui->setupUi(this);
    for (int n = 1; n <= 32; ++n)
        m_bitLights[n - 1] = findChild<SignalLight*>(QStringLiteral("AbsPosBit") + QString::number(n));
    m_errorLight = ui->InterfaceAlarmLight1;
    ui->AbsolutPosition->SetUInt(0);
    ui->AbsolutPosition->SetAlignment(Valuedit::FromLeft);
    ui->AbsolutPosition->SetBitLength(32);
    BuildCrc8Table(Crc8Polynomial);
}

CardoTabUser::~CardoTabUser()
{
    Deactivate();
    delete ui;
}

void CardoTabUser::Activate()
{
    // Activated again without having been left: the worker starts afresh.
    StopPolling();
    m_active = true;
    if (ReloadPending) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            LoadDeviceSettings();
        } catch (const char* text) {
            qDebug() << "Position display:" << text;
        } catch (const std::exception& e) {
            qDebug() << "Position display:" << e.what();
        }
        QApplication::restoreOverrideCursor();
        ui->TSXALBox->setVisible(segmentFeature);
        ReloadPending = false;
    }
    StartPolling();
}

void CardoTabUser::LoadDeviceSettings()
{
    ui->label_errorMsg->setText(QString());
    ui->lineEdit_currentSegment->setText(QString());
    segmentFeature = false;
    segmentSize = UnknownSegmentSize;

    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    LoadScaling(*sensor);
    segmentFeature = LabelOffersSegments();
    if (segmentFeature) {
        bool ok = false;
        const unsigned pitches = ReadUInt(*sensor, "PitchesPerRevolutionUnscaled", &ok);
        if (ok) {
            segmentCount = static_cast<int32_t>((pitches >> SegmentBits) + 1);
            for (int32_t i = 1; i <= segmentCount; ++i)
                ui->comboBox_setSegm->addItem(QString::number(i));
        }
    }
}

void CardoTabUser::LoadScaling(Sensor& sensor)
{
    bool ok = false;
    const unsigned revision = ReadUInt(sensor, "FW_Revision", &ok);
    if (!ok || static_cast<int32_t>(revision) < 3)
        return;
    const unsigned pulses = ReadUInt(sensor, "PulsesPerPitch", &ok);
    if (!ok)
        return;
    segmentSize = static_cast<uint32_t>(pulses) << SegmentBits;
    const unsigned linearRotary = ReadUInt(sensor, "LinearRotaryBit", &ok);
    if (!ok)
        return;
    const unsigned pitches = ReadUInt(sensor, "PitchesPerRevolutionScaled", &ok);
    if (!ok)
        return;
    // Scaling that would divide by zero is left off: the count shows unscaled.
    if (linearRotary == 1 && pulses != 0)
        ui->AbsolutPosition->SetLinearParameters(pitches, pulses);
    else if (linearRotary == 0 && pulses != 0 && pitches != 0)
        ui->AbsolutPosition->SetAngleParameters(pitches, pulses);
}

bool CardoTabUser::SegmentSizeKnown() const
{
    return segmentSize != 0 && segmentSize != UnknownSegmentSize;
}

void CardoTabUser::Deactivate()
{
    m_active = false;
    FinishSetSegment(false);
    StopPolling();
}

void CardoTabUser::StartPolling()
{
    // One worker at a time; a running segment setting polls again when it ends.
    if (worker.joinable() || m_segmentThread.joinable())
        return;
    m_stop.Reset();
    worker = std::thread(&CardoTabUser::PollLoop, this);
}

void CardoTabUser::StopPolling()
{
    if (!worker.joinable())
        return;
    m_stop.Request();
    worker.join();
}

void CardoTabUser::PollLoop()
{
    std::shared_ptr<Sensor> sensor;
    try {
        sensor = DeviceManager::Instance()->GetSensor();
    } catch (const char* text) {
        qDebug() << "Position display:" << text;
        return;
    }
    while (!m_stop.IsRequested()) {
        try {
            PollOnce(*sensor);
        } catch (const char* text) {
            qDebug() << "Position display:" << text;
        } catch (const std::exception& e) {
            qDebug() << "Position display:" << e.what();
        }
        m_stop.WaitFor(PollPeriod);
    }
}

void CardoTabUser::PollOnce(Sensor& sensor)
{
    if (!sensor.WriteFpga(QStringLiteral("FreezeRegister"), 3))
        return;

    bool ok = false;
    const unsigned p = ReadUInt(sensor, "POS1_POSTSCALE", &ok);
    if (ok) {
        ui->AbsolutPosition->SetUInt(p);
        if (segmentFeature)
            SetTextLater(ui->lineEdit_currentSegment,
                         SegmentSizeKnown() ? QString::number(p / segmentSize + 1) : QString());
        for (int n = 0; n < 32; ++n)
            InvokeLater(m_bitLights[n], (p >> n) & 1u ? "TurnGreen" : "TurnOff");
    } else {
        ui->AbsolutPosition->SetUInt(0);
        SetTextLater(ui->lineEdit_currentSegment, QString());
        for (SignalLight* light : m_bitLights)
            InvokeLater(light, "TurnOff");
    }

    const unsigned status = ReadUInt(sensor, "STATUS_INTERN", &ok);
    if (!ok) {
        InvokeLater(m_errorLight, "TurnOff");
    } else if (status == 0) {
        InvokeLater(m_errorLight, "TurnGreen");
        SetTextLater(ui->label_errorMsg, QStringLiteral("No error detected."));
    } else if (status & 0xFFu) {
        InvokeLater(m_errorLight, "TurnRed");
        SetTextLater(ui->label_errorMsg, QStringLiteral("Encoder detected an error."));
    } else {
        InvokeLater(m_errorLight, "TurnYellow");
        SetTextLater(ui->label_errorMsg, QStringLiteral("Encoder detected an error. Error no longer present."));
    }

    sensor.WriteFpga(QStringLiteral("FreezeRegister"), 0);
}

bool CardoTabUser::ReadSegmentEntry(unsigned index, uint16_t* value, uint8_t* data)
{
    if (index >= SegmentEntries || !value || !data)
        return false;
    std::shared_ptr<DataInterface> device = TableInterface();
    if (!device)
        return false;
    const unsigned a = EntryAddress(index);
    uint8_t byte = 0;
    if (!device->ReadExtEEProm(a, &byte))
        return false;
    *value = byte;
    if (!device->ReadExtEEProm(a + 1, &byte))
        return false;
    *value = static_cast<uint16_t>(*value | byte << 8);
    if (!device->ReadExtEEProm(a + 2, data))
        return false;
    uint8_t crc = 0;
    if (!device->ReadExtEEProm(a + 3, &crc))
        return false;
    return crc == Crc8({static_cast<uint8_t>(*value & 0xFF), static_cast<uint8_t>(*value >> 8), *data});
}

bool CardoTabUser::WriteSegmentEntry(unsigned index, uint16_t value, uint8_t data)
{
    if (index >= SegmentEntries)
        return false;
    std::shared_ptr<DataInterface> device = TableInterface();
    if (!device)
        return false;
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8), data};
    bytes.push_back(Crc8(bytes));
    const unsigned a = EntryAddress(index);
    for (unsigned i = 0; i < SegmentEntrySize; ++i)
        if (!device->WriteExtEEProm(a + i, bytes[i]))
            return false;
    return true;
}

bool CardoTabUser::ClearSegmentEntry(unsigned index)
{
    if (index >= SegmentEntries)
        return false;
    std::shared_ptr<DataInterface> device = TableInterface();
    if (!device)
        return false;
    const unsigned a = EntryAddress(index);
    for (unsigned i = 0; i < SegmentEntrySize; ++i)
        if (!device->WriteExtEEProm(a + i, 0))
            return false;
    return true;
}

void CardoTabUser::on_pushButton_setSegment_clicked()
{
    if (m_segmentThread.joinable())
        return;
    const uint16_t k = static_cast<uint16_t>(ui->comboBox_setSegm->currentIndex());
    if (k >= segmentCount)
        return;
    if (segmentSize == 0) {
        QMessageBox::warning(nullptr, QStringLiteral("Set segment"),
                             QStringLiteral("The encoder reports a segment size of 0 (PulsesPerPitch).\n"
                                            "The segment cannot be set."),
                             QMessageBox::Ok);
        return;
    }
    if (segmentSize == UnknownSegmentSize) {
        QMessageBox::warning(nullptr, QStringLiteral("Set segment"),
                             QStringLiteral("The segment size of the encoder is unknown (firmware revision below 3 "
                                            "or scaling not readable).\nThe segment cannot be set."),
                             QMessageBox::Ok);
        return;
    }
    const uint16_t s = static_cast<uint16_t>(k + 1);
    bool parsed = false;
    const int shown = ui->lineEdit_currentSegment->text().toInt(&parsed, 10);
    if (parsed && static_cast<uint16_t>(shown) == s) {
        QMessageBox::information(nullptr, QStringLiteral("Same segment."),
                                 QStringLiteral("The segment you try to set is already the current segment."),
                                 QMessageBox::Ok);
        return;
    }
    QPointer<CardoTabUser> self(this);
    const QMessageBox::StandardButton answer = QMessageBox::question(
        nullptr, QStringLiteral("Set segment"),
        QStringLiteral("Do you want to set the current segment to: %1?\n"
                       "Encoder will be reset with connection lost to control.\n"
                       "After reset the position reported will be different!")
            .arg(s),
        QMessageBox::Yes | QMessageBox::No);
    // The tab may have been left or closed while the question was open.
    if (!self || answer != QMessageBox::Yes || !m_active)
        return;

    StopPolling();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* progress = new BlockingProgress(this, QStringLiteral("Set segment"),
                                          QStringLiteral("Setting the current segment to %1 ...").arg(s),
                                          SetSegmentEnded);
    QProgressBar* bar = progress->Bar();
    progress->show();
    m_progress = progress;

    m_segmentRun = std::make_unique<SegmentRun>();
    const unsigned id = ++m_segmentRunId;
    connect(bar, &QProgressBar::valueChanged, this, [this, id](int value) {
        if (value == SetSegmentEnded && id == m_segmentRunId)
            FinishSetSegment(true);
    });
    SegmentRun* run = m_segmentRun.get();
    const uint32_t size = segmentSize;
    // The thread reports its steps to the bar by queued calls. The bar lives
    // until the thread has been joined (here or by Deactivate).
    m_segmentThread = std::thread([k, size, run, bar] {
        RunSetSegment(k, size, run, [bar](int step) {
            QMetaObject::invokeMethod(bar, "setValue", Qt::QueuedConnection, Q_ARG(int, step));
        });
        QMetaObject::invokeMethod(bar, "setValue", Qt::QueuedConnection, Q_ARG(int, SetSegmentEnded));
    });
}

void CardoTabUser::RunSetSegment(uint16_t k, uint32_t size, SegmentRun* run,
                                 const std::function<void(int)>& progress)
{
    int step = 0;
    auto done = [&] { progress(++step); };
    try {
        std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
        if (!WriteSegmentEntry(0, 2, 0))
            return;
        done();
        for (unsigned i = 1; i < SegmentEntries; ++i) {
            ClearSegmentEntry(i);
            done();
        }
        sensor->Reset();
        done();
        bool ok = false;
        const unsigned p = ReadUInt(*sensor, "POS1_POSTSCALE", &ok);
        if (!ok)
            return;
        done();
        // The quarter of a segment the position reached, in the two lowest bits.
        const int32_t quarter = static_cast<int32_t>(p) / (static_cast<int32_t>(size) >> 2);
        const uint16_t v = static_cast<uint16_t>(4 * static_cast<int64_t>(k) + quarter);
        if (!WriteSegmentEntry(0, v, 0))
            return;
        done();
        ClearSegmentEntry(1);
        done();
        sensor->Reset();
        done();
        uint16_t readBack = 0xFFFF;
        uint8_t data = 0;
        ReadSegmentEntry(0, &readBack, &data);
        done();
        run->succeeded = readBack == v;
    } catch (const char* text) {
        qDebug() << "Set segment:" << text;
    } catch (const std::exception& e) {
        qDebug() << "Set segment:" << e.what();
    }
}

void CardoTabUser::FinishSetSegment(bool report)
{
    if (!m_segmentThread.joinable())
        return;
    m_segmentThread.join();
    const bool succeeded = m_segmentRun && m_segmentRun->succeeded;
    m_segmentRun.reset();
    if (m_progress) {
        m_progress->hide();
        m_progress->deleteLater();
    }
    m_progress = nullptr;
    QApplication::restoreOverrideCursor();
    if (!report)
        return;
    QPointer<CardoTabUser> self(this);
    if (!succeeded)
        QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("Couldn't set segment!!! Please try again."),
                              QMessageBox::Ok);
    if (self && m_active)
        StartPolling();
}


/*
 * Builds and tears down the tab sets for a live device, a recording or a replay, and moves
 * activation from tab to tab. The builders remove the old pages and add new ones with the tab
 * widget's signals blocked, then FinishTabSetup() activates the current page and shows the
 * content. m_tabSet tells the closing paths whether a recording has to be stored or a sensor
 * disconnected. Both timers can lead to CloseConnection(), which stops them, deactivates the tab,
 * ends the session and returns to the start page.
 */
#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "DataInterface.h"
#include "DeviceManager.h"
#include "ELabelReader.h"
#include "InterfacePlayback.h"
#include "InterfaceRecorder.h"
#include "MappingFile.h"
#include "Notifytab.h"
#include "PlaybackControl.h"
#include "Sensor.h"
#include "TabFactory.h"
#include "Valuedit.h"
#include "ValueditSelect.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMessageBox>
#include <QSettings>
#include <QSignalBlocker>

#include <exception>

namespace {

// 180000 ms / 1000 / 60 = 3 minutes. The messages in Timeout() say three minutes, so they have to
// change along with this.
constexpr int RecordingLimitMs = 180000;
// How often a live connection is checked for a bridge that went away.
constexpr int ConnectionWatchMs = 500;

QSettings Settings()
{
    return QSettings(QStringLiteral("Kelvo Gmbh"), QStringLiteral("Vantora"));
}

// Runs a tab operation; a device exception must not reach the event loop.
template <class F>
void Guarded(const char* what, F f)
{
    try {
        f();
    } catch (const char* text) {
        qWarning() << what << "failed:" << text;
    } catch (const std::exception& e) {
        qWarning() << what << "failed:" << e.what();
    }
}

} // namespace

MainWindow::MainWindow(int mode, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), m_mode(mode), m_recordingLimit(new QTimer)
{
    ui->setupUi(this);
    setCentralWidget(ui->centralWidget);
    m_currentTab = -1;
    {
        const QSignalBlocker blocker(ui->tabWidget);
        m_selector = new ValueditSelect(ui->tabWidget);
        ui->tabWidget->setCornerWidget(m_selector, Qt::TopRightCorner);
        m_selector->hide();
        RestoreWindowSettings();
    }
    ui->LoginContentStacked->setCurrentIndex(0);

    connect(m_recordingLimit, &QTimer::timeout, this, &MainWindow::Timeout);
    m_connectionWatch.setInterval(ConnectionWatchMs);
    connect(&m_connectionWatch, &QTimer::timeout, this, &MainWindow::WatchConnection);

    auto* scene = new QGraphicsScene(this);
    ui->KelvoLogo->setScene(scene);
    // Fitted into 300 x 28 with its proportions kept: a 600 x 28 image would become 300 x 14.
    const QPixmap logo = QPixmap(QStringLiteral(":/images/KelvoLogo.png"))
                             .scaled(300, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_logo = new QGraphicsPixmapItem(logo);
    scene->addItem(m_logo);
}

MainWindow::~MainWindow()
{
    m_recordingLimit->stop();
    delete m_recordingLimit;
    m_connectionWatch.stop();
    // The tabs stop their workers and go while the window is still whole.
    if (Notifytab* tab = TabAt(m_currentTab))
        Guarded("Deactivate", [tab] { tab->Deactivate(); });
    // Needs ui->tabWidget, so it must come before ui is deleted.
    RemoveAllTabs();
    delete ui;
}

void MainWindow::RestoreWindowSettings()
{
    QSettings settings = Settings();
    // On a first start the stored values are empty; both calls then return false and leave the
    // window as it is. The 0 must match the version given to saveState() in closeEvent().
    restoreGeometry(settings.value(QStringLiteral("geometry")).toByteArray());
    restoreState(settings.value(QStringLiteral("windowState")).toByteArray(), 0);
}

// Null for -1, for an index past the end and for a page that is not a Notifytab, so callers need
// to test only the result.
Notifytab* MainWindow::TabAt(int index) const
{
    if (index < 0)
        return nullptr;
    return qobject_cast<Notifytab*>(ui->tabWidget->widget(index));
}

// Deletes the pages without deactivating them, so a caller with an active tab has to call
// Deactivate() first, as CloseConnection() does.
void MainWindow::RemoveAllTabs()
{
    const QSignalBlocker blocker(ui->tabWidget);
    while (ui->tabWidget->count() > 0) {
        QWidget* page = ui->tabWidget->widget(0);
        // removeTab() only takes the page out of the widget, so it is deleted separately. Index 0
        // is right each time because the remaining pages move down.
        ui->tabWidget->removeTab(0);
        delete page;
    }
    // Lets index 0 of the next set count as a change. With an old 0 left here,
    // on_tabWidget_currentChanged() would return early and the new page would stay inactive.
    m_currentTab = -1;
}

// A null tab is skipped. Otherwise the tab widget takes ownership, and RemoveAllTabs() deletes the
// page later.
void MainWindow::AddTab(Notifytab* tab, const char* title, uint8_t head)
{
    if (!tab)
        return;
    tab->HeadIndex = head;
    ui->tabWidget->addTab(tab, QString::fromLatin1(title));
}

void MainWindow::BuildDeviceTabs()
{
    ui->PlaybackControlWidget->hide();
    {
        // Adding the first page would emit currentChanged and activate it in a half-built set. The
        // blocker inside RemoveAllTabs() restores the state it found, so signals stay blocked
        // until this block ends.
        const QSignalBlocker blocker(ui->tabWidget);
        RemoveAllTabs();
        const int type = DeviceManager::Instance()->GetSensor()->GetPlatineType();
        if (m_mode != Standard && m_mode != Extended)
            throw "Invalid mode!";
        AddLiveTabs(type);
        ShowDeviceLabelLogged();
    }
    ui->ButtonDisconnect->setText(QStringLiteral("Disconnect"));
    m_tabSet = TabSet::Live;
    // WatchConnection() stops this timer for a set other than live or recording, so m_tabSet has
    // to be right by the first tick.
    m_connectionWatch.start();
    FinishTabSetup();
}

// Standard mode returns early from each branch with the shorter set. A NivoPlatine gets 4 tabs in
// standard mode and 8 in extended mode (3 shared ones, registers, EEPROM, interface, manual, Ri
// counter); a DvxPlatine gets 6 and 13. A type outside the four named here gets none.
void MainWindow::AddLiveTabs(int type)
{
    const bool extended = m_mode == Extended;
    if (type == NivoPlatine || type == CardoPlatine || type == IncPlatine) {
        AddTab(TabFactory::DeviceTab(), "Device Type");
        AddTab(TabFactory::HealthTab(extended), "Signal Adjustment");
        AddTab(TabFactory::AnalogTab(extended, true), "Incremental Signal Display");
        if (!extended) {
            if (type == CardoPlatine)
                AddTab(TabFactory::CardoTabUser(), "Position Display");
            if (type == NivoPlatine)
                AddTab(TabFactory::NIVOTab(0), "Incremental Interface");
            return;
        }
        AddTab(TabFactory::RegistersTab(), "J5 Registers");
        AddTab(TabFactory::EEPromTab(), "J5 EEProm");
        if (type == NivoPlatine)
            AddTab(TabFactory::NIVOTab(1), "Incremental Interface");
        if (type == CardoPlatine)
            AddTab(TabFactory::CardoTab(), "Absolute Interface");
        AddTab(TabFactory::ManualTab(), "Manual");
        if (type == NivoPlatine || type == IncPlatine)
            AddTab(TabFactory::DVXRiTab(), "Ri Counter");
        return;
    }
    if (type != DvxPlatine)
        return;
    AddTab(TabFactory::DeviceTab(), "Device Type");
    AddTab(TabFactory::DVXTab(), "DVX System");
    if (!extended) {
        AddTab(TabFactory::HealthTab(false), "Head #1 - Signal Adjustment");
        AddTab(TabFactory::AnalogTab(false, true), "Head #1 - Incremental Signal Display");
        // The trailing 1 is the head index, so Head #2 is index 1; tabs added without it keep the
        // default 0.
        AddTab(TabFactory::HealthTab(false), "Head #2 - Signal Adjustment", 1);
        AddTab(TabFactory::AnalogTab(false, false), "Head #2 - Incremental Signal Display", 1);
        return;
    }
    AddTab(TabFactory::DVXExpertTab(), "DVX Diagnosis");
    AddTab(TabFactory::HealthTab(true), "Head #1 - Signal Adjustment");
    AddTab(TabFactory::AnalogTab(true, true), "Head #1 - Incremental Signal Display");
    AddTab(TabFactory::RegistersTab(), "Head #1 - J5 Registers");
    AddTab(TabFactory::EEPromTab(), "Head #1 - J5 EEProm");
    AddTab(TabFactory::HealthTab(true), "Head #2 - Signal Adjustment", 1);
    AddTab(TabFactory::AnalogTab(true, false), "Head #2 - Incremental Signal Display", 1);
    AddTab(TabFactory::RegistersTab(), "Head #2 - J5 Registers", 1);
    AddTab(TabFactory::EEPromTab(), "Head #2 - J5 EEProm", 1);
    AddTab(TabFactory::DVXRiTab(), "Ri Counter");
    AddTab(TabFactory::ManualTab(), "Manual");
}

void MainWindow::StartReplay(std::shared_ptr<InterfacePlayback> playback)
{
    const bool extended = m_mode == Extended;
    ui->PlaybackControlWidget->SetPlayback(playback);
    ui->PlaybackControlWidget->show();
    // A recording of a dual head holds the head it followed; the tabs show that one.
    uint8_t head = 0;
    if (playback) {
        const auto& captures = playback->Record().CaptureLog;
        // The head with more captured entries counts as the recorded one: 40 entries for head 0
        // and 900 for head 1 give 1. A tie, or a log with a single head, stays at 0. The size test
        // has to come first, since it guards the access to element 1.
        if (captures.size() > 1 && captures[1].size() > captures[0].size())
            head = 1;
    }
    {
        const QSignalBlocker blocker(ui->tabWidget);
        RemoveAllTabs();
        // The summary below reads the label of the selected head.
        Guarded("Selecting the recorded head", [head] { DeviceManager::Instance()->GetSensor()->SetJ5ID(head); });
        if (extended)
            AddTab(TabFactory::DeviceTab(), "Device Type", head);
        const std::vector<std::string> names = playback ? playback->GetParameterNames() : std::vector<std::string>();
        if (Notifytab* tab = TabFactory::AnalogTab(names, 0, extended)) {
            // Moving the playback time makes the page renew its data. This form of connect is
            // matched by text at run time, so a changed signature on either side fails without a
            // compile error.
            connect(ui->PlaybackControlWidget, SIGNAL(TimeChanged()), tab, SLOT(ResetAndRenewData()));
            AddTab(tab, "Incremental Signal Replay", head);
        }
        if (extended) {
            AddTab(TabFactory::RegistersTab(), "J5 Registers", head);
            AddTab(TabFactory::EEPromTab(), "J5 EEProm", head);
            const int type = DeviceManager::Instance()->GetSensor()->GetPlatineType();
            if (type == CardoPlatine)
                AddTab(TabFactory::CardoTab(), "Absolute Interface");
            else if (type == NivoPlatine)
                AddTab(TabFactory::NIVOTab(1), "Incremental Interface");
        }
        ShowDeviceLabelLogged();
    }
    ui->ButtonDisconnect->setText(QStringLiteral("Close Playback"));
    // The connection watch is not started here, as it covers only live and recording sets.
    m_tabSet = TabSet::Replay;
    FinishTabSetup();
}

void MainWindow::StartRecording(const std::vector<std::string>& names, uint8_t head)
{
    ui->PlaybackControlWidget->hide();
    {
        const QSignalBlocker blocker(ui->tabWidget);
        RemoveAllTabs();
        AddTab(TabFactory::AnalogTab(names, 20, m_mode == Extended), "Incremental Signal Recording", head);
    }
    ui->ButtonDisconnect->setText(QStringLiteral("Finish Recording"));
    m_tabSet = TabSet::Recording;

    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    const auto recorder = std::dynamic_pointer_cast<InterfaceRecorder>(DeviceManager::Instance()->GetInterface());
    // The whole label of every head and the snapshot go into the recording
    // before its start is marked, so that a replay finds the system and shows
    // it as the device did.
    const int type = sensor->GetPlatineType();
    const uint8_t heads = type == DualPlatine || type == DvxPlatine ? 2 : 1;
    for (uint8_t h = 0; h < heads; ++h) {
        // Each head has its own try, so a failed label read on one does not stop the other from
        // being read.
        try {
            sensor->SetJ5ID(h);
            ELabelReader(DeviceManager::Instance()->GetInterface().get(), MappingFile::LocalPath()).CompleteRead();
        } catch (...) {
            qDebug() << "Error reading ELabel!";
        }
    }
    // The loop leaves the last head selected. With two heads and head 0 to be recorded, that would
    // be head 1, and the label and the snapshot below would be read with the wrong head selected.
    sensor->SetJ5ID(head);
    ShowDeviceLabelLogged();
    sensor->ReadAllEEProm();
    sensor->ReadAllRegisters();
    sensor->ReadAllFpga();
    if (recorder)
        recorder->MarkRecordingStart();
    // Started after the reads above, so the time they take does not count towards the three
    // minutes.
    m_recordingLimit->start(RecordingLimitMs);
    m_connectionWatch.start();
    FinishTabSetup();
}

// Catches any exception: the label is an extra, and a set whose label cannot be read is still
// built.
void MainWindow::ShowDeviceLabelLogged()
{
    try {
        ShowDeviceLabel();
    } catch (...) {
        qDebug() << "Error reading ELabel!";
    }
}

void MainWindow::ShowDeviceLabel()
{
    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    std::shared_ptr<DataInterface> device = DeviceManager::Instance()->GetInterface();
    // Written before the label is read, so an early return or a throw below leaves this text and
    // not the label of the previous device.
    ui->TypeAndSN->setText(QStringLiteral("Information not available."));

    ELabelReader reader(device.get(), MappingFile::LocalPath());
    if (reader.GetLabelLoadError())
        return;
    bool ok = false;
    const std::string serial = reader.GetSerialNumber(&ok);
    if (!ok)
        return;
    const std::wstring product = reader.GetProductType(&ok);
    if (!ok)
        return;
    const unsigned lines = reader.GetStrichzahl(&ok);
    if (!ok)
        return;
    const std::wstring interfaceText = reader.GetInterface(&ok);
    if (!ok)
        return;
    const std::wstring period = reader.GetTeilungsperiode(&ok);
    if (!ok)
        return;
    // Product ABC, 1024 lines, interface SPI, period 20 um and serial 77 give "ABC 1024, SPI, 20
    // um, SN: 77". One failed value is enough to keep the placeholder.
    ui->TypeAndSN->setText(QString::fromStdWString(product) + QLatin1Char(' ') + QString::number(lines) +
                           QStringLiteral(", ") + QString::fromStdWString(interfaceText) + QStringLiteral(", ") +
                           QString::fromStdWString(period) + QStringLiteral(", SN: ") +
                           QString::fromLatin1(serial.c_str()));
}

void MainWindow::FinishTabSetup()
{
    for (Valuedit* field : findChildren<Valuedit*>())
        connect(m_selector, SIGNAL(DisplayChanged(DisplayMode)), field, SLOT(SwitchToMode(DisplayMode)),
                Qt::UniqueConnection);
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        Notifytab* tab = qobject_cast<Notifytab*>(ui->tabWidget->widget(i));
        if (!tab)
            throw "All tabs must be derived from Notifytab!";
        tab->ReloadPending = true;
    }
    // Called directly because the signal was blocked during the build. An empty set has index -1,
    // which equals m_currentTab after RemoveAllTabs(), so the call returns at once.
    on_tabWidget_currentChanged(ui->tabWidget->currentIndex());
    ui->LoginContentStacked->setCurrentIndex(1);
}

// The old tab is deactivated before the new one is activated. A device exception in either step is
// logged and the change still goes through, so m_currentTab keeps following the widget.
void MainWindow::on_tabWidget_currentChanged(int index)
{
    if (index == m_currentTab)
        return;
    if (Notifytab* old = TabAt(m_currentTab))
        Guarded("Deactivate", [old] { old->Deactivate(); });
    QWidget* page = index >= 0 ? ui->tabWidget->widget(index) : nullptr;
    // These are object names of the pages, not their titles; a page whose object name changes
    // loses the display selector.
    static const QStringList selectorTabs = {QStringLiteral("RegistersTab"), QStringLiteral("EEPromTab"),
                                             QStringLiteral("NIVOTab"), QStringLiteral("CardoTab"),
                                             QStringLiteral("cardotab_user")};
    m_selector->setVisible(page && selectorTabs.contains(page->objectName()));
    if (Notifytab* tab = TabAt(index))
        Guarded("Activate", [tab] { tab->Activate(); });
    m_currentTab = index;
}

bool MainWindow::FinishRecording(QString* error)
{
    std::shared_ptr<InterfaceRecorder> recorder;
    try {
        // Fetched before finishing, so the path is still at hand for the error text. If this
        // throws, the pointer stays null and the path is left out.
        recorder = std::dynamic_pointer_cast<InterfaceRecorder>(DeviceManager::Instance()->GetInterface());
    } catch (...) {
    }
    QString reason;
    if (DeviceManager::Instance()->FinishRecording(&reason))
        return true;
    if (error) {
        *error = reason;
        if (recorder)
            *error += QStringLiteral("\nIt was meant to go to:\n") +
                      QDir::toNativeSeparators(QString::fromStdWString(recorder->FilePath()));
    }
    return false;
}

// The order matters: the timers stop first so they cannot fire during the teardown, the tab is
// deactivated while the device is still there, a recording is stored before the manager is
// deleted, and the pages go last. The result is also true when there was nothing to store.
bool MainWindow::CloseConnection(QString* error)
{
    m_connectionWatch.stop();
    m_recordingLimit->stop();
    if (Notifytab* tab = TabAt(m_currentTab))
        Guarded("Deactivate", [tab] { tab->Deactivate(); });

    bool stored = true;
    if (m_tabSet == TabSet::Recording) {
        stored = FinishRecording(error);
    } else if (DeviceManager::Instance()->IsConnected()) {
        // Also reached with m_tabSet still None, when building a live set threw after the sensor
        // had connected.
        Guarded("Disconnect", [] { DeviceManager::Instance()->GetSensor()->Disconnect(); });
    }
    DeviceManager::DeleteInstance();

    ui->PlaybackControlWidget->ClearPlayback();
    RemoveAllTabs();
    m_tabSet = TabSet::None;
    m_selector->hide();
    ui->LoginContentStacked->setCurrentIndex(0);
    return stored;
}

void MainWindow::on_ButtonDisconnect_clicked()
{
    // Read now, because CloseConnection() resets m_tabSet.
    const bool recording = m_tabSet == TabSet::Recording;
    QString error;
    if (!CloseConnection(&error) && recording)
        QMessageBox::warning(nullptr, QStringLiteral("Recording not stored!"),
                             QStringLiteral("The recording could not be stored.\n") + error, QMessageBox::Ok);
}

void MainWindow::Timeout()
{
    m_recordingLimit->stop();
    QString error;
    if (CloseConnection(&error))
        QMessageBox::warning(nullptr, QStringLiteral("Recording closed!"),
                             QStringLiteral("Maximum recording time of three minutes exceeded. \nRecording has been "
                                            "closed and recorded data has been stored!"),
                             QMessageBox::Ok);
    else
        QMessageBox::warning(nullptr, QStringLiteral("Recording closed!"),
                             QStringLiteral("Maximum recording time of three minutes exceeded. \nRecording has been "
                                            "closed, but the recorded data could not be stored!\n") +
                                 error,
                             QMessageBox::Ok);
}

void MainWindow::WatchConnection()
{
    if (m_tabSet != TabSet::Live && m_tabSet != TabSet::Recording) {
        m_connectionWatch.stop();
        return;
    }
    if (DeviceManager::Instance()->IsConnected())
        return;
    // This and the path are read before CloseConnection(), which resets m_tabSet and deletes the
    // manager.
    const bool recording = m_tabSet == TabSet::Recording;
    QString path;
    if (recording) {
        try {
            if (auto recorder =
                    std::dynamic_pointer_cast<InterfaceRecorder>(DeviceManager::Instance()->GetInterface()))
                path = QDir::toNativeSeparators(QString::fromStdWString(recorder->FilePath()));
        } catch (...) {
        }
    }
    QString error;
    // Stops this timer as well, so ticks while the box below is open cannot bring up a second one.
    const bool stored = CloseConnection(&error);
    QString text = QStringLiteral("The connection to the encoder was lost. Please check your cables and power supply!");
    if (recording)
        text += stored ? QStringLiteral("\n\nThe recording up to this moment has been stored in:\n") + path
                       : QStringLiteral("\n\nThe recording could not be stored.\n") + error;
    QMessageBox::critical(nullptr, QStringLiteral("Connection lost!"), text, QMessageBox::Ok);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    m_connectionWatch.stop();
    m_recordingLimit->stop();
    if (Notifytab* tab = TabAt(m_currentTab))
        Guarded("Deactivate", [tab] { tab->Deactivate(); });
    // Makes TabAt() return null in the destructor, so the tab is not deactivated a second time.
    m_currentTab = -1;
    if (m_tabSet == TabSet::Recording) {
        QString error;
        // A failed store is reported but does not hold up the closing; the event is accepted
        // either way.
        if (!FinishRecording(&error))
            QMessageBox::warning(nullptr, QStringLiteral("Recording not stored!"),
                                 QStringLiteral("The recording could not be stored.\n") + error, QMessageBox::Ok);
    } else if (DeviceManager::Instance()->IsConnected()) {
        Guarded("Disconnect", [] { DeviceManager::Instance()->GetSensor()->Disconnect(); });
    }
    m_tabSet = TabSet::None;
    QSettings settings = Settings();
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("windowState"), saveState(0));
    QWidget::closeEvent(event);
    event->accept();
}

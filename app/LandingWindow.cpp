/*
 * Connects an encoder, reports failures in message boxes and hands the device, a recording or a
 * replay over to the main window. Each path finds the main window, connects or loads, and then
 * lets the main window build its tabs. A thrown text or standard exception from these steps ends
 * in the button slot, which shows it and closes the connection. A busy guard covers the blocking
 * steps and has ended by the time a message box or dialog opens.
 */
#include "LandingWindow.h"

#include "ui_LandingWindow.h"

#include "DeviceManager.h"
#include "InterfacePlayback.h"
#include "InterfaceRecorder.h"
#include "MainWindow.h"
#include "MappingFile.h"
#include "RecordDialog.h"
#include "Sensor.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QSysInfo>

#include <exception>

// Busy cursor and a status line while the page works; the page is repainted
// before the work starts, so it never looks hung.
class LandingWindow::Busy {
public:
    Busy(LandingWindow* page, const QString& text) : m_page(page)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_page->ShowStatus(text);
        m_page->ui->DiagnoseButton->setEnabled(false);
        m_page->ui->RecordReplayButton->setEnabled(false);
        // repaint() draws at once. update() would only queue the drawing, and the event loop does
        // not run while the work blocks.
        m_page->repaint();
    }
    ~Busy() { End(); }
    // Works once: the first call clears m_page, so the destructor does nothing after an early
    // End(). Qt keeps override cursors on a stack, and a second pass would pop one too many.
    void End()
    {
        if (!m_page)
            return;
        m_page->ui->DiagnoseButton->setEnabled(true);
        m_page->ui->RecordReplayButton->setEnabled(true);
        // Falls back to the standing note, which is empty when the mapping file was found.
        m_page->ShowStatus(m_page->m_note);
        QApplication::restoreOverrideCursor();
        m_page = nullptr;
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    LandingWindow* m_page;
};

namespace {

const char* const InterfaceKind = "CP2130";

QString Described(const char* text)
{
    return QString::fromLatin1(text);
}

} // namespace

LandingWindow::LandingWindow(QWidget* parent) : QWidget(parent), ui(new Ui::LandingWindow)
{
    ui->setupUi(this);
    ui->DiagnoseButton->setIconSize(ui->DiagnoseButton->size());
    ui->RecordReplayButton->setIconSize(ui->RecordReplayButton->size());
#ifdef Q_OS_WIN
    if (QSysInfo::windowsVersion() == QSysInfo::WV_WINDOWS10)
        setStyleSheet(QStringLiteral(
            "QPushButton { background-color: rgb(236, 236, 236); border-style: solid; border-width: 1px; "
            "border-color: grey; border-radius: 4px; }"
            "QPushButton:hover {   background-color: rgba(0, 100, 76, 30); }"
            "QPushButton:pressed { background-color: rgba(0, 100, 76, 60); }"));
#endif
    // Kept in m_note and not just shown, because a Busy overwrites the line and puts the note back
    // when it ends.
    if (!MappingFile::Exists())
        m_note = QStringLiteral("The parameter mapping file \"%1\" was found neither in the working directory nor "
                                "beside the program. Encoders cannot be identified and their values cannot be shown.")
                     .arg(QString::fromLatin1(MappingFile::Name()));
    ShowStatus(m_note);
}

LandingWindow::~LandingWindow()
{
    delete ui;
}

QString LandingWindow::StatusText() const
{
    return ui->StatusText->text();
}

void LandingWindow::ShowStatus(const QString& text)
{
    // The line keeps its place, so the page does not jump when it speaks.
    ui->StatusText->setText(text);
}

// Starts at the parent and climbs two steps further. A chain that ends early leaves the pointer
// null, and a cast of null is null, so a short chain and a wrong type both end in the throw.
MainWindow* LandingWindow::GetMainWindow() const
{
    QWidget* above = parentWidget();
    for (int i = 0; above && i < 2; ++i)
        above = above->parentWidget();
    auto* window = qobject_cast<MainWindow*>(above);
    if (!window)
        throw "Incorrect cast!";
    return window;
}

void LandingWindow::Failed(const QString& title, const QString& text)
{
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

// Opens the device, then connects its sensor, and turns the outcome into one number. Callers go on
// only with 0. Otherwise the user has already been told, except for 2, which returns without a
// message.
int LandingWindow::ConnectEncoder(int deviceIndex, std::shared_ptr<InterfaceRecorder> recorder)
{
    QString error;
    int result;
    {
        // The enclosing block ends this before the switch, so a message box comes up with the
        // normal cursor.
        Busy busy(this, QStringLiteral("Connecting to the encoder..."));
        result = DeviceManager::Instance()->ConnectDevice(QString::fromLatin1(InterfaceKind),
                                                          static_cast<unsigned>(deviceIndex), recorder, &error);
        if (result == DeviceManager::Connected) {
            bool connected = false;
            try {
                // A throw and a plain false count the same: the encoder was found but its sensor
                // did not connect, so the result becomes 3.
                connected = DeviceManager::Instance()->GetSensor()->Connect();
            } catch (...) {
            }
            if (connected)
                return 0;
            result = 3;
        }
    }
    switch (result) {
    case DeviceManager::NoConnection:
        Failed(QStringLiteral("Encoder not found!"),
               QStringLiteral("Unable to connect to the encoder. Please check your cables and power supply!"));
        return 1;
    case DeviceManager::NoSystemType:
        return 2;
    case 3:
        Failed(QStringLiteral("Connection failed!"), QStringLiteral("Found encoder but could not connect to it!"));
        return 3;
    default:
        // A system without a tab set, or a refusal of the device library:
        // the connection has been closed.
        DeviceManager::DeleteInstance();
        Failed(QStringLiteral("Connection failed!"), error);
        return result;
    }
}

// setupUi() connects this slot by its name, so renaming it cuts the link without a compile error.
void LandingWindow::on_DiagnoseButton_clicked()
{
    try {
        MainWindow* window = GetMainWindow();
        if (ConnectEncoder(0, nullptr) != 0)
            return;
        // On a throw this is destroyed before the handler below runs, so the message appears with
        // the normal cursor.
        Busy busy(this, QStringLiteral("Reading the measuring system..."));
        window->BuildDeviceTabs();
    } catch (const char* text) {
        Failed(QStringLiteral("Connection failed!"), Described(text));
        // window() with a checked cast gives null where GetMainWindow() would throw again from
        // inside the handler.
        if (auto* main = qobject_cast<MainWindow*>(this->window()))
            main->CloseConnection();
    } catch (const std::exception& e) {
        Failed(QStringLiteral("Connection failed!"), QString::fromLocal8Bit(e.what()));
        if (auto* main = qobject_cast<MainWindow*>(this->window()))
            main->CloseConnection();
    }
}

void LandingWindow::on_RecordReplayButton_clicked()
{
    // Stays as it is when no entry has index 0, the index that Record() connects to.
    QString serial = QStringLiteral("NotFound");
    {
        Busy busy(this, QStringLiteral("Looking for encoders..."));
        for (const EncoderEntry& entry : DeviceManager::Instance()->EnumerateEncoders())
            if (entry.index == 0)
                serial = entry.serialNumber;
    }

    RecordDialog dialog(serial, nullptr);
    if (dialog.exec() != QDialog::Accepted || dialog.GetMode() == RecordDialog::Cancelled)
        return;
    try {
        if (dialog.GetMode() == RecordDialog::Record)
            Record(dialog.GetFilePath(), dialog.GetParameterNames());
        else if (dialog.GetMode() == RecordDialog::Replay)
            Replay(dialog.GetFilePath());
    } catch (const char* text) {
        Failed(QStringLiteral("Recording failed!"), Described(text));
        if (auto* main = qobject_cast<MainWindow*>(this->window()))
            main->CloseConnection();
    } catch (const std::exception& e) {
        Failed(QStringLiteral("Recording failed!"), QString::fromLocal8Bit(e.what()));
        if (auto* main = qobject_cast<MainWindow*>(this->window()))
            main->CloseConnection();
    }
}

void LandingWindow::Record(const QString& path, const std::vector<std::string>& names)
{
    // Looked up first, so a wrong parent chain throws before a device is opened.
    MainWindow* window = GetMainWindow();
    auto recorder = std::make_shared<InterfaceRecorder>(path.toStdWString(), names);
    if (ConnectEncoder(0, recorder) != 0)
        return;

    std::shared_ptr<Sensor> sensor = DeviceManager::Instance()->GetSensor();
    const int type = sensor->GetPlatineType();
    uint8_t head = 0;
    // For these types the user picks one of two heads: Head #1 is ID 0 and Head #2 is ID 1. The
    // same number goes on to StartRecording(), which selects it again after reading the labels.
    if (type == 3 || type == 5) {
        QMessageBox box(nullptr);
        box.setWindowTitle(QStringLiteral("Select DVX read head"));
        box.setText(QStringLiteral("Select a read head to start recording."));
        QPushButton* first = box.addButton(QStringLiteral("Head #1"), QMessageBox::ActionRole);
        QPushButton* second = box.addButton(QStringLiteral("Head #2"), QMessageBox::ActionRole);
        box.addButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        box.exec();
        if (box.clickedButton() == first) {
            sensor->SetJ5ID(0);
        } else if (box.clickedButton() == second) {
            sensor->SetJ5ID(1);
            head = 1;
        } else {
            // Reached by Cancel or Escape. The sensor is disconnected first, while the manager
            // that hands it out still exists.
            sensor->Disconnect();
            DeviceManager::DeleteInstance();
            return;
        }
    }
    Busy busy(this, QStringLiteral("Starting the recording..."));
    window->StartRecording(names, head);
}

void LandingWindow::Replay(const QString& path)
{
    MainWindow* window = GetMainWindow();
    std::shared_ptr<InterfacePlayback> playback;
    QString error;
    {
        Busy busy(this, QStringLiteral("Loading the recording..."));
        playback = DeviceManager::Instance()->OpenPlayback(path, &error);
    }
    // A null playback is the sign of failure; the error text only adds a reason when there is one.
    if (!playback) {
        QString text = QStringLiteral("The record file could not be loaded!");
        if (!error.isEmpty())
            text += QStringLiteral("\n") + error;
        Failed(QStringLiteral("Load failed!"), text);
        return;
    }
    Busy busy(this, QStringLiteral("Opening the replay..."));
    window->StartReplay(playback);
}

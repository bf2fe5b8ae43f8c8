#pragma once

#include <QMainWindow>
#include <QString>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

class InterfacePlayback;
class Notifytab;
class QCloseEvent;
class QGraphicsPixmapItem;
class ValueditSelect;

namespace Ui {
class MainWindow;
}

// The program's window: the start page, and the content page with the tab
// set of the connected system, the replay controls and the bottom row. It
// owns the tab protocol: only the current tab is active.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    enum Mode { Standard = 0, Extended = 1 };

    explicit MainWindow(int mode = Standard, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Tab sets; each first removes the tabs that are there. A live set throws
    // "Invalid mode!" for a mode other than 0 and 1.
    void BuildDeviceTabs();
    void StartReplay(std::shared_ptr<InterfacePlayback> playback);
    // head: the measuring head of a dual head that the recording follows.
    void StartRecording(const std::vector<std::string>& names, uint8_t head = 0);

    // Connects the display selector, checks the tabs (throws "All tabs must
    // be derived from Notifytab!"), activates the current one and shows the set.
    void FinishTabSetup();

    // Ends the live connection, recording or replay and returns to the start
    // page. False when a recording was running and could not be stored
    // (error then says why and where it was meant to go).
    bool CloseConnection(QString* error = nullptr);

    int GetMode() const { return m_mode; }
    int CurrentTabIndex() const { return m_currentTab; }
    // Ends a recording after three minutes; runs only while one is shown.
    QTimer* RecordingLimit() const { return m_recordingLimit; }

private slots:
    void on_ButtonDisconnect_clicked();
    void on_tabWidget_currentChanged(int index);
    void closeEvent(QCloseEvent* event) override;
    void Timeout();
    void WatchConnection();

private:
    enum class TabSet { None, Live, Replay, Recording };

    void RestoreWindowSettings();
    void ShowDeviceLabel();
    void ShowDeviceLabelLogged();
    void RemoveAllTabs();
    void AddTab(Notifytab* tab, const char* title, uint8_t head = 0);
    void AddLiveTabs(int platineType);
    bool FinishRecording(QString* error);
    Notifytab* TabAt(int index) const;

    Ui::MainWindow* ui;
    int m_currentTab = -1;
    int m_mode;
    QTimer* m_recordingLimit;
    QGraphicsPixmapItem* m_logo = nullptr;
    ValueditSelect* m_selector = nullptr;
    QTimer m_connectionWatch;
    TabSet m_tabSet = TabSet::None;
};

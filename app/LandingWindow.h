#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class InterfaceRecorder;
class MainWindow;

namespace Ui {
class LandingWindow;
}

// The start page: diagnose the connected encoder, or record or replay.
// It turns the device manager's results into messages and hands over to
// the main window's tab-set builders.
class LandingWindow : public QWidget {
    Q_OBJECT

public:
    explicit LandingWindow(QWidget* parent = nullptr);
    ~LandingWindow() override;

    // 0 connected, 1 not found, 2 no system type, 3 found but the sensor did
    // not connect, 4 a system this program cannot diagnose, 5 other failures.
    int ConnectEncoder(int deviceIndex, std::shared_ptr<InterfaceRecorder> recorder);
    // The main window three parents up; throws "Incorrect cast!" without one.
    MainWindow* GetMainWindow() const;
    // What the page says under its buttons (working, or a missing mapping file).
    QString StatusText() const;

private slots:
    void on_DiagnoseButton_clicked();
    void on_RecordReplayButton_clicked();

private:
    class Busy;
    void Record(const QString& path, const std::vector<std::string>& names);
    void Replay(const QString& path);
    void ShowStatus(const QString& text);
    void Failed(const QString& title, const QString& text);

    QString m_note;
    Ui::LandingWindow* ui;
};

#pragma once

#include "WidgetsExport.h"

#include <QFrame>

#include <memory>

class InterfacePlayback;
class QTimer;

namespace Ui {
class PlaybackControl;
}

// The replay strip: start/stop button, time bar, current/total time and the
// recording's date. While a playback is attached a 12 ms timer repaints the
// strip and the time text. GUI thread only.
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4251) // private std members are never used from outside
#endif

class VANTORA_WIDGETS_EXPORT PlaybackControl : public QFrame {
    Q_OBJECT

public:
    explicit PlaybackControl(QWidget* parent = nullptr);
    ~PlaybackControl() override;

    void SetPlayback(std::shared_ptr<InterfacePlayback> playback);
    void ClearPlayback();

signals:
    // The cursor was moved on the bar.
    void TimeChanged();

public slots:
    void PassOnTimeChanged();

private slots:
    void on_StartStopButton_clicked();
    void UpdateTimeField();

private:
    std::shared_ptr<InterfacePlayback> m_playback;
    Ui::PlaybackControl* ui;
    QTimer* m_timer;
};

#if defined(_MSC_VER)
#pragma warning(pop)
#endif

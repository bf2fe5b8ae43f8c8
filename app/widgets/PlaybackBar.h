#pragma once

#include "WidgetsExport.h"

#include <QPixmap>
#include <QWidget>

#include <memory>
#include <vector>

class InterfacePlayback;

// Time bar of a replay: a line for every EEPROM (green) and register (red)
// sample and every capture (blue) of the recording, and a black cursor at the
// playback time. Pressing and dragging with the left button seeks; the replay
// pauses while the button is held. GUI thread only.
#if defined(_MSC_VER)
#pragma warning(push)
#pragma warning(disable : 4251) // private std members are never used from outside
#endif

class VANTORA_WIDGETS_EXPORT PlaybackBar : public QWidget {
    Q_OBJECT

public:
    explicit PlaybackBar(QWidget* parent = nullptr);
    ~PlaybackBar() override;

    // Takes the recording's markers; an empty pointer is ignored.
    void SetPlayback(std::shared_ptr<InterfacePlayback> playback);
    // Releases the playback and its markers; the total stays.
    void Clear();

signals:
    void CursorChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    enum MarkerKind { EEPromMarker = 0, RegisterMarker = 1, CaptureMarker = 2 };
    struct Marker {
        double time;
        int kind;
    };

    int Position(double time) const;
    double TimeAt(int x) const;
    void BuildMarkerPixmap(const QSize& size);
    void SeekTo(int x);

    bool m_wasPlaying = false;
    QPixmap m_markerPixmap;
    float m_total = 1.0f;
    std::vector<Marker> m_markers;
    std::shared_ptr<InterfacePlayback> m_playback;
};

#if defined(_MSC_VER)
#pragma warning(pop)
#endif
